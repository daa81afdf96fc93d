#pragma once

// runtime/: the task runtime, threads and child processes, with runtime/posix/ as their POSIX
// implementation. Includes only from support/.

// The shell's task runtime: a multi-threaded Asio pool running C++20 coroutine tasks, and a
// one-shot channel for handing one value from one task to another.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace corvelant::platform {

template <class T>
using Task = asio::awaitable<T>;

class TaskRuntime {
 public:
  // `threads` == 0 picks one thread per core, at least two. Throws std::system_error when a thread
  // cannot be started, after the threads already started have ended.
  explicit TaskRuntime(std::size_t threads = 0);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  asio::any_io_executor executor();

  // Starts a detached task. An exception that escapes it is logged, never rethrown.
  void spawn(Task<void> task);
  // Starts a detached task on the runtime's one sequence: the tasks started here run one at a
  // time, each up to where it first waits in the order they were started, and one resumes only
  // while no other of them runs.
  void spawn_in_order(Task<void> task);

  // Stops accepting work and waits for the pool's threads.
  void shutdown();

 private:
  // Not asio::thread_pool: when one of its threads cannot be started, its constructor waits for
  // the threads it did start, which wait for work forever.
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::strand<asio::io_context::executor_type> sequence_;
  std::vector<std::thread> threads_;
};

namespace detail {
template <class T>
struct OneShotState;
}

template <class T>
class OneShotReceiver;

// The sending end. Dropping it without sending closes the channel.
template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state);
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept;
  ~OneShotSender();

  // Sends the value; false when the receiver is gone or a value was already sent.
  bool send(T value);

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state);
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver();

  // The value, or nothing when the sender was dropped without sending. Takes one value at most:
  // a second call gives nothing.
  Task<std::optional<T>> receive();

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
struct OneShot {
  OneShotSender<T> sender;
  OneShotReceiver<T> receiver;
};

template <class T>
OneShot<T> make_one_shot(asio::any_io_executor executor);

}  // namespace corvelant::platform

#include "platform/runtime/task_runtime_impl.h"
