#pragma once

// Template part of task_runtime.h; include that header instead.

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

namespace corvelant::platform {

namespace detail {
template <class T>
struct OneShotState {
  explicit OneShotState(asio::any_io_executor executor) : channel(std::move(executor), 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, T)> channel;
};
}  // namespace detail

template <class T>
OneShotSender<T>::OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
    : state_(std::move(state)) {}

template <class T>
OneShotSender<T>& OneShotSender<T>::operator=(OneShotSender&& other) noexcept {
  if (this != &other) {
    if (state_) state_->channel.close();
    state_ = std::move(other.state_);
  }
  return *this;
}

template <class T>
OneShotSender<T>::~OneShotSender() {
  if (state_) state_->channel.close();
}

template <class T>
bool OneShotSender<T>::send(T value) {
  if (!state_) return false;
  auto state = std::move(state_);
  // No close() after the send: closing the channel throws away a value that no receive has taken
  // yet, and the receiver stops after one value anyway.
  return state->channel.try_send(asio::error_code{}, std::move(value));
}

template <class T>
OneShotReceiver<T>::OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
    : state_(std::move(state)) {}

template <class T>
OneShotReceiver<T>::~OneShotReceiver() {
  if (state_) state_->channel.close();
}

template <class T>
Task<std::optional<T>> OneShotReceiver<T>::receive() {
  // One value at most: a second receive would wait on a channel that nobody sends on again.
  auto state = std::move(state_);
  if (!state) co_return std::nullopt;
  auto [error, value] =
      co_await state->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  state->channel.close();
  if (error) co_return std::nullopt;
  co_return std::optional<T>(std::move(value));
}

template <class T>
OneShot<T> make_one_shot(asio::any_io_executor executor) {
  auto state = std::make_shared<detail::OneShotState<T>>(std::move(executor));
  return OneShot<T>{OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace corvelant::platform
