#pragma once

// What the GTK plug-in tests run in: an Xvfb of their own on a display it picks itself, a desktop
// whose only handler for folders and web addresses is a recording script, and the GTK main loop
// on the test's thread.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelant::platform::testing {

class GtkSession {
 public:
  // Starts Xvfb, lays out the fake desktop under a temporary folder, points HOME and the XDG
  // folders there, and initialises GTK. Fails the process when any step fails.
  static GtkSession& start();

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  // What the fake handler was asked to open, one argument a line, in order.
  std::vector<std::string> opened() const;
  void clear_opened() const;

  // Runs the main loop until `done` answers true or the time is up; returns `done()`.
  static bool run_until(const std::function<bool()>& done,
                        std::chrono::seconds timeout = std::chrono::seconds(60));

  ~GtkSession();

 private:
  GtkSession() = default;
  std::string root_, home_, record_;
  int xvfb_pid_ = -1;
};

// Runs the main loop until a toplevel of this process with exactly this title is shown and the
// X server has mapped it (GTK has seen its map event), and gives it; nullptr when the time is up.
// The window is found through GTK, never by listing the server's windows, so other windows
// appearing and going meanwhile cannot disturb the search.
GtkWindow* wait_for_window(std::string_view title,
                           std::chrono::seconds timeout = std::chrono::seconds(60));

// The GTK widget that has the keyboard focus in `window` when it is an entry, else nullptr.
GtkEntry* focused_entry(GtkWindow* window);

// A person at the keyboard and mouse of one of this process's windows, played by xdotool on the
// window's own X id. Each step starts only while the window holds the keyboard focus, and ends
// only when xdotool has sent it and the window shows that it has taken it.
class Person {
 public:
  explicit Person(GtkWindow* window);

  // Gives the window the keyboard focus, as a window manager would on a click, and waits until
  // GTK reports it. False (with a test failure) when it does not arrive.
  bool focus();
  // Runs xdotool with these arguments while the main loop goes on, then waits until `taken`
  // answers true. False (with a test failure saying which) when xdotool fails or the window
  // never takes the input.
  bool does(
      std::vector<std::string> xdotool_args,
      const std::function<bool()>& taken = [] { return true; });

  // The window's X id, for xdotool commands that name it (mousemove --window).
  const std::string& xid() const { return xid_; }

 private:
  GtkWindow* window_;
  std::string xid_;
};

}  // namespace corvelant::platform::testing
