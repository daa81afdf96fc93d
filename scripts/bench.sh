#!/usr/bin/env bash
# Builds what the benchmarks need and prints, in one table, how the program compares with the bare
# tools it stands on: start-up and memory against a minimal WebKitGTK window showing the same page,
# memory after 10,000 progress events, a conversion against bare FFmpeg, the bridge round trip
# against the bare script message, the delay of a progress line to the page, page requests of
# hostile sizes with the longest frame gap each causes, and the stripped executable's size. Runs on
# a virtual X display of its own; takes a few minutes.
#   scripts/bench.sh            (BENCH_ROUNDS=N for more start-up rounds, default 5)
#   BENCH_ONLY=hostile scripts/bench.sh     (the hostile page requests alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${CORVELANT_BUILD_DIR:-build}
CORVELANT_JOBS=${CORVELANT_JOBS:-4} scripts/build.sh >/dev/null
exec tests/support/with-xvfb.sh -- python3 bench/bench_table.py "$build_dir"
