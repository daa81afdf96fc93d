// Windows child processes: CreateProcessW with the program looked up by our own search, three
// pipes, one reading thread per output pipe and one that waits for the end, and every child in one
// job object that ends it with this program however the program ends.
#include "platform/runtime/child_process.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/runtime/child_events.h"
#include "platform/runtime/child_lines.h"
#include "platform/runtime/windows/process_start.h"
#include "platform/support/utf8.h"

namespace corvelant::platform {

namespace detail {

// The process and the writing end of its standard input. The process handle stays open for as
// long as anybody holds the state, so the process id it stands for is never reused meanwhile
// and kill() can never reach another process. Standard input has a lock of its own, so a write
// that blocks on a child that does not read never keeps kill() waiting.
struct ChildProcessState {
  HANDLE process = nullptr;
  DWORD pid = 0;
  std::mutex stdin_mutex;
  HANDLE stdin_write = nullptr;

  ~ChildProcessState() {
    if (stdin_write != nullptr) ::CloseHandle(stdin_write);
    if (process != nullptr) ::CloseHandle(process);
  }
};

}  // namespace detail

namespace {

using detail::argument_fault;
using detail::error_event;
using detail::line_event;
using detail::start_error;

void close_handle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

// A pipe whose one end the child gets (inheritable, and named in the child's handle list) and
// whose other end stays with this process only.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ~Pipe() {
    close_handle(read);
    close_handle(write);
  }
};

DWORD make_pipe(Pipe& pipe, bool child_reads) {
  if (!::CreatePipe(&pipe.read, &pipe.write, nullptr, 0)) return ::GetLastError();
  HANDLE child_end = child_reads ? pipe.read : pipe.write;
  if (!::SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return ::GetLastError();
  }
  return 0;
}

struct ReadSource {
  HANDLE pipe;
  ChildEvent::Kind kind;
  const char* stream_name;
};

// Reads one output pipe to its end, handing over each line as it is complete. Each pipe has a
// thread of its own, so a child that fills one pipe while the other stays quiet never blocks.
void read_stream(detail::ChildEventQueue& queue, ReadSource source, const std::string& program) {
  LineBuffer lines;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(source.pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (auto rest = lines.take_rest(); !rest.empty()) {
        queue.push(line_event(source.kind, std::move(rest)));
      }
      // A broken pipe is the normal end: every writer has closed its end.
      if (error != ERROR_BROKEN_PIPE) {
        queue.push(error_event("failed to read the " + std::string(source.stream_name) + " of " +
                               program + ": " + windows::system_error_text(error)));
      }
      break;
    }
    if (got == 0) continue;
    lines.append(std::string_view(chunk.data(), got));
    while (auto line = lines.next_line()) queue.push(line_event(source.kind, std::move(*line)));
  }
  ::CloseHandle(source.pipe);
}

// Reads standard output here and standard error on a second thread, then waits for the child's
// end, which it reports after every line of both streams. After the consumer has gone the lines
// are still drained (and thrown away), so the child never blocks on a full pipe.
void pump(std::shared_ptr<detail::ChildEventQueue> queue,
          std::shared_ptr<detail::ChildProcessState> state, HANDLE stdout_read, HANDLE stderr_read,
          std::string program) {
  std::thread stderr_reader;
  const ReadSource err{stderr_read, ChildEvent::Kind::Stderr, "standard error"};
  try {
    stderr_reader = std::thread([&queue, err, &program] { read_stream(*queue, err, program); });
  } catch (const std::system_error&) {
    // Without a second thread the two pipes are read one after the other: a child that fills
    // standard error before it ends its standard output then waits for good, so end it.
    ::TerminateProcess(state->process, 1);
    read_stream(*queue, err, program);
  }
  read_stream(*queue, {stdout_read, ChildEvent::Kind::Stdout, "standard output"}, program);
  if (stderr_reader.joinable()) stderr_reader.join();

  DWORD code = 0;
  if (::WaitForSingleObject(state->process, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(state->process, &code)) {
    queue->push(error_event("failed to wait for " + program + ": " +
                            windows::system_error_text(::GetLastError())));
  } else {
    queue->push(detail::terminated_event(static_cast<int>(code), std::nullopt));
  }
  queue->finish();
}

}  // namespace

ChildHandle::ChildHandle(std::shared_ptr<detail::ChildProcessState> state)
    : state_(std::move(state)) {}

ChildHandle::~ChildHandle() { close_stdin(); }

int ChildHandle::pid() const { return state_ ? static_cast<int>(state_->pid) : -1; }

Status ChildHandle::write_stdin(std::string_view bytes) {
  if (!state_) return fail("the child process handle is empty");
  std::lock_guard lock(state_->stdin_mutex);
  if (state_->stdin_write == nullptr) {
    return fail("the standard input of the child process is closed");
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(state_->stdin_write, bytes.data(), size, &written, nullptr)) {
      return fail("failed to write to the child process: " +
                  windows::system_error_text(::GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return ok_status();
}

void ChildHandle::close_stdin() {
  if (!state_) return;
  std::lock_guard lock(state_->stdin_mutex);
  close_handle(state_->stdin_write);
}

Status ChildHandle::kill() {
  if (!state_) return fail("the child process handle is empty");
  if (::TerminateProcess(state_->process, 1)) return ok_status();
  const DWORD error = ::GetLastError();
  // A process that has already ended cannot be terminated, and needs not be.
  DWORD code = 0;
  if (::GetExitCodeProcess(state_->process, &code) && code != STILL_ACTIVE) return ok_status();
  if (::WaitForSingleObject(state_->process, 0) == WAIT_OBJECT_0) return ok_status();
  return fail("failed to kill the child process: " + windows::system_error_text(error));
}

void ChildHandle::wait_for_end() {
  if (!state_) return;
  ::WaitForSingleObject(state_->process, INFINITE);
}

ChildCommand& ChildCommand::arg(std::string argument) {
  args_.push_back(std::move(argument));
  return *this;
}

Result<SpawnedChild> ChildCommand::spawn() {
  if (auto fault = argument_fault(program_, args_)) return fail(start_error(program_, *fault));
  auto line = windows::command_line_for(program_, args_);
  if (!line) return fail(start_error(program_, line.error()));

  Pipe in, out, err;
  for (auto [pipe, child_reads] : {std::pair{&in, true}, {&out, false}, {&err, false}}) {
    if (const DWORD error = make_pipe(*pipe, child_reads); error != 0) {
      return fail(start_error(program_, windows::system_error_text(error)));
    }
  }

  windows::StartRequest request;
  request.application = line->application;
  request.command_line = std::move(line->command_line);
  request.flags = windows::kConversionFlags;
  request.stdin_handle = in.read;
  request.stdout_handle = out.write;
  request.stderr_handle = err.write;
  auto started = windows::start_process(request);
  // The child holds its own copies now; ours would keep the pipes open after it ends.
  close_handle(in.read);
  close_handle(out.write);
  close_handle(err.write);
  if (!started) return fail(start_error(program_, started.error()));

  auto state = std::make_shared<detail::ChildProcessState>();
  state->process = started->process;
  state->pid = started->pid;
  state->stdin_write = std::exchange(in.write, nullptr);
  auto queue = std::make_shared<detail::ChildEventQueue>();
  HANDLE stdout_read = std::exchange(out.read, nullptr);
  HANDLE stderr_read = std::exchange(err.read, nullptr);
  try {
    std::thread(pump, queue, state, stdout_read, stderr_read, program_).detach();
  } catch (const std::system_error& e) {
    // Without a pump nobody would read the child's output: end it rather than leave it blocked.
    ::TerminateProcess(state->process, 1);
    ::CloseHandle(stdout_read);
    ::CloseHandle(stderr_read);
    return fail(start_error(program_, e.what()));
  }
  return SpawnedChild{ChildEventStream(std::move(queue)), ChildHandle(std::move(state))};
}

Result<StartedProbe> start_probe(const std::string& program, const std::vector<std::string>& args) {
  if (auto fault = argument_fault(program, args)) return fail(start_error(program, *fault));
  auto line = windows::command_line_for(program, args);
  if (!line) return fail(start_error(program, line.error()));

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) {
    return fail(start_error(program, windows::system_error_text(::GetLastError())));
  }
  // Our own standard input, as an inheritable copy: the original may not be inheritable, and a
  // program started without one (as a GUI program usually is) passes none on.
  HANDLE input = nullptr;
  HANDLE own_input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE) {
    HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, own_input, self, &input, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      input = nullptr;
    }
  }

  windows::StartRequest request;
  request.application = line->application;
  request.command_line = std::move(line->command_line);
  request.flags = windows::kProbeFlags;
  request.stdin_handle = input;
  request.stdout_handle = null_device;
  request.stderr_handle = null_device;
  auto started = windows::start_process(request);
  close_handle(null_device);
  close_handle(input);
  if (!started) return fail(start_error(program, started.error()));

  auto state = std::make_shared<detail::ChildProcessState>();
  state->process = started->process;
  state->pid = started->pid;
  auto exit = std::make_shared<detail::ProbeExitState>();
  const auto wait = [state, exit] {
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(state->process, INFINITE) == WAIT_OBJECT_0 &&
                       ::GetExitCodeProcess(state->process, &code);
    exit->set(ended ? std::optional<int>(static_cast<int>(code)) : std::nullopt);
  };
  try {
    std::thread(wait).detach();
  } catch (const std::system_error&) {
    wait();
  }
  return StartedProbe{ChildHandle(std::move(state)), ProbeExit(std::move(exit))};
}

}  // namespace corvelant::platform
