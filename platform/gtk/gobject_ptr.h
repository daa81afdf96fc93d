#pragma once

// Owners for GLib/GObject references, so no reference is paired by hand.

#include <glib-object.h>

#include <memory>

namespace corvelant::platform::gtk {

template <class T, void (*Release)(T*)>
struct ReleaseWith {
  void operator()(T* p) const {
    if (p != nullptr) Release(p);
  }
};

inline void unref_object(GObject* object) { g_object_unref(object); }

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

// Owns one reference of a GObject of type T.
template <class T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

// Takes an additional reference.
template <class T>
g_object_ptr<T> g_object_ref_ptr(T* object) {
  if (object != nullptr) g_object_ref(object);
  return g_object_ptr<T>(object);
}

using g_error_ptr = std::unique_ptr<GError, ReleaseWith<GError, g_error_free>>;
using g_bytes_ptr = std::unique_ptr<GBytes, ReleaseWith<GBytes, g_bytes_unref>>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using g_char_ptr = std::unique_ptr<char, GFree>;

}  // namespace corvelant::platform::gtk
