/*
 * Routes GLib's structured log records into spdlog and hands out one spdlog logger per category
 * name. route_glib_logs_to_spdlog installs write_to_spdlog as the process's GLib writer a single
 * time. Each record's domain picks a category ("gtk", "webkit" or "glib") through category_of, and
 * its GLib level maps to an spdlog level. The message then goes to that category's logger from
 * category_logger, which keeps a mutex-guarded cache by name and either reuses a logger already
 * registered with spdlog or builds one on the default logger's sinks.
 */
#include "platform/gtk/glib_log.h"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <string>

namespace corvelant::platform::gtk {

namespace {
// Prefixes are case-sensitive, so "webkit" is listed separately; "GdkPixbuf" gives "gtk", and an
// empty domain gives "glib".
std::string_view category_of(std::string_view domain) {
  if (domain.starts_with("Gtk") || domain.starts_with("Gdk")) return "gtk";
  if (domain.starts_with("WebKit") || domain.starts_with("webkit") || domain.starts_with("JSC")) {
    return "webkit";
  }
  return "glib";
}

// The checks run from most to least severe, so a flag word carrying several levels takes the
// highest one; GLib's debug level and any unlisted flags become debug.
spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  if (flags & G_LOG_LEVEL_ERROR) return spdlog::level::critical;
  if (flags & G_LOG_LEVEL_CRITICAL) return spdlog::level::err;
  if (flags & G_LOG_LEVEL_WARNING) return spdlog::level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return spdlog::level::info;
  return spdlog::level::debug;
}

GLogWriterOutput write_to_spdlog(GLogLevelFlags flags, const GLogField* fields, gsize count,
                                 gpointer) {
  try {
    std::string_view domain;
    std::string_view message;
    // A later field with the same key overwrites an earlier one; every other field, such as the
    // code location, is ignored.
    for (gsize i = 0; i < count; ++i) {
      const std::string_view key = fields[i].key;
      auto text = [&] {
        if (fields[i].value == nullptr) return std::string_view{};
        // A negative length marks a NUL-terminated value, following GLib's rule for GLogField.
        if (fields[i].length < 0)
          return std::string_view(static_cast<const char*>(fields[i].value));
        return std::string_view(static_cast<const char*>(fields[i].value),
                                static_cast<std::size_t>(fields[i].length));
      };
      if (key == "GLIB_DOMAIN") domain = text();
      if (key == "MESSAGE") message = text();
    }
    auto logger = category_logger(category_of(domain));
    // With no domain the category is "glib" and the message is written without a prefix.
    if (domain.empty()) {
      logger->log(level_of(flags), "{}", message);
    } else {
      logger->log(level_of(flags), "{}: {}", domain, message);
    }
  } catch (...) {
    // Any exception, for instance from logger creation, is reported to GLib as an unhandled record
    // instead of escaping into C code.
    return G_LOG_WRITER_UNHANDLED;
  }
  return G_LOG_WRITER_HANDLED;
}
}  // namespace

void route_glib_logs_to_spdlog() {
  // GLib allows the writer to be set only once per process, so call_once keeps a second call from
  // reaching it.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_to_spdlog, nullptr, nullptr); });
}

std::shared_ptr<spdlog::logger> category_logger(std::string_view name) {
  static std::mutex mutex;
  // std::less<> lets find take the string_view without building a std::string; entries are never
  // removed.
  static std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> made;
  std::lock_guard lock(mutex);
  if (auto it = made.find(name); it != made.end()) return it->second;
  // A logger already registered with spdlog under this name is reused, not replaced.
  std::shared_ptr<spdlog::logger> logger = spdlog::get(std::string(name));
  if (!logger) {
    auto base = spdlog::default_logger();
    // The sink pointers are copied now, so sinks added to the default logger later do not reach
    // this logger.
    logger = std::make_shared<spdlog::logger>(std::string(name), base->sinks().begin(),
                                              base->sinks().end());
    // Takes the global level, the pattern and any per-name level of the filter.
    spdlog::initialize_logger(logger);
  }
  made.emplace(std::string(name), logger);
  return logger;
}

spdlog::logger& shell_log() {
  // Initialised once on first use, which C++ makes thread-safe; the static shared_ptr keeps the
  // referenced logger alive.
  static std::shared_ptr<spdlog::logger> logger = category_logger("shell");
  return *logger;
}

}  // namespace corvelant::platform::gtk
