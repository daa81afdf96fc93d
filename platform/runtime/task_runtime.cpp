/*
 * Runs coroutine tasks on a pool of threads that all call run() on one io_context. A work guard
 * keeps run() from returning while no work is queued, and a strand over the same context makes the
 * tasks started in order take turns. Detached tasks end in log_escaped, which logs an escaped
 * exception instead of rethrowing it. shutdown drops the guard, stops the context and joins the
 * threads, whether the destructor calls it or a constructor that fails to start a thread.
 */
#include "platform/runtime/task_runtime.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <exception>
#include <thread>

namespace corvelant::platform {

namespace {
// With 0 asked on an 8-core machine this gives 8; where hardware_concurrency reports 0 or 1 it
// gives 2.
std::size_t pool_size(std::size_t requested) {
  if (requested != 0) return requested;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

TaskRuntime::TaskRuntime(std::size_t threads)
    : context_(static_cast<int>(pool_size(threads))),
      work_(context_.get_executor()),
      sequence_(context_.get_executor()) {
  // Worked out by the same rule as the context's concurrency hint, so the hint matches the number
  // of threads that run it.
  const std::size_t count = pool_size(threads);
  threads_.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { context_.run(); });
  } catch (...) {
    // stop() inside shutdown makes each started run() return, so the join cannot wait forever on
    // an idle pool.
    shutdown();
    throw;
  }
}

TaskRuntime::~TaskRuntime() { shutdown(); }

asio::any_io_executor TaskRuntime::executor() { return context_.get_executor(); }

namespace {
void log_escaped(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    spdlog::error("task ended with an exception: {}", e.what());
  } catch (...) {
    spdlog::error("task ended with an unknown exception");
  }
}
}  // namespace

void TaskRuntime::spawn(Task<void> task) { asio::co_spawn(context_, std::move(task), log_escaped); }

void TaskRuntime::spawn_in_order(Task<void> task) {
  asio::co_spawn(sequence_, std::move(task), log_escaped);
}

void TaskRuntime::shutdown() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Emptied so that a later call, such as the destructor's after an explicit shutdown, joins
  // nothing twice.
  threads_.clear();
}

}  // namespace corvelant::platform
