/*
 * Tests the path plugin's commands under POSIX rules by sending each one through a real Invocation
 * whose reply callback records the outcome. test_plugin builds the plugin with a fixed variable
 * lookup: HOME and APPDATA map to known folders, and every other variable maps to none. call sends
 * one command and reports whether the plugin claimed it and how it answered. The parameterized
 * suites check successful results and the exact rejection text for bad arguments. A separate test
 * covers unclaimed command names, a byte payload and a relative resolve against the current
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/bridge/invocation.h"
#include "platform/plugins/path_service.h"

namespace corvelant::platform {
namespace {

// handled is what handle returned. settled shows that the reply callback ran, so a command that
// never answers fails instead of being compared as default values.
struct Answer {
  bool handled = false;
  bool settled = false;
  bool ok = false;
  Json value;
};

Answer call(Plugin& plugin, const std::string& command, InvokeBody body) {
  Answer answer;
  // The callback captures answer by reference, so its results are only seen if the plugin replies
  // before call returns; the tests assert settled to confirm that the reply came synchronously.
  auto reply = std::make_shared<InvocationReply>([&](bool ok, Json value) {
    answer.settled = true;
    answer.ok = ok;
    answer.value = std::move(value);
  });
  // The invocation name is "plugin:path|" plus the command, for example "plugin:path|dirname". The
  // bare command is also passed to handle.
  Invocation invocation("plugin:path|" + command, std::move(body), nullptr, reply);
  answer.handled = plugin.handle(command, invocation, CommandScope{});
  return answer;
}

std::unique_ptr<Plugin> test_plugin() {
  // Only HOME and APPDATA resolve here. The trailing slash on APPDATA's value comes back trimmed,
  // as the case for directory 3 expects.
  return make_path_plugin([](std::string_view variable) -> std::optional<std::string> {
    if (variable == "HOME") return "/home/ana";
    if (variable == "APPDATA") return "/home/ana/.local/share/com.corvelant.app/";
    return std::nullopt;
  });
}

// ok tells whether the reply should succeed, and expected then holds either the result or the
// rejection message.
struct Case {
  const char* command;
  Json args;
  bool ok;
  Json expected;  // the result, or the rejection text
};

// PrintTo lets gtest name a failing case by its command and JSON arguments instead of printing raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command << " " << c.args.dump(); }

class PathCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(PathCommandTest, AnswersAsPosixDoes) {
  const auto& c = GetParam();
  auto plugin = test_plugin();
  auto answer = call(*plugin, c.command, c.args);
  ASSERT_TRUE(answer.handled);
  ASSERT_TRUE(answer.settled);
  // On a wrong ok, printing the value shows the unexpected result or the rejection text.
  EXPECT_EQ(answer.ok, c.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, c.expected);
}

Json path(const char* p) { return Json{{"path", p}}; }

// Worked examples: dirname of "/a/b/" drops the trailing slash and then the last name, giving
// "/a". extname returns the extension without its dot, and returns empty for a name starting with
// a dot or ending in one. join restarts at any absolute part, so "/a","/b" gives "/b". Directory
// 15 answers with HOME's folder and 3 with APPDATA's.
INSTANTIATE_TEST_SUITE_P(
    Text, PathCommandTest,
    ::testing::Values(
        Case{"dirname", path("/a/b/c.mp3"), true, "/a/b"},
        Case{"dirname", path("/home/ana/Videos/clip.mp4"), true, "/home/ana/Videos"},
        Case{"dirname", path("/a/b/"), true, "/a"}, Case{"dirname", path("/a//b"), true, "/a"},
        Case{"dirname", path("/a"), true, "/"}, Case{"dirname", path("/"), true, "/"},
        Case{"dirname", path("c.mp3"), true, "."}, Case{"dirname", path("x/c.mp3"), true, "x"},
        Case{"dirname", path("/文件/歌.mp3"), true, "/文件"},
        Case{"basename", path("/a/b/c.mp3"), true, "c.mp3"},
        Case{"basename", Json{{"path", "/a/b/c.mp3"}, {"ext", ".mp3"}}, true, "c"},
        Case{"basename", Json{{"path", "/a/b/c.mp3"}, {"ext", nullptr}}, true, "c.mp3"},
        Case{"basename", Json{{"path", "/a/.mp3"}, {"ext", ".mp3"}}, true, ".mp3"},
        Case{"basename", path("/a/b/"), true, "b"}, Case{"basename", path("/"), true, "/"},
        Case{"extname", path("/a/b/c.mp3"), true, "mp3"},
        Case{"extname", path("/a/b/c.tar.gz"), true, "gz"},
        Case{"extname", path("/a/b.d/c"), true, ""}, Case{"extname", path("/a/.bashrc"), true, ""},
        Case{"extname", path("/a/c."), true, ""}, Case{"is_absolute", path("/a"), true, true},
        Case{"is_absolute", path("a/b"), true, false},
        Case{"normalize", path("/a/./b/../c//d/"), true, "/a/c/d"},
        Case{"normalize", path("/../a"), true, "/a"},
        Case{"normalize", path("a/../../b"), true, "../b"},
        Case{"normalize", path("a/.."), true, "."},
        Case{"join", Json{{"paths", {"/a", "b", "../c", "d.mp3"}}}, true, "/a/c/d.mp3"},
        Case{"join", Json{{"paths", {"a", "", "b"}}}, true, "a/b"},
        Case{"join", Json{{"paths", {"/a", "/b"}}}, true, "/b"},
        Case{"resolve", Json{{"paths", {"/x", "y/../z"}}}, true, "/x/z"},
        Case{"resolve_directory", Json{{"directory", 15}}, true, "/home/ana"},
        Case{"resolve_directory", Json{{"directory", 15}, {"path", "Videos/../Music"}}, true,
             "/home/ana/Music"},
        Case{"resolve_directory", Json{{"directory", 3}, {"path", nullptr}}, true,
             "/home/ana/.local/share/com.corvelant.app"}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.command; });

// Each argument rejection names the argument and the command before giving the reason. Directory
// 21 is a valid number whose variable, RUNTIME, has no folder in this lookup, so its message
// carries no invalid-args prefix.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, PathCommandTest,
    ::testing::Values(
        Case{"dirname", Json::object(), false,
             "invalid args `path` for command `dirname`: command dirname missing required key "
             "path"},
        Case{"dirname", path(""), false,
             "invalid args `path` for command `dirname`: the path is empty"},
        Case{"extname", Json{{"path", 7}}, false,
             "invalid args `path` for command `extname`: invalid type: integer `7`, expected a "
             "string"},
        Case{"basename", Json{{"path", "/a"}, {"ext", 1}}, false,
             "invalid args `ext` for command `basename`: invalid type: integer `1`, expected a "
             "string or null"},
        Case{"is_absolute", Json::array(), false,
             "invalid args `path` for command `is_absolute`: command is_absolute missing required "
             "key path"},
        Case{"join", Json{{"paths", "/a"}}, false,
             "invalid args `paths` for command `join`: invalid type: string \"/a\", expected a "
             "sequence of strings"},
        Case{"join", Json{{"paths", {"/a", nullptr}}}, false,
             "invalid args `paths` for command `join`: invalid type: null, expected a string"},
        Case{"join", Json{{"paths", Json::array()}}, false,
             "invalid args `paths` for command `join`: at least one path is needed"},
        Case{"resolve", Json::object(), false,
             "invalid args `paths` for command `resolve`: command resolve missing required key "
             "paths"},
        Case{"resolve_directory", Json{{"directory", "home"}}, false,
             "invalid args `directory` for command `resolve_directory`: invalid type: string "
             "\"home\", expected a base directory number"},
        Case{"resolve_directory", Json{{"directory", 99}}, false,
             "invalid args `directory` for command `resolve_directory`: unknown base directory 99"},
        Case{"resolve_directory", Json{{"directory", 21}}, false,
             "the base directory $RUNTIME has no folder here"},
        Case{"resolve_directory", Json{{"directory", 15}, {"path", "/etc"}}, false,
             "invalid args `path` for command `resolve_directory`: the path must be relative to "
             "the base directory"}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.command; });

TEST(PathPluginTest, ServesItsCommandsOnlyAndRejectsBytes) {
  auto plugin = test_plugin();
  EXPECT_EQ(plugin->name(), "path");
  // Names outside the plugin's command set, including the empty name, are not claimed, so handle
  // returns false.
  EXPECT_FALSE(call(*plugin, "open", path("/a")).handled);
  EXPECT_FALSE(call(*plugin, "", path("/a")).handled);

  // A RawBytes body cannot supply the path key, so dirname still answers, with a failure that
  // names the key.
  auto bytes = call(*plugin, "dirname", RawBytes{1, 2, 3});
  ASSERT_TRUE(bytes.settled);
  EXPECT_FALSE(bytes.ok);
  EXPECT_EQ(bytes.value,
            "invalid args `path` for command `dirname`: command dirname expected a value for key "
            "path but the IPC call used a bytes payload");

  // When every path is relative, resolve prefixes the process's current folder, so the expected
  // value is computed at run time.
  auto relative = call(*plugin, "resolve", Json{{"paths", {"a", "b"}}});
  ASSERT_TRUE(relative.ok);
  EXPECT_EQ(relative.value, (std::filesystem::current_path() / "a/b").string());
}

}  // namespace
}  // namespace corvelant::platform
