#pragma once

// Text as the Windows API takes it: UTF-16, converted from our UTF-8 and back at the boundary.
// Built only for Windows.

#include <optional>
#include <string>
#include <string_view>

namespace corvelant::platform {

// Nothing when `text` is not valid UTF-8.
std::optional<std::wstring> utf16_of(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf8_of(std::wstring_view text);

}  // namespace corvelant::platform
