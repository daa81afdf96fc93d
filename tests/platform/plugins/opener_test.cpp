/*
 * Tests the opener plug-in: how read_open_target reads a target and the optional with argument,
 * and how make_opener_plugin's plug-in checks a path or URL before passing it to a DesktopOpener.
 * The fixture swaps in RecordingDesktop and simple prefix rules for the checks, so each test sees
 * what was judged and what reached the desktop. Calls go through handle, and an Answer records the
 * settled reply. One test builds its own plug-in so that the default path judge runs on a
 * temporary folder.
 */
#include "platform/plugins/opener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/support/utf8_path.h"
#include "tests/platform/plugins/fake_app.h"
#include "tests/platform/runtime/held_file_test_support.h"

namespace corvelant::platform {
namespace {

using testing::Answer;
using testing::FakeApp;
using testing::FakeWindow;
using testing::make_invocation;

// ok decides whether target_or_error holds the expected target or the exact error; with is
// compared only on success.
struct ReadCase {
  const char* name;
  InvokeBody body;
  bool ok;
  std::string target_or_error;
  std::optional<std::string> with;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadOpenTargetTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadOpenTargetTest, ReadsTheTargetAndTheOptionalApplication) {
  const auto& c = GetParam();
  auto invocation =
      make_invocation("plugin:opener|open_path", c.body, nullptr, std::make_shared<Answer>());
  // The command name and the key to read both appear in the error texts.
  auto read = read_open_target(invocation, "open_path", "path");
  ASSERT_EQ(read.ok(), c.ok) << (read ? read->target : read.error());
  if (c.ok) {
    EXPECT_EQ(read->target, c.target_or_error);
    EXPECT_EQ(read->with, c.with);
  } else {
    EXPECT_EQ(read.error(), c.target_or_error);
  }
}

// A null with reads as no application. A NUL byte in either path or with is refused, and a bytes
// body fails on the target key.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOpenTargetTest,
    ::testing::Values(
        ReadCase{"path_only", Json{{"path", "/home/a b"}}, true, "/home/a b", std::nullopt},
        ReadCase{"with_app", Json{{"path", "/x"}, {"with", "org.example.Files"}}, true, "/x",
                 "org.example.Files"},
        ReadCase{"with_null", Json{{"path", "/x"}, {"with", nullptr}}, true, "/x", std::nullopt},
        ReadCase{"missing", Json::object(), false,
                 "invalid args `path` for command `open_path`: command open_path missing "
                 "required key path",
                 std::nullopt},
        ReadCase{"not_text", Json{{"path", 7}}, false,
                 "invalid args `path` for command `open_path`: invalid type: integer `7`, "
                 "expected a string",
                 std::nullopt},
        ReadCase{"with_not_text", Json{{"path", "/x"}, {"with", true}}, false,
                 "invalid args `with` for command `open_path`: invalid type: boolean `true`, "
                 "expected a string",
                 std::nullopt},
        // The scope would judge "/home/u/x" after normalising; the desktop would get "/etc".
        ReadCase{"nul_in_path", Json{{"path", std::string("/etc\0/../home/u/x", 17)}}, false,
                 "invalid args `path` for command `open_path`: the text holds a NUL character",
                 std::nullopt},
        ReadCase{"nul_in_with", Json{{"path", "/x"}, {"with", std::string("a\0b", 3)}}, false,
                 "invalid args `with` for command `open_path`: the text holds a NUL character",
                 std::nullopt},
        ReadCase{"bytes", RawBytes{1}, false,
                 "invalid args `path` for command `open_path`: command open_path expected a "
                 "value for key path but the IPC call used a bytes payload",
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Records what reached the desktop and answers with a preset status.
class RecordingDesktop : public DesktopOpener {
 public:
  // One forwarded request: kind is "path" or "url", target is the text handed over, and with is
  // the optional application.
  struct Call {
    std::string kind, target;
    std::optional<std::string> with;
  };
  // Records the request, then calls done at once with outcome, so the Answer has settled before
  // handle returns.
  void open_path(const std::string& path, const std::optional<std::string>& with,
                 Done done) override {
    calls.push_back({"path", path, with});
    done(outcome);
  }
  void open_url(const std::string& url, const std::optional<std::string>& with,
                Done done) override {
    calls.push_back({"url", url, with});
    done(outcome);
  }
  std::vector<Call> calls;
  // Success unless a test sets a failure to see it passed on.
  Status outcome = ok_status();
};

class OpenerPluginTest : public ::testing::Test {
 protected:
  OpenerPluginTest() {
    OpenerOptions options;
    options.desktop = desktop_;
    // A marker string checked word for word by NamesItselfAndCarriesTheLinkScript.
    options.init_script = "links";
    // A scope that admits what lies below $HOME, and web addresses, by their first characters:
    // enough to see what the plug-in hands to the real checks.
    options.judge_path = [this](std::string_view path, const CommandScope& scope,
                                const DirectoryResolver& dirs) -> std::optional<std::string> {
      // Kept so that tests can see which scope reached the judge, and whether the judge was asked
      // at all.
      seen_scope_ = scope;
      auto home = dirs("HOME");
      // A path equal to HOME, with no slash after it, is refused as well.
      if (!home || !path.starts_with(*home + "/")) return std::nullopt;
      return std::string(path);
    };
    options.url_allowed = [](std::string_view url, const CommandScope&) {
      return url.starts_with("https://");
    };
    // HOME is /home/<identifier>, so com.corvelant.app gets /home/com.corvelant.app and
    // /home/other.app/x lies outside it.
    options.directories = [](std::string_view identifier) -> DirectoryResolver {
      std::string home = "/home/" + std::string(identifier);
      return [home](std::string_view variable) -> std::optional<std::string> {
        if (variable == "HOME") return home;
        return std::nullopt;
      };
    };
    plugin_ = make_opener_plugin(std::move(options));
  }

  // handle must claim the command. The Answer is copied after handle returns, which works only
  // because RecordingDesktop answers synchronously.
  Answer call(std::string command, Json args, const CommandScope& scope = {}) {
    auto answer = std::make_shared<Answer>();
    auto invocation = make_invocation("plugin:opener|" + command, std::move(args), window_, answer);
    EXPECT_TRUE(plugin_->handle(command, invocation, scope));
    return *answer;
  }

  // Members are built in declaration order, so window_ can refer to app_ declared before it, and
  // the constructor body finds desktop_ already set.
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  FakeApp app_{"com.corvelant.app"};
  WindowPtr window_ = std::make_shared<FakeWindow>("main", app_);
  std::unique_ptr<Plugin> plugin_;
  CommandScope seen_scope_;
};

TEST_F(OpenerPluginTest, NamesItselfAndCarriesTheLinkScript) {
  EXPECT_EQ(plugin_->name(), "opener");
  EXPECT_EQ(plugin_->init_script(), "links");
}

TEST_F(OpenerPluginTest, RefusesOutsideTheScopeWithTheExactTextsAndOpensNothing) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"open_path", {{"path", "/etc"}}, "Not allowed to open path /etc"},
      {"open_path",
       {{"path", "/etc"}, {"with", "text-viewer"}},
       "Not allowed to open path /etc with text-viewer"},
      {"open_path", {{"path", "/home/other.app/x"}}, "Not allowed to open path /home/other.app/x"},
      {"open_url", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {"open_url",
       {{"url", "file:///etc/passwd"}, {"with", "web-viewer"}},
       "Not allowed to open url file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_TRUE(answer.settled) << c.text;
    EXPECT_FALSE(answer.ok) << c.text;
    EXPECT_EQ(answer.value, c.text);
  }
  EXPECT_TRUE(desktop_->calls.empty());
}

TEST_F(OpenerPluginTest, OpensWhatTheScopeAdmitsWithTheInvokingApplicationsDirectories) {
  CommandScope scope;
  scope.allowed.push_back(Json{{"path", "$HOME/**"}});
  auto path = call("open_path", {{"path", "/home/com.corvelant.app/Videos"}}, scope);
  EXPECT_TRUE(path.ok);
  EXPECT_TRUE(path.value.is_null());
  // The scope given to handle reaches judge_path unchanged.
  EXPECT_EQ(seen_scope_.allowed, scope.allowed);

  // url_allowed ignores the scope here, so the default empty scope is enough.
  auto url = call("open_url", {{"url", "https://example.com"}, {"with", "web-viewer"}});
  EXPECT_TRUE(url.ok);

  ASSERT_EQ(desktop_->calls.size(), 2u);
  EXPECT_EQ(desktop_->calls[0].kind, "path");
  EXPECT_EQ(desktop_->calls[0].target, "/home/com.corvelant.app/Videos");
  EXPECT_EQ(desktop_->calls[0].with, std::nullopt);
  EXPECT_EQ(desktop_->calls[1].kind, "url");
  EXPECT_EQ(desktop_->calls[1].target, "https://example.com");
  EXPECT_EQ(desktop_->calls[1].with, "web-viewer");
}

// A path of kMaxPathBytes + 1 bytes or more could never be opened: it is refused before the scope
// judges any of it, with a text that does not carry the whole path back to the page.
TEST_F(OpenerPluginTest, RefusesPathsLongerThanTheSystemTakesWithAShortText) {
  const std::string home = "/home/com.corvelant.app/";
  // Builds a path under home of exactly length bytes by appending 'a' and '/' in turn: home.size()
  // + 3 gives home + "a/a".
  auto path_of = [&](std::size_t length) {
    std::string path = home;
    while (path.size() < length) path += path.back() == '/' ? 'a' : '/';
    return path;
  };
  CommandScope scope;
  scope.allowed.push_back(Json{{"path", "$HOME/**"}});

  // A path of exactly kMaxPathBytes is accepted and reaches the desktop unchanged, so the bound is
  // inclusive.
  const std::string longest = path_of(kMaxPathBytes);
  EXPECT_TRUE(call("open_path", {{"path", longest}}, scope).ok);
  ASSERT_EQ(desktop_->calls.size(), 1u);
  EXPECT_EQ(desktop_->calls[0].target, longest);

  const std::string limit = std::to_string(kMaxPathBytes);
  struct Case {
    const char* command;
    std::size_t length;
    const char* action;
  };
  // Both commands refuse a path one byte over the limit and a far longer one, and the with
  // argument changes nothing in the text.
  const Case cases[] = {
      {"open_path", kMaxPathBytes + 1, "open path"},
      {"open_path", 1 << 20, "open path"},
      {"reveal_item_in_dir", kMaxPathBytes + 1, "reveal"},
      {"reveal_item_in_dir", 1 << 20, "reveal"},
  };
  for (const auto& c : cases) {
    seen_scope_ = {};
    auto answer = call(c.command, {{"path", path_of(c.length)}, {"with", "text-viewer"}}, scope);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.length;
    // The shown part is the first 48 bytes, home's 24 followed by twelve "a/" pairs, and then an
    // ellipsis.
    EXPECT_EQ(answer.value,
              std::string("Cannot ") + c.action + " " + home +
                  "a/a/a/a/a/a/a/a/a/a/a/a/\u2026: it is " + std::to_string(c.length) +
                  " bytes long, and the system takes paths of at most " + limit + " bytes");
    EXPECT_TRUE(seen_scope_.allowed.empty()) << "the scope judged " << c.command;
  }
  EXPECT_EQ(desktop_->calls.size(), 1u);

  // The shown beginning ends before a character, not inside one.
  std::string wide = "/" + std::string(46, 'x') + "\xC3\xA9";  // "é" across the 48th byte
  wide += std::string(kMaxPathBytes, 'y');
  // No scope is given, yet the refusal text is produced, because length is checked before anything
  // else.
  auto answer = call("reveal_item_in_dir", {{"path", wide}});
  // The 47 bytes before the two-byte character are shown; taking 48 would split it.
  const std::string shown = "Cannot reveal /" + std::string(46, 'x') + "\u2026:";
  EXPECT_EQ(answer.value.get<std::string>().substr(0, shown.size()), shown);
}

TEST_F(OpenerPluginTest, PassesTheDesktopsFailureToThePage) {
  // The desktop's failure text becomes the error value unchanged.
  desktop_->outcome = fail("No application is registered as handling this file");
  auto answer = call("open_url", {{"url", "https://example.com"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No application is registered as handling this file");
}

TEST_F(OpenerPluginTest, LeavesCommandsItDoesNotServe) {
  auto answer = std::make_shared<Answer>();
  auto invocation = make_invocation("plugin:opener|open", Json::object(), window_, answer);
  // For a command it does not serve, handle returns false and leaves the invocation unanswered.
  EXPECT_FALSE(plugin_->handle("open", invocation, {}));
  EXPECT_FALSE(answer->settled);
}

// The desktop opens the very path the scope judged. A link swapped between the judgement and the
// opening (here by the judge itself, right after it decided) must not lead the desktop elsewhere.
TEST(OpenerScopeTest, OpensThePathTheScopeJudgedEvenWhenALinkIsSwappedAfterwards) {
  testing::FileFolder folder("open-judged");
  const auto& root = folder.path();
  std::filesystem::create_directories(root / "home" / "Videos");
  std::filesystem::create_directories(root / "elsewhere");
  // home/latest starts as a link to home/Videos.
  std::filesystem::create_directory_symlink(root / "home" / "Videos", root / "home" / "latest");
  const std::string home = root.string() + "/home";

  auto desktop = std::make_shared<RecordingDesktop>();
  OpenerOptions options;
  options.desktop = desktop;
  options.directories = [home](std::string_view) -> DirectoryResolver {
    return [home](std::string_view variable) -> std::optional<std::string> {
      if (variable == "HOME") return home;
      return std::nullopt;
    };
  };
  // Keeps the plug-in's default judge so that the real scope check runs; the wrapper then repoints
  // latest to elsewhere before anything is opened.
  auto real_judge = options.judge_path;
  options.judge_path = [&](std::string_view path, const CommandScope& scope,
                           const DirectoryResolver& dirs) {
    auto judged = real_judge(path, scope, dirs);
    std::filesystem::remove(root / "home" / "latest");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "home" / "latest");
    return judged;
  };
  auto plugin = make_opener_plugin(std::move(options));

  CommandScope scope;
  scope.allowed.push_back(Json{{"path", "$HOME/**"}});
  FakeApp app{"com.corvelant.app"};
  auto answer = std::make_shared<Answer>();
  auto invocation = make_invocation("plugin:opener|open_path", Json{{"path", home + "/latest"}},
                                    std::make_shared<FakeWindow>("main", app), answer);
  ASSERT_TRUE(plugin->handle("open_path", invocation, scope));
  EXPECT_TRUE(answer->ok) << answer->value;
  ASSERT_EQ(desktop->calls.size(), 1u);
  // The desktop gets the resolved home/Videos that was judged, not home/latest, which by then
  // points elsewhere.
  EXPECT_EQ(desktop->calls[0].target, home + "/Videos");
}

TEST_F(OpenerPluginTest, RevealsAnItemByOpeningTheFolderThatHoldsIt) {
  testing::FileFolder folder("reveal");
  const auto& root = folder.path();
  std::filesystem::create_directories(root / "sub dir");
  std::ofstream(root / "sub dir" / "a#1.mp3") << "x";
  // Names beyond ASCII, which must reach the desktop as the same UTF-8 they came in as.
  const std::string music = "\u97f3\u4e50 \u00e9t\u00e9";
  // Built through the UTF-8 path helpers, so the names on disk are the same bytes as the strings
  // in the cases.
  std::filesystem::create_directories(path_of_utf8(utf8_of_path(root) + "/" + music));
  std::ofstream(path_of_utf8(utf8_of_path(root) + "/" + music + "/\u30c6\u30b9\u30c8.flac")) << "x";

  struct Case {
    std::string path;
    bool ok;
    std::string folder_or_error;
  };
  const std::string base = utf8_of_path(root);
  // Revealing opens the folder that holds the item, and a trailing slash is ignored, so "sub dir/"
  // reveals base. A missing item or a relative path fails with the text given, and nothing reaches
  // the desktop.
  const Case cases[] = {
      {base + "/sub dir/a#1.mp3", true, base + "/sub dir"},
      {base + "/" + music + "/\u30c6\u30b9\u30c8.flac", true, base + "/" + music},
      {base + "/" + music, true, base},
      {base + "/sub dir/", true, base},
      {base + "/sub dir", true, base},
      {base + "/missing.mp3", false,
       "Cannot reveal " + base + "/missing.mp3: no such file or directory"},
      {"relative/a.mp3", false, "Cannot reveal relative/a.mp3: the path is not absolute"},
  };
  for (const auto& c : cases) {
    desktop_->calls.clear();
    auto answer = call("reveal_item_in_dir", {{"path", c.path}});
    ASSERT_EQ(answer.ok, c.ok) << c.path << ": " << answer.value;
    if (c.ok) {
      ASSERT_EQ(desktop_->calls.size(), 1u);
      EXPECT_EQ(desktop_->calls[0].target, c.folder_or_error);
    } else {
      EXPECT_EQ(answer.value, c.folder_or_error);
      EXPECT_TRUE(desktop_->calls.empty());
    }
  }
}

}  // namespace
}  // namespace corvelant::platform
