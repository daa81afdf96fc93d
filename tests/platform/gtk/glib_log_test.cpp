/*
 * Checks that, once routed, GLib messages reach the default spdlog sink through lowercase category
 * loggers, with the GLib domain put before the text, CRITICAL logged as error, a missing domain
 * logged without prefix, and MESSAGE and DEBUG dropped by the warn filter.
 */
#include "platform/gtk/glib_log.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

namespace corvelant::platform::gtk {
namespace {

// GLib's messages reach the process-wide logger under a category name, and its filter decides.
TEST(GlibLogTest, MessagesGoThroughTheLoggerAndObeyItsFilter) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("corvelant", sink));
  // Name, level, text: each expected line shows which category logger took the message and at what
  // level.
  spdlog::set_pattern("%n %l %v");
  spdlog::set_level(spdlog::level::warn);
  route_glib_logs_to_spdlog();

  g_log("Gtk", G_LOG_LEVEL_WARNING, "gtk says %d", 1);
  g_log("WebKit", G_LOG_LEVEL_CRITICAL, "webkit failed");
  g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "below the filter");
  g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "below the filter too");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain");
  spdlog::default_logger()->flush();
  // Each category logger is flushed before the sink's text is read.
  for (const char* name : {"gtk", "webkit", "glib"}) category_logger(name)->flush();

  EXPECT_EQ(out.str(),
            "gtk warning Gtk: gtk says 1\n"
            "webkit error WebKit: webkit failed\n"
            "glib warning no domain\n");
}

}  // namespace
}  // namespace corvelant::platform::gtk
