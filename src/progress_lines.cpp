#include "src/progress_lines.h"

#include <string>

namespace corvelant::core {

std::optional<std::uint64_t> ProgressLines::take(Stream stream, std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  // Later "Duration:" lines describe other inputs or outputs, not the one being converted.
  if (!duration_seen_ && stream == Stream::Stderr) {
    if (auto duration = parse_duration_line(text)) {
      duration_seen_ = true;
      if (duration->seconds) reference_ = *duration->seconds;
      return std::nullopt;
    }
  }
  return parse_progress(text, reference_);
}

}  // namespace corvelant::core
