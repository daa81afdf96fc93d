#pragma once

// Scope checks of the opener: which paths and addresses a command may touch.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/acl.h"

namespace corvelant::platform {

// Gives the directory a base-directory variable stands for ("HOME" for "$HOME"), or nothing.
using DirectoryResolver = std::function<std::optional<std::string>(std::string_view variable)>;

// The `path` entries of the scope decide, after the path has been normalised.
bool path_allowed(std::string_view path, const CommandScope& scope, const DirectoryResolver& dirs);
// The `url` entries of the scope decide; a pattern matches the whole address.
bool url_allowed(std::string_view url, const CommandScope& scope);

}  // namespace corvelant::platform
