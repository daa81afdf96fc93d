#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ tests through CTest
# (window tests start their own Xvfb) and the page tests through Vitest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
warnings=OFF
[ -n "${CI:-}" ] && warnings=ON
scripts/build.sh -DCORVELANT_WARNINGS_AS_ERRORS=$warnings
(cd build && ctest --output-on-failure --no-tests=error -j "$(nproc)")
if [ -f ui/package.json ]; then
  (cd ui && npm test --silent)
fi
