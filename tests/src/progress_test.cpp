#include "src/progress.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/support/utf8.h"

namespace corvelant::core {
namespace {

using Value = std::optional<std::uint64_t>;

struct ParseCase {
  std::string line;
  Value value;
};

TEST(ParseProgressTest, AgainstTheReferenceDuration) {
  const std::string nines(20, '9');
  const std::vector<ParseCase> cases = {
      {"out_time=00:01:02.500000\n", 10},
      {"frame=  240 fps=0.0 q=-1.0 size=     512KiB time=00:00:10.00 bitrate= 419.4kbits/s "
       "speed=20x\r",
       1},
      // 174 / 600.0 * 100.0 lies just below 29 in double precision; so do 342 and 348 seconds.
      {"out_time=00:02:54.000000\n", 28},
      {"out_time=00:05:42.000000\n", 56},
      {"out_time=00:05:48.000000\n", 57},
      {"out_time=00:09:54.000000\n", 99},
      {"out_time=00:10:00.000000\n", 99},
      {"out_time=01:00:00.000000\n", 99},
      {"out_time=00:00:05\n", std::nullopt},
      {"out_time=-00:00:01.000000\n", std::nullopt},
      {"out_time=N/A\n", std::nullopt},
      {"out_time_us=625\n", std::nullopt},
      {"progress=continue\n", std::nullopt},
      {"  Duration: 00:03:25.04, start: 0.000000, bitrate: 320 kb/s\n", std::nullopt},
      {"100%", 100},
      {"250%", 250},
      {"time=00:00:30.00 done 45%", 5},
      // The hours do not fit in 64 bits: nothing, and the per-cent figure is not tried.
      {"time=" + nines + ":00:00.00 done 50%", std::nullopt},
      // 2^60 hours are 0 seconds once the product wraps at 64 bits: 30 seconds remain.
      {"time=1152921504606846976:00:30.00", 5},
      {"", std::nullopt},
      {"\n", std::nullopt},
      // Several carriage-return pieces in one line: the first time counts.
      {"size=1kB time=00:00:06.00 x\rsize=2kB time=00:05:00.00 x\r\n", 1},
      // "\d" finds digits of any script, but only 0-9 are read as numbers.
      {"out_time=00:0\xD9\xA1:00.000000\n", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {"time=00:00:1\xEF\xBC\x90.00 50%", std::nullopt},    // FULLWIDTH DIGIT ZERO
      {"\xE0\xA5\xA7\xE0\xA5\xA6%", std::nullopt},          // DEVANAGARI 10
      // Closing statistics carry per-cent figures that are no share of the conversion.
      {"video:0kB audio:94kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: "
       "0.247297%\n",
       std::nullopt},
      {"[out#0/mp4 @ 0x55d4c8a0] video:12KiB audio:0KiB muxing overhead: 5.5%\n", std::nullopt},
      {"[libx264 @ 0x5581e2c0] mb I  I16..4: 57.0%  0.0% 43.0%\n", std::nullopt},
      {"[libx264 @ 0x5581e2c0] i16 v,h,dc,p: 100%  0%  0%  0%\n", std::nullopt},
      // Text that is not UTF-8 cannot be searched.
      {"out_time=00:01:02.500000\xFF\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_progress(c.line), c.value);
  }
}

TEST(ParseProgressTest, AgainstAKnownDuration) {
  struct Case {
    std::string line;
    double duration;
    Value value;
  };
  const std::vector<Case> cases = {
      {"out_time=00:00:02.500000\n", 5.0, 50},
      {"size=  10kB time=00:00:04.99 bitrate=1.0kbits/s\r", 5.0, 99},
      {"out_time=00:00:05.000000\n", 5.0, 99},
      {"out_time=00:00:07.000000\n", 5.0, 99},
      {"out_time=00:00:00.000000\n", 5.0, 0},
      {"out_time=00:01:00.000000\n", 3600.0, 1},
      // Per-cent figures do not depend on the duration.
      {"42%", 5.0, 42},
      // A length that cannot be divided by falls back to the reference.
      {"out_time=00:01:00.000000\n", 0.0, 10},
      {"out_time=00:01:00.000000\n", -1.0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " of " + std::to_string(c.duration));
    EXPECT_EQ(parse_progress(c.line, c.duration), c.value);
  }
}

TEST(ParseDurationLineTest, ReadsTheInputDescription) {
  auto seconds = [](std::string_view line) -> std::optional<std::optional<double>> {
    auto parsed = parse_duration_line(line);
    if (!parsed) return std::nullopt;
    return parsed->seconds;
  };
  EXPECT_EQ(seconds("  Duration: 00:03:25.04, start: 0.000000, bitrate: 320 kb/s\n"),
            std::optional<double>(205.04));
  EXPECT_EQ(seconds("  Duration: 01:00:00.50, start: 0.000000\n"), std::optional<double>(3600.5));
  // Known to be unknown.
  EXPECT_EQ(seconds("  Duration: N/A, start: 0.000000, bitrate: N/A\n"),
            std::optional<std::optional<double>>(std::optional<double>()));
  EXPECT_EQ(seconds("  Duration: 00:00:00.00, start: 0.000000\n"),
            std::optional<std::optional<double>>(std::optional<double>()));
  // Not a duration line: a stream's metadata tag, a tag whose key looks like the line, or the
  // words inside a file name.
  EXPECT_EQ(seconds("      DURATION        : 00:00:05.000000000\n"), std::nullopt);
  EXPECT_EQ(seconds("    Duration: 00:00:01.00, x: v\n"), std::nullopt);
  EXPECT_EQ(seconds("Duration: 00:00:01.00, start: 0.000000\n"), std::nullopt);
  EXPECT_EQ(seconds("Input #0, wav, from 'file:/tmp/x Duration: 00:01:00.00.wav':\n"),
            std::nullopt);
  EXPECT_EQ(seconds("out_time=00:00:01.000000\n"), std::nullopt);
}

TEST(DecodeUtf8LossyTest, ReplacesEachInvalidSequence) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {
      {"time=00:00:01.00\r\n", "time=00:00:01.00\r\n"},
      {"\xE8\xBD\xAC\xE6\x8D\xA2", "\xE8\xBD\xAC\xE6\x8D\xA2"},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC0\xAF", fffd + fffd},             // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
      {"\xE8\xBD", fffd},                    // cut short at the end
      {"\xE8\xBD"
       "x",
       fffd + "x"},                                     // cut short before an ASCII byte
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(platform::decode_utf8_lossy(c.bytes), c.text);
    // The check and the decoder agree on what is well formed.
    EXPECT_EQ(platform::is_utf8(c.bytes), c.text == c.bytes);
  }
}

TEST(ProgressPayloadTest, SerialisesProgressFirstWithoutBlanks) {
  EXPECT_EQ((ProgressPayload{42, std::nullopt}.to_json().dump()),
            R"({"progress":42,"output_path":null})");
  EXPECT_EQ((ProgressPayload{100, std::string("C:\\media\\clip.mkv")}.to_json().dump()),
            R"({"progress":100,"output_path":"C:\\media\\clip.mkv"})");
  EXPECT_EQ((ProgressPayload{18446744073709551615u, std::nullopt}.to_json().dump()),
            R"({"progress":18446744073709551615,"output_path":null})");
}

}  // namespace
}  // namespace corvelant::core
