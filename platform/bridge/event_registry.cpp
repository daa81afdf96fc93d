#include "platform/bridge/event_registry.h"

#include <algorithm>

namespace corvelant::platform {

namespace {
struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool has_label;
};
constexpr KindName kKinds[] = {
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow", true},
};
}  // namespace

Result<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) return fail("an event target must be an object with a \"kind\"");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) {
    return fail("an event target must be an object with a \"kind\"");
  }
  const auto& name = kind->get_ref<const std::string&>();
  for (const auto& k : kKinds) {
    if (k.name != name) continue;
    EventTarget target{k.kind, {}};
    if (k.has_label) {
      auto label = value.find("label");
      if (label == value.end() || !label->is_string()) {
        return fail("the event target kind " + name + " needs a string \"label\"");
      }
      target.label = label->get<std::string>();
    }
    return target;
  }
  return fail("unknown event target kind \"" + name + "\"");
}

bool EventTarget::reaches(std::string_view window_label, std::string_view webview_label) const {
  switch (kind) {
    case Kind::Any:
    case Kind::App:
      return true;
    case Kind::AnyLabel:
      return label == window_label || label == webview_label;
    case Kind::Window:
      return label == window_label;
    case Kind::Webview:
    case Kind::WebviewWindow:
      return label == webview_label;
  }
  return false;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string invalid_event_name_text(std::string_view name) {
  return "invalid event name \"" + std::string(name) +
         "\": an event name is made of ASCII letters, digits, `-`, `/`, `:` and `_`";
}

std::uint32_t EventRegistry::listen(std::string event, std::string window_label,
                                    std::string webview_label, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = ++next_id_;
  listeners_.push_back(
      Listener{id, std::move(event), std::move(window_label), std::move(webview_label), handler});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id,
                             std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.event == event && l.webview_label == webview_label;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventRegistry::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<EventDelivery> EventRegistry::match(std::string_view event,
                                                const std::optional<EventTarget>& target) const {
  std::vector<EventDelivery> out;
  std::lock_guard lock(mutex_);
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (target && !target->reaches(l.window_label, l.webview_label)) continue;
    out.push_back(EventDelivery{l.webview_label, l.handler, l.id});
  }
  return out;
}

std::size_t EventRegistry::size() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::string delivery_item_json(const EventDelivery& delivery, std::string_view event,
                               std::string_view payload_json) {
  // The event name is already known to be plain ASCII without quotes or backslashes.
  std::string item = "[" + std::to_string(delivery.handler) + ",{\"event\":\"";
  item += event;
  item += "\",\"id\":" + std::to_string(delivery.event_id) + ",\"payload\":";
  item += payload_json;
  item += "}]";
  return item;
}

std::string delivery_script(std::string_view items_json_array) {
  std::string script = "window.__CORVELANT_IPC_DELIVER__(";
  script += items_json_array;
  script += ");";
  return script;
}

}  // namespace corvelant::platform
