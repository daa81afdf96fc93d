// POSIX child processes: fork/exec with three pipes, one reading thread per child.
#include "platform/child_process.h"

#include "platform/app_handle.h"

namespace corvelant::platform {

// The executor is kept for every command this plug-in creates.
ChildProcessPlugin::ChildProcessPlugin(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

void ChildProcessPlugin::setup(AppHandle& app) { (void)app; }

ChildCommand ChildProcessPlugin::command(std::string program) {
  // Each command carries a copy of the plug-in's executor.
  return ChildCommand(std::move(program), executor_);
}

ChildCommand::ChildCommand(std::string program, asio::any_io_executor executor)
    : program_(std::move(program)), executor_(std::move(executor)) {}

ChildCommand& ChildCommand::arg(std::string argument) {
  args_.push_back(std::move(argument));
  // Returning the command lets arguments be chained, as in command("ls").arg("-l").arg("/").
  return *this;
}

ChildEventStream::ChildEventStream(std::shared_ptr<detail::ChildEventQueue> queue)
    : queue_(std::move(queue)) {}
ChildEventStream::~ChildEventStream() = default;
// Completes with nothing at once, so a reader's loop over next ends without any event.
Task<std::optional<ChildEvent>> ChildEventStream::next() { co_return std::nullopt; }

ChildHandle::ChildHandle(std::shared_ptr<detail::ChildProcessState> state)
    : state_(std::move(state)) {}
ChildHandle::~ChildHandle() = default;
// Reports -1 whatever state the handle holds.
int ChildHandle::pid() const { return -1; }
Status ChildHandle::write_stdin(std::string_view) { return fail("no child process"); }
void ChildHandle::close_stdin() {}
Status ChildHandle::kill() { return fail("no child process"); }

// Every spawn yields a failed result carrying this text.
Result<SpawnedChild> ChildCommand::spawn() { return fail("child processes are not available yet"); }

Task<std::optional<int>> run_for_exit_code(asio::any_io_executor, std::string,
                                           std::vector<std::string>) {
  // Gives nothing for any program and arguments.
  co_return std::nullopt;
}

}  // namespace corvelant::platform
