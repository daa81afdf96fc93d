#include "platform/plugins/plugins.h"

#include "platform/plugins/child_process_plugin.h"

namespace corvelant::platform {

namespace {
// A registered plug-in that serves no command of the page.
class PassivePlugin : public Plugin {
 public:
  explicit PassivePlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};
}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<PassivePlugin>("fs"); }
std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ChildProcessPlugin>(); }

}  // namespace corvelant::platform
