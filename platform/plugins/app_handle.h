#pragma once

// What the application core and the plug-ins see of the running shell and of the window that
// invoked a command.

#include <memory>
#include <string>
#include <string_view>

#include "platform/support/json.h"
#include "platform/support/result.h"

namespace corvelant::platform {

class ChildProcessPlugin;
class TaskRuntime;

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Emits `event` with `payload` to every listener of that name in every window. Callable from any
  // thread; the error is a display text.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  virtual TaskRuntime& runtime() = 0;
  virtual ChildProcessPlugin& child_processes() = 0;
  // The application identifier of the manifest; it names the application's own folders
  // ($APPDATA and the like).
  virtual std::string identifier() const { return {}; }
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual AppHandle& app() = 0;
  Status emit(std::string_view event, const Json& payload) { return app().emit(event, payload); }
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace corvelant::platform
