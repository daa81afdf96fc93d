#!/usr/bin/env bash
# The Windows stage: cross-builds the portable libraries and their tests with mingw-w64
# (scripts/build-windows.sh, into build-windows/) and runs the tests under Wine through CTest.
# One fresh Wine prefix per run, in the build folder, and one persistent wineserver for the whole
# run, ended on the way out with every Wine process of the prefix. Runs alone as well:
#   scripts/test-windows.sh        (CORVELANT_SKIP_SETUP=1 skips the set-up)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${CORVELANT_SKIP_SETUP:-}" ] || scripts/setup.sh
warnings=OFF
[ -n "${CI:-}" ] && warnings=ON
jobs=${CORVELANT_JOBS:-$(nproc)}
build_dir=${CORVELANT_WINDOWS_BUILD_DIR:-build-windows}

echo "test: Windows build (mingw-w64)"
scripts/build-windows.sh -DCORVELANT_WARNINGS_AS_ERRORS=$warnings

wine64=/usr/lib/wine/wine64
command -v wine64 >/dev/null && wine64=$(command -v wine64)
export WINEPREFIX=$PWD/$build_dir/wine-prefix WINEARCH=win64 WINEDEBUG=-all
# No .NET or HTML engine for the prefix: console programs need neither, and asking for them
# stalls the prefix's creation.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

server_pid=
stop_wine() {
  # Ends every Wine process of this prefix, then the server itself.
  wineserver -k 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_wine EXIT
wineserver -f -p &
server_pid=$!
echo "test: creating the Wine prefix"
"$wine64" wineboot --init >/dev/null 2>&1

echo "test: Windows tests under Wine"
(cd "$build_dir" && ctest --output-on-failure --no-tests=error -j "$jobs")
