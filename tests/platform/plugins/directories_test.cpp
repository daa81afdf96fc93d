/*
 * Tests how platform_directories resolves path variables such as HOME, DOWNLOAD or APPCONFIG for
 * an application identifier, and how program_folders picks the RESOURCE and EXE folders from where
 * the executable lies. The fixture gives each test a fresh temporary home and clears the XDG
 * variables and TMPDIR through EnvGuard, which restores them when the fixture is destroyed. A
 * resolver is a callable from a variable name to an optional path. The last test passes one to
 * path_allowed to see which paths a $RESOURCE scope admits.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/acl/scope.h"
#include "platform/plugins/path_service.h"

namespace corvelant::platform {
namespace {

namespace fs = std::filesystem;

// Sets the environment for one test and puts the old values back.
class EnvGuard {
 public:
  // Only the first set of a name saves its earlier value, so setting a name twice in one test
  // still restores what was there before the test. A nullopt value unsets the variable.
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Each saved name is set back to its old text, or unset when it did not exist before.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Keyed by variable name; nullopt marks a variable that was absent before the first set.
  std::map<std::string, std::optional<std::string>> saved_;
};

class DirectoriesTest : public ::testing::Test {
 protected:
  // The folder name carries the process id so that separate test processes sharing TempDir do not
  // collide, and remove_all clears anything left by an earlier run. Only home/.config is created:
  // Downloads and the other user folders do not exist on disk, yet the expected values show that
  // they are named anyway.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("dirs_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home/.config");
    home_ = (root_ / "home").string();
    env_.set("HOME", home_);
    // With these unset, every base directory falls back to its default under HOME, and TEMP
    // becomes /tmp.
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      env_.set(name, std::nullopt);
    }
  }
  // Removes the whole tree; env_ is destroyed after this and restores the environment.
  void TearDown() override { fs::remove_all(root_); }

  // Writes user-dirs.dirs into the given config folder, creating the folder first.
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

  fs::path root_;
  std::string home_;
  EnvGuard env_;
};

TEST_F(DirectoriesTest, DefaultsFollowHomeWhenNothingIsConfigured) {
  auto dirs = platform_directories("com.corvelant.app");
  // RESOURCE and EXE are both expected to be the folder of the running test binary, as
  // /proc/self/exe reports it.
  const std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string();
  // DATA and LOCALDATA are the same folder, as are APPDATA and APPLOCALDATA, and LOG equals
  // APPLOG. RUNTIME has no default, and names are matched with case, so "home" resolves to
  // nothing.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"HOME", home_},
      {"DOWNLOAD", home_ + "/Downloads"},
      {"DESKTOP", home_ + "/Desktop"},
      {"DOCUMENT", home_ + "/Documents"},
      {"AUDIO", home_ + "/Music"},
      {"PICTURE", home_ + "/Pictures"},
      {"VIDEO", home_ + "/Videos"},
      {"PUBLIC", home_ + "/Public"},
      {"TEMPLATE", home_ + "/Templates"},
      {"DATA", home_ + "/.local/share"},
      {"LOCALDATA", home_ + "/.local/share"},
      {"CONFIG", home_ + "/.config"},
      {"CACHE", home_ + "/.cache"},
      {"APPDATA", home_ + "/.local/share/com.corvelant.app"},
      {"APPLOCALDATA", home_ + "/.local/share/com.corvelant.app"},
      {"APPCONFIG", home_ + "/.config/com.corvelant.app"},
      {"APPCACHE", home_ + "/.cache/com.corvelant.app"},
      {"APPLOG", home_ + "/.local/share/com.corvelant.app/logs"},
      {"LOG", home_ + "/.local/share/com.corvelant.app/logs"},
      {"FONT", home_ + "/.local/share/fonts"},
      {"RESOURCE", exe},
      {"EXE", exe},
      {"TEMP", "/tmp"},
      {"RUNTIME", std::nullopt},
      {"home", std::nullopt},  // variables are upper case
      {"NOSUCH", std::nullopt},
  };
  for (const auto& [variable, path] : expected) EXPECT_EQ(dirs(variable), path) << variable;
  // Every number of resolve_directory names a variable this platform knows.
  for (std::int64_t n = 1; n <= 24; ++n) {
    auto variable = base_directory_variable(n);
    ASSERT_TRUE(variable) << n;
    if (*variable != "RUNTIME") {
      EXPECT_TRUE(dirs(*variable)) << *variable;
    }
  }
  EXPECT_FALSE(base_directory_variable(0));
  EXPECT_FALSE(base_directory_variable(25));
}

TEST_F(DirectoriesTest, EnvironmentAndUserDirsFileAsGlibReadsThem) {
  const std::string config = (root_ / "cfg").string();
  env_.set("XDG_CONFIG_HOME", config);
  env_.set("XDG_DATA_HOME", (root_ / "data").string());
  env_.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
  env_.set("XDG_RUNTIME_DIR", "/run/user/4242");
  env_.set("TMPDIR", (root_ / "tmp").string());
  // The file covers a comment line, $HOME expansion, a trailing slash that is dropped, blanks
  // around '=' and escaped quotes, a bare $HOME, and a relative value. It also has $HOMEDOCS,
  // which is not $HOME followed by a slash, an unterminated quote, and a key given twice. The
  // relative value, $HOMEDOCS and the unterminated quote are each ignored and leave the default in
  // place, and of the two PUBLICSHARE lines the last one wins.
  write_user_dirs(config,
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n"
                  "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                  "  XDG_VIDEOS_DIR = \"$HOME/My \\\"Films\\\"\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME\"\n"
                  "XDG_PICTURES_DIR=\"relative/pics\"\n"
                  "XDG_DOCUMENTS_DIR=\"$HOMEDOCS\"\n"
                  "XDG_TEMPLATES_DIR=\"$HOME/unterminated\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME/Old\"\n"
                  "XDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n");
  auto dirs = platform_directories("com.corvelant.app");
  // The XDG_CONFIG_HOME and XDG_DATA_HOME values also move APPCONFIG and APPLOG below them. CACHE
  // keeps its default because the relative XDG_CACHE_HOME is ignored. RUNTIME and TEMP come
  // straight from their variables.
  const std::map<std::string, std::optional<std::string>> expected = {
      {"DOWNLOAD", home_ + "/Herunterladen"},
      {"AUDIO", "/srv/music"},
      {"VIDEO", home_ + "/My \"Films\""},
      {"DESKTOP", home_},
      {"PICTURE", home_ + "/Pictures"},
      {"DOCUMENT", home_ + "/Documents"},
      {"TEMPLATE", home_ + "/Templates"},
      {"PUBLIC", home_ + "/Öffentlich"},
      {"CONFIG", config},
      {"APPCONFIG", config + "/com.corvelant.app"},
      {"DATA", (root_ / "data").string()},
      {"APPLOG", (root_ / "data/com.corvelant.app/logs").string()},
      {"CACHE", home_ + "/.cache"},
      {"RUNTIME", "/run/user/4242"},
      {"TEMP", (root_ / "tmp").string()},
  };
  for (const auto& [variable, path] : expected) EXPECT_EQ(dirs(variable), path) << variable;
}

TEST_F(DirectoriesTest, AnIdentifierThatCouldEscapeNamesNoApplicationFolder) {
  // Each identifier is empty or would leave its base folder once appended. All App variables then
  // give nothing while DATA still resolves, so a bad identifier removes only the per-application
  // folders.
  for (const char* identifier : {"", ".", "..", "../evil", "a/b"}) {
    auto dirs = platform_directories(identifier);
    for (const char* variable : {"APPDATA", "APPLOCALDATA", "APPCONFIG", "APPCACHE", "APPLOG"}) {
      EXPECT_FALSE(dirs(variable)) << identifier << " " << variable;
    }
    EXPECT_EQ(dirs("DATA"), home_ + "/.local/share");
  }
}

// search_path is a colon-separated list; resource and exe are the folders expected, with nullopt
// meaning none.
struct FolderCase {
  const char* executable;
  const char* search_path;
  std::optional<std::string> resource;
  std::optional<std::string> exe;
};

TEST(ProgramFoldersTest, AFolderSharedWithOtherProgramsIsNeverTheProgramsOwn) {
  const std::string id = "com.corvelant.app";
  const std::string share = "/share/" + id;
  // An executable in bin, sbin, games or libexec under a prefix gets <prefix>/share/<id> as
  // RESOURCE and no EXE: /usr/local/bin/corvelant gives /usr/local/share/com.corvelant.app. A
  // folder on the search path, with or without a trailing slash, gives neither. So does a folder
  // above one, or a top folder such as /usr or /. Relative entries such as bin, . or empty ones
  // are skipped, so a build tree keeps its own folder for both.
  const FolderCase cases[] = {
      // Installed with other programs: the data folder of the installation, no executable folder.
      {"/usr/bin/corvelant", "", "/usr" + share, std::nullopt},
      {"/usr/sbin/corvelant", "", "/usr" + share, std::nullopt},
      {"/usr/games/corvelant", "", "/usr" + share, std::nullopt},
      {"/usr/local/bin/corvelant", "", "/usr/local" + share, std::nullopt},
      {"/usr/libexec/corvelant", "", "/usr" + share, std::nullopt},
      {"/opt/corvelant/bin/corvelant", "", "/opt/corvelant" + share, std::nullopt},
      {"/nonexistent/u/.local/bin/corvelant", "", "/nonexistent/u/.local" + share, std::nullopt},
      // On the program search path, or above a program folder: no folder of its own at all.
      {"/nonexistent/u/tools/corvelant", "/usr/bin:/nonexistent/u/tools/", std::nullopt,
       std::nullopt},
      {"/nonexistent/u/corvelant", "/nonexistent/u/.local/bin:/usr/bin", std::nullopt,
       std::nullopt},
      {"/usr/corvelant", "", std::nullopt, std::nullopt},
      {"/corvelant", "", std::nullopt, std::nullopt},
      {"corvelant", "", std::nullopt, std::nullopt},
      // A folder of its own: a build tree, a bundle; relative search path entries mean nothing.
      {"/nonexistent/work/build/src/corvelant", "/usr/bin:bin:.::", "/nonexistent/work/build/src",
       "/nonexistent/work/build/src"},
      {"/opt/corvelant/corvelant", "/usr/bin", "/opt/corvelant", "/opt/corvelant"},
      {"/usr/lib/corvelant/corvelant", "/usr/bin", "/usr/lib/corvelant", "/usr/lib/corvelant"},
  };
  for (const auto& c : cases) {
    const auto folders = program_folders(c.executable, id, c.search_path);
    EXPECT_EQ(folders.resource, c.resource) << c.executable;
    EXPECT_EQ(folders.exe, c.exe) << c.executable;
  }
  // /bin is /usr/bin on some systems and a folder of its own on others: a program folder on both.
  const auto in_bin = program_folders("/bin/corvelant", id, "");
  EXPECT_EQ(in_bin.exe, std::nullopt);
  ASSERT_TRUE(in_bin.resource);
  EXPECT_TRUE(in_bin.resource->ends_with(share)) << *in_bin.resource;
  // Without an identifier there is no data folder to name.
  EXPECT_EQ(program_folders("/usr/bin/corvelant", "", "").resource, std::nullopt);
}

TEST_F(DirectoriesTest, ThePagesResourceScopeAdmitsNoSystemProgram) {
  CommandScope scope;
  scope.allowed.push_back(Json{{"path", "$RESOURCE/**"}});
  // platform_directories_for takes the executable path as an argument, so RESOURCE can be worked
  // out for an installed location without running from it.
  const auto installed = platform_directories_for("com.corvelant.app", "/usr/bin/corvelant");
  EXPECT_EQ(installed("RESOURCE"), "/usr/share/com.corvelant.app");
  for (const char* path : {"/usr/bin", "/usr/bin/env", "/usr/bin/sh", "/bin/sh", "/usr/share"}) {
    EXPECT_FALSE(path_allowed(path, scope, installed)) << path;
  }
  // Run from a folder of its own, the program's files there are in scope, and nothing beside it.
  fs::create_directories(root_ / "app");
  std::ofstream(root_ / "app/notes.txt") << "x";
  // With the executable in root/app, RESOURCE is root/app. Its notes.txt is admitted, while the
  // home folder, a sibling under root, is not.
  const auto own =
      platform_directories_for("com.corvelant.app", (root_ / "app/corvelant").string());
  EXPECT_TRUE(path_allowed((root_ / "app/notes.txt").string(), scope, own));
  EXPECT_FALSE(path_allowed(home_, scope, own));
}

}  // namespace
}  // namespace corvelant::platform
