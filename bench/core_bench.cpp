// Prints what the core costs: the wall time of one conversion through the command path
// (invocation to answer, progress events included) against bare "ffmpeg -y -i IN OUT" on the same
// audio, for each length asked for (a minute unless told), and parse_progress lines per second
// against std::regex with the same patterns.
//   corvelant_core_bench [ROUNDS [SECONDS...]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "src/dispatch.h"
#include "src/progress.h"
#include "tests/src/test_support.h"

// The process's environment, which run_quietly hands on unchanged to every program it spawns.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace corvelant;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its samples by value, so the caller's vectors keep their run order; an even count averages
// the two middle values, e.g. 10, 20, 30, 40 gives 25.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program with its output and error on the null device; its exit code.
int run_quietly(const std::vector<std::string>& args) {
  // The pointers borrow from args, which must outlive the spawn; posix_spawnp does not write
  // through them, and the list must end in a null pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens happen only in the child, so its standard output and error go to the null device
  // while the benchmark's own output stays untouched.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH, so "ffmpeg" resolves as in a shell; it returns an error
  // number rather than setting errno.
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal also gives -1, so callers treat any nonzero result as failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void bench_conversion(const fs::path& dir, int rounds, int seconds) {
  const auto input = dir / ("input-" + std::to_string(seconds) + "s.wav");
  // Builds a stereo 440 Hz sine of the requested length; -nostdin keeps ffmpeg from reading the
  // terminal.
  if (run_quietly({"ffmpeg", "-y", "-nostdin", "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=" + std::to_string(seconds) + ":sample_rate=44100",
                   "-ac", "2", input.string()}) != 0) {
    std::printf("conversion: cannot generate the input (is ffmpeg installed?)\n");
    return;
  }
  core::testing::RecordingApp app;
  // One app and window serve every round, so their recorded events pile up across rounds.
  auto window = std::make_shared<core::testing::RecordingWindow>(app);

  std::vector<double> bare, core_path, probes, ratios;
  std::size_t events = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each round overwrites the same file through -y, which keeps disk use to one output.
    const auto bare_out = dir / "bare.mp3";
    auto start = Clock::now();
    run_quietly({"ffmpeg", "-y", "-i", input.string(), bare_out.string()});
    bare.push_back(ms_since(start));

    core::testing::Answer answer;
    // Events are counted as the growth since this mark, because the app keeps all earlier rounds'
    // events.
    const auto before = app.events().size();
    start = Clock::now();
    core::dispatch_command(platform::Invocation(
        "convert_audio", platform::Json{{"inputPath", input.string()}, {"outputFormat", "mp3"}},
        window, answer.reply()));
    // The clock stops only once the answer arrives or five minutes pass, so the time covers the
    // whole conversion and not just the dispatch.
    const auto settled = answer.wait(std::chrono::minutes(5));
    core_path.push_back(ms_since(start));
    if (!settled || !settled->ok) {
      std::printf("conversion: the command failed: %s\n",
                  settled ? settled->value.dump().c_str() : "no answer");
      return;
    }
    events += app.events().size() - before;
    // Ratios are paired round by round, so their median can differ from the ratio of the two
    // medians.
    ratios.push_back(core_path.back() / bare.back());

    // What the -version probe alone costs, each conversion pays it once.
    start = Clock::now();
    run_quietly({"ffmpeg", "-version"});
    probes.push_back(ms_since(start));
  }
  const double added = median(core_path) - median(bare);
  std::printf("conversion of %d s of audio to mp3, %d rounds\n", seconds, rounds);
  std::printf("  bare ffmpeg -y -i IN OUT       median %8.1f ms\n", median(bare));
  std::printf("  through convert_audio          median %8.1f ms  (%.1f progress events a run)\n",
              median(core_path), static_cast<double>(events) / rounds);
  std::printf("  median ratio                          %8.3f  (goal <= 1.03)\n", median(ratios));
  std::printf("  time the core adds                    %8.1f ms  (probe, start, reading, events)\n",
              added);
  std::printf("  of it the ffmpeg -version probe median %7.1f ms\n", median(probes));
  std::printf("  the rest (start, reading, events)     %8.1f ms\n", added - median(probes));
}

// The lines FFmpeg writes while converting: its -progress block on standard output and its
// status line on standard error.
std::vector<std::string> progress_lines() {
  std::vector<std::string> lines;
  // Two hundred samples, s = 0, 3, …, 597, of ten lines each; s = 125 gives the time
  // 00:02:05.154250, since 125 × 1234 = 154250.
  for (int s = 0; s < 600; s += 3) {
    char time[64];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%06d", s / 3600, (s / 60) % 60, s % 60,
                  s * 1234 % 1000000);
    lines.push_back("bitrate= 128.0kbits/s\n");
    lines.push_back("total_size=" + std::to_string(s * 16000) + "\n");
    lines.push_back("out_time_us=" + std::to_string(s * 1000000LL) + "\n");
    lines.push_back("out_time_ms=" + std::to_string(s * 1000000LL) + "\n");
    lines.push_back(std::string("out_time=") + time + "\n");
    lines.push_back("dup_frames=0\n");
    lines.push_back("drop_frames=0\n");
    lines.push_back("speed=41.2x\n");
    lines.push_back("progress=continue\n");
    // The status line carries only the first 11 characters of the time, e.g. 00:02:05.15, and ends
    // in a carriage return as FFmpeg's status line does.
    lines.push_back("size=    " + std::to_string(s * 16) + "kB time=" + std::string(time, 11) +
                    " bitrate= 128.0kbits/s speed=41.2x\r");
  }
  return lines;
}

// The same patterns and conversions on std::regex (ECMAScript "\d" is ASCII-only, which makes no
// difference on these lines).
std::optional<std::uint64_t> parse_with_std_regex(const std::string& line) {
  static const std::regex time(R"(time=(\d+):(\d+):(\d+\.\d+))");
  static const std::regex percent(R"((\d+)%)");
  std::smatch m;
  if (std::regex_search(line, m, time)) {
    // Seconds elapsed out of a 600 s run as a whole percent below 100: 00:02:05.15 is 125.15 s,
    // 20.86 %, returned as 20.
    const double elapsed = static_cast<double>(std::stoull(m[2]) * 60u) +
                           static_cast<double>(std::stoull(m[1]) * 3600u) + std::stod(m[3]);
    return static_cast<std::uint64_t>(std::min(elapsed / 600.0 * 100.0, 99.0));
  }
  // Only lines without a time fall back to a bare percentage.
  if (std::regex_search(line, m, percent)) return std::stoull(m[1]);
  return std::nullopt;
}

template <class Parse>
double lines_per_second(const std::vector<std::string>& lines, Parse parse) {
  std::uint64_t sum = 0;
  std::size_t count = 0;
  const auto start = Clock::now();
  // Whole passes repeat until a second has passed; the rate divides by the measured time, since
  // the last pass may run over.
  while (Clock::now() - start < std::chrono::seconds(1)) {
    for (const auto& line : lines) {
      if (auto v = parse(line)) sum += *v;
    }
    count += lines.size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Using the sum keeps the compiler from discarding the parse results.
  if (sum == 42) std::printf(" ");  // keeps the work
  return static_cast<double>(count) / seconds;
}

void bench_parser() {
  const auto lines = progress_lines();
  for (const auto& line : lines) {
    // Both parsers must agree on every line first, so the speeds compare equal work; one
    // disagreement skips the timing.
    if (core::parse_progress(line) != parse_with_std_regex(line)) {
      std::printf("parser: the two parsers disagree on %s\n", line.c_str());
      return;
    }
  }
  const double pcre =
      lines_per_second(lines, [](const std::string& l) { return core::parse_progress(l); });
  const double std_regex = lines_per_second(lines, parse_with_std_regex);
  std::printf("parse_progress on FFmpeg's progress lines\n");
  std::printf("  PCRE2 (parse_progress)     %12.0f lines/s\n", pcre);
  std::printf("  std::regex, same patterns  %12.0f lines/s\n", std_regex);
  std::printf("  speed-up                   %12.1fx  (goal >= 5x)\n", pcre / std_regex);
}

}  // namespace

int main(int argc, char** argv) {
  // A missing count means 7 rounds; text that is not a number makes atoi return 0, which max lifts
  // to 1, and the same holds for each length.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<int> lengths;
  for (int i = 2; i < argc; ++i) lengths.push_back(std::max(1, std::atoi(argv[i])));
  if (lengths.empty()) lengths.push_back(60);
  // The process id keeps simultaneous runs from sharing a folder.
  const auto dir = fs::temp_directory_path() / ("corvelant-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  bench_parser();
  for (const int seconds : lengths) {
    bench_conversion(dir, rounds, seconds);
    // The inputs are large (10 minutes of WAV is about 100 MB); one at a time on disk.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Removes the folder emptied and recreated by the loop's last pass.
  fs::remove_all(dir);
  return 0;
}
