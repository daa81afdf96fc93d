#pragma once

// The event service's bookkeeping, independent of the web engine: who listens to which event
// name, and the page-side text that delivers a batch of events.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// One emitted event as queued for one web view: the JSON text of its delivery item
// [E, [[callback, listener id], ...], P] and how many listeners it reaches there.
struct QueuedEvent {
  std::string item_json;
  std::size_t listeners = 0;
};

// The items of an emitted event, one per web view it reaches, labelled with that view, in the
// order of each view's first listener in `deliveries` (whose order each item keeps).
// `payload_json` is already serialised; each item holds it once, however many listeners the view
// has for the event, so what a page can make the shell queue grows with its listeners plus its
// payload, not with their product.
std::vector<std::pair<std::string, QueuedEvent>> delivery_items(
    const std::vector<EventDelivery>& deliveries, std::string_view event,
    std::string_view payload_json);

// Takes the events of one delivery batch from the front of `queue` and returns them as a JSON
// array. A batch reaches at most `max_listeners` listeners and holds less than `max_bytes` of
// items, except that its first event is taken whatever its size: an event is never split, since
// each part would carry the payload again.
std::string take_batch(std::deque<QueuedEvent>& queue, std::size_t max_listeners,
                       std::size_t max_bytes);

// The script that hands a batch (a JSON array of items) to the page's callbacks, each listener
// separately and in order.
std::string delivery_script(std::string_view items_json_array);

}  // namespace corvelant::platform
