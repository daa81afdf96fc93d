#include "src/progress_reader.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/src/test_support.h"

namespace corvelant::core {
namespace {

using platform::ChildEvent;
using Kind = ChildEvent::Kind;
using testing::RecordingApp;
using testing::RecordingWindow;

ChildEvent out(std::string bytes) { return ChildEvent{Kind::Stdout, std::move(bytes), {}, {}, {}}; }
ChildEvent err(std::string bytes) { return ChildEvent{Kind::Stderr, std::move(bytes), {}, {}, {}}; }
ChildEvent error_text(std::string text) {
  return ChildEvent{Kind::Error, {}, std::move(text), {}, {}};
}
ChildEvent exited(int code) { return ChildEvent{Kind::Terminated, {}, {}, code, {}}; }
ChildEvent signalled(int signal) { return ChildEvent{Kind::Terminated, {}, {}, {}, signal}; }

struct ReaderRun {
  std::vector<platform::Json> payloads;
  // The exit report: a value, or nothing when the channel was closed without one.
  std::optional<bool> report;
  // How many events the reader asked for.
  std::size_t taken = 0;
};

platform::Task<void> receive_into(platform::OneShotReceiver<bool> receiver,
                                  std::shared_ptr<std::promise<std::optional<bool>>> promise) {
  promise->set_value(co_await receiver.receive());
}

ReaderRun run_reader(std::vector<ChildEvent> events,
                     std::function<bool(const platform::Json&)> failing_emits = {}) {
  RecordingApp app;
  if (failing_emits) app.fail_emits_where(std::move(failing_emits));
  auto window = std::make_shared<RecordingWindow>(app);
  auto remaining = std::make_shared<std::vector<ChildEvent>>(std::move(events));
  auto taken = std::make_shared<std::atomic<std::size_t>>(0);
  ChildEventSource source = [remaining, taken]() -> platform::Task<std::optional<ChildEvent>> {
    const std::size_t index = (*taken)++;
    if (index >= remaining->size()) co_return std::nullopt;
    co_return (*remaining)[index];
  };

  auto report = platform::make_one_shot<bool>(app.runtime().executor());
  auto slot = std::make_shared<ExitReportSlot>();
  slot->sender = std::move(report.sender);
  auto promise = std::make_shared<std::promise<std::optional<bool>>>();
  auto received = promise->get_future();
  app.runtime().spawn(receive_into(std::move(report.receiver), promise));
  app.runtime().spawn(progress_reader(source, window, std::move(slot)));

  ReaderRun run;
  EXPECT_EQ(received.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  run.report = received.get();
  for (const auto& e : app.events()) {
    EXPECT_EQ(e.name, "conversion_progress");
    run.payloads.push_back(e.payload);
  }
  run.taken = *taken;
  return run;
}

platform::Json progress(std::uint64_t value) {
  return platform::Json{{"progress", value}, {"output_path", nullptr}};
}

TEST(ProgressReaderTest, TerminationSendsWhetherFfmpegSucceededAndEndsTheReader) {
  struct Case {
    ChildEvent termination;
    bool report;
  };
  for (const auto& c : {Case{exited(0), true}, Case{exited(1), false}, Case{exited(255), false},
                        Case{signalled(9), false}}) {
    SCOPED_TRACE(c.report ? "succeeded" : "failed");
    const auto run = run_reader(
        {out("out_time=00:01:02.500000\n"), c.termination, out("out_time=00:02:00.000000\n")});
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(run.payloads, std::vector<platform::Json>{progress(10)});
    // Nothing is read after the termination.
    EXPECT_EQ(run.taken, 2u);
  }
}

// FFmpeg echoes the input's name and tags on standard error; only its own report of how far it
// got, the progress block on standard output, may move the percentage.
TEST(ProgressReaderTest, OnlyFfmpegsOwnProgressReportGivesValues) {
  const auto run = run_reader({
      err("Input #0, mp3, from 'file:/m/Top 40% Hits/song time=00:09:00.00.mp3':\n"),
      err("  Metadata:\n"),
      err("    title           : Remix 250% louder\n"),
      err("    artist          : time=01:00:00.00\n"),
      err("  Duration: 00:05:00.00, start: 0.025057, bitrate: 64 kb/s\n"),
      err("Output #0, ogg, to 'file:/m/Top 40% Hits/song time=00:09:00.00.ogg':\n"),
      out("out_time_us=30000000\n"),
      out("out_time_ms=30000000\n"),
      out("out_time=00:00:30.000000\n"),
      out("progress=continue\n"),
      // FFmpeg's status line on standard error is not read either.
      err("size=  1kB time=00:04:00.00 bitrate=1.0kbits/s speed=20x\r"),
      error_text("reading standard error failed: Input/output error"),
      out("bitrate=  15.2kbits/s\n"),
      out("out_time=00:01:00.000000\n"),
      // The same value twice still gives two events.
      out("out_time=00:01:00.000000\n"),
      err("[libvorbis @ 0x55d0c8a0] 75% of the frames\n"),
      // Bytes that are not UTF-8 are replaced, and the rest of the line still counts.
      out("out_time=00:01:30.000000\xFF\n"),
      out("out_time=N/A\n"),
      out("out_time=-00:00:01.000000\n"),
      out("progress=end\n"),
      exited(0),
  });
  EXPECT_EQ(run.report, std::optional<bool>(true));
  EXPECT_EQ(run.payloads,
            (std::vector<platform::Json>{progress(10), progress(20), progress(20), progress(30)}));
}

TEST(ProgressReaderTest, ValuesNeverGoBackNorPass99) {
  const auto run = run_reader({
      err("  Duration: 00:00:10.00, bitrate: 705 kb/s\n"),
      out("out_time=00:00:05.000000\n"),
      out("out_time=00:00:04.000000\n"),
      out("out_time=00:00:09.990000\n"),
      out("out_time=00:00:12.000000\n"),
      exited(0),
  });
  EXPECT_EQ(run.payloads,
            (std::vector<platform::Json>{progress(50), progress(50), progress(99), progress(99)}));
}

// The input's length comes from the one line in which FFmpeg describes it, two blanks in; a tag
// (four blanks in, whatever its key or value says) or text on standard output cannot set it.
TEST(ProgressReaderTest, TheDurationComesOnlyFromFfmpegsDescriptionOfTheInput) {
  struct Case {
    const char* name;
    std::vector<ChildEvent> description;
    std::uint64_t at_one_minute;
  };
  const std::vector<Case> cases = {
      {"the input's own line",
       {err("  Duration: 00:02:00.00, start: 0.000000, bitrate: 64 kb/s\n")},
       50},
      {"a tag whose key looks like it",
       {err("  Metadata:\n"), err("    Duration: 00:00:01.00, x: v\n"),
        err("  Duration: 00:02:00.00, bitrate: 64 kb/s\n")},
       50},
      {"FFmpeg does not know it", {err("  Duration: N/A, start: 0.000000, bitrate: N/A\n")}, 10},
      {"on standard output", {out("  Duration: 00:02:00.00, bitrate: 64 kb/s\n")}, 10},
      // FFmpeg describes its one input once: a second line of that shape can only come from a
      // name or a tag key holding a line break, and then neither line is believed.
      {"two such lines",
       {err("  Duration: 00:00:01.00, bitrate: 1 kb/s\n"),
        err("  Duration: 00:02:00.00, bitrate: 64 kb/s\n")},
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = c.description;
    events.push_back(out("out_time=00:01:00.000000\n"));
    events.push_back(exited(0));
    EXPECT_EQ(run_reader(events).payloads, std::vector<platform::Json>{progress(c.at_one_minute)});
  }
}

TEST(ProgressReaderTest, AStreamThatEndsWithoutTerminationClosesTheReport) {
  const auto run = run_reader({out("out_time=00:01:00.000000\n"), error_text("broken pipe")});
  EXPECT_EQ(run.report, std::nullopt);
  EXPECT_EQ(run.payloads, std::vector<platform::Json>{progress(10)});
}

TEST(ProgressReaderTest, AFailedEmitLosesOnlyThatEvent) {
  const auto run = run_reader({out("out_time=00:01:00.000000\n"), out("out_time=00:02:00.000000\n"),
                               out("out_time=00:03:00.000000\n"), exited(0)},
                              [](const platform::Json& p) { return p["progress"] == 20; });
  EXPECT_EQ(run.report, std::optional<bool>(true));
  EXPECT_EQ(run.payloads, (std::vector<platform::Json>{progress(10), progress(30)}));
}

}  // namespace
}  // namespace corvelant::core
