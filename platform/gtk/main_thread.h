#pragma once

// Moving work to the GTK thread: every call into GTK or WebKit happens there.

#include <exception>
#include <functional>

namespace corvelant::platform::gtk {

// Runs `work` on the thread of the default main loop, at default priority. The closure is freed
// even if it never runs (the loop ended first). An exception from it is logged, never passed on.
void post_to_main(std::function<void()> work);

// Whether the caller is the thread that runs the default main loop right now.
bool on_main_thread();

void log_callback_failure(const char* what, const char* why) noexcept;

// Runs the body of a GLib callback so that no exception leaves it: a failure becomes a log record.
template <class F>
void guarded(const char* what, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    log_callback_failure(what, e.what());
  } catch (...) {
    log_callback_failure(what, "unknown failure");
  }
}

}  // namespace corvelant::platform::gtk
