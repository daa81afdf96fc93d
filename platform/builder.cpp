/*
 * Builder keeps its configuration behind a unique_ptr, so moving it is cheap and run can move the
 * whole Config out. plugin and command_handler fill that configuration and return *this for
 * chaining.
 */
#include "platform/builder.h"

namespace corvelant::platform {

Builder::Builder() : config_(std::make_unique<Config>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder Builder::create_default() { return Builder(); }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  // The vector keeps registration order, which is the order plug-ins are set up in.
  config_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  config_->handler = std::move(handler);
  return *this;
}

}  // namespace corvelant::platform
