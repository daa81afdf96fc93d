#include "src/progress.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace corvelant::core {

namespace {

// A pattern compiled once, in UTF mode with Unicode character classes, so "\d" takes the digits of
// every script just as the conversions below see them.
class Pattern {
 public:
  explicit Pattern(std::string_view source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code_ != nullptr) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~Pattern() { pcre2_code_free(code_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Group `i` of the leftmost match is groups[i]; false when there is no match (or the text is no
  // valid UTF-8). Unset groups come back empty.
  template <std::size_t N>
  bool match(std::string_view text, std::string_view (&groups)[N]) const {
    if (code_ == nullptr) return false;
    // A match block per call rather than one per thread: the Windows build's thread-local
    // objects can be destroyed after their thread's storage has gone (it crashed at thread exit),
    // and one allocation per line is nothing beside FFmpeg's own work.
    const MatchData data(pcre2_match_data_create_from_pattern(code_, nullptr));
    if (!data) return false;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               data.get(), nullptr);
    if (rc < 0) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const auto pairs = std::min<std::size_t>(N, pcre2_get_ovector_count(data.get()));
    for (std::size_t i = 0; i < N; ++i) {
      groups[i] = {};
      if (i >= pairs || static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) continue;
      groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
    return true;
  }

 private:
  struct FreeMatchData {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
  };
  using MatchData = std::unique_ptr<pcre2_match_data, FreeMatchData>;
  pcre2_code* code_ = nullptr;
};

const Pattern& time_pattern() {
  static const Pattern pattern(R"(time=(\d+):(\d+):(\d+\.\d+))");
  return pattern;
}

const Pattern& percent_pattern() {
  static const Pattern pattern(R"((\d+)%)");
  return pattern;
}

const Pattern& duration_pattern() {
  // Two blanks in, as FFmpeg describes an input; its tags are printed four blanks in.
  static const Pattern pattern(R"(^  Duration: (?:(\d+):(\d+):(\d+\.\d+)|N/A))");
  return pattern;
}

// A component's log line ("[libx264 @ 0x55d0...] mb I  I16..4: 12.0% ...") or the muxer's closing
// line: statistics written once FFmpeg is done, never a report of how far it has got.
bool is_closing_statistics(std::string_view line) {
  if (line.find("muxing overhead") != std::string_view::npos) return true;
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] != '[') return false;
  const auto close = line.find(']', start);
  const auto at = line.find(" @ ", start);
  return close != std::string_view::npos && at != std::string_view::npos && at < close;
}

bool all_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> to_u64(std::string_view text) {
  if (!all_ascii_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "digits.digits" to the nearest double, independent of the locale (GTK sets LC_NUMERIC).
std::optional<double> to_double(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || !all_ascii_digits(text.substr(0, dot)) ||
      !all_ascii_digits(text.substr(dot + 1))) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    const bool whole_part_nonzero = text.substr(0, dot).find_first_not_of('0') != std::string::npos;
    return whole_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Hours, minutes and seconds as FFmpeg writes them; each product wraps as unsigned 64-bit numbers
// do before it becomes a double.
std::optional<double> to_seconds(std::string_view hours, std::string_view minutes,
                                 std::string_view seconds) {
  const auto h = to_u64(hours);
  const auto m = to_u64(minutes);
  const auto s = to_double(seconds);
  if (!h || !m || !s) return std::nullopt;
  return static_cast<double>(*m * 60u) + static_cast<double>(*h * 3600u) + *s;
}

}  // namespace

platform::Json ProgressPayload::to_json() const {
  platform::Json json = platform::Json::object();
  json["progress"] = progress;
  json["output_path"] = output_path ? platform::Json(*output_path) : platform::Json(nullptr);
  return json;
}

std::optional<std::uint64_t> parse_progress(std::string_view line, double reference_duration) {
  if (is_closing_statistics(line)) return std::nullopt;
  if (!(reference_duration > 0) || !std::isfinite(reference_duration)) {
    reference_duration = kReferenceDuration;
  }

  std::string_view groups[4];
  if (time_pattern().match(line, groups)) {
    const auto elapsed = to_seconds(groups[1], groups[2], groups[3]);
    if (!elapsed) return std::nullopt;
    const double value = std::min(*elapsed / reference_duration * 100.0, 99.0);
    return static_cast<std::uint64_t>(value);
  }
  if (percent_pattern().match(line, groups)) return to_u64(groups[1]);
  return std::nullopt;
}

std::optional<DurationLine> parse_duration_line(std::string_view line) {
  std::string_view groups[4];
  if (!duration_pattern().match(line, groups)) return std::nullopt;
  if (groups[1].empty()) return DurationLine{};  // "N/A"
  const auto seconds = to_seconds(groups[1], groups[2], groups[3]);
  if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds)) return DurationLine{};
  return DurationLine{*seconds};
}

}  // namespace corvelant::core
