#!/usr/bin/env bash
# The real corvelant window under Xvfb: title, inner size, centring, the minimum size in its size
# hints, and, under openbox, that a request to shrink it leaves it at 1200 by 800. A normal start
# writes nothing to standard error. Usage: window_test.sh CORVELANT_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
xvfb="$here/../support/with-xvfb.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# geometry W -> "X Y WIDTH HEIGHT"
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

start_program() {
  unset CORVELANT_LOG
  "$binary" 2>"$err" &
  pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Corvelant$' | head -n1) ||
    fail "no visible window titled Corvelant"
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
    # Let the page load: nothing may appear on standard error meanwhile.
    sleep 3
    check_quiet_stderr
    kill "$pid"
    wait "$pid" || true
    echo "plain: ok"
    ;;
  --wm)
    binary=$2
    err=$(mktemp)
    start_program
    xdotool windowsize --sync "$window" 600 400 || true
    sleep 1
    read -r _ _ w h < <(geometry "$window")
    [ "$w $h" = "1200 800" ] || fail "after a request to shrink, the size is ${w}x${h}"
    # It stays resizable upwards.
    xdotool windowsize --sync "$window" 1400 900 || true
    sleep 1
    read -r _ _ w h < <(geometry "$window")
    [ "$w $h" = "1400 900" ] || fail "after a request to grow, the size is ${w}x${h}"
    # Closing the window ends the event loop, and with it the process, with exit code 0.
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    status=0
    timeout 30 tail --pid="$pid" -f /dev/null || fail "the program did not end after its window closed"
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "exit code $status after the window closed"
    check_quiet_stderr
    echo "wm: ok"
    ;;
  *)
    binary=$(realpath "$1")
    "$xvfb" -- "$0" --plain "$binary"
    "$xvfb" --wm -- "$0" --wm "$binary"
    ;;
esac
