#pragma once

// The top of platform/ is the shell's face: the builder, the app manifest types and the context.
// It includes from every folder of the shell but gtk/.

// Configures and runs the window shell: plug-ins, the command handler, then the event loop with an
// ApplicationContext.

#include <memory>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/context.h"
#include "platform/plugins/plugin.h"
#include "platform/support/result.h"

namespace corvelant::platform {

class Builder {
 public:
  // A builder with the shell's defaults.
  static Builder create_default();

  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();

  // Plug-ins are set up in the order they are registered.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& command_handler(CommandHandler handler);

  // Builds the application from `context`, creates its windows and runs the event loop on the
  // calling thread. Comes back only with an error; when the loop ends the process ends with the
  // loop's exit code.
  Status run(ApplicationContext context) &&;

  struct Config {
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler handler;
  };

 private:
  Builder();
  std::unique_ptr<Config> config_;
};

}  // namespace corvelant::platform
