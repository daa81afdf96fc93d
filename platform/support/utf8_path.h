#pragma once

// Paths travel through the program as UTF-8 text. std::filesystem's narrow strings are UTF-8 on
// POSIX but the ANSI code page on Windows, where they would name other files (or none) as soon
// as a name holds a character outside ASCII; these two go through char8_t on every system.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvelant::platform {

inline std::filesystem::path path_of_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8_of_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace corvelant::platform
