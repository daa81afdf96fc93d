#!/usr/bin/env bash
# The real corvelant window under Xvfb: title, inner size, centring, the minimum size in its size
# hints, and, under openbox, that a request to shrink it leaves it at 1200 by 800. A normal start
# writes nothing to standard error; the end of the page's web process is written there.
# Usage: window_test.sh CORVELANT_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xvfb="$here/../../support/with-xvfb.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# geometry W -> "X Y WIDTH HEIGHT"
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# xdotool search walks the server's whole window tree and dies with BadWindow when a window goes
# while it walks (the program's own come and go as it starts), so a search that fails is simply
# made again, until the window is there or the program has ended.
start_program() {
  unset CORVELANT_LOG
  "$binary" 2>"$err" &
  pid=$!
  local deadline=$((SECONDS + 60))
  window=
  while [ -z "$window" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared: $(cat "$err")"
    [ "$SECONDS" -lt "$deadline" ] || fail "no visible window titled Corvelant"
    window=$(xdotool search --onlyvisible --name '^Corvelant$' 2>/dev/null | head -n1) || window=
    [ -n "$window" ] || sleep 0.1
  done
}

# The page is drawn once the active menu entry's blue edge shows at the window's left side.
wait_for_page() {
  local deadline=$((SECONDS + 60)) pixels
  while [ "$SECONDS" -lt "$deadline" ]; do
    pixels=$(import -window "$window" -crop 4x400+0+0 -depth 8 txt:- 2>/dev/null) || pixels=
    grep -q 'srgb(13,110,253)' <<<"$pixels" && return
    sleep 0.2
  done
  fail "the page was not drawn"
}

# Waits until the window has this inner size.
wait_for_size() {
  local deadline=$((SECONDS + 60)) w h
  while :; do
    read -r _ _ w h < <(geometry "$window")
    [ "$w $h" = "$1 $2" ] && return
    [ "$SECONDS" -lt "$deadline" ] || fail "the size is ${w}x${h}, expected ${1}x${2}"
    sleep 0.1
  done
}

# Whether the window is still on the server.
window_exists() {
  xwininfo -id "$window" >/dev/null 2>&1
}

# What each thread of a process is doing, when a debugger is at hand.
threads_of() {
  command -v gdb >/dev/null || return 0
  gdb -p "$1" -batch -ex 'thread apply all bt 8' 2>/dev/null | grep -E '^(Thread|#)' || true
}

check_quiet_stderr() {
  [ ! -s "$err" ] || fail "the program wrote to standard error: $(cat "$err")"
}

case "${1:-}" in
  --plain)
    binary=$2
    err=$(mktemp)
    start_program
    read -r x y w h < <(geometry "$window")
    [ "$w $h" = "1200 800" ] || fail "inner size is ${w}x${h}, expected 1200x800"
    # Xvfb's screen is 1920x1080: centred means (1920-1200)/2, (1080-800)/2.
    [ "$x $y" = "360 140" ] || fail "window at $x,$y, expected centred at 360,140"
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    grep -q 'minimum size: 1200 by 800' <<<"$hints" || fail "size hints lack the minimum: $hints"
    [ "$(xprop -id "$window" _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Corvelant"' ] ||
      fail "title: $(xprop -id "$window" _NET_WM_NAME)"
    # Nothing may appear on standard error while the page loads.
    wait_for_page
    check_quiet_stderr
    kill "$pid"
    wait "$pid" || true
    echo "plain: ok"
    ;;
  --wm)
    binary=$2
    err=$(mktemp)
    start_program
    read -r x y _ _ < <(geometry "$window")
    xdotool windowsize "$window" 600 400
    # openbox handles a window's requests in order: once the move asked for next has happened,
    # the shrink has been dealt with.
    xdotool windowmove "$window" $((x + 10)) $((y + 10))
    deadline=$((SECONDS + 60))
    until read -r mx my w h < <(geometry "$window") && [ "$mx $my" != "$x $y" ]; do
      [ "$SECONDS" -lt "$deadline" ] || fail "the window did not move"
      sleep 0.1
    done
    [ "$w $h" = "1200 800" ] || fail "after a request to shrink, the size is ${w}x${h}"
    # It stays resizable upwards.
    xdotool windowsize "$window" 1400 900
    wait_for_size 1400 900
    # Closing the window ends the event loop, and with it the process, with exit code 0. The
    # keys are pressed again while the window is still there: until the window manager has
    # taken them, nothing of the program is being checked.
    deadline=$((SECONDS + 60))
    while window_exists; do
      [ "$SECONDS" -lt "$deadline" ] || fail "the window did not close on alt+F4"
      timeout 10 xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 2>/dev/null ||
        true
      for _ in $(seq 50); do
        window_exists || break
        sleep 0.1
      done
    done
    status=0
    timeout 30 tail --pid="$pid" -f /dev/null ||
      fail "the program did not end after its window closed: $(threads_of "$pid")"
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "exit code $status after the window closed"
    check_quiet_stderr
    echo "wm: ok"
    ;;
  --page-gone)
    binary=$2
    err=$(mktemp)
    start_program
    wait_for_page
    # The web process is a child of the program; SIGKILL ends it as a crash or the kernel's
    # out-of-memory killer would. Standard error says why, and the page is loaded again in a new
    # web process: the window shows it once more.
    # A failure ends the program too, so that the display's wrapper need not wait for it.
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    web=$(pgrep -P "$pid" -f WebKitWebProcess) || fail "the program has no web process"
    kill -KILL $web
    deadline=$((SECONDS + 60))
    until grep -q 'the web process of window main ended: it crashed' "$err"; do
      kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$err")"
      [ "$SECONDS" -lt "$deadline" ] ||
        fail "standard error does not say that the web process ended: $(cat "$err")"
      sleep 0.1
    done
    deadline=$((SECONDS + 60))
    until again=$(pgrep -P "$pid" -f WebKitWebProcess) && [ "$again" != "$web" ]; do
      kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$err")"
      [ "$SECONDS" -lt "$deadline" ] || fail "no new web process for the page: $(cat "$err")"
      sleep 0.1
    done
    wait_for_page
    grep -q 'the page of window main is loaded again' "$err" ||
      fail "standard error does not say that the page is loaded again: $(cat "$err")"
    trap - EXIT
    kill "$pid"
    wait "$pid" || true
    echo "page gone: ok"
    ;;
  *)
    binary=$(realpath "$1")
    "$xvfb" -- "$0" --plain "$binary"
    "$xvfb" --wm -- "$0" --wm "$binary"
    "$xvfb" -- "$0" --page-gone "$binary"
    ;;
esac
