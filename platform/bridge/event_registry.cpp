/*
 * Parses event targets sent by the page, keeps a mutex-guarded list of listeners, and turns an
 * emitted event into per-web-view JSON items and batched delivery scripts. A caller first gets
 * deliveries from match and groups them with delivery_items into one QueuedEvent per view. It
 * queues those items, drains each queue with take_batch and wraps the resulting array with
 * delivery_script. Listener ids come from one counter shared by every view, so unlisten also
 * checks the event name and the view label.
 */
#include "platform/bridge/event_registry.h"

#include <algorithm>
#include <iterator>

namespace corvelant::platform {

namespace {
struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool has_label;
};
// The table from_json scans, in which has_label decides whether a string "label" member is
// required; a kind missing here could not be parsed at all.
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
  // Names compare case-sensitively, so "window" is rejected as an unknown kind.
  for (const auto& k : kKinds) {
    if (k.name != name) continue;
    EventTarget target{k.kind, {}};
    // For kinds without a label, any "label" member is ignored and label stays empty.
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

// Any and App reach every listener, Window compares only the window label, and Webview and
// WebviewWindow compare only the web view label; the final false covers values outside the enum.
bool EventTarget::reaches(std::string_view window_label, std::string_view webview_label) const {
  switch (kind) {
    case Kind::Any:
    case Kind::App:
      return true;
    case Kind::AnyLabel:
      // AnyLabel "main" reaches a listener whose window is "main" whatever its web view, and one
      // whose web view is "main" whatever its window.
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
  // Bytes outside these ASCII ranges, including every UTF-8 byte, fail; having no quote or
  // backslash lets delivery_items paste the name into JSON unescaped.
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
  // Pre-increment makes the first id 1; the unsigned counter wraps to 0 only after 2^32 - 1
  // listens.
  const std::uint32_t id = ++next_id_;
  listeners_.push_back(
      Listener{id, std::move(event), std::move(window_label), std::move(webview_label), handler});
  return id;
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id,
                             std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // Only the first match is erased, since ids are unique until the counter wraps.
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.event == event && l.webview_label == webview_label;
  });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

void EventRegistry::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  // Removes every listener of that view in one pass and keeps the others in order.
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<EventDelivery> EventRegistry::match(std::string_view event,
                                                const std::optional<EventTarget>& target) const {
  std::vector<EventDelivery> out;
  std::lock_guard lock(mutex_);
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // With no target the event is broadcast to every listener of that name, in registration order.
    if (target && !target->reaches(l.window_label, l.webview_label)) continue;
    out.push_back(EventDelivery{l.webview_label, l.handler, l.id});
  }
  return out;
}

std::size_t EventRegistry::size() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

std::vector<std::pair<std::string, QueuedEvent>> delivery_items(
    const std::vector<EventDelivery>& deliveries, std::string_view event,
    std::string_view payload_json) {
  // Each view's listener list, then the event name and payload around it. Views are few, so a
  // linear look-up is enough.
  std::vector<std::pair<std::string, QueuedEvent>> items;
  // For deliveries A(h1,1), B(h2,2), A(h3,3), the items come out as A with "[h1,1],[h3,3]" and 2
  // listeners, then B with "[h2,2]" and 1.
  for (const auto& delivery : deliveries) {
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const auto& item) { return item.first == delivery.webview_label; });
    if (it == items.end()) {
      items.emplace_back(delivery.webview_label, QueuedEvent{});
      it = std::prev(items.end());
    }
    auto& item = it->second;
    // The listener count tells whether this entry is the first, which is the only one without a
    // leading comma.
    item.item_json += item.listeners == 0 ? "[" : ",[";
    item.item_json += std::to_string(delivery.handler);
    item.item_json += ',';
    item.item_json += std::to_string(delivery.event_id);
    item.item_json += ']';
    ++item.listeners;
  }
  for (auto& [label, item] : items) {
    // The event name is already known to be plain ASCII without quotes or backslashes.
    std::string text;
    // The 8 covers the fixed characters: `["` (2), `",[` (3), `],` (2) and `]` (1).
    text.reserve(event.size() + item.item_json.size() + payload_json.size() + 8);
    text += "[\"";
    text += event;
    text += "\",[";
    text += item.item_json;
    text += "],";
    text += payload_json;
    text += ']';
    // Event "save", one listener [7,3] and payload {"a":1} give ["save",[[7,3]],{"a":1}].
    item.item_json = std::move(text);
  }
  return items;
}

std::string take_batch(std::deque<QueuedEvent>& queue, std::size_t max_listeners,
                       std::size_t max_bytes) {
  std::string items = "[";
  std::size_t listeners = 0;
  bool first = true;
  // An empty queue yields "[]"; otherwise the first event is always taken.
  while (!queue.empty()) {
    const auto& next = queue.front();
    // With max_listeners 1000 and queued events of 600 and 500 listeners, the second waits for the
    // next batch, because 1100 > 1000.
    if (!first && (listeners + next.listeners > max_listeners ||
                   items.size() + next.item_json.size() >= max_bytes)) {
      break;
    }
    if (!first) items += ',';
    items += next.item_json;
    listeners += next.listeners;
    queue.pop_front();
    first = false;
  }
  items += ']';
  return items;
}

std::string delivery_script(std::string_view items_json_array) {
  // Plain concatenation: the argument must already be a JSON array, such as the one take_batch
  // returns.
  std::string script = "window.__CORVELANT_IPC_DELIVER__(";
  script += items_json_array;
  script += ");";
  return script;
}

}  // namespace corvelant::platform
