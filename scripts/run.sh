#!/usr/bin/env bash
# Installs what building and running Corvelant needs, builds the program alone (no tests, no
# benchmarks: scripts/test.sh and scripts/bench.sh build those) into build-run/ and starts it.
# Without a display it starts the program on a virtual X display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh program
. scripts/node-path.sh
CORVELANT_BUILD_DIR=${CORVELANT_BUILD_DIR:-build-run} scripts/build.sh \
  -DCORVELANT_BUILD_TESTS=OFF -DCORVELANT_BUILD_BENCHMARKS=OFF
program=${CORVELANT_BUILD_DIR:-build-run}/src/corvelant
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Corvelant on a virtual X display (xvfb-run)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program"
fi
exec "$program"
