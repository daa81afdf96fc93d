#pragma once

#include <string>
#include <string_view>

namespace corvelant::platform {

// The bytes as UTF-8, each ill-formed sequence (the longest start of one that could still have
// become well formed, or else one byte) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace corvelant::platform
