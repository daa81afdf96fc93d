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

TEST(ProgressReaderTest, OneEventPerLineThatCarriesAValue) {
  const auto run = run_reader({
      out("out_time=N/A\n"),
      out("out_time=-00:00:01.000000\n"),
      err("size=N/A time=-00:00:00.02 bitrate=N/A speed=N/A\r"),
      error_text("reading standard error failed: Input/output error"),
      out("out_time=00:01:00.000000\n"),
      // The same time on both streams gives two events.
      err("size=  1kB time=00:01:00.00 bitrate=1.0kbits/s\r"),
      out("progress=continue\n"),
      // Bytes that are not UTF-8 are replaced, and the rest of the line still counts.
      err("\xFF\xFEsize=  2kB time=00:02:00.00 bitrate=1.0kbits/s\r"),
      error_text("waiting for the process failed"),
      out("out_time=00:03:00.000000\n"),
      exited(0),
  });
  EXPECT_EQ(run.report, std::optional<bool>(true));
  EXPECT_EQ(run.payloads,
            (std::vector<platform::Json>{progress(10), progress(10), progress(20), progress(30)}));
}

TEST(ProgressReaderTest, ValuesAreAShareOfTheFirstInputsDuration) {
  const auto run = run_reader({
      err("Input #0, wav, from 'file:/tmp/in.wav':\n"),
      err("  Duration: 00:00:10.00, bitrate: 705 kb/s\n"),
      // Later duration lines belong to something else.
      err("  Duration: 00:10:00.00, bitrate: 705 kb/s\n"),
      out("out_time=00:00:02.500000\n"),
      err("size=  1kB time=00:00:09.99 bitrate=1.0kbits/s\r"),
      out("out_time=00:00:12.000000\n"),
      exited(0),
  });
  EXPECT_EQ(run.payloads, (std::vector<platform::Json>{progress(25), progress(99), progress(99)}));
}

TEST(ProgressReaderTest, AnUnknownDurationKeepsTheReferenceLength) {
  const auto run = run_reader({
      err("  Duration: N/A, start: 0.000000, bitrate: N/A\n"),
      err("  Duration: 00:00:10.00, bitrate: 705 kb/s\n"),
      out("out_time=00:01:00.000000\n"),
      exited(0),
  });
  EXPECT_EQ(run.payloads, std::vector<platform::Json>{progress(10)});

  // A duration line on standard output is not FFmpeg describing its input.
  const auto on_stdout = run_reader({out("  Duration: 00:00:10.00, bitrate: 705 kb/s\n"),
                                     out("out_time=00:01:00.000000\n"), exited(0)});
  EXPECT_EQ(on_stdout.payloads, std::vector<platform::Json>{progress(10)});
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
