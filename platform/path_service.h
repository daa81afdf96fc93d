#pragma once

// The path service: the core:path commands and the base directories of this platform.

#include <memory>
#include <string_view>

#include "platform/plugin.h"
#include "platform/scope.h"

namespace corvelant::platform {

// The directories of this platform; `identifier` names the application's own folders.
DirectoryResolver platform_directories(std::string_view identifier);

// Serves "plugin:path|COMMAND"; the shell registers it itself.
std::unique_ptr<Plugin> make_path_plugin(std::string_view identifier);

}  // namespace corvelant::platform
