#pragma once

// The event service's bookkeeping, independent of the web engine: who listens to which event
// name, and the page-side text that delivers a batch of events.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/support/json.h"
#include "platform/support/result.h"

namespace corvelant::platform {

// Names the windows and web views an event is meant for.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;

  // The page's form: {"kind": "Any"} or {"kind": "Window", "label": "main"}.
  static Result<EventTarget> from_json(const Json& value);
  // Whether an event sent to this target reaches a listener in `window_label`/`webview_label`.
  bool reaches(std::string_view window_label, std::string_view webview_label) const;
};

// Event names are non-empty and made of ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);
std::string invalid_event_name_text(std::string_view name);

struct Listener {
  std::uint32_t id = 0;
  std::string event;
  std::string window_label;
  std::string webview_label;
  std::uint64_t handler = 0;  // the page's callback id
};

// One event for one listener.
struct EventDelivery {
  std::string webview_label;
  std::uint64_t handler = 0;
  std::uint32_t event_id = 0;
};

// Thread-safe: listen/unlisten come from the page, matching from any emitting thread.
class EventRegistry {
 public:
  std::uint32_t listen(std::string event, std::string window_label, std::string webview_label,
                       std::uint64_t handler);
  // False when the web view holds no listener of that id for that event.
  bool unlisten(std::string_view event, std::uint32_t id, std::string_view webview_label);
  // A new document in the web view: its callbacks are gone.
  void forget_webview(std::string_view webview_label);

  // The listeners an emitted event reaches, in the order they were registered; `target` is
  // nothing for an event sent to everyone.
  std::vector<EventDelivery> match(std::string_view event,
                                   const std::optional<EventTarget>& target) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 0;
  std::vector<Listener> listeners_;
};

// One item of a delivery batch: the callback and the JSON text of its argument
// {"event": E, "id": ID, "payload": P}. `payload_json` is already serialised.
std::string delivery_item_json(const EventDelivery& delivery, std::string_view event,
                               std::string_view payload_json);

// The script that hands a batch (a JSON array of items) to the page's callbacks, each separately
// and in order.
std::string delivery_script(std::string_view items_json_array);

}  // namespace corvelant::platform
