// The path scope by Windows rules: drive paths only, names ignoring case, "\" and "/" alike, and
// every form that names something else than its text (devices, streams, prefixes, shares)
// refused.

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "platform/acl/scope.h"

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;

// Casts to unsigned char because std::toupper expects a value representable as unsigned char or
// EOF; under the default C locale only ASCII letters change, so "C:\Users\x\Home" becomes
// "C:\USERS\X\HOME".
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Each test builds its own tree holding Home\Videos, Outside and Home-evil. Home-evil is a sibling
// whose name begins with the same text as Home, so only a comparison by whole components can
// refuse it.
class WindowsScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs, and the tests of this suite, from
    // sharing or deleting one another's tree.
    root_ = fs::temp_directory_path() /
            ("scope_" + std::to_string(::GetCurrentProcessId()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run left when it stopped before TearDown, so the tree holds only
    // what is created below.
    fs::remove_all(root_);
    for (const char* dir : {"Home\\Videos", "Outside", "Home-evil"}) {
      fs::create_directories(root_ / dir);
    }
    // Dereferenced unchecked, so setup relies on the freshly created Home resolving. Expected
    // paths below are built from this resolved text, so they match whatever spelling the disk
    // reports.
    home_ = *resolve_scope_path(s("Home"));
    // The only allowed entry: everything below whatever "$HOME" resolves to through dirs().
    scope_.allowed.push_back(Json{{"path", "$HOME/**"}});
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string s(const std::string& rel) const { return (root_ / rel).string(); }
  DirectoryResolver dirs() const {
    // Captures a copy of home_ and answers only the variable "HOME"; any other name yields
    // nullopt.
    return [home = home_](std::string_view v) -> std::optional<std::string> {
      if (v == "HOME") return home;
      return std::nullopt;
    };
  }
  bool allowed(const std::string& path) const { return path_allowed(path, scope_, dirs()); }

  fs::path root_;
  std::string home_;
  CommandScope scope_;
};

TEST_F(WindowsScopeTest, RefusesEveryFormThatNamesSomethingElseThanItsText) {
  // The control path must pass first, so each refusal below is owed to its form and not to a
  // broken setup.
  ASSERT_TRUE(allowed(home_ + "\\Videos\\clip.mkv"));
  // Drops the drive letter and colon, which home_ is assumed to begin with; the result is rooted
  // only at the current drive.
  const std::string drive_less = home_.substr(2);  // "\Users\...\Home"
  const struct {
    const char* why;
    std::string path;
  } refused[] = {
      {"device", home_ + "\\CON"},
      {"device in lower case", home_ + "\\nul"},
      {"device with an extension", home_ + "\\con.txt"},
      {"device with spaces before the extension", home_ + "\\aux  .log"},
      {"serial port", home_ + "\\Videos\\COM1"},
      {"printer port with an extension", home_ + "\\LPT9.mkv"},
      {"superscript port", home_ + "\\COM\xC2\xB9"},
      {"console", home_ + "\\CONOUT$"},
      {"device as a folder", home_ + "\\NUL\\clip.mkv"},
      {"stream", home_ + "\\Videos\\clip.mkv:hidden"},
      {"default stream", home_ + "\\Videos\\clip.mkv::$DATA"},
      {"trailing dot", home_ + "\\Videos."},
      {"trailing space", home_ + "\\Videos \\clip.mkv"},
      {"dots only", home_ + "\\..."},
      {"wildcard", home_ + "\\*.mkv"},
      {"question mark", home_ + "\\clip?.mkv"},
      {"control character", home_ + "\\clip\x01.mkv"},
      {"long-path prefix", "\\\\?\\" + home_ + "\\clip.mkv"},
      {"long-path prefix with slashes", "//?/" + home_ + "/clip.mkv"},
      {"device prefix", "\\\\.\\" + home_ + "\\clip.mkv"},
      {"share", "\\\\localhost\\" + std::string(1, home_[0]) + "$" + drive_less + "\\clip.mkv"},
      {"share with slashes", "//localhost/share/clip.mkv"},
      {"root of the current drive", drive_less + "\\clip.mkv"},
      {"drive-relative", home_.substr(0, 2) + "clip.mkv"},
      {"relative", "Home\\clip.mkv"},
      {"not UTF-8", home_ + "\\clip\xFF.mkv"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(allowed(c.path)) << c.why << ": " << c.path;
  }
}

TEST_F(WindowsScopeTest, JudgesNamesIgnoringCaseAndBothSeparators) {
  std::string slashed = home_;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const struct {
    std::string path;
    bool allowed;
  } cases[] = {
      {home_, true},
      {upper(home_) + "\\VIDEOS\\NEW CLIP.MKV", true},  // existing and missing parts alike
      {slashed + "/Videos/clip.mkv", true},
      {home_ + "\\Videos/..\\Videos\\.\\clip.mkv", true},
      {home_ + "\\..\\Outside", false},
      {upper(home_) + "\\..\\OUTSIDE\\clip.mkv", false},
      {home_ + "-evil\\clip.mkv", false},
      {home_ + "\\..\\..\\..\\..\\..\\..\\..\\..\\..\\Windows", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed(c.path), c.allowed) << c.path;
  }

  // The base directory given in another case, with slashes, still admits what lies below it.
  const std::string odd_home = upper(slashed);
  // Spells the base in upper case with forward slashes. The two checks below pass only if the base
  // is brought to the same form as the path before they are compared.
  auto odd_dirs = [odd_home](std::string_view v) -> std::optional<std::string> {
    if (v == "HOME") return odd_home;
    return std::nullopt;
  };
  EXPECT_TRUE(path_allowed(home_ + "\\Videos\\clip.mkv", scope_, odd_dirs));
  EXPECT_FALSE(path_allowed(s("Outside"), scope_, odd_dirs));

  // A denied entry in another case wins too.
  CommandScope with_denied = scope_;
  // Lower-case "videos" still matches the directory stored as "Videos", and the denied entry
  // overrides the allowed one.
  with_denied.denied.push_back(Json{{"path", "$HOME/videos/**"}});
  EXPECT_FALSE(path_allowed(home_ + "\\Videos\\clip.mkv", with_denied, dirs()));
  // Music does not exist, yet it is admitted: the denied pattern reaches only below videos.
  EXPECT_TRUE(path_allowed(home_ + "\\Music", with_denied, dirs()));
}

// The existing prefix takes the case stored on disk, while a missing tail keeps its written case.
// Separators become backslashes and a trailing one is dropped. A ".." over a missing name is
// folded before lookup, ".." at a drive root stays there, and a lower-case drive letter comes back
// as home_ spells it. Empty, over-long and device paths give nothing.
TEST_F(WindowsScopeTest, ResolvesToTheNamesOnDiskAndTakesTheMissingRestAsWritten) {
  const struct {
    std::string path;
    std::optional<std::string> resolved;
  } cases[] = {
      {upper(home_) + "\\VIDEOS", home_ + "\\Videos"},
      {upper(home_) + "\\VIDEOS\\New\\Clip.MKV", home_ + "\\Videos\\New\\Clip.MKV"},
      {home_ + "/Videos/../Videos/", home_ + "\\Videos"},
      {home_ + "\\Missing\\..\\Videos", home_ + "\\Videos"},
      {std::string(1, home_[0]) + ":\\", std::string(1, home_[0]) + ":\\"},
      {std::string(1, static_cast<char>(std::tolower(home_[0]))) + ":\\..\\..",
       std::string(1, home_[0]) + ":\\"},
      {home_ + "\\con", std::nullopt},
      {"", std::nullopt},
      {std::string(kMaxPathBytes + 1, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_scope_path(c.path), c.resolved) << c.path;
  }
}

// Links and junctions are followed: one that leads out of the scope is judged where it leads, and
// one that leads nowhere is refused, not taken as written.
TEST_F(WindowsScopeTest, FollowsLinksAndRefusesOnesThatCannotBeFollowed) {
  // The error_code overload turns a refusal to make links into a skip instead of a throw; on
  // Windows a symbolic link may need a privilege. Later calls throw, since links then work.
  std::error_code error;
  fs::create_directory_symlink(root_ / "Outside", root_ / "Home" / "escape", error);
  if (error) GTEST_SKIP() << "this system makes no links here: " << error.message();
  fs::create_directory_symlink(root_ / "Home" / "Videos", root_ / "Home" / "clips");
  // "Gone" is never created, so this link leads nowhere.
  fs::create_directory_symlink(root_ / "Gone", root_ / "Home" / "dangling");

  EXPECT_FALSE(allowed(home_ + "\\escape"));
  EXPECT_FALSE(allowed(home_ + "\\ESCAPE\\clip.mkv"));
  EXPECT_TRUE(allowed(home_ + "\\clips\\clip.mkv"));
  // judge_path gives the place the link leads, with the target's on-disk spelling, although
  // "Clips" was written in another case.
  EXPECT_EQ(judge_path(home_ + "\\Clips\\clip.mkv", scope_, dirs()), home_ + "\\Videos\\clip.mkv");
  EXPECT_FALSE(allowed(home_ + "\\dangling"));
  EXPECT_FALSE(allowed(home_ + "\\dangling\\clip.mkv"));
}

}  // namespace
}  // namespace corvelant::platform
