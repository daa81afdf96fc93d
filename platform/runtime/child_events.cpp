/*
 * Hands a child's events from the reading threads to one awaiting task through a single slot, and
 * a probe's exit code to the task that awaits it. A producer blocks in push until the slot is
 * empty. The consumer takes the slot, gets nothing once finish has been called, or parks a Waiter
 * that the next push or finish completes. Each completion runs after the mutex is released and
 * resumes the consumer on its own executor. ChildEventStream::next and ProbeExit::wait turn take
 * into an awaitable with asio::async_initiate.
 */
#include "platform/runtime/child_events.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

namespace corvelant::platform {

namespace detail {

// With a consumer parked, the event goes straight to it and the slot stays empty. A drop_consumer
// during the wait makes this return false, and the event is thrown away.
bool ChildEventQueue::push(ChildEvent event) {
  std::unique_lock lock(mutex);
  taken.wait(lock, [&] { return !slot || consumer_gone; });
  if (consumer_gone) return false;
  if (waiter) {
    auto next = std::move(waiter);
    lock.unlock();
    next->complete(std::move(event));
  } else {
    slot = std::move(event);
  }
  return true;
}

// Events still in the slot come before the end: after push(A) and then finish() with no one
// waiting, the first take yields A and the second yields nothing.
void ChildEventQueue::finish() {
  std::unique_lock lock(mutex);
  finished = true;
  if (waiter) {
    auto next = std::move(waiter);
    lock.unlock();
    next->complete(std::nullopt);
  }
}

void ChildEventQueue::take(std::unique_ptr<Waiter<std::optional<ChildEvent>>> next) {
  std::unique_lock lock(mutex);
  if (slot) {
    auto event = std::move(slot);
    slot.reset();
    lock.unlock();
    // Wakes the producers blocked in push now that the slot is free again.
    taken.notify_all();
    next->complete(std::move(event));
  } else if (finished) {
    lock.unlock();
    next->complete(std::nullopt);
  } else {
    waiter = std::move(next);
  }
}

// Blocked and later pushes return false from here on, so the reading threads keep draining without
// waiting for a taker.
void ChildEventQueue::drop_consumer() {
  std::unique_lock lock(mutex);
  consumer_gone = true;
  slot.reset();
  waiter.reset();
  lock.unlock();
  taken.notify_all();
}

// The code is kept, so every later take answers at once with the same value.
void ProbeExitState::set(std::optional<int> code) {
  std::unique_lock lock(mutex);
  ended = true;
  exit_code = code;
  if (waiter) {
    auto next = std::move(waiter);
    lock.unlock();
    next->complete(code);
  }
}

void ProbeExitState::take(std::unique_ptr<Waiter<std::optional<int>>> next) {
  std::unique_lock lock(mutex);
  if (ended) {
    const auto code = exit_code;
    lock.unlock();
    next->complete(code);
  } else {
    waiter = std::move(next);
  }
}

ChildEvent line_event(ChildEvent::Kind kind, std::string bytes) {
  ChildEvent event;
  event.kind = kind;
  event.bytes = std::move(bytes);
  return event;
}

ChildEvent error_event(std::string text) {
  ChildEvent event;
  event.kind = ChildEvent::Kind::Error;
  event.error = std::move(text);
  return event;
}

ChildEvent terminated_event(std::optional<int> exit_code, std::optional<int> signal) {
  ChildEvent event;
  event.kind = ChildEvent::Kind::Terminated;
  event.exit_code = exit_code;
  event.signal = signal;
  return event;
}

std::optional<std::string> argument_fault(const std::string& program,
                                          const std::vector<std::string>& args) {
  if (program.find('\0') != std::string::npos) return "the program name holds a NUL byte";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return "an argument holds a NUL byte";
  }
  return std::nullopt;
}

// For example, start_error("ls", "No such file or directory") gives "failed to start ls: No such
// file or directory".
std::string start_error(const std::string& program, const std::string& why) {
  return "failed to start " + program + ": " + why;
}

}  // namespace detail

ChildEventStream::ChildEventStream(std::shared_ptr<detail::ChildEventQueue> queue)
    : queue_(std::move(queue)) {}

// A moved-from stream holds no queue. Any other stream releases its producers here.
ChildEventStream::~ChildEventStream() {
  if (queue_) queue_->drop_consumer();
}

Task<std::optional<ChildEvent>> ChildEventStream::next() {
  if (!queue_) co_return std::nullopt;
  // A raw pointer, not a shared_ptr captured in the co_await expression: GCC 12 destroys such
  // temporaries of an awaited initiation twice. The reading threads keep the queue alive
  // meanwhile.
  detail::ChildEventQueue* queue = queue_.get();
  auto event = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                             void(std::optional<ChildEvent>)>(
      [queue](auto handler) {
        // The handler is type-erased into a WaiterFor, whose complete posts the result to the
        // handler's associated executor.
        queue->take(
            std::make_unique<detail::WaiterFor<std::optional<ChildEvent>, decltype(handler)>>(
                std::move(handler)));
      },
      asio::use_awaitable);
  co_return event;
}

ProbeExit::ProbeExit(std::shared_ptr<detail::ProbeExitState> state) : state_(std::move(state)) {}

Task<std::optional<int>> ProbeExit::wait() {
  // Held by this frame, so the state outlives the wait even if this object moves meanwhile.
  const auto keep = state_;
  if (!keep) co_return std::nullopt;
  detail::ProbeExitState* state = keep.get();
  auto code =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<int>)>(
          [state](auto handler) {
            state->take(std::make_unique<detail::WaiterFor<std::optional<int>, decltype(handler)>>(
                std::move(handler)));
          },
          asio::use_awaitable);
  co_return code;
}

Task<std::optional<int>> run_for_exit_code(std::string program, std::vector<std::string> args) {
  auto started = start_probe(program, args);
  // Nothing when start_probe fails, for instance on a NUL byte in the program name or an argument.
  if (!started) co_return std::nullopt;
  // The handle is dropped only once the probe has ended; it never stops the process anyway.
  auto probe = std::move(started).value();
  co_return co_await probe.exit.wait();
}

}  // namespace corvelant::platform
