#pragma once

// Web addresses (absolute http-style URLs with a host) as the shell's settings carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/result.h"

namespace corvelant::platform {

// A parsed web address, kept with the text it was parsed from.
struct WebAddress {
  std::string text;
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // "/" when the address names none

  friend bool operator==(const WebAddress&, const WebAddress&) = default;
};

// Fails with a text naming the address unless it has a scheme and a host.
Result<WebAddress> parse_web_address(std::string_view text);

}  // namespace corvelant::platform
