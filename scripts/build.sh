#!/usr/bin/env bash
# Configures and builds Corvelant into build/ (extra CMake options may be passed).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${CORVELANT_BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j "${CORVELANT_JOBS:-$(nproc)}"
