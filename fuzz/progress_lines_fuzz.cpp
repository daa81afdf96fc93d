// Feeds arbitrary FFmpeg output, line by line on either stream, through the progress reader's
// line handling and checks what a page may rely on: the decoded text is valid UTF-8 (and valid
// input comes back unchanged), the learnt duration is a usable length, and only FFmpeg's own
// progress report gives values, which never go back and never claim the conversion is done.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/support/utf8.h"
#include "src/progress.h"
#include "src/progress_lines.h"

namespace {

using corvelant::core::ProgressLines;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ProgressLines lines;
  std::uint64_t shown = 0;
  while (input.remaining_bytes() > 0) {
    const auto stream =
        input.ConsumeBool() ? ProgressLines::Stream::Stderr : ProgressLines::Stream::Stdout;
    const std::string line = input.ConsumeRandomLengthString(256);

    const std::string text = corvelant::platform::decode_utf8_lossy(line);
    require(corvelant::platform::is_utf8(text));
    if (corvelant::platform::is_utf8(line)) require(text == line);
    require(corvelant::platform::decode_utf8_lossy(text) == text);

    const double before = lines.reference_duration();
    const auto value = lines.take(stream, line);
    const double reference = lines.reference_duration();
    require(std::isfinite(reference) && reference > 0);

    // Only FFmpeg's own report on standard output moves the percentage, and only forwards; the
    // final 100 is the runner's alone.
    if (stream == ProgressLines::Stream::Stderr || !text.starts_with("out_time=")) {
      require(!value);
      continue;
    }
    require(reference == before);
    const auto alone = corvelant::core::parse_progress(text, reference);
    require(value.has_value() == alone.has_value());
    if (!value) continue;
    require(*value <= 99 && *value >= shown);
    require(*value == std::max(shown, std::min<std::uint64_t>(*alone, 99)));
    shown = *value;
  }
  return 0;
}
