#pragma once

// Web addresses (absolute http-style URLs with a host) as the shell's settings carry them.

#include <string_view>

#include "platform/app_manifest.h"
#include "platform/result.h"

namespace corvelant::platform {

// Fails with a text naming the address unless it has a scheme and a host.
Result<WebAddress> parse_web_address(std::string_view text);

}  // namespace corvelant::platform
