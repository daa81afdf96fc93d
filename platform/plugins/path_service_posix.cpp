// The path service on POSIX systems: the XDG and password-database directories, the program's own
// folders, and POSIX path arithmetic.

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/plugins/path_service.h"
#include "platform/plugins/path_system.h"

namespace corvelant::platform {

namespace {

// Our variable, the key of user-dirs.dirs and the folder used when the file names none.
struct UserDir {
  // The key this file's table uses for the folder, as in kBaseDirectoryVariables.
  std::string_view variable;
  // The name between "XDG_" and "_DIR" in user-dirs.dirs, which is the key read_user_dirs stores.
  // For example, XDG_PUBLICSHARE_DIR gives "PUBLICSHARE".
  std::string_view xdg_key;
  // The folder under the home directory used when user-dirs.dirs has no usable line for this key.
  std::string_view fallback;
};
constexpr std::array<UserDir, 8> kUserDirs{{
    {"DESKTOP", "DESKTOP", "Desktop"},
    {"DOWNLOAD", "DOWNLOAD", "Downloads"},
    {"TEMPLATE", "TEMPLATES", "Templates"},
    {"PUBLIC", "PUBLICSHARE", "Public"},
    {"DOCUMENT", "DOCUMENTS", "Documents"},
    {"AUDIO", "MUSIC", "Music"},
    {"PICTURE", "PICTURES", "Pictures"},
    {"VIDEO", "VIDEOS", "Videos"},
}};

// Only a value that starts with '/' counts. An unset, empty or relative variable
// (XDG_CACHE_HOME="cache") gives nothing, so callers fall back to their default.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// Tries $HOME first, then the password-database entry of the real user ID, then "/", so the result
// is never empty.
std::string home_directory() {
  if (auto home = absolute_env("HOME")) return *home;
  // getpwuid_r stores the entry's strings in this buffer. pw_dir is copied into the returned
  // string before the buffer goes away.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return "/";
}

// Keeps a lone "/": "///" becomes "/" and "/a/" becomes "/a".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Reads user-dirs.dirs the way GLib does: lines XDG_NAME_DIR="$HOME/rel" or XDG_NAME_DIR="/abs",
// backslash escaping the next character, later lines winning; anything else is skipped.
std::map<std::string, std::string, std::less<>> read_user_dirs(const std::string& config,
                                                               const std::string& home) {
  std::map<std::string, std::string, std::less<>> dirs;
  // A missing or unreadable file makes the first getline fail, so the result is an empty map.
  std::ifstream file(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    std::string_view rest = line;
    auto skip_blanks = [&] {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    };
    skip_blanks();
    if (!rest.starts_with("XDG_")) continue;
    rest.remove_prefix(4);
    // XDG_DESKTOP_DIR= yields the key "DESKTOP". The first "_DIR" ends the name.
    std::size_t name_end = rest.find("_DIR");
    if (name_end == std::string_view::npos) continue;
    std::string key(rest.substr(0, name_end));
    rest.remove_prefix(name_end + 4);
    skip_blanks();
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    skip_blanks();
    if (rest.empty() || rest.front() != '"') continue;
    rest.remove_prefix(1);
    bool relative = false;
    // "$HOME/Music" keeps "Music" as relative to home. "$HOME" followed directly by the closing
    // quote means home itself. "$HOMEx" is skipped.
    if (rest.starts_with("$HOME")) {
      rest.remove_prefix(5);
      if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
      } else if (rest.empty() || rest.front() != '"') {
        continue;
      }
      relative = true;
    } else if (rest.empty() || rest.front() != '/') {
      continue;
    }
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '"') {
        closed = true;
        break;
      }
      // A backslash takes the next character literally. A backslash that is the last character is
      // kept as it is.
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    // A line without a closing quote is skipped entirely, not cut short.
    if (!closed) continue;
    if (relative) value = value.empty() ? home : home + "/" + value;
    // Assigning rather than inserting lets a later line for the same key win.
    dirs[key] = strip_trailing_slashes(std::move(value));
  }
  return dirs;
}

}  // namespace

// Reads the /proc/self/exe link. Where there is no such link, or it does not resolve to an
// absolute path, the result is nothing.
std::optional<std::string> executable_path() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !exe.is_absolute()) return std::nullopt;
  return exe.string();
}

namespace {

// Folders where every package installs its programs, whatever the program search path says.
constexpr std::array<std::string_view, 10> kSystemProgramFolders{
    "/bin",           "/sbin",           "/usr/bin",         "/usr/sbin",    "/usr/games",
    "/usr/local/bin", "/usr/local/sbin", "/usr/local/games", "/usr/libexec", "/usr/local/libexec"};
// The names of such folders under any prefix (/opt/NAME/bin, ~/.local/bin, ...).
constexpr std::array<std::string_view, 4> kProgramFolderNames{"bin", "sbin", "games", "libexec"};

// Resolves symlinks in the existing part of the path. On error it falls back to lexical
// normalisation, so both paths compared by is_at_or_above share one spelling.
std::string canonical_text(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return strip_trailing_slashes((error ? path.lexically_normal() : canonical).string());
}

// Checks whether `folder` is `other` or an ancestor of it. The "/" after `folder` keeps "/usr"
// from counting as above "/usrlocal"; the root is above everything.
bool is_at_or_above(const std::string& folder, const std::string& other) {
  return other == folder || folder == "/" || other.starts_with(folder + "/");
}

// An identifier that could climb out of, or point at, the folder it is joined to names no folder.
bool usable_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string_view::npos &&
         identifier.find('\0') == std::string_view::npos;
}

}  // namespace

// HOME, DATA, CONFIG, CACHE, FONT, TEMP and the eight user folders are always present. RUNTIME,
// RESOURCE, EXE and the APP* and LOG entries may be missing.
std::map<std::string, std::string, std::less<>> directory_table(std::string_view identifier,
                                                                std::string_view executable) {
  std::map<std::string, std::string, std::less<>> table;
  // Computed first, because the DATA, CONFIG and CACHE fallbacks and the user-folder fallbacks are
  // built on it.
  const std::string home = home_directory();
  const std::string data = absolute_env("XDG_DATA_HOME").value_or(home + "/.local/share");
  const std::string config = absolute_env("XDG_CONFIG_HOME").value_or(home + "/.config");
  const std::string cache = absolute_env("XDG_CACHE_HOME").value_or(home + "/.cache");
  table["HOME"] = home;
  table["DATA"] = data;
  table["LOCALDATA"] = data;
  table["CONFIG"] = config;
  table["CACHE"] = cache;
  table["FONT"] = data + "/fonts";
  table["TEMP"] = absolute_env("TMPDIR").value_or("/tmp");
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) table["RUNTIME"] = *runtime;
  // With PATH unset, only kSystemProgramFolders count as shared folders.
  const char* search_path = std::getenv("PATH");
  const auto own =
      program_folders(executable, identifier, search_path != nullptr ? search_path : "");
  if (own.resource) table["RESOURCE"] = *own.resource;
  if (own.exe) table["EXE"] = *own.exe;
  // With an identifier such as "" or "a/b", the APP* and LOG entries stay missing rather than
  // pointing at DATA itself or outside it.
  if (usable_identifier(identifier)) {
    const std::string id(identifier);
    table["APPDATA"] = data + "/" + id;
    table["APPLOCALDATA"] = data + "/" + id;
    table["APPCONFIG"] = config + "/" + id;
    table["APPCACHE"] = cache + "/" + id;
    table["APPLOG"] = data + "/" + id + "/logs";
    table["LOG"] = table["APPLOG"];
  }
  // user-dirs.dirs is looked up under CONFIG, which honours XDG_CONFIG_HOME.
  const auto user_dirs = read_user_dirs(config, home);
  for (const auto& dir : kUserDirs) {
    auto it = user_dirs.find(dir.xdg_key);
    // Each of the eight user folders is always set, to home plus the fallback name (for example
    // "/home/u/Music") when the file lacks the key.
    table[std::string(dir.variable)] =
        it != user_dirs.end() ? it->second : home + "/" + std::string(dir.fallback);
  }
  // The final pass strips trailing slashes from every value, so TMPDIR="/tmp/" ends up as "/tmp".
  for (auto& [name, path] : table) path = strip_trailing_slashes(std::move(path));
  return table;
}

// POSIX path arithmetic on text; nothing here touches the file system.

namespace path_text {

// Splits on '/' and drops empty and "." parts. ".." removes the previous name, stays at the front
// of a relative path and is dropped at the root. "a/../../b" gives "../b", "/../x" gives "/x", and
// "" gives ".".
std::string normalize(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Using <= runs one more pass after the last '/', so the final part is read even when it is
  // empty.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

namespace {
// The path without trailing slashes; "/" for a path of slashes only.
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

// "/a/b/" gives "/a", "a" gives ".", "/a" gives "/", and "a//b" gives "a", because the slashes
// before the last name are trimmed too.
std::string dirname(std::string_view path) {
  path = trim_trailing(path);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(trim_trailing(slash == 0 ? "/" : path.substr(0, slash)));
}

// The suffix is removed only from a longer name: ("a.txt", ".txt") gives "a", but (".txt", ".txt")
// stays ".txt".
std::string basename(std::string_view path, std::string_view suffix) {
  path = trim_trailing(path);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  std::string name = basename(path, {});
  std::size_t dot = name.rfind('.');
  // A leading dot is not an extension: ".bashrc" gives "" and "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || name == "/") return "";
  return name.substr(dot + 1);
}

// Empty parts are skipped, and an absolute part replaces everything before it. join("/a", {"b",
// "/c", "d"}) gives "/c/d", and join("", {}) gives ".".
std::string join(std::string base, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (part.front() == '/' || base.empty()) {
      base = part;
    } else {
      base += '/';
      base += part;
    }
  }
  return normalize(base);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// On POSIX only an absolute path has a root.
bool has_root(std::string_view path) { return is_absolute(path); }

}  // namespace path_text

ProgramFolders program_folders(std::string_view executable, std::string_view identifier,
                               std::string_view search_path) {
  const std::filesystem::path exe(executable);
  // A relative path, or one without a parent, gives neither folder.
  if (!exe.is_absolute() || !exe.has_parent_path()) return {};
  const std::string folder = canonical_text(exe.parent_path());
  std::vector<std::string> shared_folders(kSystemProgramFolders.begin(),
                                          kSystemProgramFolders.end());
  std::size_t start = 0;
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view entry = search_path.substr(start, end - start);
    // Empty and relative PATH entries are ignored, matching the absolute-only rule used for the
    // environment.
    if (!entry.empty() && entry.front() == '/') shared_folders.push_back(canonical_text(entry));
    start = end + 1;
  }
  const std::string name = std::filesystem::path(folder).filename().string();
  const bool program_folder_name = std::find(kProgramFolderNames.begin(), kProgramFolderNames.end(),
                                             name) != kProgramFolderNames.end();
  bool shared = program_folder_name;
  // The folder is shared if its name is bin, sbin, games or libexec, or if it is at or above any
  // system or PATH folder. For example, "/usr" is above "/usr/bin".
  for (const auto& other : shared_folders) shared = shared || is_at_or_above(folder, other);
  // An unshared folder such as "/home/u/build" is both RESOURCE and EXE.
  if (!shared) return {folder, folder};

  ProgramFolders folders;
  // RESOURCE is derived only from a folder named like a program folder. "/opt/app/bin" gives
  // "/opt/app/share/ID", and "/bin" gives "/share/ID" rather than "//share/ID".
  if (program_folder_name && usable_identifier(identifier)) {
    const std::string prefix = std::filesystem::path(folder).parent_path().string();
    folders.resource = (prefix == "/" ? "" : prefix) + "/share/" + std::string(identifier);
  }
  return folders;
}

}  // namespace corvelant::platform
