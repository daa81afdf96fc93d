// The path service by Windows rules: its text commands and the known folders behind the
// base-directory variables.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/bridge/invocation.h"
#include "platform/plugins/path_service.h"
#include "platform/support/utf8_path.h"

namespace corvelant::platform {
namespace {

// There is no handled flag, because call itself expects every command it sends to be claimed.
struct Answer {
  bool settled = false;
  bool ok = false;
  Json value;
};

// Streaming the command into the expectation makes an unclaimed command fail with its name shown.
Answer call(Plugin& plugin, const std::string& command, Json args) {
  Answer answer;
  auto reply = std::make_shared<InvocationReply>([&](bool ok, Json value) {
    answer.settled = true;
    answer.ok = ok;
    answer.value = std::move(value);
  });
  Invocation invocation("plugin:path|" + command, std::move(args), nullptr, reply);
  EXPECT_TRUE(plugin.handle(command, invocation, CommandScope{})) << command;
  return answer;
}

Json path(const char* text) { return Json{{"path", text}}; }
// Builds {"paths": [...]} with the texts in the order given.
Json paths(std::initializer_list<const char*> texts) {
  Json list = Json::array();
  for (const char* text : texts) list.push_back(text);
  return Json{{"paths", list}};
}

TEST(WindowsPathTextTest, FollowsTheSystemsPathRules) {
  // HOME uses backslashes, while DOWNLOAD uses forward slashes with a trailing one. The results
  // show that resolve_directory converts the separators and trims the end, so directory 12 alone
  // gives "D:\\Downloads".
  auto plugin = make_path_plugin([](std::string_view variable) -> std::optional<std::string> {
    if (variable == "HOME") return "C:\\Users\\ana";
    if (variable == "DOWNLOAD") return "D:/Downloads/";
    return std::nullopt;
  });
  // Every case here expects success. For example, dirname of "C:\\media\\" drops the trailing
  // separator but keeps the drive root, giving "C:\\". A share path keeps "\\\\server\\share\\" as
  // its root. join restarts at "D:\\other". A part starting with "\\" keeps the drive reached so
  // far, giving "C:\\root.mkv".
  const struct {
    const char* command;
    Json args;
    Json expected;
  } cases[] = {
      {"dirname", path("C:\\media\\clip.mkv"), "C:\\media"},
      {"dirname", path("C:\\clip.mkv"), "C:\\"},
      {"dirname", path("C:/media/clip.mkv"), "C:/media"},
      {"dirname", path("C:\\media\\\\clip.mkv"), "C:\\media"},
      {"dirname", path("C:\\media\\"), "C:\\"},
      {"dirname", path("C:\\"), "C:\\"},
      {"dirname", path("C:clip.mkv"), "C:"},
      {"dirname", path("\\\\server\\share\\clip.mkv"), "\\\\server\\share\\"},
      {"dirname", path("\\\\server\\share\\media\\clip.mkv"), "\\\\server\\share\\media"},
      {"dirname", path("clip.mkv"), "."},
      {"dirname", path("media\\clip.mkv"), "media"},
      {"basename", path("C:\\media\\clip.mkv"), "clip.mkv"},
      {"basename", path("C:/media/clip.mkv/"), "clip.mkv"},
      {"basename", Json{{"path", "C:\\media\\clip.mkv"}, {"ext", ".mkv"}}, "clip"},
      {"basename", path("C:\\"), ""},
      {"basename", path("C:clip.mkv"), "clip.mkv"},
      {"extname", path("C:\\media\\clip.MKV"), "MKV"},
      {"extname", path("C:\\media.d\\clip"), ""},
      {"extname", path("C:\\media\\.hidden"), ""},
      {"normalize", path("C:/media/./new/../clip.mkv"), "C:\\media\\clip.mkv"},
      {"normalize", path("C:\\..\\..\\clip.mkv"), "C:\\clip.mkv"},
      {"normalize", path("c:\\"), "c:\\"},
      {"normalize", path("C:..\\clip.mkv"), "C:..\\clip.mkv"},
      {"normalize", path("//server/share/a/../b"), "\\\\server\\share\\b"},
      {"normalize", path("a\\..\\..\\b"), "..\\b"},
      {"is_absolute", path("C:\\media"), true},
      {"is_absolute", path("C:/media"), true},
      {"is_absolute", path("\\\\server\\share\\a"), true},
      {"is_absolute", path("C:media"), false},
      {"is_absolute", path("\\media"), false},
      {"is_absolute", path("/media"), false},
      {"is_absolute", path("media\\clip.mkv"), false},
      {"join", paths({"C:\\media", "new", "clip.mkv"}), "C:\\media\\new\\clip.mkv"},
      {"join", paths({"C:\\media", "D:\\other", "clip.mkv"}), "D:\\other\\clip.mkv"},
      {"join", paths({"C:\\media\\deep", "\\root.mkv"}), "C:\\root.mkv"},
      {"join", paths({"C:\\media", "..\\clip.mkv"}), "C:\\clip.mkv"},
      {"join", paths({"C:\\media/", "/new/", "x"}), "C:\\new\\x"},
      {"resolve", paths({"C:\\media", "clip.mkv"}), "C:\\media\\clip.mkv"},
      {"resolve_directory", Json{{"directory", 15}, {"path", "Videos/clip.mkv"}},
       "C:\\Users\\ana\\Videos\\clip.mkv"},
      {"resolve_directory", Json{{"directory", 12}}, "D:\\Downloads"},
  };
  // The loop has no case names, so each failure prints its command and arguments.
  for (const auto& c : cases) {
    auto answer = call(*plugin, c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command << " " << c.args.dump() << ": " << answer.value;
    EXPECT_EQ(answer.value, c.expected) << c.command << " " << c.args.dump();
  }

  // A path with a root of its own does not lie below the base directory.
  for (const char* below : {"\\Windows", "C:\\Windows", "D:x", "\\\\server\\share"}) {
    // Each of these carries a root, a drive or a share; "D:x" is also refused even though it is
    // relative to its drive. resolve_directory refuses all of them with the same text.
    auto answer = call(*plugin, "resolve_directory", Json{{"directory", 15}, {"path", below}});
    EXPECT_FALSE(answer.ok) << below;
    EXPECT_EQ(answer.value,
              "invalid args `path` for command `resolve_directory`: the path must be relative to "
              "the base directory")
        << below;
  }
}

// A relative path resolves against the current folder, whose name reaches the page as UTF-8
// whatever the system's code page.
TEST(WindowsPathTextTest, ResolvesAgainstACurrentFolderNamedBeyondAscii) {
  namespace fs = std::filesystem;
  // Appending the process id keeps two test processes from creating and removing the same folder.
  const fs::path folder = fs::temp_directory_path() / (L"\u97f3\u4e50 \u00e9t\u00e9 " +
                                                       std::to_wstring(::GetCurrentProcessId()));
  fs::create_directories(folder);
  const fs::path before = fs::current_path();
  // The current folder is process-wide state. It is restored and the folder removed before any
  // assertion, because a failing ASSERT returns early and would otherwise leave the process inside
  // the temporary folder.
  fs::current_path(folder);
  // The lookup answers no variable, so only the current folder affects the result.
  auto plugin = make_path_plugin([](std::string_view) { return std::optional<std::string>(); });
  auto answer = call(*plugin, "resolve", paths({"clip.mkv"}));
  fs::current_path(before);
  fs::remove_all(folder);
  ASSERT_TRUE(answer.ok) << answer.value;
  // utf8_of_path gives the expected folder as UTF-8, the form the JSON answer carries.
  EXPECT_EQ(answer.value, utf8_of_path(folder) + "\\clip.mkv");
}

std::string folder_of_this_program() {
  wchar_t buffer[MAX_PATH];
  // A null module handle asks for the running executable's own path. The returned length excludes
  // the terminator, so the wstring holds exactly the path, and parent_path strips the file name.
  const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length)).parent_path().string();
}

TEST(WindowsDirectoriesTest, ComeFromTheKnownFoldersAndTheProgramsFolder) {
  // platform_directories takes the application identifier and returns a lookup from variable name
  // to folder, or to none.
  auto dirs = platform_directories("com.corvelant.app");
  // A missing folder is recorded as a failure and returned as "", so the comparisons that follow
  // fail instead of throwing.
  auto value = [&](const char* variable) {
    auto folder = dirs(variable);
    EXPECT_TRUE(folder.has_value()) << variable;
    return folder.value_or("");
  };
  const std::string home = value("HOME");
  const char* profile = std::getenv("USERPROFILE");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(home, profile);

  const std::string roaming = value("DATA");
  const std::string local = value("LOCALDATA");
  const char* appdata = std::getenv("APPDATA");
  const char* localappdata = std::getenv("LOCALAPPDATA");
  ASSERT_NE(appdata, nullptr);
  ASSERT_NE(localappdata, nullptr);
  EXPECT_EQ(roaming, appdata);
  EXPECT_EQ(local, localappdata);
  // CONFIG shares the roaming folder and CACHE the local one. The APP variables add the identifier
  // as a subfolder, and LOG and APPLOG add "logs" beneath the local application folder.
  EXPECT_EQ(value("CONFIG"), roaming);
  EXPECT_EQ(value("CACHE"), local);
  EXPECT_EQ(value("APPDATA"), roaming + "\\com.corvelant.app");
  EXPECT_EQ(value("APPCONFIG"), roaming + "\\com.corvelant.app");
  EXPECT_EQ(value("APPLOCALDATA"), local + "\\com.corvelant.app");
  EXPECT_EQ(value("APPCACHE"), local + "\\com.corvelant.app");
  EXPECT_EQ(value("APPLOG"), local + "\\com.corvelant.app\\logs");
  EXPECT_EQ(value("LOG"), local + "\\com.corvelant.app\\logs");

  // The user's own folders lie in the profile unless moved, and are never its parent.
  for (const char* variable :
       {"DESKTOP", "DOCUMENT", "DOWNLOAD", "AUDIO", "PICTURE", "VIDEO", "TEMPLATE"}) {
    const std::string folder = value(variable);
    // Requiring home plus a backslash rules out the profile itself and any sibling folder whose
    // name merely begins with the profile's name.
    EXPECT_TRUE(folder.starts_with(home + "\\")) << variable << " " << folder;
  }
  // Anything longer than three characters is longer than a bare drive root such as "C:\\".
  EXPECT_TRUE(value("PUBLIC").size() > 3);
  const std::string temp = value("TEMP");
  // TEMP must come without a trailing separator and must be an existing folder.
  EXPECT_FALSE(temp.ends_with("\\")) << temp;
  EXPECT_TRUE(std::filesystem::is_directory(temp)) << temp;

  EXPECT_EQ(value("RESOURCE"), folder_of_this_program());
  EXPECT_EQ(value("EXE"), folder_of_this_program());
  EXPECT_EQ(dirs("FONT"), std::nullopt);
  EXPECT_EQ(dirs("RUNTIME"), std::nullopt);

  // Every variable resolve_directory names is either a drive or share path or has no folder here.
  for (std::int64_t number = 1; auto variable = base_directory_variable(number); ++number) {
    auto folder = dirs(*variable);
    if (!folder) continue;
    // For "C:\\Users", the size is at least 3, index 1 is ':' and index 2 is '\\', so the path
    // counts as drive-rooted.
    const bool drive = folder->size() >= 3 && (*folder)[1] == ':' && (*folder)[2] == '\\';
    EXPECT_TRUE(drive || folder->starts_with("\\\\")) << *variable << " " << *folder;
  }

  // An identifier the system would read as something else names no application folder.
  for (const char* identifier : {"", "..", "a\\..\\..", "a/b", "a:b", "app."}) {
    // Each identifier here, when used as a folder name, would be empty, leave its parent, hold a
    // separator or colon, or end in a dot, so APPDATA has no folder for it.
    EXPECT_EQ(platform_directories(identifier)("APPDATA"), std::nullopt) << identifier;
  }
}

}  // namespace
}  // namespace corvelant::platform
