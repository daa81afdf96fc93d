#!/usr/bin/env bash
# Cross-builds the portable libraries and their tests for Windows with mingw-w64 into
# build-windows/ (CORVELANT_WINDOWS_BUILD_DIR), first the libraries Debian has no Windows build of
# (scripts/windows-deps.sh, cached in the build folder). Extra CMake options may be passed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${CORVELANT_WINDOWS_BUILD_DIR:-build-windows}
scripts/windows-deps.sh "$build_dir/deps"
generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
# Optimised as the Linux build is (-O2), without its debug information: GCC 12's -O3 also warns
# of overlapping copies inside libstdc++'s own string code that cannot happen (-Wrestrict).
cmake -S . -B "$build_dir" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCORVELANT_WITH_GTK=OFF -DCORVELANT_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$build_dir" -j "${CORVELANT_JOBS:-$(nproc)}"
