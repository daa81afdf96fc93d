#pragma once

// GLib's, GTK's and WebKit's log messages go through the process-wide logger, so its filter
// decides what reaches standard error.

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace corvelant::platform::gtk {

// Installs the GLib log writer once per process; later calls do nothing.
void route_glib_logs_to_spdlog();

// The logger of one category ("shell", "gtk", "webkit", "glib"), sharing the default logger's
// sinks and obeying the filter's per-name levels.
std::shared_ptr<spdlog::logger> category_logger(std::string_view name);

// The shell's own logger.
spdlog::logger& shell_log();

}  // namespace corvelant::platform::gtk
