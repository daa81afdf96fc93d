#pragma once

// Wildcard matching shared by the permission authority and the scopes.

#include <string_view>

namespace corvelant::platform {

// Whether `text` matches `pattern` as a whole; "*" stands for any run of characters (also none),
// every other character for itself.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace corvelant::platform
