#pragma once

// What both process back ends share: the hand-over of a child's events to the one task that reads
// them, and of a probe's exit code to the task that awaits it. Included only by runtime/'s own
// files.

#include <asio/associated_executor.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/runtime/child_process.h"

namespace corvelant::platform::detail {

// The one consumer waiting for a value, type-erased so the producer need not know the completion
// handler's type.
template <class T>
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Resumes the consumer on its own executor, never on the calling (producing) thread.
  virtual void complete(T value) = 0;
};

template <class T, class Handler>
class WaiterFor final : public Waiter<T> {
 public:
  explicit WaiterFor(Handler handler) : handler_(std::move(handler)) {}
  void complete(T value) override {
    auto executor = asio::get_associated_executor(handler_);
    asio::post(executor, [handler = std::move(handler_), value = std::move(value)]() mutable {
      std::move(handler)(std::move(value));
    });
  }

 private:
  Handler handler_;
};

// Hands events from the reading threads to the consumer, one at a time: an event waits in the
// slot until the consumer has taken it, and a producer waits before it fills the slot again.
struct ChildEventQueue {
  std::mutex mutex;
  std::condition_variable taken;
  std::optional<ChildEvent> slot;
  std::unique_ptr<Waiter<std::optional<ChildEvent>>> waiter;
  bool finished = false;
  bool consumer_gone = false;

  // False when the consumer has dropped the stream (the event is then thrown away).
  bool push(ChildEvent event);
  void finish();
  void take(std::unique_ptr<Waiter<std::optional<ChildEvent>>> next);
  void drop_consumer();
};

// A probe's exit code, set once by the thread that waits for the probe.
struct ProbeExitState {
  std::mutex mutex;
  bool ended = false;
  std::optional<int> exit_code;
  std::unique_ptr<Waiter<std::optional<int>>> waiter;

  void set(std::optional<int> code);
  void take(std::unique_ptr<Waiter<std::optional<int>>> next);
};

ChildEvent line_event(ChildEvent::Kind kind, std::string bytes);
ChildEvent error_event(std::string text);
ChildEvent terminated_event(std::optional<int> exit_code, std::optional<int> signal);

// A NUL byte would silently cut the text short in the child's argument list.
std::optional<std::string> argument_fault(const std::string& program,
                                          const std::vector<std::string>& args);

std::string start_error(const std::string& program, const std::string& why);

}  // namespace corvelant::platform::detail
