#pragma once

// The child-process plug-in ("shell"): how the application core starts its child processes.

#include <string>
#include <string_view>

#include "platform/plugins/plugin.h"
#include "platform/runtime/child_process.h"

namespace corvelant::platform {

class ChildProcessPlugin : public Plugin {
 public:
  std::string_view name() const override { return "shell"; }
  void setup(AppHandle& app) override;
  ChildCommand command(std::string program);
};

}  // namespace corvelant::platform
