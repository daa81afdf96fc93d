// Windows child processes are not written yet: this stand-in lets the Windows build link, and
// every start fails with a clear error.
#include "platform/runtime/child_process.h"

#include <utility>

namespace corvelant::platform {

namespace {
// One text shared by every call that fails, so each failure gives the same reason.
constexpr const char* kNotYet = "child processes are not implemented on Windows yet";
}  // namespace

namespace detail {
struct ChildEventQueue {};
struct ChildProcessState {};
}  // namespace detail

ChildEventStream::ChildEventStream(std::shared_ptr<detail::ChildEventQueue> queue)
    : queue_(std::move(queue)) {}

ChildEventStream::~ChildEventStream() = default;

// Gives nothing on the first call without waiting, so a loop that reads events until nothing comes
// ends at once.
Task<std::optional<ChildEvent>> ChildEventStream::next() { co_return std::nullopt; }

ChildHandle::ChildHandle(std::shared_ptr<detail::ChildProcessState> state)
    : state_(std::move(state)) {}

ChildHandle::~ChildHandle() = default;

// -1 stands for no process, as no handle here ever refers to a started one.
int ChildHandle::pid() const { return -1; }

Status ChildHandle::write_stdin(std::string_view) { return fail(kNotYet); }

void ChildHandle::close_stdin() {}

Status ChildHandle::kill() { return fail(kNotYet); }

void ChildHandle::wait_for_end() {}

ChildCommand::ChildCommand(std::string program, asio::any_io_executor executor)
    : program_(std::move(program)), executor_(std::move(executor)) {}

// Returns *this so calls chain, as in ChildCommand(program, executor).arg("-i").arg(name).
ChildCommand& ChildCommand::arg(std::string argument) {
  args_.push_back(std::move(argument));
  return *this;
}

Result<SpawnedChild> ChildCommand::spawn() {
  // Every call fails, and the text starts with the program's name, so for "ffmpeg" it reads
  // "cannot start ffmpeg: " followed by kNotYet.
  return fail("cannot start " + program_ + ": " + kNotYet);
}

Task<std::optional<int>> run_for_exit_code(asio::any_io_executor, std::string,
                                           std::vector<std::string>) {
  // Gives no exit code for any program or arguments, without waiting.
  co_return std::nullopt;
}

}  // namespace corvelant::platform
