#pragma once

// Child processes: a program found by the system's program search, started with an argument list
// (no shell), with piped standard input, output and error, and what the child writes delivered as
// a stream of events.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/task_runtime.h"
#include "platform/support/result.h"

namespace corvelant::platform {

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  // Stdout/Stderr: one line as raw bytes, terminator kept (a line ends at a line feed or, where
  // none is at hand, at a carriage return).
  std::string bytes;
  // Error: why reading a stream or awaiting the child failed.
  std::string error;
  // Terminated: the exit code, or the signal that ended the child.
  std::optional<int> exit_code;
  std::optional<int> signal;
};

namespace detail {
struct ChildEventQueue;
struct ChildProcessState;
struct ProbeExitState;
}  // namespace detail

// Events of one child, one at a time, the termination last. The producing side waits until the
// previous event has been taken.
class ChildEventStream {
 public:
  explicit ChildEventStream(std::shared_ptr<detail::ChildEventQueue> queue);
  ChildEventStream(ChildEventStream&&) noexcept = default;
  ChildEventStream& operator=(ChildEventStream&&) noexcept = default;
  ~ChildEventStream();

  // The next event, or nothing once the stream has ended.
  Task<std::optional<ChildEvent>> next();

 private:
  std::shared_ptr<detail::ChildEventQueue> queue_;
};

// The running child: its standard-input pipe and the process. Dropping it closes standard input;
// it never stops the process.
class ChildHandle {
 public:
  explicit ChildHandle(std::shared_ptr<detail::ChildProcessState> state);
  ChildHandle(ChildHandle&&) noexcept = default;
  ChildHandle& operator=(ChildHandle&&) noexcept = default;
  ~ChildHandle();

  int pid() const;
  Status write_stdin(std::string_view bytes);
  void close_stdin();
  // Ends the process at once (SIGKILL on POSIX, TerminateProcess on Windows).
  Status kill();
  // Blocks until the process has ended, for a caller that must know it no longer touches any
  // file (it may not have been reaped yet). Returns at once once it has been reaped.
  void wait_for_end();

 private:
  std::shared_ptr<detail::ChildProcessState> state_;
};

struct SpawnedChild {
  ChildEventStream events;
  ChildHandle child;
};

class ChildCommand {
 public:
  explicit ChildCommand(std::string program) : program_(std::move(program)) {}
  ChildCommand& arg(std::string argument);
  // On Windows the child gets CREATE_NO_WINDOW.
  Result<SpawnedChild> spawn();

  const std::string& program() const { return program_; }
  const std::vector<std::string>& args() const { return args_; }

 private:
  std::string program_;
  std::vector<std::string> args_;
};

// How a probe ended: its exit code, or nothing when it could not be awaited or ended by a signal.
class ProbeExit {
 public:
  explicit ProbeExit(std::shared_ptr<detail::ProbeExitState> state);
  // Waits without holding a thread of the pool. Gives the same answer when asked again.
  Task<std::optional<int>> wait();

 private:
  std::shared_ptr<detail::ProbeExitState> state_;
};

// A probe's handle has no standard input of its own; kill() and wait_for_end() work as for any
// child, so whoever holds it can stop a probe that never ends.
struct StartedProbe {
  ChildHandle child;
  ProbeExit exit;
};

// The platform's own process start, for probes: standard output and error go to the null device,
// standard input is inherited, default creation flags. On Windows the program is looked for as
// ChildCommand does.
Result<StartedProbe> start_probe(const std::string& program, const std::vector<std::string>& args);

// start_probe, then its exit code; nothing when the program could not be started or awaited, or
// ended by a signal.
Task<std::optional<int>> run_for_exit_code(std::string program, std::vector<std::string> args);

}  // namespace corvelant::platform
