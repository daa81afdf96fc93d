#pragma once

// What the GTK plug-in tests run in: an Xvfb of their own on a display it picks itself, a desktop
// whose only handler for folders and web addresses is a recording script, and the GTK main loop
// on the test's thread.

#include <chrono>
#include <functional>
#include <string>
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

// Runs a shell command on its own thread (xdotool answering a dialog) while the main loop runs;
// join() waits for it and gives its exit status.
class Background {
 public:
  explicit Background(std::string command);
  ~Background();
  int join();

 private:
  struct State;
  State* state_;
};

}  // namespace corvelant::platform::testing
