#pragma once

// plugins/: the plug-in interface, the app handle plug-ins are set up with, and the portable parts
// of the opener, dialog, path and child-process plug-ins. Includes from the folders below only.

// The plug-ins that come with the shell, each with its default settings. The opener and the
// dialog plug-in come with the GTK backend (corvelant_platform).

#include <memory>

#include "platform/plugins/plugin.h"

namespace corvelant::platform {

std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_fs_plugin();
std::unique_ptr<Plugin> make_shell_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace corvelant::platform
