/*
 * Gives a directory resolver that answers no folder for every variable, and a plug-in that only
 * reports the name "path"; identifiers are ignored.
 */
#include "platform/path_service.h"

namespace corvelant::platform {

namespace {
class PathPlugin : public Plugin {
 public:
  std::string_view name() const override { return "path"; }
};
}  // namespace

DirectoryResolver platform_directories(std::string_view) {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

std::unique_ptr<Plugin> make_path_plugin(std::string_view) { return std::make_unique<PathPlugin>(); }

}  // namespace corvelant::platform
