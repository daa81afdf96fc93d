#pragma once

// Reading FFmpeg's output lines: the progress value a line carries, the input duration FFmpeg
// reports before it starts, and the payload of the "conversion_progress" event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/support/json.h"

namespace corvelant::core {

inline constexpr std::string_view kProgressEvent = "conversion_progress";

// Elapsed media time is measured against this many seconds while the input's length is unknown.
inline constexpr double kReferenceDuration = 600.0;

struct ProgressPayload {
  std::uint64_t progress = 0;
  std::optional<std::string> output_path;

  // {"progress":N,"output_path":"..."} in that order; output_path null when absent.
  platform::Json to_json() const;
};

// The progress value of one output line: a time report "time=H:M:S.F" (anywhere in the line, the
// first one counts) as a share of `reference_duration` seconds, 0 to 99; else a whole number before
// a per-cent sign, unchanged. Nothing for other lines, for times whose fields are not plain decimal
// numbers, and for FFmpeg's closing statistics (muxing overhead, encoder summaries), whose per-cent
// figures are no share of the conversion. `line` must be UTF-8; other text gives nothing.
std::optional<std::uint64_t> parse_progress(std::string_view line,
                                            double reference_duration = kReferenceDuration);

// FFmpeg describes each input before converting, with a line "  Duration: 00:03:25.04, ..." that
// starts with exactly two blanks.
struct DurationLine {
  // Nothing when FFmpeg calls the duration "N/A" or it is not a usable length.
  std::optional<double> seconds;
};
std::optional<DurationLine> parse_duration_line(std::string_view line);

}  // namespace corvelant::core
