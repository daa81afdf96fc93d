#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ tests through CTest
# (window tests start their own Xvfb) and the page tests through Vitest; then the C++ tests once
# more built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and each libFuzzer
# target for a short while (build-fuzz; scripts/fuzz.sh runs them longer by hand); last the
# Windows stage, the portable libraries and their tests cross-built and run under Wine
# (build-windows; scripts/test-windows.sh runs it alone).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/node-path.sh
warnings=OFF
[ -n "${CI:-}" ] && warnings=ON
jobs=${CORVELANT_JOBS:-$(nproc)}

scripts/build.sh -DCORVELANT_WARNINGS_AS_ERRORS=$warnings
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")
if [ -f ui/package.json ]; then
  (cd ui && npm test --silent)
fi

echo "test: C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# -O1 with line tables only, as sanitizer builds usually are: reports keep their functions and
# lines, and the build takes half the time of an -O2 build with full debug information.
CORVELANT_BUILD_DIR=build-asan scripts/build.sh -DCORVELANT_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCORVELANT_BUILD_BENCHMARKS=OFF -DCORVELANT_WARNINGS_AS_ERRORS=$warnings
(
  cd build-asan
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # The window tests run here too: system libraries' own lasting allocations are suppressed, and
  # GTK's accessibility bridge (nothing to talk to under Xvfb) stays off.
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/../tests/sanitizers/lsan.supp:print_suppressions=0}
  export NO_AT_BRIDGE=1
  ctest --output-on-failure --no-tests=error -j "$jobs"
)

echo "test: fuzz targets, ${CORVELANT_FUZZ_SECONDS:-20} s each"
scripts/fuzz.sh "${CORVELANT_FUZZ_SECONDS:-20}"

CORVELANT_SKIP_SETUP=1 scripts/test-windows.sh
