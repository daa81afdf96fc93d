#pragma once

// The program's own origin: a custom URI scheme on a reserved local host named after the shell
// ("casement"). Pages of this origin, and only those, may talk to the native side.

#include <string>
#include <string_view>

namespace corvelant::platform {

inline constexpr std::string_view kOwnScheme = "casement";
inline constexpr std::string_view kOwnHost = "casement.localhost";

// The address of `page` (e.g. "index.html" or "/a/b.css") on the own origin. An address that
// already names the own scheme is returned unchanged.
std::string own_origin_url(std::string_view page);

// Whether `url` parses as an absolute address of exactly the own scheme and host, with no user
// information and no port. Look-alikes such as "casement://casement.localhost.evil/" are not.
bool is_own_origin(std::string_view url);

}  // namespace corvelant::platform
