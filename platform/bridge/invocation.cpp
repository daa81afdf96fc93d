/*
 * Implements the once-only answer channel, reading string arguments from an invocation's JSON
 * body, and the error texts the page sees. string_arg looks its key up through member and reports
 * failures with describe_json_value inside invalid_args_text.
 */
#include "platform/bridge/invocation.h"

#include <fmt/format.h>

namespace corvelant::platform {

bool InvocationReply::settle(bool ok, Json value) {
  // exchange returns the old flag atomically, so of concurrent settle calls only one sees false
  // and calls the responder; with no responder the reply is still marked settled.
  if (settled_.exchange(true)) return false;
  if (responder_) responder_(ok, std::move(value));
  return true;
}

Invocation::Invocation(std::string command, InvokeBody body, WindowPtr window,
                       std::shared_ptr<InvocationReply> reply)
    : command_(std::move(command)),
      body_(std::move(body)),
      window_(std::move(window)),
      reply_(std::move(reply)) {}

// Null for a raw-bytes body, a non-object body or an absent key; the pointer points into body_ and
// lives as long as it does.
const Json* Invocation::member(std::string_view key) const {
  const auto* json = std::get_if<Json>(&body_);
  if (json == nullptr || !json->is_object()) return nullptr;
  auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

Result<std::string> Invocation::string_arg(std::string_view command, std::string_view key) const {
  auto args_error = [&](std::string_view reason) {
    return fail(invalid_args_text(command, key, reason));
  };
  // A bytes payload gets its own reason before any key is looked up.
  if (std::holds_alternative<RawBytes>(body_)) {
    return args_error(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key));
  }
  const Json* value = member(key);
  if (value == nullptr) {
    return args_error(fmt::format("command {} missing required key {}", command, key));
  }
  // Key "k" of command "c" holding 5 gives "invalid args `k` for command `c`: invalid type:
  // integer `5`, expected a string".
  if (!value->is_string()) {
    return args_error(
        fmt::format("invalid type: {}, expected a string", describe_json_value(*value)));
  }
  return value->get<std::string>();
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    // Signed and unsigned integers are separate JSON value types but are both described as
    // "integer".
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      // dump yields the quoted, escaped form, so the string's content appears in quotes.
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

}  // namespace corvelant::platform
