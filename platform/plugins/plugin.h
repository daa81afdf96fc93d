#pragma once

// A plug-in of the window shell: serves the commands "plugin:<name>|<command>".

#include <string_view>

namespace corvelant::platform {

class AppHandle;
class Invocation;
struct CommandScope;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Script the shell runs in the top frame of every page of the own origin before the page's own
  // scripts (empty for none).
  virtual std::string_view init_script() const { return {}; }
  // Called once on the main thread when the shell starts running.
  virtual void setup(AppHandle&) {}
  // Takes the invocation of `command` when the plug-in serves it and returns true; returns false
  // (leaving the invocation untouched) otherwise. `scope` holds what the permission authority
  // granted for this request.
  virtual bool handle(std::string_view command, Invocation& invocation, const CommandScope& scope) {
    (void)command;
    (void)invocation;
    (void)scope;
    return false;
  }
};

}  // namespace corvelant::platform
