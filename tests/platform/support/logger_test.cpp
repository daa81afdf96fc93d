/*
 * Tests that the logger honours CORVELANT_LOG and CORVELANT_LOG_STYLE by running the logger probe
 * as a child process. `run_probe` starts the probe through `env`, first clearing both variables
 * and then setting the ones given. `read_probe` collects the child's output events until the
 * stream ends, keeping standard error both raw and as per-line records with the time stamp cut
 * off. Parametrised cases compare those records for each filter, and a style test looks for
 * terminal colour codes in the raw output.
 */
#include "platform/support/logger.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <vector>

#include "platform/runtime/child_process.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::platform {
namespace {

using namespace std::chrono_literals;

struct ProbeOutput {
  // Each standard-error event is taken as one line; the text up to and including the first "] " is
  // dropped.
  std::vector<std::string> records;  // standard error without the time stamp, one per line
  // Standard error exactly as received, kept for failure messages and the colour check.
  std::string raw;
  // Everything the child wrote to standard output; the probe is expected to write none.
  std::string stdout_bytes;
};

Task<ProbeOutput> read_probe(ChildEventStream events) {
  ProbeOutput output;
  // next() yields an empty result once the child's streams and exit are done, which ends the loop.
  while (auto event = co_await events.next()) {
    if (event->kind == ChildEvent::Kind::Stderr) {
      output.raw += event->bytes;
      std::string line = event->bytes;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      // The first "] " closes the time stamp; a line without one is kept whole.
      const auto stamp_end = line.find("] ");
      output.records.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
    } else if (event->kind == ChildEvent::Kind::Stdout) {
      output.stdout_bytes += event->bytes;
    }
  }
  co_return output;
}

// Runs the probe with the logger's two variables set as given (nullptr: unset).
ProbeOutput run_probe(const char* filter, const char* style) {
  TaskRuntime runtime(2);
  ChildCommand command("env");
  // Both variables are removed from what the test process passes on, so only the values given here
  // take effect.
  command.arg("-u").arg("CORVELANT_LOG").arg("-u").arg("CORVELANT_LOG_STYLE");
  if (filter != nullptr) command.arg(std::string("CORVELANT_LOG=") + filter);
  if (style != nullptr) command.arg(std::string("CORVELANT_LOG_STYLE=") + style);
  // CORVELANT_LOGGER_PROBE is a macro giving the probe program's path, passed to env as the
  // command to run.
  command.arg(CORVELANT_LOGGER_PROBE);
  auto spawned = command.spawn();
  if (!spawned) {
    ADD_FAILURE() << spawned.error();
    // An empty output makes the caller's comparisons fail after the recorded spawn error.
    return {};
  }
  auto future =
      asio::co_spawn(runtime.executor(), read_probe(std::move(spawned->events)), asio::use_future);
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the probe did not end";
    // Aborts because get() would otherwise block for good on a child that never ends.
    std::abort();
  }
  return future.get();
}

struct FilterCase {
  const char* name;
  const char* filter;
  std::vector<std::string> records;
};

// Makes gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class LoggerFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LoggerFilterTest, WritesWhatTheFilterLetsThroughOneLineEach) {
  // Style "never" keeps colour codes out of the records being compared.
  const auto output = run_probe(GetParam().filter, "never");
  EXPECT_EQ(output.records, GetParam().records) << output.raw;
  EXPECT_EQ(output.stdout_bytes, "");
}

// The probe's two-line message must arrive as one record, with its inner newline written as a
// backslash and n and the trailing newline dropped.
const std::string kSplitRecord = "[error] [corvelant] first line\\nsecond line";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerFilterTest,
    ::testing::Values(
        FilterCase{"unset_only_errors",
                   nullptr,
                   {"[error] [corvelant] at error", "[critical] [corvelant] at critical",
                    "[error] [webkit] at error", "[critical] [webkit] at critical", kSplitRecord}},
        FilterCase{"info",
                   "info",
                   {"[info] [corvelant] at info", "[warning] [corvelant] at warn",
                    "[error] [corvelant] at error", "[critical] [corvelant] at critical",
                    "[info] [webkit] at info", "[warning] [webkit] at warn",
                    "[error] [webkit] at error", "[critical] [webkit] at critical", kSplitRecord}},
        FilterCase{
            "per_logger",
            "off,webkit=debug",
            {"[debug] [webkit] at debug", "[info] [webkit] at info", "[warning] [webkit] at warn",
             "[error] [webkit] at error", "[critical] [webkit] at critical"}},
        FilterCase{"unknown_level_reported",
                   "verbose",
                   {"[error] [corvelant] CORVELANT_LOG: `verbose` names no log level (trace, "
                    "debug, info, warn, error, critical, off) and is ignored",
                    "[error] [corvelant] at error", "[critical] [corvelant] at critical",
                    "[error] [webkit] at error", "[critical] [webkit] at critical", kSplitRecord}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoggerStyleTest, ColoursOnlyWhenAskedOnAPipe) {
  struct Case {
    const char* style;
    bool coloured;
  } cases[] = {{"always", true}, {"never", false}, {"auto", false}, {nullptr, false}};
  for (const auto& c : cases) {
    const auto output = run_probe(nullptr, c.style);
    ASSERT_FALSE(output.raw.empty());
    // "\x1b[" starts an ANSI escape sequence, which colouring puts in the output.
    EXPECT_EQ(output.raw.find("\x1b[") != std::string::npos, c.coloured)
        << (c.style ? c.style : "unset") << ": " << output.raw;
  }
  // An unknown style is reported as the first record, and the logger carries on as with "auto".
  const auto bad = run_probe(nullptr, "sometimes");
  ASSERT_FALSE(bad.records.empty());
  EXPECT_EQ(bad.records.front(),
            "[error] [corvelant] CORVELANT_LOG_STYLE: `sometimes` is not one of always, never, "
            "auto; auto is used");
}

}  // namespace
}  // namespace corvelant::platform
