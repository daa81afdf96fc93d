/*
 * Checks the bridge message layer from both ends. Text is first decoded into a token, a command
 * and a body that is either JSON arguments or raw bytes, and a failure yields an exact error text.
 * A decoded message is then admitted only if its token equals the expected one and the view
 * currently shows the own origin. Further tests cover the nesting limit over the whole message,
 * member order and repeated names, reply encoding, token generation and the splitting of "plugin:"
 * command keys.
 */
#include "platform/bridge/bridge_message.h"

#include <gtest/gtest.h>

#include <set>

namespace corvelant::platform {
namespace {

// Stands for the view's current address in the admission tests; only this origin is admitted.
constexpr const char* kOwnPage = "casement://casement.localhost/index.html";

struct DecodeCase {
  const char* name;
  std::string text;
  std::string error;  // empty: decodes
};

// Lets gtest print a parameter by its case name in test output rather than as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, MalformedMessagesGetAClearText) {
  auto decoded = decode_bridge_message(GetParam().text);
  // An empty expected error means the text must decode; otherwise the error must match word for
  // word.
  if (GetParam().error.empty()) {
    EXPECT_TRUE(decoded.ok()) << decoded.error();
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), GetParam().error);
  }
}

// An unknown "url" member is ignored. "args" and "bytes" exclude each other even when the bytes
// are empty. Base64 must come in whole four-character groups, so "AAA" fails, with padding only at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(DecodeCase{"json args", R"({"token":"t","cmd":"c","args":{"a":1}})", ""},
                      DecodeCase{"no args", R"({"token":"t","cmd":"c"})", ""},
                      DecodeCase{"bytes", R"({"token":"t","cmd":"c","bytes":"AP8B"})", ""},
                      DecodeCase{"not json", "{token", "bridge message is not valid JSON"},
                      DecodeCase{"an array", "[1]", "bridge message is not a JSON object"},
                      DecodeCase{"no token", R"({"cmd":"c"})", "bridge message lacks \"token\""},
                      DecodeCase{"an old frame address is ignored",
                                 R"({"token":"t","url":"u","cmd":"c","args":{}})", ""},
                      DecodeCase{"number cmd", R"({"token":"t","cmd":5})",
                                 "bridge message member \"cmd\" is not a string"},
                      DecodeCase{"args and bytes",
                                 R"({"token":"t","cmd":"c","args":{},"bytes":""})",
                                 "bridge message carries both \"args\" and \"bytes\""},
                      DecodeCase{"bad base64", R"({"token":"t","cmd":"c","bytes":"A*=="})",
                                 "bridge message member \"bytes\" is not valid base64"},
                      DecodeCase{"short base64", R"({"token":"t","cmd":"c","bytes":"AAA"})",
                                 "bridge message member \"bytes\" is not valid base64"},
                      DecodeCase{"padding inside", R"({"token":"t","cmd":"c","bytes":"A=AAAAAA"})",
                                 "bridge message member \"bytes\" is not valid base64"}));

TEST(DecodeTest, CarriesTheBodyAsJsonOrBytes) {
  auto json = decode_bridge_message(R"({"token":"t","cmd":"echo","args":[1,"x"]})");
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->command, "echo");
  // body is a variant holding either Json or RawBytes, chosen by which member the message carried.
  EXPECT_EQ(std::get<Json>(json->body), Json::parse(R"([1,"x"])"));

  // Absent args are an empty object, as the page's invoke(cmd) sends.
  auto none = decode_bridge_message(R"({"token":"t","cmd":"c"})");
  EXPECT_EQ(std::get<Json>(none->body), Json::object());

  // "AA==" gives the single byte 0, and "AP8B" gives 0, 255, 1 without padding. "+/+/" shows the
  // alphabet that uses '+' and '/'. An empty string gives no bytes.
  for (const auto& [text, bytes] :
       std::vector<std::pair<std::string, RawBytes>>{{"", {}},
                                                     {"AA==", {0}},
                                                     {"AP8=", {0, 255}},
                                                     {"AP8B", {0, 255, 1}},
                                                     {"+/+/", {0xfb, 0xff, 0xbf}}}) {
    auto decoded = decode_bridge_message(R"({"token":"t","cmd":"c","bytes":")" + text + "\"}");
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(std::get<RawBytes>(decoded->body), bytes) << text;
  }
}

struct AdmitCase {
  const char* name;
  const char* token;
  const char* view_uri;
  bool admitted;
};

void PrintTo(const AdmitCase& c, std::ostream* os) { *os << c.name; }

class AdmitTest : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(AdmitTest, OnlyTheTokenWhileTheViewShowsTheOwnOriginIsAdmitted) {
  const auto& c = GetParam();
  // The fields are token, command and body, in that order.
  BridgeMessage message{c.token, "cmd", Json::object()};
  EXPECT_EQ(admit_bridge_message(message, "secret-token", c.view_uri).ok(), c.admitted);
}

// "token prefix" shows the token is compared whole, and "look-alike view" shows the host must
// match exactly rather than merely begin with the own host.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmitTest,
    ::testing::Values(
        AdmitCase{"own page", "secret-token", kOwnPage, true},
        AdmitCase{"wrong token", "guessed", kOwnPage, false},
        AdmitCase{"empty token", "", kOwnPage, false},
        AdmitCase{"token prefix", "secret", kOwnPage, false},
        AdmitCase{"look-alike view", "secret-token", "casement://casement.localhost.evil/", false},
        AdmitCase{"view left the origin", "secret-token", "https://example.com/", false},
        AdmitCase{"view shows a blank page", "secret-token", "about:blank", false},
        AdmitCase{"view not loaded", "secret-token", "", false}));

TEST(AdmitTest, AnEmptyExpectedTokenAdmitsNothing) {
  // The sent token is also empty and so equal to the expected one, yet an empty expected token
  // admits nothing.
  BridgeMessage message{"", "cmd", Json::object()};
  EXPECT_FALSE(admit_bridge_message(message, "", kOwnPage).ok());
}

// `depth` levels of arrays or of single-member objects around a number.
std::string nested(std::size_t depth, bool objects) {
  // nested(2, false) is "[[0]]", and nested(2, true) is {"a":{"a":0}}.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

std::string message_with(const std::string& args) {
  // The args text is spliced in raw, so malformed or very deep text reaches the decoder unchanged.
  return R"({"token":"t","cmd":"c","args":)" + args + "}";
}

TEST(DepthTest, ArgumentsNestUpToTheLimitAndNoFurther) {
  // The text names 512, so these checks hold only while kMaxArgumentDepth is 512.
  const std::string too_deep = "bridge message arguments nest deeper than 512 levels";
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    auto at_limit = decode_bridge_message(message_with(nested(kMaxArgumentDepth, objects)));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    // Everything done to arguments afterwards recurses once per level; at the limit it is safe.
    const Json& body = std::get<Json>(at_limit->body);
    // Copying, comparing, dumping and parsing again each walk every level of the deepest accepted
    // body.
    const Json copy = body;
    EXPECT_EQ(copy, body);
    EXPECT_EQ(Json::parse(copy.dump()), body);

    // One level over the limit and a far deeper text get the same error.
    for (const std::size_t depth : {kMaxArgumentDepth + 1, std::size_t{100000}}) {
      auto over = decode_bridge_message(message_with(nested(depth, objects)));
      ASSERT_FALSE(over.ok()) << depth;
      EXPECT_EQ(over.error(), too_deep) << depth;
    }
  }
  // The limit holds for the whole message, not only for its arguments.
  auto elsewhere = decode_bridge_message(R"({"token":"t","cmd":"c","junk":)" +
                                         nested(kMaxArgumentDepth + 1, false) + "}");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), too_deep);
  // Cut off: the text ends inside the nesting.
  auto unfinished = decode_bridge_message(message_with(std::string(1000000, '[')));
  ASSERT_FALSE(unfinished.ok());
  EXPECT_EQ(unfinished.error(), too_deep);
  auto short_unfinished = decode_bridge_message(message_with(std::string(10, '[')));
  ASSERT_FALSE(short_unfinished.ok());
  EXPECT_EQ(short_unfinished.error(), "bridge message is not valid JSON");
}

TEST(MembersTest, KeepTheirOrderAndARepeatedNameTakesTheLastValueInItsFirstPlace) {
  auto decoded = decode_bridge_message(
      message_with(R"({"z":1,"a":{"k":1,"k":2},"m":[{"x":0,"y":0,"x":3}],"z":4})"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // "z" stays first but carries 4, "k" keeps 2, and "x" keeps its first place with the value 3.
  EXPECT_EQ(std::get<Json>(decoded->body).dump(), R"({"z":4,"a":{"k":2},"m":[{"x":3,"y":0}]})");

  // Small objects are searched member by member and larger ones through an index: a name
  // repeated on either side of the change, or right at it, still finds its first place.
  for (int count : {15, 16, 17, 40}) {
    std::string text = "{";
    for (int i = 0; i < count; ++i)
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k0\":-1,\"k" + std::to_string(count - 1) + "\":-2,\"new\":0,\"new\":-3}";
    auto repeated = decode_bridge_message(message_with(text));
    ASSERT_TRUE(repeated.ok()) << repeated.error();
    const Json& object = std::get<Json>(repeated->body);
    ASSERT_EQ(object.size(), static_cast<std::size_t>(count) + 1) << count;
    EXPECT_EQ(object.begin().key(), "k0");
    EXPECT_EQ(object["k0"], -1) << count;
    EXPECT_EQ(object["k" + std::to_string(count - 1)], -2) << count;
    EXPECT_EQ(object["k1"], 1) << count;
    EXPECT_EQ((--object.end()).key(), "new");
    EXPECT_EQ(object["new"], -3) << count;
  }

  // Many members in one object, and many objects: each member is found and kept once.
  std::string many = "{";
  for (int i = 0; i < 100000; ++i) {
    // i % 50000 gives each name twice, the second time with the name's number plus 50000, so k0
    // ends at 50000 and k49999 at 99999.
    many += (i != 0 ? ",\"k" : "\"k") + std::to_string(i % 50000) + "\":" + std::to_string(i);
  }
  many += "}";
  auto wide = decode_bridge_message(message_with(many));
  ASSERT_TRUE(wide.ok()) << wide.error();
  const Json& members = std::get<Json>(wide->body);
  ASSERT_EQ(members.size(), 50000u);
  EXPECT_EQ(members.begin().key(), "k0");
  EXPECT_EQ(members["k0"], 50000);
  EXPECT_EQ(members["k49999"], 99999);
}

TEST(ReplyTest, EncodesOkAndValueAndSurvivesInvalidUtf8) {
  // The reply is a JSON object holding "ok" and "value"; a null value stays null.
  EXPECT_EQ(Json::parse(encode_bridge_reply(true, "C:\\out\\a.mp3")),
            (Json{{"ok", true}, {"value", "C:\\out\\a.mp3"}}));
  EXPECT_EQ(Json::parse(encode_bridge_reply(false, nullptr)),
            (Json{{"ok", false}, {"value", nullptr}}));
  const std::string broken = "bad \xff\xfe bytes";
  auto reply = Json::parse(encode_bridge_reply(false, broken));
  // Each invalid byte is replaced by the same three-byte sequence, so the reply still parses and
  // the valid text around it survives.
  EXPECT_EQ(reply["value"], "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
}

TEST(TokenTest, TokensAreLongAndFresh) {
  std::set<std::string> seen;
  // 100 tokens of 64 characters each, and all of them distinct.
  for (int i = 0; i < 100; ++i) {
    auto token = make_bridge_token();
    EXPECT_EQ(token.size(), 64u);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(CommandKeyTest, SplitsGroupAndCommand) {
  // A key needs the case-sensitive "plugin:" prefix and a '|'. It splits at the first '|' and
  // leaves any later '|' in the command.
  auto key = parse_command_key("plugin:event|listen");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->group, "event");
  EXPECT_EQ(key->command, "listen");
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
