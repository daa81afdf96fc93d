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

// The path as the system will see it: absolute, "." and ".." resolved and every link along the
// existing part followed, so the result names the file the path reaches. A component that does
// not exist ends the resolution: what follows is taken as written. Nothing for a relative or empty
// path, one longer than kMaxPathBytes, a NUL byte, or a link loop.
//
// On POSIX systems the walk goes component by component as the kernel does (a ".." after a link
// climbs out of the link's target; a component that cannot be searched or is no folder also ends
// it, and a ".." climbing back above it resumes it), at most 40 links, in time linear in the length
// of the path and of the links' targets.
//
// On Windows "\" and "/" both separate and ".." is taken lexically, as the system's own path
// parsing does before any file is looked up; links and junctions along the longest existing prefix
// are resolved by the system, and a link that cannot be followed is refused. Only a drive path
// ("C:\...") or, once resolved, the share a link leads to is a result: a page-sent UNC path, a
// "\\?\" or "\\.\" prefix, a drive-relative path ("C:x"), a device name in any component
// ("CON", "nul.txt", "COM1 "), an alternate data stream ("name:stream"), a component ending in a
// dot or a space, or a character that names can not hold gives nothing.
std::optional<std::string> resolve_scope_path(std::string_view path);

// The path resolved as above when the `path` entries of the scope admit it, else nothing. A
// command acts on exactly the returned path, so the decision and the action see the same file
// even if a link along the path changes afterwards. A relative path is never admitted. A denied
// entry whose variable cannot be resolved refuses every path. Names compare as the file system
// compares them (ignoring case on Windows).
std::optional<std::string> judge_path(std::string_view path, const CommandScope& scope,
                                      const DirectoryResolver& dirs);
// Whether judge_path admits the path.
bool path_allowed(std::string_view path, const CommandScope& scope, const DirectoryResolver& dirs);
// The `url` entries of the scope decide; a pattern matches the whole address. "javascript:",
// "file:" and "data:" addresses are refused whatever the entries say.
bool url_allowed(std::string_view url, const CommandScope& scope);

}  // namespace corvelant::platform
