// A small program on the real window shell, for the end-to-end tests of the page bridge: its own
// test pages and test commands. WebKitWebDriver starts it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/builder.h"
#include "platform/gtk/shell_hooks.h"
#include "platform/plugins/app_handle.h"
#include "platform/plugins/plugin.h"
#include "platform/support/logger.h"
#include "tests/support/brotli.h"

namespace {

using namespace corvelant::platform;

constexpr std::string_view kIndex = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>harness</title></head>
<body><h1 id="title">bridge harness</h1><script>
// Every document of this page listens to `loaded-page` with the first callback it registers and
// reports what it hears; once the subscription is confirmed it says it is ready. The harness
// writes both to standard error, where a test can follow the page when no WebDriver session can.
(() => {
  const ipc = window.__CORVELANT_IPC__;
  const handler = ipc.registerCallback((e) => ipc.invoke('heard', { payload: e.payload }));
  ipc.invoke('plugin:event|listen', { event: 'loaded-page', target: { kind: 'Any' }, handler })
    .then(() => ipc.invoke('page_ready'));
})();
</script></body></html>
)";

// An own-origin page shown inside a frame: it has no bridge of its own, so it tries the message
// handler directly, as a hostile frame would.
constexpr std::string_view kFrame = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body><script>
window.attempt = (async () => {
  const outcome = { hasIpc: typeof window.__CORVELANT_IPC__ !== 'undefined' };
  try {
    const handler = window.webkit.messageHandlers.corvelant;
    const reply = await handler.postMessage(JSON.stringify(
        { token: 'guessed', url: location.href, cmd: 'record', args: {} }));
    outcome.direct = 'answered: ' + reply;
  } catch (e) {
    outcome.direct = 'refused: ' + (e && e.message ? e.message : String(e));
  }
  return outcome;
})();
</script></body></html>
)";

struct StoredAsset {
  std::string key;
  std::vector<std::uint8_t> stored;
};

using corvelant::testing::brotli_compress;

// Admits every command key except those of the group "forbidden".
class TestAuthority : public PermissionAuthority {
 public:
  bool has_app_manifest() const override { return false; }
  AclDecision resolve(std::string_view key, const RequestOrigin&, std::string_view,
                      std::string_view) const override {
    if (key.starts_with("plugin:forbidden|")) {
      return {false, {}, "Command " + std::string(key) + " not allowed by ACL"};
    }
    return {true, {}, {}};
  }
};

class ProbePlugin : public Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle(std::string_view command, Invocation& invocation, const CommandScope&) override {
    if (command != "ping") return false;
    invocation.resolve("pong");
    return true;
  }
};

std::atomic<int> g_recorded{0};

// One emit held between matching its listeners and queuing their items (see hold_emit).
struct HeldEmit {
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  bool release_when_ready = false;  // page_ready lets it go
};
HeldEmit g_held;

bool test_commands(Invocation&& invocation) {
  const std::string& name = invocation.command();
  if (name == "echo") {
    if (const auto* bytes = std::get_if<RawBytes>(&invocation.body())) {
      invocation.resolve(Json{{"bytes", *bytes}});
    } else {
      invocation.resolve(std::get<Json>(invocation.body()));
    }
    return true;
  }
  if (name == "reject_with") {
    const Json* value = invocation.member("value");
    invocation.reject(value != nullptr ? *value : Json(nullptr));
    return true;
  }
  if (name == "record") {
    ++g_recorded;
    invocation.resolve(nullptr);
    return true;
  }
  if (name == "recorded") {
    invocation.resolve(g_recorded.load());
    return true;
  }
  if (name == "drop") return true;  // taken, then dropped unanswered
  if (name == "stats") {
    const auto counts = shell_hooks::evaluation_counts();
    invocation.resolve(Json{{"started", counts.started}, {"finished", counts.finished}});
    return true;
  }
  if (name == "hold_emit") {
    // Emits `event` from a thread of its own, and holds the emit once it has matched the
    // listeners: the answer says it is held there, until release_emit (or, with
    // `untilReady`, until a page says it is ready).
    std::thread([invocation = std::move(invocation)]() mutable {
      const Json* event = invocation.member("event");
      const Json* until_ready = invocation.member("untilReady");
      const std::string event_name =
          event != nullptr && event->is_string() ? event->get<std::string>() : "";
      {
        std::lock_guard lock(g_held.mutex);
        g_held.holding = true;
        g_held.released = false;
        g_held.release_when_ready =
            until_ready != nullptr && until_ready->is_boolean() && until_ready->get<bool>();
      }
      shell_hooks::set_before_events_queued([&invocation] {
        shell_hooks::set_before_events_queued({});
        invocation.resolve("held");
        std::unique_lock lock(g_held.mutex);
        g_held.changed.wait(lock, [] { return g_held.released; });
      });
      auto emitted = invocation.window()->emit(event_name, "held");
      // An emit that reached no listener was never held.
      shell_hooks::set_before_events_queued({});
      if (!emitted) invocation.reject(emitted.error());
      invocation.resolve("reached no listener");  // ignored once answered
      std::lock_guard lock(g_held.mutex);
      g_held.holding = false;
      g_held.changed.notify_all();
    }).detach();
    return true;
  }
  if (name == "release_emit" || name == "page_ready") {
    // Answers once the held emit has queued what it still would. A page that is ready then
    // hears `loaded-page` "fresh", after whatever the held emit queued.
    const bool ready = name == "page_ready";
    if (ready) {
      static std::atomic<int> pages{0};
      std::fprintf(stderr, "bridge harness: page ready %d\n", ++pages);
      std::fflush(stderr);
    }
    std::thread([invocation = std::move(invocation), ready]() mutable {
      {
        std::unique_lock lock(g_held.mutex);
        if (!ready || g_held.release_when_ready) {
          g_held.released = true;
          g_held.changed.notify_all();
          g_held.changed.wait(lock, [] { return !g_held.holding; });
        }
      }
      if (ready) {
        auto emitted = invocation.window()->emit("loaded-page", "fresh");
        if (!emitted) invocation.reject(emitted.error());
      }
      invocation.resolve(nullptr);
    }).detach();
    return true;
  }
  if (name == "heard") {
    const Json* payload = invocation.member("payload");
    std::fprintf(stderr, "bridge harness: heard %s\n",
                 payload != nullptr ? payload->dump().c_str() : "nothing");
    std::fflush(stderr);
    invocation.resolve(nullptr);
    return true;
  }
  if (name == "wait_for_release") {
    // Left pending until a held emit is let go: a call still open when its document goes.
    std::thread([invocation = std::move(invocation)]() mutable {
      std::unique_lock lock(g_held.mutex);
      g_held.changed.wait(lock, [] { return g_held.released; });
      invocation.resolve("released");
    }).detach();
    return true;
  }
  if (name == "emit_from_worker") {
    // Emits from a thread of its own and answers from there once every event is queued.
    std::thread([invocation = std::move(invocation)]() mutable {
      const Json* event = invocation.member("event");
      const Json* count = invocation.member("count");
      const std::string event_name =
          event != nullptr && event->is_string() ? event->get<std::string>() : "";
      const int n = count != nullptr && count->is_number_integer() ? count->get<int>() : 1;
      for (int i = 0; i < n; ++i) {
        auto emitted = invocation.window()->emit(event_name, Json{{"seq", i}, {"text", "é\"\\"}});
        if (!emitted) {
          invocation.reject(emitted.error());
          return;
        }
      }
      invocation.resolve(n);
    }).detach();
    return true;
  }
  return false;
}

}  // namespace

int main() {
  init_logger_from_env();
  static std::deque<StoredAsset> stored;
  stored.push_back({"/index.html", brotli_compress(kIndex)});
  stored.push_back({"/frame.html", brotli_compress(kFrame)});
  static std::vector<AssetEntry> entries;
  for (const auto& asset : stored) entries.push_back(AssetEntry{asset.key, asset.stored});

  ApplicationContext context;
  context.manifest.product_name = "Bridge harness";
  context.manifest.version = "0.1.0";
  context.manifest.identifier = "com.corvelant.harness";
  WindowSettings window;
  window.title = "Bridge harness";
  window.width = 800;
  window.height = 600;
  context.manifest.windows.push_back(window);
  context.assets = AssetTable(entries, {});
  context.product_info.name = "Bridge harness";
  context.authority = std::make_shared<TestAuthority>();

  auto builder = Builder::create_default();
  builder.plugin(std::make_unique<ProbePlugin>()).command_handler(test_commands);
  auto ran = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "bridge harness: %s\n", ran.ok() ? "ended" : ran.error().c_str());
  return 1;
}
