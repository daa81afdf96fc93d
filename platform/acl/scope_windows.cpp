// The scope's view of paths on Windows: "\" and "/" both separate, names compare ignoring case,
// and links and junctions are resolved by the system itself, on the longest prefix that exists.
//
// Only plain drive paths are judged. Every other form the system accepts either names something
// else than its text suggests (a device, a stream of a file, a name whose trailing dots the system
// drops) or skips the system's own parsing (the "\\?\" prefix), so it is refused rather than
// judged by rules that could read it differently from the system.

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/acl/scope.h"
#include "platform/acl/scope_system.h"
#include "platform/support/wide_text.h"

namespace corvelant::platform {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The system maps these names to devices in every folder and whatever extension follows them:
// "C:\Users\me\nul.txt" is the null device. Spaces before the extension do not change that.
bool names_device(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper;
  for (char c : stem) upper += ascii_upper(c);
  static constexpr std::array<std::string_view, 7> kDevices{"CON",    "PRN",     "AUX",   "NUL",
                                                            "CONIN$", "CONOUT$", "CLOCK$"};
  if (std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end()) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // A digit, or the superscript digits one to three, which the system also takes.
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A name the system would store and find as written: no device, no stream ("name:stream"), none
// of the characters names cannot hold, and no trailing dot or space, which the system drops.
bool plain_name(std::string_view name) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return name.back() != '.' && name.back() != ' ' && !names_device(name);
}

// Opens what `path` names, following links unless `follow` is false. No access to the contents
// is asked for, so only existence and the right to pass through the folders matter.
Handle open_existing(const std::wstring& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // folders open only with it
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Handle(::CreateFileW(path.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
}

// Whether the folder lists an entry of this name. A link whose target is gone shows in the
// listing even where the system opens it neither followed nor as the link itself.
bool listed(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE search =
      ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return true;
}

// The drive path or share path of an open file, with every link resolved.
std::optional<std::string> final_path(const Handle& file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length + 1);
  }
  std::wstring_view text = buffer;
  if (!text.starts_with(L"\\\\?\\")) return std::nullopt;
  text.remove_prefix(4);
  if (text.starts_with(L"UNC\\")) return "\\\\" + utf8_of(text.substr(4));
  if (text.size() >= 2 && text[1] == L':' && std::iswalpha(text[0])) {
    std::string out = utf8_of(text);
    out[0] = ascii_upper(out[0]);
    if (out.size() > 3 && out.back() == '\\') out.pop_back();
    return out;
  }
  return std::nullopt;  // a volume without a drive letter
}

std::string join(const std::string& root, const std::vector<std::string>& parts, std::size_t from,
                 std::size_t to) {
  std::string out = root;
  for (std::size_t i = from; i < to; ++i) {
    if (out.empty() || out.back() != '\\') out += '\\';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::string fold_name(std::string_view name) {
  auto wide = utf16_of(name);
  if (!wide || wide->empty()) return std::string(name);
  std::wstring upper(wide->size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide->data(),
                                     static_cast<int>(wide->size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::string(name);
  upper.resize(static_cast<std::size_t>(length));
  return utf8_of(upper);
}

std::optional<std::string> resolve_scope_path(std::string_view path) {
  if (path.size() < 3 || path.size() > kMaxPathBytes || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // "X:\" and "X:/" only: "\\server\share", "\\?\", "\\.\" and "\x" begin with a separator, and
  // "C:x" is relative to the drive's current folder.
  const char drive = ascii_upper(path[0]);
  if (drive < 'A' || drive > 'Z' || path[1] != ':' || !is_path_separator(path[2])) {
    return std::nullopt;
  }
  // The system itself takes ".." lexically before it looks up anything, so the scope does too:
  // "C:\link\.." is "C:\" whatever the link leads to.
  std::vector<std::string> parts;
  for (auto& part : split_path(path.substr(3))) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!plain_name(part)) return std::nullopt;
    parts.push_back(std::move(part));
  }
  const std::string root{drive, ':', '\\'};
  auto wide_prefix = [&](std::size_t count) { return utf16_of(join(root, parts, 0, count)); };

  // Every prefix of an existing path exists, so the longest existing one is found by halving:
  // a logarithmic number of lookups, each as long as the path.
  std::size_t low = 0, high = parts.size() + 1;  // prefixes shorter than `low` exist, none from
                                                 // `high` on
  while (low < high) {
    const std::size_t count = low + (high - low) / 2;
    auto wide = wide_prefix(count);
    if (!wide) return std::nullopt;
    if (open_existing(*wide, true)) {
      low = count + 1;
    } else {
      high = count;
    }
  }
  if (low == 0) return join(root, parts, 0, parts.size());  // not even the drive is there
  const std::size_t existing = low - 1;  // components of the longest existing prefix
  if (existing < parts.size()) {
    // The next component is missing, unless it is a link that cannot be followed (its target is
    // gone, or it loops): then what it stands for is unknown, and the path is refused.
    auto wide = wide_prefix(existing + 1);
    if (!wide || open_existing(*wide, false) || listed(*wide)) return std::nullopt;
  }
  auto wide = wide_prefix(existing);
  if (!wide) return std::nullopt;
  const Handle found = open_existing(*wide, true);
  if (!found) return std::nullopt;  // gone in between
  auto resolved = final_path(found);
  if (!resolved) return std::nullopt;
  return join(*resolved, parts, existing, parts.size());
}

}  // namespace corvelant::platform
