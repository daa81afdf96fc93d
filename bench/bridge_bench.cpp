// Benchmark of the page bridge on the real shell, printed in one run:
//   - the median invoke round trip page -> native command -> page, next to the bare WebKit
//     script-message round trip (a handler that echoes at once) in the same web view;
//   - events per second from a native thread to a page listener, with the longest stall of the
//     page's own timers meanwhile.
// The page's clock is rounded to 1 ms, so round trips are timed natively: the page sends its
// messages one after another, and the gap between two arrivals is one full round trip.
// Run it under a display: tests/support/with-xvfb.sh build/bench/bridge_bench

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/builder.h"
#include "platform/gtk/shell_hooks.h"
#include "platform/invocation.h"
#include "platform/logger.h"
#include "platform/task_runtime.h"
#include "tests/support/brotli.h"

namespace {

using namespace corvelant::platform;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 3000;
constexpr int kEvents = 100000;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head><body><script>
(async () => {
  const ipc = window.__CORVELANT_IPC__;
  const bare = window.webkit.messageHandlers.corvelant_bare;
  const N = ROUND_TRIPS, EVENTS = EVENT_COUNT;
  // The bare message is as long as the bridge's own message for the same call.
  const text = JSON.stringify({ token: 'x'.repeat(64), url: location.href, cmd: 'bench_ping', args: { i: 0 } });
  for (let i = 0; i < 300; i++) await bare.postMessage(text);
  await ipc.invoke('bench_phase', { phase: 'bare' });
  for (let i = 0; i < N; i++) await bare.postMessage(text);
  for (let i = 0; i < 300; i++) await ipc.invoke('bench_warm', { i });
  await ipc.invoke('bench_phase', { phase: 'invoke' });
  for (let i = 0; i < N; i++) await ipc.invoke('bench_ping', { i });
  await ipc.invoke('bench_phase', { phase: 'worker' });
  for (let i = 0; i < N; i++) await ipc.invoke('bench_ping_worker', { i });
  await ipc.invoke('bench_phase', { phase: 'events' });

  let got = 0, inOrder = true, maxGap = 0, last = Date.now(), flooding = true;
  const tick = () => {
    const now = Date.now();
    maxGap = Math.max(maxGap, now - last);
    last = now;
    if (flooding) setTimeout(tick, 0);
  };
  let finished;
  const done = new Promise((r) => { finished = r; });
  const handler = ipc.registerCallback((e) => {
    if (e.payload.progress !== got) inOrder = false;
    if (++got === EVENTS) finished();
  });
  await ipc.invoke('plugin:event|listen', { event: 'bench_tick', target: { kind: 'Any' }, handler });
  setTimeout(tick, 0);
  await ipc.invoke('bench_emit', { count: EVENTS });
  await done;
  flooding = false;
  await ipc.invoke('bench_done', { maxGap, inOrder, got });
})().catch((e) => ipc.invoke('bench_failed', { error: String(e) }));
</script></body></html>
)";

std::mutex g_mutex;
std::vector<Clock::time_point> g_bare, g_invoke, g_worker;
std::string g_phase = "warm";
Clock::time_point g_emit_start;

double median_gap_us(const std::vector<Clock::time_point>& arrivals) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    gaps.push_back(
        std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  }
  if (gaps.empty()) return 0;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                   gaps.end());
  return gaps[gaps.size() / 2];
}

void report(const Json& page) {
  const double bare = median_gap_us(g_bare);
  const double invoke = median_gap_us(g_invoke);
  const double worker = median_gap_us(g_worker);
  const double seconds = std::chrono::duration<double>(Clock::now() - g_emit_start).count();
  const auto counts = shell_hooks::evaluation_counts();
  std::printf("bridge benchmark (%d round trips each, %d events)\n", kRoundTrips, kEvents);
  std::printf("  bare WebKit script-message round trip, median: %8.1f us\n", bare);
  std::printf("  invoke round trip (answered on the GTK thread): %8.1f us  (%.2fx bare)\n", invoke,
              invoke / bare);
  std::printf("  invoke round trip (answered from a task thread): %7.1f us  (%.2fx bare)\n", worker,
              worker / bare);
  std::printf("  events delivered to a page listener: %.0f events/s (%d in %.3f s, in order: %s)\n",
              kEvents / seconds, page.value("got", 0), seconds,
              page.value("inOrder", false) ? "yes" : "NO");
  std::printf("  longest stall of the page's timers during the flood: %d ms\n",
              page.value("maxGap", -1));
  std::printf("  script evaluations: %llu started, %llu finished\n",
              static_cast<unsigned long long>(counts.started),
              static_cast<unsigned long long>(counts.finished));
  std::fflush(stdout);
}

bool bench_commands(Invocation&& invocation) {
  const auto now = Clock::now();
  const std::string& name = invocation.command();
  if (name == "bench_ping") {
    g_invoke.push_back(now);
    invocation.resolve(nullptr);
  } else if (name == "bench_warm") {
    invocation.resolve(nullptr);
  } else if (name == "bench_ping_worker") {
    g_worker.push_back(now);
    invocation.window()->app().runtime().spawn([](Invocation inv) -> Task<void> {
      inv.resolve(nullptr);
      co_return;
    }(std::move(invocation)));
  } else if (name == "bench_phase") {
    std::lock_guard lock(g_mutex);
    g_phase = invocation.member("phase")->get<std::string>();
    invocation.resolve(nullptr);
  } else if (name == "bench_emit") {
    g_emit_start = Clock::now();
    auto window = invocation.window();
    std::thread([window] {
      for (int i = 0; i < kEvents; ++i) {
        (void)window->emit("bench_tick", Json{{"progress", i}, {"output_path", nullptr}});
      }
    }).detach();
    invocation.resolve(nullptr);
  } else if (name == "bench_done") {
    report(std::get<Json>(invocation.body()));
    std::_Exit(0);
  } else if (name == "bench_failed") {
    std::fprintf(stderr, "bench page failed: %s\n",
                 std::get<Json>(invocation.body()).dump().c_str());
    std::_Exit(1);
  } else {
    return false;
  }
  return true;
}

using corvelant::testing::brotli_compress;

class OpenAuthority : public PermissionAuthority {
 public:
  bool has_app_manifest() const override { return false; }
  AclDecision resolve(std::string_view, const RequestOrigin&, std::string_view,
                      std::string_view) const override {
    return {true, {}, {}};
  }
};

}  // namespace

int main() {
  init_logger_from_env();
  std::string page(kPage);
  page.replace(page.find("ROUND_TRIPS"), 11, std::to_string(kRoundTrips));
  page.replace(page.find("EVENT_COUNT"), 11, std::to_string(kEvents));
  static const std::vector<std::uint8_t> stored = brotli_compress(page);
  static const AssetEntry entries[] = {{"/index.html", stored}};

  g_bare.reserve(kRoundTrips + 400);
  g_invoke.reserve(kRoundTrips);
  g_worker.reserve(kRoundTrips);
  shell_hooks::add_echo_handler("corvelant_bare", [] {
    if (g_phase == "bare") g_bare.push_back(Clock::now());
  });

  ApplicationContext context;
  context.manifest.product_name = "Bridge benchmark";
  context.manifest.identifier = "com.corvelant.bench";
  WindowSettings window;
  window.title = "Bridge benchmark";
  context.manifest.windows.push_back(window);
  context.assets = AssetTable(entries, {});
  context.authority = std::make_shared<OpenAuthority>();

  auto builder = Builder::create_default();
  builder.command_handler(bench_commands);
  auto ran = std::move(builder).run(std::move(context));
  std::fprintf(stderr, "bridge benchmark: %s\n", ran.ok() ? "ended early" : ran.error().c_str());
  return 1;
}
