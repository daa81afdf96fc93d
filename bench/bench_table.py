#!/usr/bin/env python3
"""Prints how the program compares with the bare tools it stands on, as one table.

Run by scripts/bench.sh on a display of its own: python3 bench/bench_table.py BUILD_DIR.
Start-up, drawing and delivery are measured inside the web view's UI process by
bench/page_probe.c (LD_PRELOAD), the same way for the program and for the minimal window, which
is given the same built page through a URI scheme of its own. Runs that are compared take turns,
so that a machine growing busier weighs on both alike; a run whose page did not really render
(its #app empty or the page's style sheet not applied) stops the benchmark instead of counting."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
SPIN_ROUNDS = int(os.environ.get("BENCH_SPIN_ROUNDS", "3"))
SPIN_SECONDS = 5
# What the page's own style sheet makes of the sidebar; the user agent's sheet would not.
RENDERED_SIDEBAR_WIDTH = "220px"
TRACE_STEPS = ["probe loaded", "gtk initialised", "page address given", "main loop",
               "web process starting", "committed", "finished", "shown"]
OTHER_MODE = {"cpu": "gpu", "gpu": "cpu"}


class Paths:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.program = os.path.join(self.build, "src", "corvelant")
        self.minimal = [os.path.join(self.build, "bench", "corvelant_minimal_window"),
                        os.path.join(self.build, "ui-dist")]
        self.probe = os.path.join(self.build, "bench", "libcorvelant_page_probe.so")
        self.fake_dir = os.path.join(self.build, "bench", "fake-ffmpeg")
        self.work = tempfile.mkdtemp(prefix="corvelant-bench-")


P = None


def fresh_env(name, extra=None):
    """A home and XDG folders of the run's own, so no run reuses another's caches or storage."""
    root = tempfile.mkdtemp(prefix=name + "-", dir=P.work)
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key])
    env.update(LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               LD_PRELOAD=P.probe, PROBE_OUT=os.path.join(root, "probe.txt"),
               CORVELANT_LOG="shell=info")
    for key in ("DBUS_SESSION_BUS_ADDRESS", "WEBKIT_DISABLE_COMPOSITING_MODE",
                "CORVELANT_RENDERING"):
        env.pop(key, None)
    env.update(extra or {})
    return env


class Run:
    def __init__(self, name, argv, extra=None, setup=None):
        self.env = fresh_env(name, extra)
        if setup:
            setup(self.env)
        self.out = self.env["PROBE_OUT"]
        self.log = self.out + ".stderr"
        self.started = time.monotonic_ns()
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=log)

    def records(self):
        try:
            with open(self.out) as f:
                return [line.rstrip("\n").split(" ", 2) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for(self, predicate, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [r for r in self.records() if predicate(r)]
            if found:
                return found[0]
            if self.proc.poll() is not None:
                raise RuntimeError(f"{self.proc.args[0]} ended early ({self.proc.returncode})")
            time.sleep(0.01)
        raise RuntimeError(f"timed out in {self.proc.args[0]}")

    def ms(self, ns):
        return (int(ns) - self.started) / 1e6

    def shown_ms(self):
        """Process start to the page on screen, once it is sure the page really rendered."""
        record = self.wait_for(lambda r: r[0] == "shown")
        state = json.loads(record[2])
        if state.get("app", 0) < 1 or state.get("sidebarWidth") != RENDERED_SIDEBAR_WIDTH:
            raise RuntimeError(f"{self.proc.args[0]} did not render the page: {record[2]}")
        return self.ms(record[1])

    def trace(self):
        shown = self.shown_ms()
        steps = {r[2]: self.ms(r[1]) for r in self.records() if r[0] == "trace" and len(r) > 2}
        steps["shown"] = shown
        return steps

    def rendering(self):
        """The rendering mode the program says it chose, if it says."""
        with open(self.log) as f:
            found = re.search(r"render (?:on|with) the (\w+)", f.read())
        return found.group(1).lower() if found else "?"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # The web view's helper processes linger for a moment.
        time.sleep(2.5)


def process_tree(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(pid))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_pss(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            pass
    return total


def tree_cpu_seconds(root, skip_name):
    """User and system time of the process tree so far, leaving out processes named skip_name."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                name, rest = f.read().rsplit(")", 1)
            if name.split("(", 1)[1] == skip_name:
                continue
            fields = rest.split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError):
            pass
    return total / ticks


def with_fake_ffmpeg(env, lines, interval_us):
    """The stand-in is found first on the program's search path; an (empty) input to pick."""
    env["PATH"] = P.fake_dir + os.pathsep + os.environ["PATH"]
    env["FAKE_FFMPEG_LINES"] = str(lines)
    env["FAKE_FFMPEG_INTERVAL_US"] = str(interval_us)
    source = os.path.join(env["HOME"], "in.wav")
    open(source, "w").close()
    return source


# ---------------------------------------------------------------------------------------------
# Start-up: process start to the page on screen, and memory at idle.

def startup_configs():
    """Program and bare window in both ways of rendering. The program's default run chooses its
    mode itself; the other mode is forced with CORVELANT_RENDERING."""
    return [
        ("bare", "bare window, default settings", P.minimal, {}),
        ("program", "program, default", [P.program], {}),
        ("bare-nocomp", "bare window, WEBKIT_DISABLE_COMPOSITING_MODE=1", P.minimal,
         {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
        ("program-other", "program, the other mode forced", [P.program], None),
    ]


def measure_startup():
    configs = startup_configs()
    shown = {c[0]: [] for c in configs}
    idle = {c[0]: [] for c in configs}
    traces = {c[0]: [] for c in configs}
    modes = {}
    for _ in range(ROUNDS):
        for key, _label, argv, extra in configs:
            if extra is None:
                extra = {"CORVELANT_RENDERING": OTHER_MODE.get(modes.get("program"), "gpu")}
            run = Run(key, argv, extra)
            traces[key].append(run.trace())
            shown[key].append(traces[key][-1]["shown"])
            time.sleep(3)
            idle[key].append(tree_pss(run.proc.pid))
            if argv == [P.program]:
                modes[key] = run.rendering()
            run.stop()
    return configs, shown, idle, traces, modes


# ---------------------------------------------------------------------------------------------
# The spinning icons while a conversion runs: frames the UI process draws and CPU use.

SPIN_SCRIPT = """(async () => {
  const post = (t) => window.webkit.messageHandlers.corvelant_probe.postMessage(t);
  const until = async (what, test) => {
    for (let i = 0; i < 6000; i++) {
      const value = test();
      if (value) return value;
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error('no ' + what);
  };
  try {
    document.querySelector('.select-btn').click();
    await until('picked file', () => document.querySelector('.file-input-wrapper input').value);
    document.querySelector('.conversion-btn').click();
    await until('converting box', () => document.querySelector('.status-inline.converting'));
    const spinners = [...document.querySelectorAll('.spin')];
    // Without the icon font the icons have no glyph and nothing would turn on screen: the
    // benchmark then gives them a stand-in glyph of the same size.
    let glyph = 'icon font';
    if (getComputedStyle(spinners[0], '::before').content === 'none') {
      const style = document.createElement('style');
      style.textContent = '.spin::before { content: "\\\\21bb"; }';
      document.head.append(style);
      glyph = 'stand-in glyph';
    }
    // A box that turns changes its bounding box from frame to frame; one that cannot take a
    // transform keeps it.
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const boxes = spinners.map(() => new Set());
    for (let i = 0; i < 12; i++) {
      await frame();
      spinners.forEach((s, k) => {
        const box = s.getBoundingClientRect();
        boxes[k].add(box.width.toFixed(1) + 'x' + box.height.toFixed(1));
      });
    }
    const turning = boxes.filter((seen) => seen.size > 1).length;
    post('spin-start ' + JSON.stringify({ spinners: spinners.length, turning, glyph }));
    await new Promise((r) => setTimeout(r, SECONDS * 1000));
    post('spin-end ' + JSON.stringify({
      converting: !!document.querySelector('.status-inline.converting') }));
  } catch (error) {
    post('spin-error ' + String(error));
  }
})();""".replace("SECONDS", str(SPIN_SECONDS))


def spin_run(mode):
    def setup(env):
        # Ten progress lines a second, for longer than the measured time.
        env["PROBE_PICK"] = with_fake_ffmpeg(env, (SPIN_SECONDS + 30) * 10, 100000)
        env["PROBE_DRAWS"] = "1"
        env["PROBE_SCRIPT"] = SPIN_SCRIPT
    run = Run("spin-" + mode, [P.program], {"CORVELANT_RENDERING": mode}, setup)
    start = run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("spin-start", "spin-err")))
    if not start[2].startswith("spin-start"):
        raise RuntimeError(f"the spinner run failed: {start[2]}")
    cpu_before, wall_before = tree_cpu_seconds(run.proc.pid, "ffmpeg"), time.monotonic()
    end = run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("spin-end", "spin-err")))
    cpu_after, wall_after = tree_cpu_seconds(run.proc.pid, "ffmpeg"), time.monotonic()
    if not end[2].startswith("spin-end") or not json.loads(end[2].split(" ", 1)[1])["converting"]:
        raise RuntimeError(f"the conversion did not last the spinner run: {end[2]}")
    first, last = int(start[1]), int(end[1])
    draws = [int(r[1]) for r in run.records() if r[0] == "draw" and first <= int(r[1]) <= last]
    gaps = [(b - a) / 1e6 for a, b in zip([first] + draws, draws + [last])]
    state = json.loads(start[2].split(" ", 1)[1])
    run.stop()
    return {"fps": len(draws) / ((last - first) / 1e9), "longest_gap_ms": max(gaps),
            "cpu_percent": 100 * (cpu_after - cpu_before) / (wall_after - wall_before),
            "state": state}


# ---------------------------------------------------------------------------------------------
# Progress events through the real path: FFmpeg stand-in -> reader -> bridge -> page.

EVENTS_SCRIPT = """(async () => {
  const ipc = window.__CORVELANT_IPC__;
  const post = (t) => window.webkit.messageHandlers.corvelant_probe.postMessage(t);
  const each = EACH;
  let count = 0;
  const handler = ipc.registerCallback((event) => {
    count += 1;
    if (each) {
      document.title = String(event.payload.progress);
      post('ev');
    }
  });
  await ipc.invoke('plugin:event|listen',
                   { event: 'conversion_progress', target: { kind: 'Any' }, handler });
  post('idle');
  await new Promise((r) => setTimeout(r, WAIT));
  try {
    await ipc.invoke('convert_audio', { inputPath: INPUT, outputFormat: 'mp3' });
  } catch (error) {
    post('error ' + String(error));
  }
  await new Promise((r) => setTimeout(r, 300));
  post('done ' + count);
})();"""


def events_run(name, lines, interval_us, each, wait_ms, log=None):
    def setup(env):
        source = with_fake_ffmpeg(env, lines, interval_us)
        if log:
            env["FAKE_FFMPEG_LOG"] = log
        env["PROBE_SCRIPT"] = (EVENTS_SCRIPT.replace("EACH", "true" if each else "false")
                               .replace("WAIT", str(wait_ms)).replace("INPUT", repr(source)))
    return Run(name, [P.program], setup=setup)


def measure_events():
    run = events_run("events", 10000, 0, False, 4000)
    run.wait_for(lambda r: r[0] == "msg" and r[2] == "idle")
    time.sleep(2)
    before = tree_pss(run.proc.pid)
    done = run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("done", "error")))
    time.sleep(3)
    after = tree_pss(run.proc.pid)
    run.stop()
    return before, after, done[2]


def measure_latency():
    """The delay from the stand-in writing a line to the page's listener having shown it."""
    log = os.path.join(P.work, "writes.txt")
    lines = 300
    run = events_run("latency", lines, 10000, True, 500, log)
    run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("done", "error")))
    arrivals = [int(r[1]) for r in run.records() if r[0] == "msg" and r[2] == "ev"]
    run.stop()
    with open(log) as f:
        writes = [int(l) for l in f if l.strip()]
    delays = [(a - w) / 1e6 for w, a in zip(writes, arrivals[:len(writes)])]
    note = "" if len(arrivals) >= lines else f" (only {len(arrivals)} of {lines} arrived)"
    return delays, note


# ---------------------------------------------------------------------------------------------
# Page requests of hostile sizes: how long each takes and the longest the window goes without
# drawing a frame meanwhile. The page keeps a box moving on every animation frame, so the UI
# process draws whenever its GTK thread is free; a request judged on that thread shows as a gap.

HOSTILE_SIZES = [int(s) for s in os.environ.get(
    "BENCH_HOSTILE_SIZES", "16384,131072,1048576,4194304").split(",")]
# A request that took longer than this is not tried again at a larger size: at a growth with the
# square of the size the next one would take minutes.
HOSTILE_SKIP_MS = 2000
HOSTILE_GAP_GOAL_MS = 100
HOSTILE_GAP_GOAL_BYTES = 1 << 20

HOSTILE_SCRIPT = """(async () => {
  const ipc = window.__CORVELANT_IPC__;
  const post = (t) => window.webkit.messageHandlers.corvelant_probe.postMessage(t);
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;width:48px;height:24px;z-index:99999;' +
      'background:#c33;color:#fff;font:12px monospace';
    document.body.append(box);
    let turn = 0;
    const move = () => {
      turn += 1;
      box.style.left = (turn % 100) * 4 + 'px';
      box.textContent = String(turn);
      requestAnimationFrame(move);
    };
    requestAnimationFrame(move);
    const settle = async () => {
      for (let i = 0; i < 3; i++) await frame();
      await pause(100);
    };

    const home = await ipc.invoke('plugin:path|resolve_directory', { directory: 15 });
    let delivered = null;
    const handler = ipc.registerCallback(() => { if (delivered) delivered(); });
    await ipc.invoke('plugin:event|listen',
                     { event: 'hostile-emit', target: { kind: 'Any' }, handler });
    const other = ipc.registerCallback(() => {});
    const components = (n) => '/a'.repeat(Math.max(1, Math.floor(n / 2)));
    const names = (n) => new Array(Math.max(1, Math.floor(n / 4))).fill('a');
    const cases = [
      ['open_path', 'plugin:opener|open_path', (n) => ({ path: home + components(n) })],
      ['reveal_item_in_dir', 'plugin:opener|reveal_item_in_dir',
       (n) => ({ path: home + components(n) })],
      ['open_url', 'plugin:opener|open_url',
       (n) => ({ url: 'https://example.com/' + 'a'.repeat(n) })],
      ['path join', 'plugin:path|join', (n) => ({ paths: names(n) })],
      ['path resolve', 'plugin:path|resolve', (n) => ({ paths: names(n) })],
      ['path normalize', 'plugin:path|normalize',
       (n) => ({ path: '/a/./b/..'.repeat(Math.max(1, Math.floor(n / 9))) })],
      ['path dirname', 'plugin:path|dirname', (n) => ({ path: components(n) })],
      ['path basename', 'plugin:path|basename', (n) => ({ path: components(n) + '.x', ext: '.x' })],
      ['path extname', 'plugin:path|extname', (n) => ({ path: components(n) + '.x' })],
      ['event listen', 'plugin:event|listen',
       (n) => ({ event: 'a'.repeat(n), target: { kind: 'Any' }, handler: other })],
      ['event emit', 'plugin:event|emit',
       (n) => ({ event: 'hostile-emit', payload: new Array(Math.floor(n / 8)).fill({ a: 1 }) })],
    ];

    await settle();
    post('hostile-idle-start');
    await pause(1000);
    post('hostile-idle-end');
    for (const [name, cmd, build] of cases) {
      let skip = null;
      for (const size of SIZES) {
        if (skip) {
          post('hostile-skip ' + JSON.stringify({ name, size, reason: skip }));
          continue;
        }
        const args = build(size);
        const bytes = JSON.stringify(args).length;
        await settle();
        const arrived = cmd === 'plugin:event|emit'
          ? new Promise((r) => { delivered = r; }) : null;
        const began = performance.now();
        post('hostile-start ' + JSON.stringify({ name, bytes }));
        let outcome = 'ok';
        let answer = 0;
        try {
          const value = await ipc.invoke(cmd, args);
          answer = JSON.stringify(value === undefined ? null : value).length;
          if (arrived) await arrived;
        } catch (error) {
          const text = String(error);
          answer = text.length;
          outcome = 'refused: ' + (text.length > 90 ? text.slice(0, 90) + '...' : text);
        }
        post('hostile-end ' + JSON.stringify({ outcome, answer }));
        const took = performance.now() - began;
        if (took > SKIP_MS) skip = 'the request of ' + bytes + ' bytes took ' + Math.round(took) + ' ms';
      }
    }
    await settle();
    post('hostile-done');
  } catch (error) {
    post('hostile-error ' + String(error));
  }
})();""".replace("SIZES", json.dumps(HOSTILE_SIZES)).replace("SKIP_MS", str(HOSTILE_SKIP_MS))


def longest_gap_ms(draws, start, end):
    """The longest time between two drawn frames around and inside [start, end]: from the last
    frame before the request to the first one after it."""
    before = [d for d in draws if d <= start]
    inside = [d for d in draws if start < d < end]
    after = [d for d in draws if d >= end]
    marks = [before[-1] if before else start] + inside + [after[0] if after else end]
    return max(b - a for a, b in zip(marks, marks[1:])) / 1e6


def measure_hostile():
    def setup(env):
        env["PROBE_DRAWS"] = "1"
        env["PROBE_SCRIPT"] = HOSTILE_SCRIPT
    run = Run("hostile", [P.program], setup=setup)
    try:
        done = run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("hostile-done",
                                                                          "hostile-error")),
                            timeout=1800)
        if not done[2].startswith("hostile-done"):
            raise RuntimeError(f"the hostile request run failed: {done[2]}")
        records = run.records()
        mode = run.rendering()
    finally:
        run.stop()
    draws = sorted(int(r[1]) for r in records if r[0] == "draw")
    messages = [(int(r[1]), r[2]) for r in records if r[0] == "msg"]
    marks = {text: at for at, text in messages if text in ("hostile-idle-start", "hostile-idle-end")}
    idle_gap = longest_gap_ms(draws, marks["hostile-idle-start"], marks["hostile-idle-end"])
    results, started = [], None
    for at, text in messages:
        kind, _, rest = text.partition(" ")
        if kind == "hostile-start":
            started = (at, json.loads(rest))
        elif kind == "hostile-end" and started:
            begin, what = started
            end = json.loads(rest)
            results.append({"name": what["name"], "bytes": what["bytes"],
                            "ms": (at - begin) / 1e6, "gap_ms": longest_gap_ms(draws, begin, at),
                            "outcome": end["outcome"], "answer": end["answer"]})
            started = None
        elif kind == "hostile-skip":
            skipped = json.loads(rest)
            results.append({"name": skipped["name"], "bytes": skipped["size"], "ms": None,
                            "gap_ms": None, "outcome": "skipped: " + skipped["reason"],
                            "answer": 0})
    return {"results": results, "idle_gap_ms": idle_gap, "mode": mode,
            "frames": len(draws)}


def size_text(n):
    if n >= 1 << 20:
        return f"{n / (1 << 20):.1f} MB"
    if n >= 1 << 10:
        return f"{n / (1 << 10):.0f} kB"
    return f"{n} B"


def hostile_rows(hostile):
    measured = [r for r in hostile["results"] if r["ms"] is not None]
    skipped = [r for r in hostile["results"] if r["ms"] is None]
    slowest = max(measured, key=lambda r: r["ms"])
    small = [r for r in measured if r["bytes"] <= HOSTILE_GAP_GOAL_BYTES * 1.05]
    widest = max(small, key=lambda r: r["gap_ms"])
    commands = len({r["name"] for r in hostile["results"]})
    note = f", {len(skipped)} larger ones skipped" if skipped else ""
    return [
        (f"hostile page requests ({commands} commands, up to "
         f"{size_text(max(HOSTILE_SIZES))}): slowest",
         f"{slowest['ms']:.0f} ms", f"{slowest['name']}, {size_text(slowest['bytes'])}", "-",
         f"each linear in its size{note}"),
        ("hostile page requests up to 1 MB: longest frame gap",
         f"{widest['gap_ms']:.0f} ms", f"idle {hostile['idle_gap_ms']:.0f} ms", "-",
         f"<= {HOSTILE_GAP_GOAL_MS} ms ({widest['name']}, {size_text(widest['bytes'])})"),
    ]


def print_hostile(hostile):
    print(f"\nhostile page requests ({hostile['mode']} rendering, {hostile['frames']} frames drawn, "
          f"longest gap while idle {hostile['idle_gap_ms']:.0f} ms):")
    print(f"  {'request':20} {'size':>9} {'time':>10} {'frame gap':>10}  answer")
    for r in hostile["results"]:
        took = f"{r['ms']:.1f} ms" if r["ms"] is not None else "-"
        gap = f"{r['gap_ms']:.0f} ms" if r["gap_ms"] is not None else "-"
        answer = r["outcome"] + (f" ({r['answer']:,} characters)" if r["answer"] else "")
        print(f"  {r['name']:20} {size_text(r['bytes']):>9} {took:>10} {gap:>10}  {answer}")


def print_rows(rows):
    header = ("figure", "value", "baseline", "ratio", "goal")
    widths = [max(len(str(x[i])) for x in rows + [header]) for i in range(5)]
    for line in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(line, widths)).rstrip())


# ---------------------------------------------------------------------------------------------

def main():
    global P
    P = Paths(sys.argv[1])
    began = time.monotonic()
    med = statistics.median
    rows = []

    if os.environ.get("BENCH_ONLY") == "hostile":
        hostile = measure_hostile()
        print(f"\nCorvelant benchmark, hostile page requests only; took "
              f"{time.monotonic() - began:.0f} s")
        print_rows(hostile_rows(hostile))
        print_hostile(hostile)
        shutil.rmtree(P.work, ignore_errors=True)
        return

    def row(figure, value, base, goal, unit, ratio=None, spread="", base_spread=""):
        if ratio is None and base:
            ratio = value / base
        rows.append((figure, f"{value:.1f} {unit}{spread}",
                     f"{base:.1f} {unit}{base_spread}" if base else "-",
                     f"{ratio:.3f}" if ratio is not None else "-", goal))

    def span(values):
        return f" ({min(values):.0f}-{max(values):.0f})"

    configs, shown, idle, traces, modes = measure_startup()
    mode = modes.get("program", "?")
    other = modes.get("program-other", "?")
    by_mode = {mode: "program", other: "program-other"}
    bare_for = {"cpu": "bare-nocomp", "gpu": "bare"}
    labels = {c[0]: c[1] for c in configs}
    labels["program"] = f"program, default settings (chose {mode})"
    labels["program-other"] = f"program, CORVELANT_RENDERING={other}"

    def startup_row(figure, key, base_key, goal):
        row(figure, med(shown[key]), med(shown[base_key]), goal, "ms", spread=span(shown[key]),
            base_spread=span(shown[base_key]))

    startup_row(f"page on screen: program, default ({mode}) / bare, default", "program", "bare",
                "<= 0.6x without a GPU")
    for m in ("cpu", "gpu"):
        if m in by_mode:
            bare_label = "compositing disabled" if m == "cpu" else "default"
            startup_row(f"page on screen: program, {m} / bare, {bare_label}", by_mode[m],
                        bare_for[m], "same way of rendering")
    row("PSS of the process tree at idle: program, default / bare, default",
        med(idle["program"]) / 1024, med(idle["bare"]) / 1024, "<= 1.10x", "MiB")
    for m in ("cpu", "gpu"):
        if m in by_mode:
            row(f"PSS at idle: program, {m} / bare in the same way", med(idle[by_mode[m]]) / 1024,
                med(idle[bare_for[m]]) / 1024, "same way of rendering", "MiB")

    spins = {"cpu": [], "gpu": []}
    for _ in range(SPIN_ROUNDS):
        for m in ("cpu", "gpu"):
            spins[m].append(spin_run(m))
    for m in ("cpu", "gpu"):
        turning = min(s["state"]["turning"] for s in spins[m])
        rows.append((f"spinners during a conversion ({m}): turning on screen",
                     f"{turning} of {spins[m][0]['state']['spinners']}", "-", "-", "2 of 2"))
        fps = [s["fps"] for s in spins[m]]
        rows.append((f"spinners during a conversion ({m}): frames drawn",
                     f"{med(fps):.1f} /s{span(fps)}", "-", "-",
                     f"smooth (longest gap {max(s['longest_gap_ms'] for s in spins[m]):.0f} ms)"))
        cpu = [s["cpu_percent"] for s in spins[m]]
        rows.append((f"spinners during a conversion ({m}): CPU of the program",
                     f"{med(cpu):.1f} %{span(cpu)}", "-", "-", "one core = 100 %"))
    spin_state = spins["cpu"][0]["state"]

    before, after, delivered = measure_events()
    row("PSS after 10,000 progress events", after / 1024, before / 1024, "flat (~1.00x)", "MiB")
    delays, latency_note = measure_latency()
    hostile = measure_hostile()

    core = subprocess.run([os.path.join(P.build, "bench", "corvelant_core_bench"), "5", "60",
                           "600"], capture_output=True, text=True).stdout
    for seconds, label in (("60", "60 s"), ("600", "10 min")):
        block = re.search(rf"conversion of {seconds} s of audio.*?(?=\nconversion of|\Z)", core,
                          re.S)
        text = block.group(0) if block else ""
        m = re.search(r"bare ffmpeg.*median\s+([\d.]+) ms", text)
        t = re.search(r"through convert_audio\s+median\s+([\d.]+) ms", text)
        r = re.search(r"median ratio\s+([\d.]+)", text)
        if m and t:
            row(f"conversion of {label} of audio through the program (median)", float(t.group(1)),
                float(m.group(1)), "<= 1.03x", "ms", float(r.group(1)) if r else None)
        else:
            rows.append((f"conversion of {label} of audio", "failed", "-", "-", "<= 1.03x"))

    bridge = subprocess.run([os.path.join(P.build, "bench", "bridge_bench")],
                            capture_output=True, text=True, env=fresh_env("bridge")).stdout
    bare = re.search(r"bare WebKit script-message round trip, median:\s+([\d.]+) us", bridge)
    for label, pattern in (("GTK thread", r"answered on the GTK thread\):\s+([\d.]+) us"),
                           ("a task thread", r"answered from a task thread\):\s+([\d.]+) us")):
        found = re.search(pattern, bridge)
        if bare and found:
            row(f"bridge round trip, answered on {label}", float(found.group(1)),
                float(bare.group(1)), "<= 1.5x", "us")
        else:
            rows.append((f"bridge round trip ({label})", "failed", "-", "-", "<= 1.5x"))
    turns = re.search(r"turn by turn, middle half:\s+([\d.]+x to [\d.]+x)", bridge)
    handover = re.search(r"idle task thread, median:\s+([\d.]+) us", bridge)
    if turns and handover:
        rows.append(("  task thread / bare, middle half of the turns", turns.group(1), "-", "-",
                     "-"))
        rows.append(("  one hand-over to an idle task thread", f"{handover.group(1)} us", "-", "-",
                     "two per task round trip"))
    rows.append(("progress line to page (median)", f"{med(delays):.2f} ms",
                 f"p90 {sorted(delays)[int(len(delays) * 0.9)]:.2f} ms", "-",
                 "< 20 ms" + latency_note))
    rows.extend(hostile_rows(hostile))

    stripped = os.path.join(P.work, "corvelant-stripped")
    subprocess.run(["strip", "-o", stripped, P.program], check=True)
    size = os.path.getsize(stripped)
    rows.append(("stripped executable, page embedded", f"{size / 1048576:.3f} MiB",
                 f"{size:,} bytes", "-", "<= 1.0 MiB"))

    print(f"\nCorvelant benchmark: {ROUNDS} start-up rounds in turns, {SPIN_ROUNDS} spinner "
          f"rounds of {SPIN_SECONDS} s per mode; events run delivered: {delivered}; "
          f"spinners {spin_state}; took {time.monotonic() - began:.0f} s")
    print_rows(rows)

    print("\nstart-up trace, median ms from process start (program modes: "
          f"default {mode}, other {other}):")
    keys = [c[0] for c in configs]
    print("  " + "step".ljust(22) + "".join(k.rjust(15) for k in keys))
    for step in TRACE_STEPS:
        cells = []
        for k in keys:
            values = [t[step] for t in traces[k] if step in t]
            cells.append(f"{med(values):.0f}".rjust(15) if values else "-".rjust(15))
        print("  " + step.ljust(22) + "".join(cells))
    for k in keys:
        print(f"  {k}: {labels[k]}")
    print("\nbridge benchmark output:\n" + bridge.strip())
    print("\ncore benchmark output:\n" + core.strip())
    print_hostile(hostile)
    shutil.rmtree(P.work, ignore_errors=True)


if __name__ == "__main__":
    main()
