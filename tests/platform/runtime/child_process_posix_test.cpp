// POSIX by nature (shell scripts, /proc, signals): child_process_windows_test.cpp is its
// Windows counterpart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "platform/runtime/child_process.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::platform {
namespace {

using namespace std::chrono_literals;
using Kind = ChildEvent::Kind;

// Spawns the task on the runtime's executor and blocks the calling test thread on the future. The
// 60-second bound turns a child or stream that never ends into a failed test instead of a hung
// run. It must be called from outside the pool: on a single-threaded runtime, blocking a pool
// thread here would starve the task it waits for.
template <class T>
T run(TaskRuntime& runtime, Task<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish within 60 s";
    std::abort();  // the task still refers to this frame; nothing sane is left to do
  }
  // With use_future, an exception that ends the task is stored in the future, and get() rethrows
  // it here.
  return future.get();
}

// Reads until next() yields an empty optional and keeps events in arrival order, so tests can
// check that termination comes last. The stream is taken by value so the coroutine frame owns it
// for as long as it reads.
Task<std::vector<ChildEvent>> collect(ChildEventStream events) {
  std::vector<ChildEvent> all;
  while (auto event = co_await events.next()) all.push_back(std::move(*event));
  co_return all;
}

// Keeps each matching event's bytes verbatim, terminator included, in stream order, so tests
// compare exact byte strings such as "two\r\n".
std::vector<std::string> lines_of(const std::vector<ChildEvent>& events, Kind kind) {
  std::vector<std::string> lines;
  for (const auto& event : events) {
    if (event.kind == kind) lines.push_back(event.bytes);
  }
  return lines;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  // Runs the script through `sh -c` so tests can use pipes, redirections and `$$`. ADD_FAILURE
  // logs the spawn error before the abort, which is needed because no caller can go on without a
  // child.
  SpawnedChild start_sh(const std::string& script) {
    auto spawned = ChildCommand("sh").arg("-c").arg(script).spawn();
    if (!spawned) {
      ADD_FAILURE() << spawned.error();
      std::abort();
    }
    return std::move(spawned).value();
  }

  // The child handle, and with it the child's standard input, lives until collection has finished,
  // because it is a local destroyed only on return.
  std::vector<ChildEvent> events_of(const std::string& script) {
    auto spawned = start_sh(script);
    return run(runtime_, collect(std::move(spawned.events)));
  }

  // A fresh pool per test, so one test's stuck tasks cannot occupy another test's threads.
  TaskRuntime runtime_{4};
};

// Traces the splitting rules. "a\rb\r" becomes "a\r" and "b\r", so a lone carriage return ends a
// line. "tail" and "last err" have no terminator and arrive only because their streams close. Exit
// 3 gives exit_code 3 and no signal.
TEST_F(ChildProcessTest, DeliversLinesOfBothStreamsWithTheirTerminatorsAndEndsLast) {
  const auto events = events_of(
      "printf 'one\\ntwo\\r\\n'; printf 'warn\\n' >&2; printf 'a\\rb\\r'; sleep 0.2;"
      " printf 'tail'; printf 'last err' >&2; exit 3");
  // Guards events.back() below, which is undefined on an empty vector.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(lines_of(events, Kind::Stdout),
            (std::vector<std::string>{"one\n", "two\r\n", "a\r", "b\r", "tail"}));
  EXPECT_EQ(lines_of(events, Kind::Stderr), (std::vector<std::string>{"warn\n", "last err"}));
  const auto& last = events.back();
  EXPECT_EQ(last.kind, Kind::Terminated);
  EXPECT_EQ(last.exit_code, std::optional<int>(3));
  EXPECT_EQ(last.signal, std::nullopt);
  // `i + 1 < size` visits every event except the last without computing size() - 1.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_NE(events[i].kind, Kind::Terminated) << "termination before event " << i + 1;
  }
}

// 0xff, 0xfe and a NUL must pass through untouched. A lone 0xc3 goes to standard error.
TEST_F(ChildProcessTest, DeliversBytesThatAreNotUtf8Unchanged) {
  const auto events = events_of("printf 'bad \\377\\376 nul \\000 end\\n'; printf '\\303\\n' >&2");
  // The explicit length 17 is needed because the literal holds a NUL; counting gives "bad " 4 + 2
  // bytes + " nul " 5 + NUL 1 + " end" 4 + "\n" 1 = 17.
  EXPECT_EQ(lines_of(events, Kind::Stdout),
            (std::vector<std::string>{std::string("bad \xff\xfe nul \0 end\n", 17)}));
  EXPECT_EQ(lines_of(events, Kind::Stderr), (std::vector<std::string>{"\xc3\n"}));
}

// In every case exactly one of exit_code and signal is set; name becomes the test-name suffix.
struct ExitCase {
  const char* name;
  const char* script;
  std::optional<int> exit_code;
  std::optional<int> signal;
};

class ChildExitTest : public ChildProcessTest, public ::testing::WithParamInterface<ExitCase> {};

// These scripts print nothing, so the only event is the termination. In "kill -TERM $$" the shell
// signals itself, which is reported as SIGTERM with no exit code.
TEST_P(ChildExitTest, ReportsHowTheChildEnded) {
  const auto events = events_of(GetParam().script);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::Terminated);
  EXPECT_EQ(events[0].exit_code, GetParam().exit_code);
  EXPECT_EQ(events[0].signal, GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildExitTest,
                         ::testing::Values(ExitCase{"zero", "exit 0", 0, std::nullopt},
                                           ExitCase{"three", "exit 3", 3, std::nullopt},
                                           ExitCase{"signal", "kill -TERM $$", std::nullopt,
                                                    SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child that fills its standard-error pipe long before it writes anything to standard output
// stalls unless both pipes are drained together.
TEST_F(ChildProcessTest, MegabytesOnStandardErrorNeverStallAndEveryByteArrives) {
  // The folder name carries the process id, so two runs on one machine use different folders.
  const auto dir =
      std::filesystem::temp_directory_path() / ("corvelant-child-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "noise.bin";
  // 6 MiB is far more than a pipe buffer holds, so the child blocks on standard error unless it is
  // read while standard output is still silent.
  std::string noise(6 * 1024 * 1024, '\0');
  // A fixed seed makes the bytes the same on every run. Random bytes scatter newlines, carriage
  // returns and NULs, so standard error arrives as many lines.
  std::mt19937 random(42);
  for (auto& byte : noise) byte = static_cast<char>(random() & 0xff);
  std::ofstream(file, std::ios::binary).write(noise.data(), std::streamsize(noise.size()));

  const auto events = events_of("cat '" + file.string() + "' >&2; printf 'done\\n'");
  // The file is removed before any assertion, so an ASSERT that returns early does not leave it
  // behind.
  std::filesystem::remove_all(dir);

  std::string received;
  // Lines keep their terminators, so concatenating them must rebuild the noise byte for byte. An
  // empty line would be an event carrying nothing.
  for (const auto& line : lines_of(events, Kind::Stderr)) {
    ASSERT_FALSE(line.empty());
    received += line;
  }
  // Comparing with == inside EXPECT_TRUE keeps two 6 MiB strings out of the failure message; only
  // the sizes are printed.
  EXPECT_TRUE(received == noise) << "received " << received.size() << " of " << noise.size();
  EXPECT_EQ(lines_of(events, Kind::Stdout), (std::vector<std::string>{"done\n"}));
  EXPECT_EQ(events.back().exit_code, std::optional<int>(0));
}

// A writer that never ends its line: five megabytes without a terminator are dropped as the
// pump reads them, and what follows the line still arrives.
TEST_F(ChildProcessTest, ALineLongerThanTheBoundIsDroppedAndTheNextLinesStillArrive) {
  // 5242880 = 5 × 1024 × 1024 'x' bytes with no newline. The following '\n' closes that overlong
  // line, and no event appears for it, not even its terminator. The next event is "after\n".
  const auto events =
      events_of("printf 'before\\n'; head -c 5242880 /dev/zero | tr '\\0' x; printf '\\nafter\\n'");
  EXPECT_EQ(lines_of(events, Kind::Stdout), (std::vector<std::string>{"before\n", "after\n"}));
  EXPECT_EQ(events.back().exit_code, std::optional<int>(0));
}

// The consumer sees a carriage-return line while the child still runs, then answers on standard
// input as a user stopping FFmpeg with "q" would.
TEST_F(ChildProcessTest, HandsOverACarriageReturnLineAtOnceAndStdinReachesTheChild) {
  // The shell prints "frame=1\r" and then blocks in read. The first event can only arrive if a
  // carriage-return line is handed over without waiting for more output; otherwise the test sits
  // until the 60-second bound.
  auto spawned = start_sh("printf 'frame=1\\r'; read answer; printf 'got %s\\n' \"$answer\"");
  auto child = std::move(spawned.child);
  // The lambda captures nothing, because the temporary lambda object is gone while the coroutine
  // still runs. The stream moves into the coroutine frame, and the handle is a reference to
  // `child`, which outlives run() because run() blocks.
  auto events = run(
      runtime_, [](ChildEventStream stream, ChildHandle& handle) -> Task<std::vector<ChildEvent>> {
        std::vector<ChildEvent> seen;
        auto first = co_await stream.next();
        // Early returns leave fewer than three events, so the size check below reports the failure
        // instead of the test hanging.
        if (!first) co_return seen;
        seen.push_back(*first);
        if (!handle.write_stdin("q\n")) co_return seen;
        while (auto event = co_await stream.next()) seen.push_back(std::move(*event));
        co_return seen;
      }(std::move(spawned.events), child));
  // The three events are the carriage-return line, "got q\n" (read drops the newline it consumed)
  // and the termination.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].bytes, "frame=1\r");
  EXPECT_EQ(events[1].bytes, "got q\n");
  EXPECT_EQ(events[2].exit_code, std::optional<int>(0));
}

// cat copies standard input until end of file. Destroying the handle in the inner scope closes
// that input, so cat ends and the shell prints "ended". Exit code 0 shows the child was not
// killed.
TEST_F(ChildProcessTest, DroppingTheHandleClosesStdinButLeavesTheChildRunning) {
  auto spawned = start_sh("cat; echo ended");
  { auto dropped = std::move(spawned.child); }
  const auto events = run(runtime_, collect(std::move(spawned.events)));
  EXPECT_EQ(lines_of(events, Kind::Stdout), (std::vector<std::string>{"ended\n"}));
  EXPECT_EQ(events.back().exit_code, std::optional<int>(0));
}

TEST_F(ChildProcessTest, KillEndsTheChildAndAWriteAfterItsEndIsAnError) {
  // exec makes the pid sleep's own. Killing a plain shell would leave sleep alive holding the
  // output pipes, and the stream would not end.
  auto spawned = start_sh("exec sleep 60");
  EXPECT_GT(spawned.child.pid(), 0);
  ASSERT_TRUE(spawned.child.kill());
  const auto events = run(runtime_, collect(std::move(spawned.events)));
  // Exactly one event: the termination by SIGKILL, with no output before it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].signal, std::optional<int>(SIGKILL));
  // The child is reaped by now: a second kill must not reach whatever holds the pid next.
  EXPECT_TRUE(spawned.child.kill());
  // The pipe's reader has gone, so the write fails with EPIPE, whose system text is "Broken pipe".
  auto written = spawned.child.write_stdin("q\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to write to the child process: Broken pipe");
  // Once the handle's standard input is closed, writes are refused with a different text from the
  // broken-pipe error.
  spawned.child.close_stdin();
  EXPECT_EQ(spawned.child.write_stdin("q").error(),
            "the standard input of the child process is closed");
}

// The child never reads its standard input, so the write fills the pipe and waits; kill must
// still get through and end the write with an error.
// After wait_for_end the process has ended: it is a zombie waiting to be reaped, or reaped.
TEST_F(ChildProcessTest, WaitForEndReturnsOnceAKilledChildHasEnded) {
  // A 600-second sleep can only end through the kill within the test's time.
  auto spawned = start_sh("exec sleep 600");
  const int pid = spawned.child.pid();
  ASSERT_TRUE(spawned.child.kill());
  spawned.child.wait_for_end();
  siginfo_t info{};
  // WNOWAIT inspects without reaping, and WNOHANG returns at once. A return of 0 with si_pid equal
  // to pid means a zombie is waiting. ECHILD means the child was already reaped. A still-running
  // child would give 0 with si_pid 0, which fails the check.
  const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  EXPECT_TRUE((waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD));
  // Collecting after wait_for_end still yields the termination, reported as SIGKILL.
  const auto events = run(runtime_, collect(std::move(spawned.events)));
  EXPECT_EQ(events.back().signal, std::optional<int>(SIGKILL));
  // A reaped child returns at once.
  spawned.child.wait_for_end();
}

TEST_F(ChildProcessTest, KillReachesAChildWhileAWriteToItWaits) {
  auto spawned = start_sh("exec sleep 60");
  std::promise<Status> write_result;
  std::thread writer([&] {
    // sleep never reads, so this 4 MiB write blocks once the pipe buffer is full.
    write_result.set_value(spawned.child.write_stdin(std::string(4 * 1024 * 1024, 'q')));
  });
  // The pause makes it likely that kill lands while the write is blocked rather than before it
  // starts.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(spawned.child.kill());
  auto written = write_result.get_future();
  // The write must come back with an error within the bound once the reader is dead.
  ASSERT_EQ(written.wait_for(60s), std::future_status::ready);
  writer.join();
  auto result = written.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to write to the child process: Broken pipe");
  const auto events = run(runtime_, collect(std::move(spawned.events)));
  EXPECT_EQ(events.back().signal, std::optional<int>(SIGKILL));
}

// Nobody reads the events: the pump must still drain the pipes and reap the child.
TEST_F(ChildProcessTest, DroppingTheStreamNeitherHangsTheChildNorLeavesAZombie) {
  // 3,000,000 bytes folded at 80 columns make 37,500 lines of 81 bytes on standard error. That is
  // far above a pipe buffer, so the child only reaches "echo done" and exits if something drains
  // the pipes.
  auto spawned = start_sh("head -c 3000000 /dev/zero | tr '\\0' 'x' | fold -w 80 >&2; echo done");
  const int pid = spawned.child.pid();
  { auto dropped = std::move(spawned.events); }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // A zombie still answers kill(pid, 0); only a reaped child is gone.
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // -1 with ESRCH means no process has that pid any more, so it was reaped, not left as a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ChildProcessTest, TheChildGetsNoDescriptorBeyondTheStandardThree) {
  // Without O_CLOEXEC, exec keeps the descriptor open in a child unless the spawn closes every
  // descriptor above 2 itself.
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // 0 to 2 are the standard streams, so any new descriptor is at least 3.
  ASSERT_GE(leaked, 3);
  // `[` is a shell builtin, so /proc/self here is the shell that the spawn started.
  const auto events = events_of("if [ -e /proc/self/fd/" + std::to_string(leaked) +
                                " ]; then echo open; else echo closed; fi");
  ::close(leaked);
  EXPECT_EQ(lines_of(events, Kind::Stdout), (std::vector<std::string>{"closed\n"}));
}

// Three failures: a name found nowhere (ENOENT), a file that is not executable (EACCES), and an
// argument with an embedded NUL, which cannot be passed as a C-string argv entry and is refused
// before starting.
TEST(ChildCommandTest, StartErrorsAreClearTexts) {
  TaskRuntime runtime(2);
  struct Case {
    ChildCommand command;
    std::string error;
  } cases[] = {
      {ChildCommand("corvelant-no-such-program"),
       "failed to start corvelant-no-such-program: No such file or directory"},
      {ChildCommand("/etc/passwd"), "failed to start /etc/passwd: Permission denied"},
      {std::move(ChildCommand("echo").arg(std::string("a\0b", 3))),
       "failed to start echo: an argument holds a NUL byte"},
  };
  for (auto& c : cases) {
    auto spawned = c.command.spawn();
    ASSERT_FALSE(spawned) << c.error;
    EXPECT_EQ(spawned.error(), c.error);
  }
}

// Output on either stream does not change the result. Death by signal and failure to start both
// give nullopt.
TEST(RunForExitCodeTest, GivesTheExitCodeOrNothing) {
  TaskRuntime runtime(2);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::optional<int> expected;
  } cases[] = {
      {"true", {}, 0},
      {"sh", {"-c", "echo noise; echo more >&2; exit 7"}, 7},
      {"sh", {"-c", "kill -KILL $$"}, std::nullopt},
      {"corvelant-no-such-program", {"-version"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(runtime, run_for_exit_code(c.program, c.args)), c.expected) << c.program;
  }
}

// Whoever holds a probe's handle can end a probe that would never end by itself.
TEST(RunForExitCodeTest, AStartedProbeCanBeKilled) {
  TaskRuntime runtime(2);
  // start_probe returns the child's handle together with an exit object that can be awaited.
  auto probe = start_probe("sleep", {"600"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_FALSE(probe->child.write_stdin("q")) << "a probe has no standard input of its own";
  ASSERT_TRUE(probe->child.kill());
  probe->child.wait_for_end();
  // Asking twice gives the same answer, so the exit result is kept and not consumed by the first
  // wait.
  EXPECT_EQ(run(runtime, probe->exit.wait()), std::nullopt) << "ended by a signal";
  EXPECT_EQ(run(runtime, probe->exit.wait()), std::nullopt) << "asked again";
  EXPECT_TRUE(probe->child.kill()) << "killing an ended probe is no fault";

  auto missing = start_probe("corvelant-no-such-program", {"-version"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to start corvelant-no-such-program: No such file or directory");
}

// The probe must not hold a pool thread while it waits: with a single-threaded pool, a second
// task still runs while the probe's program sleeps.
TEST(RunForExitCodeTest, WaitsWithoutHoldingAPoolThread) {
  // One pool thread: if the probe's wait occupied it, the second task could not run until the
  // 2-second sleep ended.
  TaskRuntime runtime(1);
  auto probe =
      asio::co_spawn(runtime.executor(), run_for_exit_code("sleep", {"2"}), asio::use_future);
  auto other = asio::co_spawn(
      runtime.executor(), []() -> Task<int> { co_return 1; }(), asio::use_future);
  // 1.5 s is under the probe's 2 s, so readiness here shows the second task ran while the probe
  // still waited.
  EXPECT_EQ(other.wait_for(1500ms), std::future_status::ready);
  ASSERT_EQ(probe.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(probe.get(), std::optional<int>(0));
}

}  // namespace
}  // namespace corvelant::platform
