/*
 * Covers the text protocol between a page and the native side. decode_bridge_message turns a JSON
 * message with token, url, cmd and an optional args or base64 bytes member into a BridgeMessage;
 * admit_bridge_message accepts it only with the expected token and with both frame and view on the
 * own origin; encode_bridge_reply writes the ok/value answer. It also checks that
 * make_bridge_token gives fresh 64-character tokens and that parse_command_key splits plugin
 * command keys.
 */
#include "platform/bridge_message.h"

#include <gtest/gtest.h>

#include <set>

namespace corvelant::platform {
namespace {

constexpr const char* kOwnPage = "casement://casement.localhost/index.html";

struct DecodeCase {
  const char* name;
  std::string text;
  std::string error;  // empty: decodes
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Each malformed case expects one exact text, which also fixes which check fails first, e.g. "args
// and bytes" reports the conflict even though its empty bytes would decode.
TEST_P(DecodeTest, MalformedMessagesGetAClearText) {
  auto decoded = decode_bridge_message(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(decoded.ok()) << decoded.error();
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), GetParam().error);
  }
}

// Base64 must come in groups of four characters with padding only at the end: "AAA" is short and
// "A=AAAAAA" has padding inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"json args", R"({"token":"t","url":"u","cmd":"c","args":{"a":1}})", ""},
        DecodeCase{"no args", R"({"token":"t","url":"u","cmd":"c"})", ""},
        DecodeCase{"bytes", R"({"token":"t","url":"u","cmd":"c","bytes":"AP8B"})", ""},
        DecodeCase{"not json", "{token", "bridge message is not valid JSON"},
        DecodeCase{"an array", "[1]", "bridge message is not a JSON object"},
        DecodeCase{"no token", R"({"url":"u","cmd":"c"})", "bridge message lacks \"token\""},
        DecodeCase{"number cmd", R"({"token":"t","url":"u","cmd":5})",
                   "bridge message member \"cmd\" is not a string"},
        DecodeCase{"args and bytes", R"({"token":"t","url":"u","cmd":"c","args":{},"bytes":""})",
                   "bridge message carries both \"args\" and \"bytes\""},
        DecodeCase{"bad base64", R"({"token":"t","url":"u","cmd":"c","bytes":"A*=="})",
                   "bridge message member \"bytes\" is not valid base64"},
        DecodeCase{"short base64", R"({"token":"t","url":"u","cmd":"c","bytes":"AAA"})",
                   "bridge message member \"bytes\" is not valid base64"},
        DecodeCase{"padding inside", R"({"token":"t","url":"u","cmd":"c","bytes":"A=AAAAAA"})",
                   "bridge message member \"bytes\" is not valid base64"}));

TEST(DecodeTest, CarriesTheBodyAsJsonOrBytes) {
  auto json = decode_bridge_message(R"({"token":"t","url":"u","cmd":"echo","args":[1,"x"]})");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->command, "echo");
  EXPECT_EQ(std::get<Json>(json->body), Json::parse(R"([1,"x"])"));

  // Absent args are an empty object, as the page's invoke(cmd) sends.
  auto none = decode_bridge_message(R"({"token":"t","url":"u","cmd":"c"})");
  EXPECT_EQ(std::get<Json>(none->body), Json::object());

  // "AP8B" is 000000 001111 111100 000001, regrouped into bytes 0x00, 0xFF, 0x01; "+/+/" uses +
  // and / as 62 and 63, giving 0xFB, 0xFF, 0xBF. An empty string gives no bytes.
  for (const auto& [text, bytes] :
       std::vector<std::pair<std::string, RawBytes>>{{"", {}},
                                                     {"AA==", {0}},
                                                     {"AP8=", {0, 255}},
                                                     {"AP8B", {0, 255, 1}},
                                                     {"+/+/", {0xfb, 0xff, 0xbf}}}) {
    auto decoded =
        decode_bridge_message(R"({"token":"t","url":"u","cmd":"c","bytes":")" + text + "\"}");
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(std::get<RawBytes>(decoded->body), bytes) << text;
  }
}

struct AdmitCase {
  const char* name;
  const char* token;
  const char* frame_url;
  const char* view_uri;
  bool admitted;
};

void PrintTo(const AdmitCase& c, std::ostream* os) { *os << c.name; }

class AdmitTest : public ::testing::TestWithParam<AdmitCase> {};

// The message's url is the frame's address; the third argument is the address the view has loaded.
TEST_P(AdmitTest, OnlyTheTokenFromAnOwnOriginTopFrameIsAdmitted) {
  const auto& c = GetParam();
  BridgeMessage message{c.token, c.frame_url, "cmd", Json::object()};
  EXPECT_EQ(admit_bridge_message(message, "secret-token", c.view_uri).ok(), c.admitted);
}

// The token must match exactly, not by prefix, and both frame and view must be on the own origin,
// so an own page in a view that left the origin, or a view with nothing loaded, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmitTest,
    ::testing::Values(
        AdmitCase{"own page", "secret-token", kOwnPage, kOwnPage, true},
        AdmitCase{"wrong token", "guessed", kOwnPage, kOwnPage, false},
        AdmitCase{"empty token", "", kOwnPage, kOwnPage, false},
        AdmitCase{"token prefix", "secret", kOwnPage, kOwnPage, false},
        AdmitCase{"look-alike frame", "secret-token", "casement://casement.localhost.evil/",
                  kOwnPage, false},
        AdmitCase{"foreign frame", "secret-token", "https://example.com/", kOwnPage, false},
        AdmitCase{"view left the origin", "secret-token", kOwnPage, "https://example.com/", false},
        AdmitCase{"view not loaded", "secret-token", kOwnPage, "", false}));

// With an empty expected token, even an equal empty token is refused.
TEST(AdmitTest, AnEmptyExpectedTokenAdmitsNothing) {
  BridgeMessage message{"", kOwnPage, "cmd", Json::object()};
  EXPECT_FALSE(admit_bridge_message(message, "", kOwnPage).ok());
}

TEST(ReplyTest, EncodesOkAndValueAndSurvivesInvalidUtf8) {
  EXPECT_EQ(Json::parse(encode_bridge_reply(true, "C:\\out\\a.mp3")),
            (Json{{"ok", true}, {"value", "C:\\out\\a.mp3"}}));
  EXPECT_EQ(Json::parse(encode_bridge_reply(false, nullptr)),
            (Json{{"ok", false}, {"value", nullptr}}));
  // 0xFF and 0xFE are not valid UTF-8; the reply still encodes, with each replaced by U+FFFD,
  // encoded as EF BF BD.
  const std::string broken = "bad \xff\xfe bytes";
  auto reply = Json::parse(encode_bridge_reply(false, broken));
  EXPECT_EQ(reply["value"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

TEST(TokenTest, TokensAreLongAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    // Each of 100 draws must be 64 characters and differ from the others.
    auto token = make_bridge_token();
    EXPECT_EQ(token.size(), 64u);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(CommandKeyTest, SplitsGroupAndCommand) {
  auto key = parse_command_key("plugin:event|listen");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->group, "event");
  EXPECT_EQ(key->command, "listen");
  // Only the first "|" splits, so the rest, further bars included, is the command; a key without
  // "|", without the "plugin:" prefix, or with that prefix in another case gives no key.
  auto nested = parse_command_key("plugin:a|b|c");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->group, "a");
  EXPECT_EQ(nested->command, "b|c");
  EXPECT_FALSE(parse_command_key("plugin:event"));
  EXPECT_FALSE(parse_command_key("convert_audio"));
  EXPECT_FALSE(parse_command_key("Plugin:event|listen"));
}

}  // namespace
}  // namespace corvelant::platform
