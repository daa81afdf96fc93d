#pragma once

// What the path service takes from the system; path_service_posix.cpp and path_service_windows.cpp
// give it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelant::platform {

// Base-directory variable ("HOME") to folder, as path_service.h describes for each system.
std::map<std::string, std::string, std::less<>> directory_table(std::string_view identifier,
                                                                std::string_view executable);

// This process's executable, absolute, or nothing when the system does not say.
std::optional<std::string> executable_path();

// Path arithmetic on text by the system's own rules; nothing here touches the file system.
namespace path_text {
std::string normalize(std::string_view path);
std::string dirname(std::string_view path);
// The last component, without `suffix` when it ends with it and is longer.
std::string basename(std::string_view path, std::string_view suffix);
// The extension without its dot, "" when there is none.
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// Whether the path names a place of its own rather than one below a folder it is joined to: an
// absolute path, and on Windows also "\x" and "C:x".
bool has_root(std::string_view path);
// `parts` joined onto `base` in turn (a part that has a root replaces what came before), then
// normalised.
std::string join(std::string base, const std::vector<std::string>& parts);
}  // namespace path_text

}  // namespace corvelant::platform
