// The path service on Windows: the system's known folders, the program's folder beside its
// executable, and Windows path arithmetic (drive letters, "\" and "/" alike, UNC roots).

#include <windows.h>
// After windows.h, which the shell headers need first.
#include <knownfolders.h>
#include <shlobj.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/plugins/path_service.h"
#include "platform/plugins/path_system.h"
#include "platform/support/wide_text.h"

namespace corvelant::platform {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

std::string without_trailing_separators(std::string path) {
  // "C:\" keeps its separator: without it the text would name the drive's current folder.
  while (path.size() > 3 && separator(path.back())) path.pop_back();
  return path;
}

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  // KF_FLAG_DONT_VERIFY: a folder the user has not made yet (Downloads on a fresh profile) is
  // still where it belongs.
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path);
  std::optional<std::string> folder;
  if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') {
    folder = without_trailing_separators(utf8_of(path));
  }
  ::CoTaskMemFree(path);
  return folder;
}

std::optional<std::string> temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return without_trailing_separators(utf8_of(std::wstring_view(buffer, length)));
}

// An identifier that could climb out of, or point at, the folder it is joined to names no folder;
// nor does one the system would read as something else than a plain name.
bool usable_identifier(std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == "..") return false;
  if (identifier.back() == '.' || identifier.back() == ' ') return false;
  for (char c : identifier) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return utf8_of(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::map<std::string, std::string, std::less<>> directory_table(std::string_view identifier,
                                                                std::string_view executable) {
  std::map<std::string, std::string, std::less<>> table;
  auto put = [&](std::string_view variable, const std::optional<std::string>& folder) {
    if (folder) table[std::string(variable)] = *folder;
  };
  const auto roaming = known_folder(FOLDERID_RoamingAppData);
  const auto local = known_folder(FOLDERID_LocalAppData);
  put("HOME", known_folder(FOLDERID_Profile));
  put("DATA", roaming);
  put("CONFIG", roaming);
  put("LOCALDATA", local);
  put("CACHE", local);
  put("DESKTOP", known_folder(FOLDERID_Desktop));
  put("DOCUMENT", known_folder(FOLDERID_Documents));
  put("DOWNLOAD", known_folder(FOLDERID_Downloads));
  put("AUDIO", known_folder(FOLDERID_Music));
  put("PICTURE", known_folder(FOLDERID_Pictures));
  put("VIDEO", known_folder(FOLDERID_Videos));
  put("PUBLIC", known_folder(FOLDERID_Public));
  put("TEMPLATE", known_folder(FOLDERID_Templates));
  put("TEMP", temp_folder());
  // FONT and RUNTIME have no folder of the user's own on Windows.
  const auto own = program_folders(executable, identifier, "");
  put("RESOURCE", own.resource);
  put("EXE", own.exe);
  if (usable_identifier(identifier)) {
    const std::string id(identifier);
    if (roaming) {
      table["APPDATA"] = *roaming + "\\" + id;
      table["APPCONFIG"] = *roaming + "\\" + id;
    }
    if (local) {
      table["APPLOCALDATA"] = *local + "\\" + id;
      table["APPCACHE"] = *local + "\\" + id;
      table["APPLOG"] = *local + "\\" + id + "\\logs";
      table["LOG"] = table["APPLOG"];
    }
  }
  return table;
}

// The program is installed in a folder of its own (Program Files\NAME, an unpacked folder), so
// the executable's folder is both RESOURCE and EXE. A drive's root is nobody's own folder.
ProgramFolders program_folders(std::string_view executable, std::string_view, std::string_view) {
  if (!path_text::is_absolute(executable)) return {};
  const std::string folder = path_text::dirname(executable);
  if (path_text::normalize(folder) == path_text::normalize(path_text::dirname(folder))) return {};
  return {folder, folder};
}

// Windows path arithmetic on text, as the system's own path parsing reads a path.
namespace path_text {

namespace {

// The root of a path: "\\server\share\" (or without the last separator when nothing follows),
// "C:\", "C:" (the drive's current folder), "\" (the current drive's root), or nothing.
struct Root {
  std::string_view text;
  bool absolute = false;    // names one place whatever the current drive and folder
  bool has_folder = false;  // ends in a separator: ".." cannot climb above it
};

Root root_of(std::string_view path) {
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // \\server\share, and the \\?\ and \\.\ forms, whose "server" is "?" or ".".
    std::size_t i = 2;
    while (i < path.size() && !separator(path[i])) ++i;
    if (i < path.size()) ++i;
    while (i < path.size() && !separator(path[i])) ++i;
    if (i < path.size()) ++i;
    return {path.substr(0, i), true, i > 0 && separator(path[i - 1])};
  }
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (drive) {
    if (path.size() >= 3 && separator(path[2])) return {path.substr(0, 3), true, true};
    return {path.substr(0, 2), false, false};
  }
  if (!path.empty() && separator(path[0])) return {path.substr(0, 1), false, true};
  return {};
}

// The root as the system writes it: backslashes only.
std::string root_text(const Root& root) {
  std::string out(root.text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

std::string normalize(std::string_view path) {
  const Root root = root_of(path);
  std::vector<std::string_view> parts;
  std::string_view rest = path.substr(root.text.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !separator(rest[i])) continue;
    std::string_view part = rest.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!root.has_folder) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root_text(root);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
  const Root root = root_of(path);
  std::string_view rest = path.substr(root.text.size());
  while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
  std::size_t last = rest.size();
  while (last > 0 && !separator(rest[last - 1])) --last;
  if (last == 0) return root.text.empty() ? "." : std::string(root.text);
  rest = rest.substr(0, last);
  while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
  return std::string(root.text) + std::string(rest);
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view rest = path.substr(root_of(path).text.size());
  while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
  std::size_t last = rest.size();
  while (last > 0 && !separator(rest[last - 1])) --last;
  std::string_view name = rest.substr(last);
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path, {});
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

bool is_absolute(std::string_view path) { return root_of(path).absolute; }

bool has_root(std::string_view path) { return !root_of(path).text.empty(); }

std::string join(std::string base, const std::vector<std::string>& parts) {
  for (const auto& part : parts) {
    if (part.empty()) continue;
    const Root root = root_of(part);
    if (base.empty() || root.absolute || (!root.text.empty() && !root.has_folder)) {
      base = part;  // a whole path, or one relative to some drive's current folder
    } else if (!root.text.empty()) {
      // "\x": the root of the drive the path so far is on.
      const Root base_root = root_of(base);
      std::string drive(base_root.text);
      while (!drive.empty() && separator(drive.back())) drive.pop_back();
      base = drive + part;
    } else {
      if (!separator(base.back())) base += '\\';
      base += part;
    }
  }
  return normalize(base);
}

}  // namespace path_text

}  // namespace corvelant::platform
