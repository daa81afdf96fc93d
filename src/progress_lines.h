#pragma once

// The line handling of one FFmpeg process's reader, apart from the task that feeds it: decoding
// each line as UTF-8, learning the input's duration and turning FFmpeg's progress report into a
// value for the page.

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/progress.h"

namespace corvelant::core {

class ProgressLines {
 public:
  enum class Stream { Stdout, Stderr };

  // The value to show for the line, if it carries one. Only the "out_time=" lines of the progress
  // block that FFmpeg writes on standard output count: standard error also carries the input's
  // name and tags, whatever they say. Before the final 100 a value never passes 99 and never
  // goes below the one before.
  //
  // Standard error gives the input's length: FFmpeg's one "  Duration: " line (two blanks in;
  // tags are printed four blanks in). A second line of that shape can only come from a name or a
  // tag key holding a line break, and then the length counts as unknown.
  std::optional<std::uint64_t> take(Stream stream, std::string_view bytes);

  // Seconds that elapsed media time is measured against.
  double reference_duration() const { return reference_; }

 private:
  int duration_lines_ = 0;
  double reference_ = kReferenceDuration;
  std::uint64_t shown_ = 0;
};

}  // namespace corvelant::core
