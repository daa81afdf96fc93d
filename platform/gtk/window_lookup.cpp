/*
 * Tags GTK windows with a label kept as object data and finds a top-level window again by it,
 * returning the first whose tag matches, or null.
 */
#include "platform/gtk/window_lookup.h"

#include <string>

namespace corvelant::platform::gtk {

namespace {
constexpr const char* kLabelKey = "corvelant-window-label";
}

void tag_window_label(GtkWindow* window, std::string_view label) {
  // The view need not end in NUL, so exactly size() bytes are copied; g_free releases the copy
  // when the data is replaced or the window goes.
  g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strndup(label.data(), label.size()),
                         g_free);
}

GtkWindow* find_window_by_label(std::string_view label) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const auto* tag = static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
    if (tag != nullptr && label == tag) found = window;
  }
  g_list_free(windows);
  return found;
}

}  // namespace corvelant::platform::gtk
