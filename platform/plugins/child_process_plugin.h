#pragma once

// The child-process plug-in ("shell"): how the application core starts its child processes, on the
// shell's task runtime unless given an executor of its own.

#include <asio/any_io_executor.hpp>
#include <string>
#include <string_view>

#include "platform/plugins/plugin.h"
#include "platform/runtime/child_process.h"

namespace corvelant::platform {

class ChildProcessPlugin : public Plugin {
 public:
  // Without an executor the plug-in takes the shell's task runtime in setup().
  ChildProcessPlugin() = default;
  explicit ChildProcessPlugin(asio::any_io_executor executor);
  std::string_view name() const override { return "shell"; }
  void setup(AppHandle& app) override;
  ChildCommand command(std::string program);

 private:
  asio::any_io_executor executor_;
};

}  // namespace corvelant::platform
