#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvelant::platform {

// The bytes as UTF-8, each ill-formed sequence (the longest start of one that could still have
// become well formed, or else one byte) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Whether `text` is well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_utf8(std::string_view text);

// Where to cut `text` to keep at most `limit` bytes without splitting a character: `limit`
// itself, or the start of the UTF-8 sequence the cut would fall inside. Bytes that belong to no
// well-formed sequence are characters of their own, so a run of them is cut where asked, never
// dropped whole. Never more than text.size().
std::size_t utf8_cut(std::string_view text, std::size_t limit);

}  // namespace corvelant::platform
