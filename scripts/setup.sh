#!/usr/bin/env bash
# Installs what building, running and testing Corvelant needs, only what is missing: Debian's
# packages, then the npm packages of the page and of the end-to-end tests from their lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libasio-dev libpcre2-dev nlohmann-json3-dev libbrotli-dev libspdlog-dev libfmt-dev
  liburiparser-dev libssl-dev libpng-dev libgtest-dev libgmock-dev
  ffmpeg
  xvfb xauth x11-utils xdotool openbox imagemagick
  fonts-wqy-microhei fonttools python3-brotli
  binutils-mingw-w64-x86-64
  # The Windows build (scripts/test-windows.sh): the cross compiler, GoogleTest's sources, Wine.
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine64 wine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (with npm inside it): look for the commands.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
# The benchmark table, the icon drawing script and the layering check are Python.
command -v python3 >/dev/null || missing+=(python3)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, reinstalled only when the lock file changed since the last install.
for dir in ui tests/e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.corvelant-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
