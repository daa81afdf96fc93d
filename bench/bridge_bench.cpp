// Benchmark of the page bridge on the real shell, printed in one run:
//   - the median invoke round trip page -> native command -> page, answered on the GTK thread and
//     answered from a task thread (the path of the real commands), next to the bare WebKit
//     script-message round trip (a handler that echoes at once) in the same web view. The three
//     take turns in short runs, so that a machine growing busier weighs on all three alike;
//   - events per second from a native thread to a page listener, with the longest stall of the
//     page's own timers meanwhile.
// The page's clock is rounded to 1 ms, so round trips are timed natively: the page sends its
// messages one after another, and the gap between two arrivals of one kind in a row is one full
// round trip.
// Run it under a display: tests/support/with-xvfb.sh build/bench/bridge_bench

#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge/invocation.h"
#include "platform/builder.h"
#include "platform/gtk/shell_hooks.h"
#include "platform/plugins/app_handle.h"
#include "platform/runtime/task_runtime.h"
#include "platform/support/logger.h"
#include "tests/support/brotli.h"

namespace {

using namespace corvelant::platform;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 30;
constexpr int kEachTurn = 100;
constexpr int kEvents = 100000;

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bench</title></head><body><script>
(async () => {
  const ipc = window.__CORVELANT_IPC__;
  const bare = window.webkit.messageHandlers.corvelant_bare;
  const TURNS = TURN_COUNT, EACH = EACH_TURN, EVENTS = EVENT_COUNT;
  // The bare message is as long as the bridge's own message for the same call.
  const text = JSON.stringify({ token: 'x'.repeat(64), url: location.href, cmd: 'bench_ping', args: { i: 0 } });
  for (let i = 0; i < 300; i++) await bare.postMessage(text);
  for (let i = 0; i < 300; i++) await ipc.invoke('bench_warm', { i });
  for (let i = 0; i < 300; i++) await ipc.invoke('bench_warm_worker', { i });
  await ipc.invoke('bench_phase', { phase: 'turns' });
  for (let turn = 0; turn < TURNS; turn++) {
    for (let i = 0; i < EACH; i++) await bare.postMessage(text);
    for (let i = 0; i < EACH; i++) await ipc.invoke('bench_ping', { i });
    for (let i = 0; i < EACH; i++) await ipc.invoke('bench_ping_worker', { i });
  }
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

enum class Kind { Bare, GtkThread, TaskThread };
struct Arrival {
  Kind kind;
  Clock::time_point at;
};

// Written on the GTK thread only: the echo handler and the command handler both run there.
std::vector<Arrival> g_arrivals;
std::string g_phase = "warm";
Clock::time_point g_emit_start;

// The round trips of one kind: the gaps between two of its arrivals in a row.
std::vector<double> round_trips_us(Kind kind) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < g_arrivals.size(); ++i) {
    if (g_arrivals[i].kind != kind || g_arrivals[i - 1].kind != kind) continue;
    gaps.push_back(
        std::chrono::duration<double, std::micro>(g_arrivals[i].at - g_arrivals[i - 1].at).count());
  }
  return gaps;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The task-thread round trip over the bare one, turn by turn: the middle half of those ratios
// says how much the figure moves on this machine.
std::pair<double, double> ratio_quartiles_by_turn() {
  std::vector<double> ratios;
  std::size_t begin = 0;
  for (std::size_t i = 1; i <= g_arrivals.size(); ++i) {
    const bool turn_ends = i == g_arrivals.size() || (g_arrivals[i].kind == Kind::Bare &&
                                                      g_arrivals[i - 1].kind != Kind::Bare);
    if (!turn_ends) continue;
    std::vector<double> bare, worker;
    for (std::size_t k = begin + 1; k < i; ++k) {
      if (g_arrivals[k].kind != g_arrivals[k - 1].kind) continue;
      const double gap =
          std::chrono::duration<double, std::micro>(g_arrivals[k].at - g_arrivals[k - 1].at)
              .count();
      if (g_arrivals[k].kind == Kind::Bare) bare.push_back(gap);
      if (g_arrivals[k].kind == Kind::TaskThread) worker.push_back(gap);
    }
    if (!bare.empty() && !worker.empty()) ratios.push_back(median(worker) / median(bare));
    begin = i;
  }
  if (ratios.empty()) return {0, 0};
  std::sort(ratios.begin(), ratios.end());
  return {ratios[ratios.size() / 4], ratios[ratios.size() * 3 / 4]};
}

// What one hand-over to an idle task thread costs on this machine, with nothing else going on:
// the floor under the hop from the GTK thread to a task and back, which takes two of them.
double idle_handover_us(TaskRuntime& runtime) {
  std::vector<double> latencies;
  std::atomic<std::int64_t> ran{0};
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ran = 0;
    const auto posted = Clock::now();
    asio::post(runtime.executor(), [&ran] { ran = Clock::now().time_since_epoch().count(); });
    while (ran.load() == 0) std::this_thread::yield();
    latencies.push_back(static_cast<double>(ran.load() - posted.time_since_epoch().count()) /
                        1000.0);
  }
  return median(latencies);
}

double g_idle_handover_us = 0;

void report(const Json& page) {
  const double bare = median(round_trips_us(Kind::Bare));
  const double invoke = median(round_trips_us(Kind::GtkThread));
  const double worker = median(round_trips_us(Kind::TaskThread));
  const auto [low, high] = ratio_quartiles_by_turn();
  const double seconds = std::chrono::duration<double>(Clock::now() - g_emit_start).count();
  const auto counts = shell_hooks::evaluation_counts();
  std::printf("bridge benchmark (%d turns of %d round trips of each kind, %d events)\n", kTurns,
              kEachTurn, kEvents);
  std::printf("  bare WebKit script-message round trip, median: %8.1f us\n", bare);
  std::printf("  invoke round trip (answered on the GTK thread): %8.1f us  (%.2fx bare)\n", invoke,
              invoke / bare);
  std::printf("  invoke round trip (answered from a task thread): %7.1f us  (%.2fx bare)\n", worker,
              worker / bare);
  std::printf("  task thread over bare, turn by turn, middle half: %.2fx to %.2fx\n", low, high);
  std::printf("  one hand-over to an idle task thread, median: %.1f us (two per task round trip)\n",
              g_idle_handover_us);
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
    g_arrivals.push_back({Kind::GtkThread, now});
    invocation.resolve(nullptr);
  } else if (name == "bench_warm") {
    invocation.resolve(nullptr);
  } else if (name == "bench_ping_worker" || name == "bench_warm_worker") {
    if (name == "bench_ping_worker") g_arrivals.push_back({Kind::TaskThread, now});
    invocation.window()->app().runtime().spawn([](Invocation inv) -> Task<void> {
      inv.resolve(nullptr);
      co_return;
    }(std::move(invocation)));
  } else if (name == "bench_phase") {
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
  page.replace(page.find("TURN_COUNT"), 10, std::to_string(kTurns));
  page.replace(page.find("EACH_TURN"), 9, std::to_string(kEachTurn));
  page.replace(page.find("EVENT_COUNT"), 11, std::to_string(kEvents));
  static const std::vector<std::uint8_t> stored = brotli_compress(page);
  static const AssetEntry entries[] = {{"/index.html", stored}};

  g_arrivals.reserve(3 * kTurns * kEachTurn);
  shell_hooks::add_echo_handler("corvelant_bare", [] {
    if (g_phase == "turns") g_arrivals.push_back({Kind::Bare, Clock::now()});
  });

  {
    TaskRuntime runtime;
    g_idle_handover_us = idle_handover_us(runtime);
  }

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
