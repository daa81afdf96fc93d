/*
 * Tests for TaskRuntime and its one-shot channel. `run` drives a coroutine to completion from the
 * test thread by spawning it on the runtime's executor and blocking on a future. The one-shot
 * tests cover four cases: a value sent early, a value sent from another thread, a sender dropped
 * before or during the wait, and a send after the receiver is gone. CapturedLog swaps in an
 * error-level default logger so the tests can wait for the records written when an exception
 * leaves a spawned task. The last test checks that shutdown returns, twice, while tasks are still
 * suspended.
 */
#include "platform/runtime/task_runtime.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvelant::platform {
namespace {

using namespace std::chrono_literals;

template <class T>
T run(TaskRuntime& runtime, Task<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  // A task that hangs would make get() block without end, so the whole run is aborted after a
  // minute; the failure is recorded first.
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish within 60 s";
    std::abort();
  }
  return future.get();
}

Task<void> pause(std::chrono::milliseconds time) {
  // The timer is bound to the coroutine's own executor, so the wait resumes on a runtime worker.
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

class OneShotTest : public ::testing::Test {
 protected:
  // Two worker threads, so a waiting receiver and the code that wakes it can run at the same time.
  TaskRuntime runtime_{2};
};

TEST_F(OneShotTest, AValueSentBeforeTheReceiverWaitsIsNotLost) {
  auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
  EXPECT_TRUE(sender.send(true));
  // Only the first send succeeds, even though no one has received yet.
  EXPECT_FALSE(sender.send(false)) << "a second send must fail";
  EXPECT_EQ(run(runtime_, receiver.receive()), std::optional<bool>(true));
  // The value is handed out once; a second receive yields nullopt rather than waiting.
  EXPECT_EQ(run(runtime_, receiver.receive()), std::nullopt) << "one value at most";
}

TEST_F(OneShotTest, AValueSentFromAnotherThreadReachesTheWaitingReceiver) {
  auto [sender, receiver] = make_one_shot<int>(runtime_.executor());
  std::thread later([&sender] {
    // The delay makes it likely that the receiver is already suspended, so this exercises the
    // cross-thread wake-up rather than the early-send path.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(sender.send(7));
  });
  EXPECT_EQ(run(runtime_, receiver.receive()), std::optional<int>(7));
  later.join();
}

TEST_F(OneShotTest, ADroppedSenderGivesNothingBeforeOrDuringTheWait) {
  {
    auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
    { auto dropped = std::move(sender); }
    EXPECT_EQ(run(runtime_, receiver.receive()), std::nullopt);
  }
  {
    auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
    auto waiting = asio::co_spawn(runtime_.executor(), receiver.receive(), asio::use_future);
    // Gives the spawned receive time to suspend before the sender is dropped, so the wake-up on
    // drop is what ends it.
    std::this_thread::sleep_for(50ms);
    { auto dropped = std::move(sender); }
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
  }
}

TEST_F(OneShotTest, SendingAfterTheReceiverIsGoneIsFalse) {
  auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
  { auto dropped = std::move(receiver); }
  // With no receiver left, send reports failure instead of storing a value no one can read.
  EXPECT_FALSE(sender.send(true));
}

// The error records written while it lives, with a way to wait for them as they come.
class CapturedLog {
 public:
  // The previous default logger is kept so the destructor can put it back. The new logger is at
  // error level, so only error and critical records reach the sink.
  CapturedLog() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
    auto logger = std::make_shared<spdlog::logger>("captured", sink_);
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);
  }
  ~CapturedLog() { spdlog::set_default_logger(previous_); }

  // The records once there are at least `count` of them (or after a minute, to fail on).
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(sink_->records_mutex);
    // The wait returns after a minute even with too few records, so the caller's comparison fails
    // instead of hanging.
    sink_->arrived.wait_for(lock, 60s, [&] { return sink_->records.size() >= count; });
    return sink_->records;
  }

 private:
  // base_sink's own mutex serialises calls to sink_it_. records_mutex separately guards the vector
  // that wait_for reads from the test thread.
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::condition_variable arrived;
    std::vector<std::string> records;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      {
        std::lock_guard lock(records_mutex);
        // Only the payload is kept, with no pattern applied, so records are the bare message text.
        records.emplace_back(message.payload.data(), message.payload.size());
      }
      // Notified after the lock is released, so a woken waiter can take it at once.
      arrived.notify_all();
    }
    void flush_() override {}
  };

  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<Sink> sink_;
};

TEST(TaskRuntimeTest, AnExceptionLeavingATaskIsLoggedAndTheRuntimeGoesOn) {
  CapturedLog log;
  TaskRuntime runtime(2);
  runtime.spawn([]() -> Task<void> {
    co_await pause(10ms);
    throw std::runtime_error("disk on fire");
  }());
  // This task throws something that is not a std::exception, before its first suspension.
  runtime.spawn([]() -> Task<void> {
    throw 42;
    // The co_return makes the lambda a coroutine; without it the throw would happen at the call,
    // not inside the task.
    co_return;
  }());
  auto records = log.wait_for(2);
  // Two workers may log the two failures in either order.
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"task ended with an exception: disk on fire",
                                               "task ended with an unknown exception"}));
  // After both failures the runtime still runs new tasks.
  EXPECT_EQ(run(runtime, []() -> Task<int> { co_return 5; }()), 5);
}

// A task that waits for something that never comes must not keep shutdown from returning.
TEST(TaskRuntimeTest, ShutdownReturnsWhileTasksStillWait) {
  TaskRuntime runtime(2);
  auto [sender, receiver] = make_one_shot<bool>(runtime.executor());
  runtime.spawn([](OneShotReceiver<bool> waiting) -> Task<void> {
    co_await waiting.receive();
  }(std::move(receiver)));
  runtime.spawn(pause(1h));
  // Lets both tasks reach their suspension points, a receive that never completes and an hour-long
  // timer.
  std::this_thread::sleep_for(50ms);
  runtime.shutdown();
  runtime.shutdown();  // again, as the destructor does
}

}  // namespace
}  // namespace corvelant::platform
