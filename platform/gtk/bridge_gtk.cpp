// The native end of the page bridge: admits a message, makes it an Invocation, routes it to the
// event service, a plug-in or the command handler, and carries the one answer back.
#include <fmt/format.h>

#include <exception>

#include "platform/bridge/bridge_message.h"
#include "platform/gtk/app_gtk.h"
#include "platform/gtk/glib_log.h"
#include "platform/gtk/main_thread.h"

namespace corvelant::platform::gtk {

namespace {
// Commands without this prefix go straight to the configured handler; only prefixed ones pass the
// ACL and reach the event service or a plug-in.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr const char* kUnanswered = "the command ended without an answer";
constexpr const char* kRefused = "refused by the page bridge";

// Holds the page's pending promise. The answer may come from any thread; WebKit is only touched
// on the main thread. An invocation dropped unanswered still settles the promise.
class ReplySlot : public std::enable_shared_from_this<ReplySlot> {
 public:
  // Takes its own reference on the reply and the JS context, so both outlive the WebKit callback;
  // the destructor gives both back on the main thread.
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // A copy would release the same reply and context twice.
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // The fields are copied into the lambda because it may run after the slot is gone. A posted
  // answer holds the slot, so an answer sent that way is sent before this runs; a slot never
  // answered still settles the page's promise with kUnanswered.
  ~ReplySlot() {
    auto* reply = reply_;
    auto* context = context_;
    const bool sent = sent_;
    auto release = [reply, context, sent] {
      if (!sent) send_text(reply, context, encode_bridge_reply(false, kUnanswered));
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (on_main_thread()) {
      release();
    } else {
      post_to_main(release);
    }
  }

  // Off the main thread the slot holds itself in the posted task, so it must be owned by a
  // shared_ptr, as the make_shared in on_bridge_message does.
  void answer(std::string text) {
    if (on_main_thread()) {
      send(text);
      return;
    }
    post_to_main([self = shared_from_this(), text = std::move(text)] { self->send(text); });
  }

 private:
  static void send_text(WebKitScriptMessageReply* reply, JSCContext* context,
                        const std::string& text) {
    g_object_ptr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  // Only the first answer reaches the page; any later one is dropped.
  void send(const std::string& text) {
    if (sent_) return;
    sent_ = true;
    send_text(reply_, context_, text);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;  // main thread only
};

std::string args_error(std::string_view command, std::string_view key, std::string_view reason) {
  return invalid_args_text(command, key, reason);
}

Result<std::uint64_t> unsigned_arg(const Invocation& invocation, std::string_view command,
                                   std::string_view key) {
  if (std::holds_alternative<RawBytes>(invocation.body())) {
    return fail(args_error(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command, key)));
  }
  const Json* value = invocation.member(key);
  if (value == nullptr) {
    return fail(
        args_error(command, key, fmt::format("command {} missing required key {}", command, key)));
  }
  if (!value->is_number_unsigned() &&
      !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    return fail(args_error(command, key,
                           fmt::format("invalid type: {}, expected an unsigned integer",
                                       describe_json_value(*value))));
  }
  return value->get<std::uint64_t>();
}

// When the target is absent and not required, a default EventTarget stands in. The bytes-payload
// message only applies when it is required.
Result<EventTarget> target_arg(const Invocation& invocation, std::string_view command,
                               bool required) {
  const Json* value = invocation.member("target");
  if (value == nullptr) {
    if (!required) return EventTarget{};
    if (std::holds_alternative<RawBytes>(invocation.body())) {
      return fail(args_error(command, "target",
                             fmt::format("command {} expected a value for key target but the IPC "
                                         "call used a bytes payload",
                                         command)));
    }
    return fail(args_error(command, "target",
                           fmt::format("command {} missing required key target", command)));
  }
  auto target = EventTarget::from_json(*value);
  if (!target) return fail(args_error(command, "target", target.error()));
  return target;
}

// Both the presence of a string "event" and the event name rules are checked; either failure
// becomes the invocation's rejection text.
Result<std::string> event_arg(const Invocation& invocation, std::string_view command) {
  auto event = invocation.string_arg(command, "event");
  if (!event) return event;
  if (!is_valid_event_name(*event)) {
    return fail(args_error(command, "event", invalid_event_name_text(*event)));
  }
  return event;
}

// A missing payload is sent on as JSON null.
Json payload_arg(const Invocation& invocation) {
  const Json* payload = invocation.member("payload");
  return payload != nullptr ? *payload : Json(nullptr);
}
}  // namespace

// Decodes the text message, admits it against the token and the page URL, wraps the reply in a
// slot and routes the resulting Invocation. Each refusal returns WebKit's error message directly;
// nothing reaches route unless admitted.
void GtkApp::on_bridge_message(WebviewState& state, JSCValue* value,
                               WebKitScriptMessageReply* reply) {
  // Until the reply is handed to a slot, a refusal or a failure here must answer it: the page's
  // promise settles in every case.
  bool handed = false;
  // Marks the reply as used, so the catch blocks below never answer it a second time.
  auto refuse = [&](const char* text) {
    handed = true;
    webkit_script_message_reply_return_error_message(reply, text);
  };
  try {
    if (!jsc_value_is_string(value)) {
      shell_log().warn("refused a bridge message that is not a text");
      return refuse(kRefused);
    }
    g_char_ptr text(jsc_value_to_string(value));
    auto message = decode_bridge_message(text.get());
    if (!message) {
      shell_log().warn("refused a bridge message: {}", message.error());
      return refuse(fmt::format("{}: {}", kRefused, message.error()).c_str());
    }
    // The relay that alone can post here runs in the top frame only, so the page the view shows
    // is the page that sent the message.
    const char* view_uri = state.view != nullptr ? webkit_web_view_get_uri(state.view) : nullptr;
    // With no view or no URI the page is an empty string, and admission decides what that means.
    const std::string page = view_uri != nullptr ? view_uri : "";
    if (auto admitted = admit_bridge_message(*message, token_, page); !admitted) {
      shell_log().warn("refused a bridge message for {}: {}", message->command, admitted.error());
      return refuse(kRefused);
    }

    // From here the slot's destructor settles the promise even if nothing answers, so a failure
    // after this point no longer calls refuse.
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
    handed = true;
    auto answer = std::make_shared<InvocationReply>(
        [slot](bool ok, Json result) { slot->answer(encode_bridge_reply(ok, result)); });
    Invocation invocation(std::move(message->command), std::move(message->body), state.handle,
                          answer);
    route(state, std::move(invocation), page);
  } catch (const std::exception& e) {
    shell_log().error("page bridge: {}", e.what());
    if (!handed) refuse(kRefused);
  } catch (...) {
    shell_log().error("page bridge: unknown failure");
    if (!handed) refuse(kRefused);
  }
}

void GtkApp::route(WebviewState& state, Invocation invocation, const std::string& page_url) {
  // The reply is taken before the invocation is moved into the handler or a plug-in, so it can
  // still be settled afterwards.
  const auto answer = invocation.reply();
  const std::string name = invocation.command();
  try {
    if (!name.starts_with(kPluginPrefix)) {
      // A missing handler, or one that returns false, answers that the command is not found.
      if (!config_.handler || !config_.handler(std::move(invocation))) {
        answer->settle(false, command_not_found_text(name));
      }
      return;
    }
    if (!context_.authority) {
      answer->settle(false, fmt::format("Command {} not allowed by ACL", name));
      return;
    }
    // The request counts as local, from the page's URL, and the view's label is passed for both
    // the window and the web view.
    const AclDecision decision = context_.authority->resolve(
        name, RequestOrigin{RequestOrigin::Kind::Local, page_url}, state.label, state.label);
    if (!decision.allowed) {
      answer->settle(false, decision.error.empty()
                                ? fmt::format("Command {} not allowed by ACL", name)
                                : decision.error);
      return;
    }
    const auto key = parse_command_key(name);
    if (!key) {
      answer->settle(false, command_not_found_text(name));
      return;
    }
    // The event group is served here, after the ACL check, not by a plug-in.
    if (key->group == "event") {
      handle_event_command(key->command, invocation, state);
      return;
    }
    // The configured plug-ins are searched first; the path plug-in is tried only when none of them
    // has the group's name.
    Plugin* plugin = nullptr;
    for (auto& candidate : config_.plugins) {
      if (candidate->name() == key->group) {
        plugin = candidate.get();
        break;
      }
    }
    if (plugin == nullptr && path_plugin_ && path_plugin_->name() == key->group) {
      plugin = path_plugin_.get();
    }
    // A plug-in that returns false for a command it does not know answers the same way as a
    // missing plug-in.
    if (plugin == nullptr || !plugin->handle(key->command, invocation, decision.scope)) {
      answer->settle(false, command_not_found_text(name));
    }
  } catch (const std::exception& e) {
    shell_log().error("command {} failed: {}", name, e.what());
    answer->settle(false, fmt::format("command {} failed: {}", name, e.what()));
  } catch (...) {
    shell_log().error("command {} failed", name);
    answer->settle(false, fmt::format("command {} failed", name));
  }
}

void GtkApp::handle_event_command(std::string_view command, Invocation& invocation,
                                  const WebviewState& state) {
  // Each rejection settles the invocation with the argument error text.
  auto reject = [&](const std::string& text) { invocation.reject(text); };
  if (command == "listen") {
    auto event = event_arg(invocation, command);
    if (!event) return reject(event.error());
    auto target = target_arg(invocation, command, /*required=*/false);
    if (!target) return reject(target.error());
    auto handler = unsigned_arg(invocation, command, "handler");
    if (!handler) return reject(handler.error());
    // The listener is stored under this view's label, and the id it gets back is the page's
    // answer.
    const auto id = listeners_.listen(std::move(event).value(), state.label, state.label, *handler);
    invocation.resolve(id);
    return;
  }
  if (command == "unlisten") {
    auto event = event_arg(invocation, command);
    if (!event) return reject(event.error());
    // An id above UINT32_MAX can name no listener, so it is skipped and the call still resolves.
    auto id = unsigned_arg(invocation, command, "eventId");
    if (!id) return reject(id.error());
    // Ending a subscription that is already gone is not an error: the page's unlisten may race
    // a reload.
    if (*id <= UINT32_MAX)
      listeners_.unlisten(*event, static_cast<std::uint32_t>(*id), state.label);
    invocation.resolve(nullptr);
    return;
  }
  // emit_to parses its required target before the event, so a bad target is reported first; plain
  // emit passes no target.
  if (command == "emit" || command == "emit_to") {
    std::optional<EventTarget> target;
    if (command == "emit_to") {
      auto parsed = target_arg(invocation, command, /*required=*/true);
      if (!parsed) return reject(parsed.error());
      target = std::move(parsed).value();
    }
    auto event = event_arg(invocation, command);
    if (!event) return reject(event.error());
    // Resolving here means the event was queued for delivery, not that any listener has received
    // it yet.
    auto queued = queue_event(*event, payload_arg(invocation), target);
    if (!queued) return reject(queued.error());
    invocation.resolve(nullptr);
    return;
  }
  // Any other event command is answered as not found, under its full command name.
  reject(command_not_found_text(invocation.command()));
}

}  // namespace corvelant::platform::gtk
