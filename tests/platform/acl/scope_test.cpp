#include "platform/acl/scope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;

// A small tree with a home folder, a download folder elsewhere, a place outside both and links
// that stay inside or lead out.
class PathScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("scope_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    root_ = fs::weakly_canonical(root_);
    for (const char* dir : {"home/Videos/out", "home/Private", "dl", "outside/sub", "home-evil",
                            "appdata", "resource"}) {
      fs::create_directories(root_ / dir);
    }
    fs::create_directory_symlink(root_ / "outside", root_ / "home/escape");
    fs::create_directory_symlink(root_ / "outside/sub", root_ / "home/deep");
    fs::create_directory_symlink("Videos", root_ / "home/clips");
    fs::create_directory_symlink(root_ / "home", root_ / "homelink");
    fs::create_symlink(root_ / "home/loop", root_ / "home/loop");
    vars_ = {{"HOME", s("home")},
             {"DOWNLOAD", s("dl")},
             {"APPDATA", s("appdata")},
             {"RESOURCE", s("resource")}};
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string s(const std::string& rel) const { return (root_ / rel).string(); }
  DirectoryResolver dirs() const {
    return [vars = vars_](std::string_view v) -> std::optional<std::string> {
      auto it = vars.find(std::string(v));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  // The scope the opener receives for open_path: the grant's four path entries and the group's
  // four URL entries.
  static CommandScope page_scope() {
    CommandScope scope;
    for (const char* p : {"$HOME/**", "$APPDATA/**", "$RESOURCE/**", "$DOWNLOAD/**"}) {
      scope.allowed.push_back(Json{{"path", p}});
    }
    for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) {
      scope.allowed.push_back(Json{{"url", u}});
    }
    return scope;
  }

  fs::path root_;
  std::map<std::string, std::string> vars_;
};

TEST_F(PathScopeTest, PageScopeAdmitsTheFourFoldersAndNothingOutside) {
  struct Case {
    std::string path;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {s("home"), true},  // a file saved straight into the home folder
      {s("home/"), true},
      {s("home/Videos/out"), true},
      {s("home/Videos/out/not-yet-written.mp4"), true},
      {s("home/./Videos/../Videos/out"), true},
      {s("home/clips/out"), true},  // a link that stays inside
      {s("homelink/Videos"), true},
      {s("dl"), true},
      {s("dl/sub/folder"), true},
      {s("appdata/logs"), true},
      {s("resource"), true},
      {"/etc", false},
      {"/etc/passwd", false},
      {"/media/usb/Videos", false},  // another mount
      {"/", false},
      {s("home/../outside"), false},
      {s("home/../../../../etc"), false},
      {s("home/Videos/../../outside/sub"), false},
      {s("home-evil"), false},  // shares the home folder's name as a prefix only
      {s("home/escape"), false},
      {s("home/escape/sub"), false},
      {s("home/deep/../x"), false},  // ".." after a link climbs out of its target
      {s("home/deep/.."), false},
      {s("home/missing/../escape/sub"), false},
      {s("home/loop"), false},
      {s("home/loop/x"), false},
      {"Videos/out", false},  // relative: the check cannot know what the system would open
      {"", false},
      {std::string("/home\0/x", 8), false},
  };
  const auto scope = page_scope();
  for (const auto& c : cases) {
    EXPECT_EQ(path_allowed(c.path, scope, dirs()), c.allowed) << c.path;
  }
}

TEST_F(PathScopeTest, GlobsDeniedEntriesAndVariables) {
  struct Case {
    std::vector<const char*> allowed;
    std::vector<const char*> denied;
    std::string path;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{"$HOME/*"}, {}, s("home/Videos"), true},
      {{"$HOME/*"}, {}, s("home/Videos/out"), false},  // "*" stays inside one component
      {{"$HOME/*"}, {}, s("home"), false},
      {{"$HOME"}, {}, s("home"), true},
      {{"$HOME"}, {}, s("home/Videos"), false},
      {{"$HOME/**/out"}, {}, s("home/Videos/out"), true},
      {{"$HOME/**/out"}, {}, s("home/out"), true},
      {{"$HOME/V*s/**"}, {}, s("home/Videos/out"), true},
      {{"$HOME/V*s/**"}, {}, s("home/Private"), false},
      {{"$HOME/**"}, {"$HOME/Private/**"}, s("home/Private/x"), false},
      {{"$HOME/**"}, {"$HOME/Private/**"}, s("home/Videos"), true},
      {{"$HOME/**"}, {"$NOWHERE/**"}, s("home/Videos"), false},  // a denial we cannot read
      {{"$NOWHERE/**"}, {}, s("home/Videos"), false},
      {{"$HOMEX/**"}, {}, s("home/Videos"), false},
      {{"$/**"}, {}, s("home/Videos"), false},
      {{"**"}, {}, s("home/Videos"), false},  // a pattern must be absolute
      {{"/**"}, {}, "/etc/passwd", true},
      {{"/etc/*"}, {}, "/etc/passwd", true},
  };
  for (const auto& c : cases) {
    CommandScope scope;
    for (const char* p : c.allowed) scope.allowed.push_back(Json{{"path", p}});
    for (const char* p : c.denied) scope.denied.push_back(Json{{"path", p}});
    scope.allowed.push_back(Json("$HOME/**"));  // not an entry of the path kind: ignored
    scope.allowed.push_back(Json{{"path", 5}});
    EXPECT_EQ(path_allowed(c.path, scope, dirs()), c.expected)
        << c.path << " against " << c.allowed.front();
  }
}

TEST_F(PathScopeTest, BaseDirectoryIsTakenLiterally) {
  fs::create_directories(root_ / "a*");
  fs::create_directories(root_ / "abc");
  vars_["HOME"] = s("a*");
  CommandScope scope;
  scope.allowed.push_back(Json{{"path", "$HOME/**"}});
  EXPECT_TRUE(path_allowed(s("a*/x"), scope, dirs()));
  EXPECT_FALSE(path_allowed(s("abc/x"), scope, dirs()));
}

// The walk goes from folder to folder: these are the places where it must climb, stop and resume
// exactly as the kernel's own lookup would.
TEST_F(PathScopeTest, ResolutionClimbsStopsAndResumesAsTheKernelDoes) {
  std::ofstream(root_ / "home/file.txt") << "x";
  fs::create_directory_symlink("../outside", root_ / "home/up");
  fs::create_symlink("clips", root_ / "home/clips2");
  fs::create_directories(root_ / "home/locked/inner");
  fs::permissions(root_ / "home/locked", fs::perms::none);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"home/clips2/out/..", "home/Videos"},         // a link to a link, then out of the target
      {"home/deep/../x", "outside/x"},               // ".." after a link climbs out of its target
      {"home/up/sub", "outside/sub"},                // a relative target that climbs itself
      {"home/escape/../home/clips", "home/Videos"},  // an absolute target starts at the root
      {"home/missing/../clips", "home/Videos"},      // climbing above a missing component resumes
      {"home/missing/x/../../deep/..", "outside"},
      {"home/missing/clips/../clips", "home/missing/clips"},  // below it, all is as written
      {"home/file.txt/../clips", "home/Videos"},              // a file has nothing below it
      {"home/file.txt/clips", "home/file.txt/clips"},
      {"home/locked/../clips", "home/Videos"},  // out of a folder that may not be searched
      {"home/locked/inner/../../clips", "home/Videos"},
      {"home/Videos/../../home/./clips//out/", "home/Videos/out"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(resolve_scope_path(s(in)).value_or("<none>"), s(out)) << in;
  }
  EXPECT_EQ(resolve_scope_path(s("homelink/escape/sub/../..")), root_.string());
  fs::permissions(root_ / "home/locked", fs::perms::owner_all);
}

TEST_F(PathScopeTest, FollowsFortyLinksAndRefusesTheFortyFirst) {
  // chain/l0 -> l1 -> ... -> l40 -> home/Videos: from l1 that is 40 links, from l0 41.
  fs::create_directories(root_ / "chain");
  for (int i = 0; i < 40; ++i) {
    fs::create_symlink("l" + std::to_string(i + 1), root_ / "chain" / ("l" + std::to_string(i)));
  }
  fs::create_directory_symlink(root_ / "home/Videos", root_ / "chain/l40");
  EXPECT_EQ(resolve_scope_path(s("chain/l1/out")).value_or("<none>"), s("home/Videos/out"));
  EXPECT_FALSE(resolve_scope_path(s("chain/l0/out")));
  EXPECT_FALSE(path_allowed(s("chain/l0/out"), page_scope(), dirs()));
}

// The kernel takes a path of at most PATH_MAX - 1 bytes, its closing NUL filling the last one.
TEST_F(PathScopeTest, PathsUpToTheSystemsLimitAreJudgedLongerOnesRefused) {
  auto path_of = [&](std::size_t length) {
    std::string path = s("home") + "/";
    while (path.size() < length) path += path.back() == '/' ? 'a' : '/';
    return path;
  };
  ASSERT_EQ(kMaxPathBytes, 4095u);
  const std::string longest = path_of(kMaxPathBytes);
  EXPECT_EQ(resolve_scope_path(longest).value_or("<none>").size(),
            longest.back() == '/' ? longest.size() - 1 : longest.size());
  EXPECT_TRUE(path_allowed(longest, page_scope(), dirs()));
  for (std::size_t length : {kMaxPathBytes + 1, std::size_t{1} << 20}) {
    EXPECT_FALSE(resolve_scope_path(path_of(length))) << length;
    EXPECT_FALSE(path_allowed(path_of(length), page_scope(), dirs())) << length;
  }
  // Its length counts as written, even where it would resolve to something short.
  std::string dots = s("home");
  while (dots.size() <= kMaxPathBytes) dots += "/.";
  EXPECT_FALSE(path_allowed(dots, page_scope(), dirs()));
}

TEST(ResolveScopePathTest, ResolvesLexicallyWhereNothingExists) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/nonexistent/a/./b/../c", "/nonexistent/a/c"},
      {"//nonexistent///x/", "/nonexistent/x"},
      {"/..", "/"},
      {"/nonexistent/../..", "/"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(resolve_scope_path(in).value_or("<none>"), out) << in;
  }
  EXPECT_FALSE(resolve_scope_path("relative/x"));
  EXPECT_FALSE(resolve_scope_path(""));
}

TEST(UrlScopeTest, WholeAddressMatchAndRefusedSchemes) {
  CommandScope page;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    page.allowed.push_back(Json{{"url", u}});
  }
  page.allowed.push_back(Json{{"path", "$HOME/**"}});
  CommandScope everything;
  everything.allowed.push_back(Json{{"url", "*"}});

  struct Case {
    const char* url;
    bool page;
    bool everything;
  };
  const std::vector<Case> cases = {
      {"https://github.com/corvelant", true, true},
      {"http://example.com/a?b=c#d", true, true},
      {"mailto:team@example.com", true, true},
      {"tel:+4930123456", true, true},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"JavaScript:alert(1)", false, false},
      {" \x01javascript:alert(1)", false, false},
      {"java\tscript:alert(1)", false, false},
      {"data:text/html,<script>alert(1)</script>", false, false},
      {"FILE:///etc/passwd", false, false},
      {"ftp://example.com", false, true},
      {"xhttps://example.com", false, true},  // the pattern anchors at the start
      {"HTTPS://example.com", false, true},   // patterns are compared as written
      {"no-scheme", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_allowed(c.url, page), c.page) << c.url;
    EXPECT_EQ(url_allowed(c.url, everything), c.everything) << c.url;
  }

  CommandScope denied = page;
  denied.denied.push_back(Json{{"url", "https://evil.example/*"}});
  EXPECT_FALSE(url_allowed("https://evil.example/x", denied));
  EXPECT_TRUE(url_allowed("https://good.example/x", denied));
  EXPECT_FALSE(url_allowed("https://example.com", CommandScope{}));
}

}  // namespace
}  // namespace corvelant::platform
