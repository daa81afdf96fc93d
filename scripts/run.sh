#!/usr/bin/env bash
# Installs what is missing, builds Corvelant and starts it. Without a display it starts the
# program on a virtual X display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Corvelant on a virtual X display (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/src/corvelant
fi
exec build/src/corvelant
