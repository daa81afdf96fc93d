#include "platform/runtime/task_runtime.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <exception>
#include <thread>

namespace corvelant::platform {

namespace {
std::size_t pool_size(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

TaskRuntime::TaskRuntime(std::size_t threads) : pool_(pool_size(threads)) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

asio::any_io_executor TaskRuntime::executor() { return pool_.get_executor(); }

void TaskRuntime::spawn(Task<void> task) {
  asio::co_spawn(pool_, std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      spdlog::error("task ended with an exception: {}", e.what());
    } catch (...) {
      spdlog::error("task ended with an unknown exception");
    }
  });
}

void TaskRuntime::shutdown() {
  pool_.stop();
  pool_.join();
}

}  // namespace corvelant::platform
