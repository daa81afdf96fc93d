#!/usr/bin/env python3
"""Prints how the program compares with the bare tools it stands on, as one table.

Run by scripts/bench.sh on a display of its own: python3 bench/bench_table.py BUILD_DIR.
Start-up and delivery are measured inside the web view's UI process by bench/page_probe.c
(LD_PRELOAD), the same way for the program and for the minimal window, which is given the same
built page through a URI scheme of its own. A run whose page did not really render (its #app
empty or the page's style sheet not applied) stops the benchmark instead of counting."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rounds = int(os.environ.get("BENCH_ROUNDS", "5"))
program = os.path.join(build, "src", "corvelant")
minimal = [os.path.join(build, "bench", "corvelant_minimal_window"), os.path.join(build, "ui-dist")]
probe_lib = os.path.join(build, "bench", "libcorvelant_page_probe.so")
fake_dir = os.path.join(build, "bench", "fake-ffmpeg")
work = tempfile.mkdtemp(prefix="corvelant-bench-")
# What the page's own style sheet makes of the sidebar; the user agent's sheet would not.
RENDERED_SIDEBAR_WIDTH = "220px"


def fresh_env(name, extra=None):
    """A home and XDG folders of the run's own, so no run reuses another's caches or storage."""
    root = tempfile.mkdtemp(prefix=name + "-", dir=work)
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key])
    env.update(LANG="C.UTF-8", GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1",
               LD_PRELOAD=probe_lib, PROBE_OUT=os.path.join(root, "probe.txt"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update(extra or {})
    return env


class Run:
    def __init__(self, name, argv, extra=None, setup=None):
        self.env = fresh_env(name, extra)
        if setup:
            setup(self.env)
        self.out = self.env["PROBE_OUT"]
        self.started = time.monotonic_ns()
        self.proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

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

    def shown_ms(self):
        """Process start to the page on screen, once it is sure the page really rendered."""
        record = self.wait_for(lambda r: r[0] == "shown")
        state = json.loads(record[2])
        if state.get("app", 0) < 1 or state.get("sidebarWidth") != RENDERED_SIDEBAR_WIDTH:
            raise RuntimeError(f"{self.proc.args[0]} did not render the page: {record[2]}")
        return (int(record[1]) - self.started) / 1e6

    def pss_kib(self):
        return tree_pss(self.proc.pid)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # The web view's helper processes linger for a moment.
        time.sleep(2.5)


def tree_pss(root):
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
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            pass
    return total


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
        # The stand-in is found first on the program's search path.
        env["PATH"] = fake_dir + os.pathsep + os.environ["PATH"]
        env["FAKE_FFMPEG_LINES"] = str(lines)
        env["FAKE_FFMPEG_INTERVAL_US"] = str(interval_us)
        if log:
            env["FAKE_FFMPEG_LOG"] = log
        source = os.path.join(env["HOME"], "in.wav")
        open(source, "w").close()
        env["PROBE_SCRIPT"] = (EVENTS_SCRIPT.replace("EACH", "true" if each else "false")
                               .replace("WAIT", str(wait_ms)).replace("INPUT", repr(source)))
    return Run(name, [program], setup=setup)


def main():
    start = {"program": [], "minimal": []}
    idle = {"program": [], "minimal": []}
    for _ in range(rounds):
        for name, argv in (("minimal", minimal), ("program", [program])):
            run = Run(name, argv)
            start[name].append(run.shown_ms())
            time.sleep(3)
            idle[name].append(run.pss_kib())
            run.stop()

    # 10,000 progress events through the real path: FFmpeg stand-in -> reader -> bridge -> page.
    run = events_run("events", 10000, 0, False, 4000)
    run.wait_for(lambda r: r[0] == "msg" and r[2] == "idle")
    time.sleep(2)
    before = run.pss_kib()
    done = run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("done", "error")))
    time.sleep(3)
    after = run.pss_kib()
    delivered = done[2]
    run.stop()

    # The delay from the stand-in writing a line to the page's listener having shown it.
    log = os.path.join(work, "writes.txt")
    lines = 300
    run = events_run("latency", lines, 10000, True, 500, log)
    run.wait_for(lambda r: r[0] == "msg" and r[2].startswith(("done", "error")))
    arrivals = [int(r[1]) for r in run.records() if r[0] == "msg" and r[2] == "ev"]
    run.stop()
    with open(log) as f:
        writes = [int(l) for l in f if l.strip()]
    delays = [(a - w) / 1e6 for w, a in zip(writes, arrivals[:len(writes)])]
    latency_note = "" if len(arrivals) >= lines else f" (only {len(arrivals)} of {lines} arrived)"

    core = subprocess.run([os.path.join(build, "bench", "corvelant_core_bench"), "5"],
                          capture_output=True, text=True).stdout
    bridge = subprocess.run([os.path.join(build, "bench", "bridge_bench")],
                            capture_output=True, text=True, env=fresh_env("bridge")).stdout

    stripped = os.path.join(work, "corvelant-stripped")
    subprocess.run(["strip", "-o", stripped, program], check=True)
    size_mib = os.path.getsize(stripped) / (1024 * 1024)

    med = statistics.median
    rows = []

    def row(figure, value, base, goal, unit, ratio=None):
        if ratio is None and base:
            ratio = value / base
        rows.append((figure, f"{value:.1f} {unit}", f"{base:.1f} {unit}" if base else "-",
                     f"{ratio:.3f}" if ratio is not None else "-", goal))

    row("start to page shown (median)", med(start["program"]), med(start["minimal"]),
        "<= 1.15x", "ms")
    row("PSS of the process tree at idle", med(idle["program"]) / 1024,
        med(idle["minimal"]) / 1024, "<= 1.10x", "MiB")
    row("PSS after 10,000 progress events", after / 1024, before / 1024, "flat (~1.00x)", "MiB")
    m = re.search(r"bare ffmpeg.*median\s+([\d.]+) ms", core)
    t = re.search(r"through convert_audio\s+median\s+([\d.]+) ms", core)
    r = re.search(r"median ratio\s+([\d.]+)", core)
    if m and t:
        row("conversion through the program (median)", float(t.group(1)), float(m.group(1)),
            "<= 1.03x", "ms", float(r.group(1)) if r else None)
    else:
        rows.append(("conversion through the program", "failed", "-", "-", "<= 1.03x"))
    bare = re.search(r"bare WebKit script-message round trip, median:\s+([\d.]+) us", bridge)
    for label, pattern in (("GTK thread", r"answered on the GTK thread\):\s+([\d.]+) us"),
                           ("task thread", r"answered from a task thread\):\s+([\d.]+) us")):
        found = re.search(pattern, bridge)
        if bare and found:
            row(f"bridge round trip, answered on {label}", float(found.group(1)),
                float(bare.group(1)), "<= 1.5x", "us")
        else:
            rows.append((f"bridge round trip ({label})", "failed", "-", "-", "<= 1.5x"))
    rows.append(("progress line to page (median)", f"{med(delays):.2f} ms",
                 f"p90 {sorted(delays)[int(len(delays) * 0.9)]:.2f} ms", "-",
                 "< 20 ms" + latency_note))
    rows.append(("stripped executable, page embedded", f"{size_mib:.3f} MiB", "-", "-",
                 "<= 1.0 MB"))

    print(f"\nCorvelant benchmark ({rounds} start-up rounds; events run delivered: {delivered})")
    widths = [max(len(str(x[i])) for x in rows + [("figure", "value", "baseline", "ratio", "goal")])
              for i in range(5)]
    for line in [("figure", "value", "baseline", "ratio", "goal")] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(line, widths)))
    print("\nbridge benchmark output:\n" + bridge.strip())
    print("\ncore benchmark output:\n" + core.strip())
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
