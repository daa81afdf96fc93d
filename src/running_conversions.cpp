#include "src/running_conversions.h"

#include <asio/steady_timer.hpp>
#include <vector>

namespace corvelant::core {

bool RunningConversion::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void RunningConversion::attach(platform::ChildHandle& child) {
  std::lock_guard lock(mutex_);
  child_ = &child;
  if (cancelled_) stop_locked(grace_);
}

void RunningConversion::detach() {
  std::lock_guard lock(mutex_);
  child_ = nullptr;
}

void RunningConversion::cancel(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  grace_ = grace;
  if (child_ != nullptr) stop_locked(grace);
}

void RunningConversion::stop_locked(std::chrono::milliseconds grace) {
  if (!child_->write_stdin("q")) {
    (void)child_->kill();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(executor_, grace);
  timer->async_wait([self = shared_from_this(), timer](const asio::error_code&) {
    std::lock_guard lock(self->mutex_);
    // Still attached means FFmpeg has not been seen to end.
    if (self->child_ != nullptr) (void)self->child_->kill();
  });
}

std::shared_ptr<RunningConversion> RunningConversions::add(asio::any_io_executor executor) {
  auto conversion = std::make_shared<RunningConversion>(std::move(executor));
  std::lock_guard lock(mutex_);
  running_.insert(conversion);
  return conversion;
}

void RunningConversions::remove(const std::shared_ptr<RunningConversion>& conversion) {
  std::lock_guard lock(mutex_);
  running_.erase(conversion);
}

void RunningConversions::set_grace(std::chrono::milliseconds grace) {
  std::lock_guard lock(mutex_);
  grace_ = grace;
}

std::size_t RunningConversions::cancel_all() {
  std::vector<std::shared_ptr<RunningConversion>> snapshot;
  std::chrono::milliseconds grace;
  {
    std::lock_guard lock(mutex_);
    snapshot.assign(running_.begin(), running_.end());
    grace = grace_;
  }
  for (const auto& conversion : snapshot) conversion->cancel(grace);
  return snapshot.size();
}

RunningConversions& running_conversions() {
  static RunningConversions conversions;
  return conversions;
}

}  // namespace corvelant::core
