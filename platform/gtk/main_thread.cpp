/*
 * Moves work onto the thread of the default GLib main context and logs callback failures.
 * post_to_main boxes the function on the heap and queues it as a one-shot idle source whose
 * destroy notify frees it; on_main_thread asks whether the caller owns that context.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <exception>

namespace corvelant::platform::gtk {

void post_to_main(std::function<void()> work) {
  auto* closure = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded("work on the main thread",
                [data] { (*static_cast<std::function<void()>*>(data))(); });
        // Removing the source makes the work run once; GLib then calls the destroy notify, which
        // deletes the closure.
        return G_SOURCE_REMOVE;
      },
      closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void log_callback_failure(const char* what, const char* why) noexcept {
  try {
    spdlog::error("{}: {}", what, why);
  } catch (...) {
  }
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace corvelant::platform::gtk
