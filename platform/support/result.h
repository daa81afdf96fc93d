#pragma once

// support/: the shell's small value types and helpers (results, JSON, UTF-8, versions, web
// addresses, setting texts, the logger). Includes from no other folder of the shell.

// A value or an error text: the shape every fallible call of the shell returns, so no exception
// crosses a thread, a GLib callback or the page bridge.

#include <string>
#include <utility>
#include <variant>

namespace corvelant::platform {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure(E) -> Failure<E>;

inline Failure<std::string> fail(std::string text) { return Failure<std::string>{std::move(text)}; }

template <class T, class E = std::string>
class Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class U>
  Result(Failure<U> failure)  // NOLINT: implicit by design
      : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

using Status = Result<Unit, std::string>;
inline Status ok_status() { return Unit{}; }

}  // namespace corvelant::platform
