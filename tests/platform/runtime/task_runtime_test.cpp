#include "platform/runtime/task_runtime.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvelant::platform {
namespace {

using namespace std::chrono_literals;

template <class T>
T run(TaskRuntime& runtime, Task<T> task) {
  auto future = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the task did not finish within 60 s";
    std::abort();
  }
  return future.get();
}

Task<void> pause(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

class OneShotTest : public ::testing::Test {
 protected:
  TaskRuntime runtime_{2};
};

TEST_F(OneShotTest, AValueSentBeforeTheReceiverWaitsIsNotLost) {
  auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
  EXPECT_TRUE(sender.send(true));
  EXPECT_FALSE(sender.send(false)) << "a second send must fail";
  EXPECT_EQ(run(runtime_, receiver.receive()), std::optional<bool>(true));
  EXPECT_EQ(run(runtime_, receiver.receive()), std::nullopt) << "one value at most";
}

TEST_F(OneShotTest, AValueSentFromAnotherThreadReachesTheWaitingReceiver) {
  auto [sender, receiver] = make_one_shot<int>(runtime_.executor());
  std::thread later([&sender] {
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
    std::this_thread::sleep_for(50ms);
    { auto dropped = std::move(sender); }
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
  }
}

TEST_F(OneShotTest, SendingAfterTheReceiverIsGoneIsFalse) {
  auto [sender, receiver] = make_one_shot<bool>(runtime_.executor());
  { auto dropped = std::move(receiver); }
  EXPECT_FALSE(sender.send(true));
}

struct CapturedLog {
  CapturedLog() {
    previous = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    auto logger = std::make_shared<spdlog::logger>("captured", sink);
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);
  }
  ~CapturedLog() { spdlog::set_default_logger(previous); }
  std::ostringstream text;
  std::shared_ptr<spdlog::logger> previous;
};

TEST(TaskRuntimeTest, AnExceptionLeavingATaskIsLoggedAndTheRuntimeGoesOn) {
  CapturedLog log;
  TaskRuntime runtime(2);
  runtime.spawn([]() -> Task<void> {
    co_await pause(10ms);
    throw std::runtime_error("disk on fire");
  }());
  runtime.spawn([]() -> Task<void> {
    throw 42;
    co_return;
  }());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(run(runtime, []() -> Task<int> { co_return 5; }()), 5);
  runtime.shutdown();
  const auto text = log.text.str();
  EXPECT_NE(text.find("task ended with an exception: disk on fire"), std::string::npos) << text;
  EXPECT_NE(text.find("task ended with an unknown exception"), std::string::npos) << text;
}

// A task that waits for something that never comes must not keep shutdown from returning.
TEST(TaskRuntimeTest, ShutdownReturnsWhileTasksStillWait) {
  TaskRuntime runtime(2);
  auto [sender, receiver] = make_one_shot<bool>(runtime.executor());
  runtime.spawn([](OneShotReceiver<bool> waiting) -> Task<void> {
    co_await waiting.receive();
  }(std::move(receiver)));
  runtime.spawn(pause(1h));
  std::this_thread::sleep_for(50ms);
  runtime.shutdown();
  runtime.shutdown();  // again, as the destructor does
}

}  // namespace
}  // namespace corvelant::platform
