/*
 * A plug-in named "shell" whose setup does nothing; command moves a program name into a new
 * ChildCommand.
 */
#include "platform/plugins/child_process_plugin.h"

#include <utility>

#include "platform/plugins/app_handle.h"

namespace corvelant::platform {

void ChildProcessPlugin::setup(AppHandle&) {}

ChildCommand ChildProcessPlugin::command(std::string program) {
  return ChildCommand(std::move(program));
}

}  // namespace corvelant::platform
