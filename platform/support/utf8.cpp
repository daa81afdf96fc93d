/*
 * Reads UTF-8 one sequence at a time: sequence_at measures and judges the sequence at a position,
 * and the lossy decoder and the validity check both step through text by its lengths. utf8_cut
 * works apart from them, looking only at the lead and continuation bits of at most four bytes.
 */
#include "platform/support/utf8.h"

#include <cstddef>

namespace corvelant::platform {

namespace {

struct Sequence {
  std::size_t length;  // at least 1
  bool valid;
};

// The sequence that starts at `text[at]`. The range allowed for the second byte rules out
// overlong forms, surrogates and values past U+10FFFF.
Sequence sequence_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // Bytes below 0x80 are ASCII and stand alone.
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
    // encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // After F0 a second byte below 90 is overlong; after F4 one above 8F passes U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A continuation byte or F5 to FF cannot start a sequence, so it is one invalid byte.
    return {1, false};
  }
  std::size_t taken = 1;
  // Stops at the end of the text or at the first byte out of range. For E2 82 followed by 'A',
  // taken is 2, so both bytes become one U+FFFD and 'A' is read next.
  while (taken < length && at + taken < text.size()) {
    const unsigned char next = byte(at + taken);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    ++taken;
  }
  return {taken, taken == length};
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = sequence_at(bytes, i);
    if (sequence.valid) {
      out.append(bytes.substr(i, sequence.length));
    } else {
      out += kReplacement;
    }
    i += sequence.length;
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Sequence sequence = sequence_at(text, i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // A cut before a non-continuation byte already falls between characters.
  if (!continuation(limit)) return limit;
  // A sequence is at most four bytes: its first byte lies at most three before the cut.
  for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
    const std::size_t start = limit - back;
    if (continuation(start)) continue;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 1;
    // For "aé" (61 C3 A9) with limit 2, the byte at 2 is a continuation; C3 at 1 needs two bytes
    // and 1+2 > 2, so the cut moves back to 1.
    return start + length > limit ? start : limit;
  }
  // Reached when the bytes before limit are all continuations (or limit is too small to look back
  // further); such bytes form no character, so the cut stays where asked.
  return limit;
}

}  // namespace corvelant::platform
