#pragma once

// The line handling of one FFmpeg process's reader, apart from the task that feeds it: decoding
// each line as UTF-8, learning the input's duration and turning the line into a progress value.

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/progress.h"

namespace corvelant::core {

class ProgressLines {
 public:
  enum class Stream { Stdout, Stderr };

  // The progress value the line carries, if any. Only the first "Duration:" line on standard
  // error is taken as the input's length (even one saying "N/A"); it carries no value itself.
  std::optional<std::uint64_t> take(Stream stream, std::string_view bytes);

  // Seconds that elapsed media time is measured against.
  double reference_duration() const { return reference_; }

 private:
  bool duration_seen_ = false;
  double reference_ = kReferenceDuration;
};

}  // namespace corvelant::core
