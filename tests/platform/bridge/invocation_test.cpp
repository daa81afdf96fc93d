/*
 * Checks how an Invocation reads a string argument from its body and how its reply settles. Each
 * argument case builds a convert_video invocation with a JSON or raw-bytes body and compares
 * string_arg's value, or its error text after a fixed prefix naming the key and command. The reply
 * test shows that only the first of resolve or reject reaches the callback.
 */
#include "platform/bridge/invocation.h"

#include <gtest/gtest.h>

namespace corvelant::platform {
namespace {

// No window and a reply with a null callback are enough for reading arguments.
Invocation make(InvokeBody body) {
  return Invocation("convert_video", std::move(body), nullptr,
                    std::make_shared<InvocationReply>(nullptr));
}

struct ArgCase {
  const char* name;
  InvokeBody body;
  const char* key;
  std::string expected;  // value, or the error text after "invalid args `KEY` for command
                         // `convert_video`: "
  bool ok;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class StringArgTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(StringArgTest, ReadsOrRejectsWithTheShellText) {
  const auto& c = GetParam();
  auto result = make(c.body).string_arg("convert_video", c.key);
  ASSERT_EQ(result.ok(), c.ok);
  if (c.ok) {
    EXPECT_EQ(result.value(), c.expected);
  } else {
    EXPECT_EQ(result.error(), std::string("invalid args `") + c.key +
                                  "` for command `convert_video`: " + c.expected);
  }
}

// A missing key and a non-object body give the same text; a present key of another type names that
// JSON type, and a bytes body says the call used a bytes payload.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringArgTest,
    ::testing::Values(
        ArgCase{"string", Json{{"inputPath", "a.mp4"}}, "inputPath", "a.mp4", true},
        ArgCase{"empty", Json{{"outputFormat", ""}}, "outputFormat", "", true},
        ArgCase{"missing", Json::object(), "inputPath",
                "command convert_video missing required key inputPath", false},
        ArgCase{"not_object", Json::array(), "inputPath",
                "command convert_video missing required key inputPath", false},
        ArgCase{"integer", Json{{"inputPath", 5}}, "inputPath",
                "invalid type: integer `5`, expected a string", false},
        ArgCase{"null", Json{{"inputPath", nullptr}}, "inputPath",
                "invalid type: null, expected a string", false},
        ArgCase{"bytes", RawBytes{1, 2}, "inputPath",
                "command convert_video expected a value for key inputPath but the IPC call used a "
                "bytes payload",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InvocationReplyTest, SettlesExactlyOnce) {
  int calls = 0;
  bool last_ok = false;
  auto reply = std::make_shared<InvocationReply>([&](bool ok, Json) {
    ++calls;
    last_ok = ok;
  });
  // resolve settles the reply, so the later reject is dropped: the callback runs once, with ok
  // true.
  Invocation inv("x", Json::object(), nullptr, reply);
  inv.resolve("first");
  inv.reject("second");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(last_ok);
  EXPECT_TRUE(reply->settled());
}

}  // namespace
}  // namespace corvelant::platform
