#!/usr/bin/env bash
# Runs a command on a private Xvfb display of its own (a free display number chosen by Xvfb
# itself) and stops the server afterwards. With --wm, openbox manages the display's windows.
# The data and cache folders of the program under test are private to the run as well.
set -euo pipefail
wm=0
if [ "${1:-}" = "--wm" ]; then
  wm=1
  shift
fi
[ "${1:-}" = "--" ] && shift

run_dir=$(mktemp -d)
# Whether a process started under this run is still there: each has the run's cache folder in
# its environment. WebKit's helper processes outlive the program by a moment, writing into it.
run_has_processes() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    grep -qzxF "XDG_CACHE_HOME=$run_dir/cache" "$environ" 2>/dev/null && return 0
  done
  return 1
}
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  for _ in $(seq 600); do
    run_has_processes || break
    sleep 0.1
  done
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

exec 3>"$run_dir/display"
# -noreset: by default the server resets whenever its last client leaves, and a client that
# connects meanwhile (the program starting while a probe of the test has just disconnected) is
# refused, so GTK cannot open the display.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$run_dir/display" ] && break
  sleep 0.1
done
if [ ! -s "$run_dir/display" ]; then
  echo "with-xvfb: Xvfb did not start" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$run_dir/display")"
export XDG_DATA_HOME="$run_dir/data" XDG_CACHE_HOME="$run_dir/cache" XDG_CONFIG_HOME="$run_dir/config"
export GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$run_dir/openbox.log" 2>&1 &
  wm_pid=$!
  # openbox is ready once it owns the window-manager selection.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

set +e
"$@"
status=$?
set -e
exit "$status"
