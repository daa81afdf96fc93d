#pragma once

// What the scope needs from the system's path rules; scope_posix.cpp and scope_windows.cpp give it.
// resolve_scope_path (scope.h) is the third part.

#include <string>
#include <string_view>
#include <vector>

namespace corvelant::platform {

// Whether `c` separates path components ("/" on POSIX; "\" and "/" on Windows).
bool is_path_separator(char c);

// A name as the file system compares it: itself where names differ by case, a case-folded form
// where they do not. Applied to both sides of every comparison.
std::string fold_name(std::string_view name);

// The non-empty components of `path`, split at every separator.
inline std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_path_separator(path[i])) continue;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace corvelant::platform
