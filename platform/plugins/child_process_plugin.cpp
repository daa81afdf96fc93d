#include "platform/plugins/child_process_plugin.h"

#include <utility>

#include "platform/plugins/app_handle.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::platform {

ChildProcessPlugin::ChildProcessPlugin(asio::any_io_executor executor)
    : executor_(std::move(executor)) {}

void ChildProcessPlugin::setup(AppHandle& app) {
  if (!executor_) executor_ = app.runtime().executor();
}

ChildCommand ChildProcessPlugin::command(std::string program) {
  return ChildCommand(std::move(program), executor_);
}

}  // namespace corvelant::platform
