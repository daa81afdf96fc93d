/*
 * Test doubles for driving the core: RecordingApp keeps every successful emit under a mutex, owns
 * a task runtime built with 4 and a child-process plug-in, and can be told to fail emits whose
 * payload matches a predicate. RecordingWindow, labelled "main", hands calls through to that app.
 * Answer gives out an InvocationReply whose callback stores the result and wakes the test thread
 * blocked in wait.
 */
#pragma once

// A window and application that record what the core emits, over a real task runtime and a real
// child-process plug-in, and helpers to invoke commands and wait for their answers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/plugins/app_handle.h"
#include "platform/plugins/child_process_plugin.h"
#include "platform/runtime/task_runtime.h"

namespace corvelant::core::testing {

struct EmittedEvent {
  std::string name;
  platform::Json payload;
};

class RecordingApp : public platform::AppHandle {
 public:
  RecordingApp() : runtime_(4) {}
  // Shutting the runtime down in the body stops its tasks before the event list and mutex are
  // destroyed.
  ~RecordingApp() override { runtime_.shutdown(); }

  platform::Status emit(std::string_view event, const platform::Json& payload) override {
    std::lock_guard lock(mutex_);
    // A failed emit is not recorded, and the predicate is read under the same lock that
    // fail_emits_where takes.
    if (fail_emit_ && fail_emit_(payload)) return platform::fail("event service is gone");
    events_.push_back({std::string(event), payload});
    return platform::ok_status();
  }
  platform::TaskRuntime& runtime() override { return runtime_; }
  platform::ChildProcessPlugin& child_processes() override { return children_; }
  std::string identifier() const override { return "com.corvelant.app"; }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy so callers can inspect events while emits keep arriving.
    return events_;
  }
  // Emits whose payload satisfies `predicate` fail from now on.
  void fail_emits_where(std::function<bool(const platform::Json&)> predicate) {
    std::lock_guard lock(mutex_);
    fail_emit_ = std::move(predicate);
  }

 private:
  platform::TaskRuntime runtime_;
  platform::ChildProcessPlugin children_;
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::function<bool(const platform::Json&)> fail_emit_;
};

class RecordingWindow : public platform::Window {
 public:
  explicit RecordingWindow(platform::AppHandle& app) : app_(app) {}
  const std::string& label() const override { return label_; }
  platform::AppHandle& app() override { return app_; }

 private:
  // Held by reference, so the app must outlive the window.
  platform::AppHandle& app_;
  std::string label_ = "main";
};

// The answer to one invocation, waited for from the test thread.
class Answer {
 public:
  struct Value {
    bool ok;
    platform::Json value;
  };

  std::shared_ptr<platform::InvocationReply> reply() {
    // The callback captures this, so the Answer must outlive every reply it hands out; a later
    // call overwrites the stored value.
    return std::make_shared<platform::InvocationReply>([this](bool ok, platform::Json value) {
      std::lock_guard lock(mutex_);
      value_ = Value{ok, std::move(value)};
      changed_.notify_all();
    });
  }

  std::optional<Value> wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    // On timeout this returns an empty optional; the predicate also guards against spurious
    // wakeups.
    changed_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
  }

  bool answered() {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Value> value_;
};

}  // namespace corvelant::core::testing
