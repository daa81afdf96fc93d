#pragma once

// The FFmpeg conversions in progress, so that a cancel request can reach every one of them.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>

#include "platform/child_process.h"
#include "platform/task_runtime.h"

namespace corvelant::core {

// How long FFmpeg gets to act on "q" (finish its output and end) before it is killed.
inline constexpr std::chrono::milliseconds kCancelGrace{3000};

// One conversion, from its probe to the end of its FFmpeg process.
class RunningConversion : public std::enable_shared_from_this<RunningConversion> {
 public:
  explicit RunningConversion(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  bool cancelled() const;
  // The runner lends its child while FFmpeg runs; a cancel that came before is carried out at once.
  void attach(platform::ChildHandle& child);
  // Called before the child handle goes away.
  void detach();
  // Asks FFmpeg to stop with its own "q" command, and kills it if it is still running after
  // `grace` (or at once when "q" cannot be written).
  void cancel(std::chrono::milliseconds grace);

 private:
  void stop_locked(std::chrono::milliseconds grace);

  asio::any_io_executor executor_;
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  platform::ChildHandle* child_ = nullptr;
  std::chrono::milliseconds grace_{kCancelGrace};
};

class RunningConversions {
 public:
  // Registered until the returned handle's registration is dropped.
  std::shared_ptr<RunningConversion> add(asio::any_io_executor executor);
  void remove(const std::shared_ptr<RunningConversion>& conversion);
  // Cancels every conversion registered now; returns how many there were.
  std::size_t cancel_all();
  // How long cancelled conversions get before they are killed (kCancelGrace unless changed).
  void set_grace(std::chrono::milliseconds grace);

 private:
  std::mutex mutex_;
  std::chrono::milliseconds grace_{kCancelGrace};
  std::set<std::shared_ptr<RunningConversion>> running_;
};

// The program's one set of running conversions.
RunningConversions& running_conversions();

}  // namespace corvelant::core
