// Feeds arbitrary FFmpeg output, line by line on either stream, through the progress reader's
// line handling and checks what a page may rely on: the decoded text is valid UTF-8 (and valid
// input comes back unchanged), the learnt duration is a usable length, and a value from a time
// report never claims the conversion is done.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/progress.h"
#include "src/progress_lines.h"

namespace {

using corvelant::core::ProgressLines;

void require(bool condition) {
  if (!condition) std::abort();
}

// A strict UTF-8 check of our own (no overlong forms, no surrogates, nothing past U+10FFFF).
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ProgressLines lines;
  while (input.remaining_bytes() > 0) {
    const auto stream =
        input.ConsumeBool() ? ProgressLines::Stream::Stderr : ProgressLines::Stream::Stdout;
    const std::string line = input.ConsumeRandomLengthString(256);

    const std::string text = corvelant::core::decode_utf8_lossy(line);
    require(valid_utf8(text));
    if (valid_utf8(line)) require(text == line);
    require(corvelant::core::decode_utf8_lossy(text) == text);

    const auto value = lines.take(stream, line);
    const double reference = lines.reference_duration();
    require(std::isfinite(reference) && reference > 0);

    // The same text judged alone: a time report is a share below 100, and a line that names
    // neither a time nor a per-cent figure carries nothing.
    const auto alone = corvelant::core::parse_progress(text, reference);
    if (value) require(alone == value);
    if (text.find("time=") != std::string::npos && alone && text.find('%') == std::string::npos) {
      require(*alone <= 99);
    }
    if (text.find("time=") == std::string::npos && text.find('%') == std::string::npos) {
      require(!alone);
    }
  }
  return 0;
}
