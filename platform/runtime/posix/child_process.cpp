// POSIX child processes: posix_spawnp with three pipes and one pumping thread per child, which
// polls both output pipes, hands the lines over one at a time and reaps the child at the end.
#include "platform/runtime/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/runtime/child_events.h"
#include "platform/runtime/child_lines.h"
#include "platform/runtime/task_runtime.h"

extern char** environ;

namespace corvelant::platform {

namespace {

using detail::argument_fault;
using detail::error_event;
using detail::line_event;
using detail::start_error;

std::string system_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

namespace detail {

// The process and the writing end of its standard input. `reaped` guards the pid against reuse:
// once the pump has reaped the child, kill() must not signal whatever process gets the pid next.
// Standard input has a lock of its own, so a write that blocks on a child that does not read
// never keeps kill() (or the pump's reaping) waiting.
struct ChildProcessState {
  std::mutex mutex;  // pid, reaped
  pid_t pid = -1;
  bool reaped = false;
  std::mutex stdin_mutex;
  int stdin_fd = -1;

  ~ChildProcessState() {
    if (stdin_fd >= 0) ::close(stdin_fd);
  }
};

}  // namespace detail

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves `fd` above the standard descriptors, so the dup2 actions of the spawn cannot overwrite
// one pipe end with another when the parent runs with 0, 1 or 2 closed.
bool lift_fd(int& fd) {
  if (fd > 2) return true;
  const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return false;
  ::close(fd);
  fd = lifted;
  return true;
}

int make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read = fds[0];
  pipe.write = fds[1];
  if (!lift_fd(pipe.read) || !lift_fd(pipe.write)) {
    const int error = errno;
    close_fd(pipe.read);
    close_fd(pipe.write);
    return error;
  }
  return 0;
}

// posix_spawn attributes and file actions, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // The child starts with no blocked signals and SIGPIPE at its default, whatever this
    // process's threads have set for themselves.
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }

  // Starts `program`, found by PATH search, with `args`; the error number on failure.
  int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& args) {
    // Every descriptor but the three standard ones is closed in the child, including those that
    // other parts of the process opened without close-on-exec.
    if (const int error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); error != 0) {
      return error;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return ::posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Writes all of `bytes`, turning a closed pipe into EPIPE rather than a SIGPIPE that would end
// this process: the signal is blocked on this thread for the write and a SIGPIPE it raised is
// taken back before the mask is restored.
int write_all(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t saved;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  int error = 0;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }

  if (error == EPIPE && !was_pending) {
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return error;
}

struct PumpSource {
  int fd;
  ChildEvent::Kind kind;
  const char* stream_name;
  LineBuffer lines;
};

// Waits for the child's end and reaps it; the error number when it cannot be awaited. It waits
// without reaping first, so kill() can still tell a live (or zombie) child from a pid that may
// already belong to another process.
int reap(detail::ChildProcessState& state, int& status) {
  siginfo_t info{};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);
  const int error = waited < 0 ? errno : 0;
  std::lock_guard lock(state.mutex);
  if (error == 0) {
    while (::waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Whatever the outcome, the pid can no longer be trusted to name this child.
  state.reaped = true;
  return error;
}

// Reads both output pipes until each has ended, then reaps the child and reports its end. Both
// pipes are polled together, so a child that fills one of them while the other stays quiet never
// blocks; after the consumer has gone the pump still drains and reaps, throwing the lines away.
void pump(std::shared_ptr<detail::ChildEventQueue> queue,
          std::shared_ptr<detail::ChildProcessState> state, int stdout_fd, int stderr_fd,
          std::string program) {
  ::pthread_setname_np(::pthread_self(), "corvelant-child");
  // When both have data, standard error is read first: what a program says there about the work
  // it starts (FFmpeg describes its input) was written before what it then reports on standard
  // output, so the reader gets the two in the order they were written.
  PumpSource sources[2] = {
      {stderr_fd, ChildEvent::Kind::Stderr, "standard error", {}},
      {stdout_fd, ChildEvent::Kind::Stdout, "standard output", {}},
  };
  const auto end_source = [&](PumpSource& source) {
    if (auto rest = source.lines.take_rest(); !rest.empty()) {
      queue->push(line_event(source.kind, std::move(rest)));
    }
    close_fd(source.fd);
  };

  std::string chunk(64 * 1024, '\0');
  while (sources[0].fd >= 0 || sources[1].fd >= 0) {
    pollfd polled[2];
    PumpSource* polled_source[2];
    nfds_t count = 0;
    for (auto& source : sources) {
      if (source.fd < 0) continue;
      polled[count] = pollfd{source.fd, POLLIN, 0};
      polled_source[count] = &source;
      ++count;
    }
    if (::poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      const std::string why = system_error_text(errno);
      for (auto& source : sources) {
        if (source.fd < 0) continue;
        end_source(source);
        queue->push(error_event("failed to read the " + std::string(source.stream_name) + " of " +
                                program + ": " + why));
      }
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      PumpSource& source = *polled_source[i];
      const ssize_t got = ::read(source.fd, chunk.data(), chunk.size());
      if (got > 0) {
        source.lines.append(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
        while (auto line = source.lines.next_line()) {
          queue->push(line_event(source.kind, std::move(*line)));
        }
      } else if (got == 0) {
        end_source(source);
      } else if (errno != EINTR && errno != EAGAIN) {
        const std::string why = system_error_text(errno);
        end_source(source);
        queue->push(error_event("failed to read the " + std::string(source.stream_name) + " of " +
                                program + ": " + why));
      }
    }
  }

  int status = 0;
  if (const int error = reap(*state, status); error != 0) {
    queue->push(error_event("failed to wait for " + program + ": " + system_error_text(error)));
  } else {
    queue->push(detail::terminated_event(
        WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt,
        WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt));
  }
  queue->finish();
}

}  // namespace

ChildHandle::ChildHandle(std::shared_ptr<detail::ChildProcessState> state)
    : state_(std::move(state)) {}

ChildHandle::~ChildHandle() { close_stdin(); }

int ChildHandle::pid() const { return state_ ? state_->pid : -1; }

Status ChildHandle::write_stdin(std::string_view bytes) {
  if (!state_) return fail("the child process handle is empty");
  std::lock_guard lock(state_->stdin_mutex);
  if (state_->stdin_fd < 0) return fail("the standard input of the child process is closed");
  if (const int error = write_all(state_->stdin_fd, bytes); error != 0) {
    return fail("failed to write to the child process: " + system_error_text(error));
  }
  return ok_status();
}

void ChildHandle::close_stdin() {
  if (!state_) return;
  std::lock_guard lock(state_->stdin_mutex);
  close_fd(state_->stdin_fd);
}

Status ChildHandle::kill() {
  if (!state_) return fail("the child process handle is empty");
  std::lock_guard lock(state_->mutex);
  // A reaped child has already ended; its pid may now name another process.
  if (state_->reaped) return ok_status();
  if (::kill(state_->pid, SIGKILL) != 0 && errno != ESRCH) {
    return fail("failed to kill the child process: " + system_error_text(errno));
  }
  return ok_status();
}

void ChildHandle::wait_for_end() {
  if (!state_) return;
  // While the lock is held the pump cannot reap the child, so the pid still names it.
  std::lock_guard lock(state_->mutex);
  if (state_->reaped) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
}

ChildCommand& ChildCommand::arg(std::string argument) {
  args_.push_back(std::move(argument));
  return *this;
}

Result<SpawnedChild> ChildCommand::spawn() {
  if (auto fault = argument_fault(program_, args_)) return fail(start_error(program_, *fault));

  Pipe in, out, err;
  for (Pipe* pipe : {&in, &out, &err}) {
    if (const int error = make_pipe(*pipe); error != 0) {
      for (Pipe* made : {&in, &out, &err}) {
        close_fd(made->read);
        close_fd(made->write);
      }
      return fail(start_error(program_, system_error_text(error)));
    }
  }

  pid_t pid = -1;
  int error;
  {
    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(setup.actions(), in.read, STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(setup.actions(), out.write, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(setup.actions(), err.write, STDERR_FILENO);
    error = setup.spawn(pid, program_, args_);
  }
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (error != 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    return fail(start_error(program_, system_error_text(error)));
  }

  auto state = std::make_shared<detail::ChildProcessState>();
  state->pid = pid;
  state->stdin_fd = in.write;
  auto queue = std::make_shared<detail::ChildEventQueue>();
  try {
    std::thread(pump, queue, state, out.read, err.read, program_).detach();
  } catch (const std::system_error& e) {
    // Without a pump nobody would read or reap the child: end it here rather than leave it
    // blocked on a full pipe or as a zombie.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    state->reaped = true;
    close_fd(out.read);
    close_fd(err.read);
    return fail(start_error(program_, e.what()));
  }
  return SpawnedChild{ChildEventStream(std::move(queue)), ChildHandle(std::move(state))};
}

Result<StartedProbe> start_probe(const std::string& program, const std::vector<std::string>& args) {
  if (auto fault = argument_fault(program, args)) return fail(start_error(program, *fault));
  pid_t pid = -1;
  {
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (const int error = setup.spawn(pid, program, args); error != 0) {
      return fail(start_error(program, system_error_text(error)));
    }
  }
  auto state = std::make_shared<detail::ChildProcessState>();
  state->pid = pid;
  auto exit = std::make_shared<detail::ProbeExitState>();
  const auto wait = [state, exit] {
    int status = 0;
    const bool waited = reap(*state, status) == 0;
    exit->set(waited && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt);
  };
  try {
    std::thread(wait).detach();
  } catch (const std::system_error&) {
    // No thread to wait on: wait here rather than leave a zombie behind.
    wait();
  }
  return StartedProbe{ChildHandle(std::move(state)), ProbeExit(std::move(exit))};
}

}  // namespace corvelant::platform
