/*
 * Test doubles for AppHandle and Window, and a helper that builds an Invocation whose reply is
 * recorded in a shared Answer. FakeApp accepts every emit and owns its TaskRuntime and
 * ChildProcessPlugin. FakeWindow holds only a label and a reference to its app.
 */
#pragma once

// A window and application handle for tests of plug-ins that read the invoking window.

#include <memory>
#include <string>

#include "platform/bridge/invocation.h"
#include "platform/plugins/app_handle.h"
#include "platform/plugins/child_process_plugin.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::platform::testing {

class FakeApp : public AppHandle {
 public:
  explicit FakeApp(std::string identifier) : identifier_(std::move(identifier)) {}
  // Drops the event and reports success.
  Status emit(std::string_view, const Json&) override { return ok_status(); }
  TaskRuntime& runtime() override { return runtime_; }
  ChildProcessPlugin& child_processes() override { return children_; }
  std::string identifier() const override { return identifier_; }

 private:
  std::string identifier_;
  TaskRuntime runtime_{2};
  ChildProcessPlugin children_;
};

class FakeWindow : public Window {
 public:
  FakeWindow(std::string label, AppHandle& app) : label_(std::move(label)), app_(app) {}
  const std::string& label() const override { return label_; }
  AppHandle& app() override { return app_; }

 private:
  std::string label_;
  // A reference: the app must outlive every window made with it.
  AppHandle& app_;
};

// An invocation whose answer lands in `answer`.
struct Answer {
  bool settled = false;
  bool ok = false;
  Json value;
};

inline Invocation make_invocation(std::string command, InvokeBody body, WindowPtr window,
                                  std::shared_ptr<Answer> answer) {
  // The reply keeps answer alive through the shared pointer, so the caller can read it after the
  // Invocation is gone. Each call overwrites the previous result.
  auto reply = std::make_shared<InvocationReply>([answer](bool ok, Json value) {
    answer->settled = true;
    answer->ok = ok;
    answer->value = std::move(value);
  });
  return Invocation(std::move(command), std::move(body), std::move(window), std::move(reply));
}

}  // namespace corvelant::platform::testing
