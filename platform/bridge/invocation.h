#pragma once

// One command invocation from the page: the command text, its arguments, the invoking window and
// the means to answer it exactly once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/support/json.h"
#include "platform/support/result.h"

namespace corvelant::platform {

// Only the name of the invoking window is needed here: the window and the app behind it are what
// plug-ins are set up with, so they are declared with them (plugins/app_handle.h).
class Window;
using WindowPtr = std::shared_ptr<Window>;

using RawBytes = std::vector<std::uint8_t>;
using InvokeBody = std::variant<Json, RawBytes>;

// The answer channel, shared between the invocation and the shell so the shell can still answer
// an invocation that a handler declined.
class InvocationReply {
 public:
  using Responder = std::function<void(bool ok, Json value)>;
  explicit InvocationReply(Responder responder) : responder_(std::move(responder)) {}
  // The first answer wins; later ones are ignored. Returns whether this call answered.
  bool settle(bool ok, Json value);
  bool settled() const { return settled_.load(); }

 private:
  Responder responder_;
  std::atomic<bool> settled_{false};
};

class Invocation {
 public:
  Invocation(std::string command, InvokeBody body, WindowPtr window,
             std::shared_ptr<InvocationReply> reply);
  Invocation(Invocation&&) noexcept = default;
  Invocation& operator=(Invocation&&) noexcept = default;
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  const std::string& command() const { return command_; }
  const InvokeBody& body() const { return body_; }
  const WindowPtr& window() const { return window_; }
  const std::shared_ptr<InvocationReply>& reply() const { return reply_; }

  // Reads member `key` of the JSON arguments as a string. `command` names the command in the error
  // text (invalid_args_text).
  Result<std::string> string_arg(std::string_view command, std::string_view key) const;
  // The member itself, or nothing when the arguments are not an object holding it.
  const Json* member(std::string_view key) const;

  void resolve(Json value) const { reply_->settle(true, std::move(value)); }
  void reject(Json value) const { reply_->settle(false, std::move(value)); }

 private:
  std::string command_;
  InvokeBody body_;
  WindowPtr window_;
  std::shared_ptr<InvocationReply> reply_;
};

// How a JSON value is described in a type error, e.g. "integer `5`" or "string \"a\"".
std::string describe_json_value(const Json& value);

// The invocation handler of the program: takes an invocation it serves and returns true, or
// returns false for a name it does not serve (the shell then answers "Command NAME not found").
using CommandHandler = std::function<bool(Invocation&&)>;

std::string command_not_found_text(std::string_view name);

// The text of a rejected argument: "invalid args `KEY` for command `COMMAND`: REASON".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

}  // namespace corvelant::platform
