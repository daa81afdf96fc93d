/*
 * Each line is decoded lossily as UTF-8. The input's length comes from the first standard-error
 * duration line. Each standard-output "out_time=" line that parses becomes a value that never
 * falls below the last one shown and never passes 99.
 */
#include "src/progress_lines.h"

#include <algorithm>
#include <string>

#include "platform/support/utf8.h"

namespace corvelant::core {

namespace {

// The final event alone says a conversion is done.
constexpr std::uint64_t kHighestBeforeTheEnd = 99;

bool is_progress_time(std::string_view text) { return text.starts_with("out_time="); }

}  // namespace

std::optional<std::uint64_t> ProgressLines::take(Stream stream, std::string_view bytes) {
  const std::string text = platform::decode_utf8_lossy(bytes);
  if (stream == Stream::Stderr) {
    if (auto duration = parse_duration_line(text)) {
      ++duration_lines_;
      // A second duration line puts the reference back to kReferenceDuration for good, as does a
      // first line whose length is "N/A" or unusable.
      reference_ =
          duration_lines_ == 1 && duration->seconds ? *duration->seconds : kReferenceDuration;
    }
    return std::nullopt;
  }
  if (!is_progress_time(text)) return std::nullopt;
  const auto value = parse_progress(text, reference_);
  if (!value) return std::nullopt;
  shown_ = std::max(shown_, std::min(*value, kHighestBeforeTheEnd));
  return shown_;
}

}  // namespace corvelant::core
