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

#include "platform/utf8.h"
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
  while (input.remaining_bytes() > 0) {
    const auto stream =
        input.ConsumeBool() ? ProgressLines::Stream::Stderr : ProgressLines::Stream::Stdout;
    const std::string line = input.ConsumeRandomLengthString(256);

    const std::string text = corvelant::core::decode_utf8_lossy(line);
    require(corvelant::platform::is_utf8(text));
    if (corvelant::platform::is_utf8(line)) require(text == line);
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
