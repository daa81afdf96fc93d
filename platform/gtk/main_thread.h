#pragma once

// Moving work to the GTK thread: every call into GTK or WebKit happens there.

#include <functional>

namespace corvelant::platform::gtk {

// Runs `work` on the thread of the default main loop, at default priority. The closure is freed
// even if it never runs (the loop ended first). An exception from it is logged, never passed on.
void post_to_main(std::function<void()> work);

// Whether the caller is the thread that runs the default main loop right now.
bool on_main_thread();

}  // namespace corvelant::platform::gtk
