// A small program on the real window shell, for the end-to-end tests of the page bridge: its own
// test pages and test commands. WebKitWebDriver starts it.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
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
<body><h1 id="title">bridge harness</h1></body></html>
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
