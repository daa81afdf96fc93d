#pragma once

// Scope checks of the opener: which paths and addresses a command may touch.
//
// A path entry is a JSON object {"path": PATTERN}; a PATTERN may begin with a base-directory
// variable ("$HOME/**"), "*" matches within one path component and a "**" component matches any
// number of components, none included (so "$HOME/**" admits the home folder itself). A URL entry
// is {"url": PATTERN} matched against the whole address, "*" standing for any run of characters.
// Entries of the other kind are ignored, so a command may be handed a mixed scope. A denied entry
// wins over every allowed one.

#include <climits>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/acl/acl.h"

namespace corvelant::platform {

// Gives the directory a base-directory variable stands for ("HOME" for "$HOME"), or nothing.
using DirectoryResolver = std::function<std::optional<std::string>(std::string_view variable)>;

// The longest path the system takes: PATH_MAX counts the closing NUL, and the kernel refuses a
// path of PATH_MAX bytes or more before looking at any of it.
inline constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

// The path as the system will see it: absolute, "." and ".." resolved and every symbolic link
// along the existing part followed, component by component as the kernel does (so a ".." after a
// link climbs out of the link's target, not out of the folder holding the link). A component that
// does not exist, cannot be searched or is no folder ends the resolution there: what follows is
// taken as written, except that a ".." climbing back above it resumes it. Nothing for a relative
// or empty path, one longer than kMaxPathBytes, a NUL byte, or a link loop (more than 40 links).
// Takes time linear in the length of the path and of the links' targets. A command that passed
// `path_allowed` should act on this path, so the check and the action see the same file.
std::optional<std::string> resolve_scope_path(std::string_view path);

// The `path` entries of the scope decide, after the path has been resolved as above. A relative
// path is never allowed. A denied entry whose variable cannot be resolved refuses every path.
bool path_allowed(std::string_view path, const CommandScope& scope, const DirectoryResolver& dirs);
// The `url` entries of the scope decide; a pattern matches the whole address. "javascript:",
// "file:" and "data:" addresses are refused whatever the entries say.
bool url_allowed(std::string_view url, const CommandScope& scope);

}  // namespace corvelant::platform
