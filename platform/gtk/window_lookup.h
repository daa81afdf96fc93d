#pragma once

// Finds the GtkWindow of a window label, so plug-ins can put their dialogs over the window whose
// page asked for them. The shell tags each window it creates.

#include <gtk/gtk.h>

#include <string_view>

namespace corvelant::platform::gtk {

void tag_window_label(GtkWindow* window, std::string_view label);
// The tagged top-level window of that label, or null.
GtkWindow* find_window_by_label(std::string_view label);

}  // namespace corvelant::platform::gtk
