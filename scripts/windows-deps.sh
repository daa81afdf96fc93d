#!/usr/bin/env bash
# Builds the libraries the Windows build needs and Debian ships no Windows build of (PCRE2, Brotli,
# uriparser), and GoogleTest, with the mingw-w64 toolchain into DEPS_DIR (default
# build-windows/deps). The sources are Debian's source packages, fetched with a private apt
# configuration so that the machine's own apt sources stay untouched. Downloads and built
# libraries stay in DEPS_DIR: a second run fetches and builds nothing.
#   scripts/windows-deps.sh [DEPS_DIR]
set -euo pipefail
# The fetches run in command substitutions: a failed download or digest must end them there.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
deps=${1:-build-windows/deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
prefix=$deps/prefix
toolchain=$root/cmake/toolchains/mingw-w64.cmake
jobs=${CORVELANT_JOBS:-$(nproc)}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# The versions built; a change here rebuilds that library.
pcre2_version=10.42
brotli_version=1.0.9
uriparser_version=0.9.8

# Debian's mirror as this machine's apt sources name it.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

apt_dir=$deps/apt
apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$apt_dir/sources"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
  -qq
)

private_apt() {
  [ -f "$apt_dir/.updated" ] && return
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # bookworm has PCRE2 and Brotli; bookworm's uriparser source files are not to be had from the
  # archive, trixie's upstream tarball is.
  cat >"$apt_dir/sources/corvelant-src.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: bookworm trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  echo "windows-deps: reading Debian's source indexes" >&2
  apt-get "${apt_opts[@]}" update >&2
  touch "$apt_dir/.updated"
}

# Fetches a bookworm source package into downloads/ and prints its upstream tarball.
fetch_source() {
  local name=$1 version=$2
  local dir=$deps/downloads
  mkdir -p "$dir"
  local tarball
  tarball=$(ls "$dir/${name}_${version}"*.orig.tar.* 2>/dev/null | head -1 || true)
  if [ -z "$tarball" ]; then
    private_apt
    echo "windows-deps: fetching the source of $name $version" >&2
    (cd "$dir" && apt-get "${apt_opts[@]}" source --download-only "$name/bookworm" >&2)
    tarball=$(ls "$dir/${name}_${version}"*.orig.tar.* | head -1)
  fi
  echo "$tarball"
}

# uriparser's trixie tarball, checked against the digest the signed source index gives.
fetch_uriparser() {
  local dir=$deps/downloads
  local file=uriparser_${uriparser_version}+dfsg.orig.tar.xz
  mkdir -p "$dir"
  if [ ! -f "$dir/$file" ]; then
    private_apt
    local entry pool sum
    entry=$(apt-cache "${apt_opts[@]}" showsrc uriparser |
      awk -v RS= -v v="Version: $uriparser_version" 'index($0, v)')
    pool=$(printf '%s\n' "$entry" | awk '/^Directory:/ { print $2 }')
    sum=$(printf '%s\n' "$entry" | awk -v f="$file" '/^Checksums-Sha256:/ { s = 1; next }
      /^[^ ]/ { s = 0 } s && $3 == f { print $1 }')
    [ -n "$pool" ] && [ -n "$sum" ] || { echo "windows-deps: $file not in trixie's index" >&2; exit 1; }
    echo "windows-deps: fetching $file" >&2
    curl -fsSL -o "$dir/$file.part" "$mirror/$pool/$file"
    echo "$sum  $dir/$file.part" | sha256sum -c --quiet
    mv "$dir/$file.part" "$dir/$file"
  fi
  echo "$dir/$file"
}

# Unpacks TARBALL and builds it with CMake into the prefix, unless STAMP says it is done.
build_cmake() {
  local name=$1 source=$2
  shift 2
  local stamp=$prefix/.built-$name
  [ -f "$stamp" ] && return
  echo "windows-deps: building $name for Windows"
  local src=$deps/src/$name build=$deps/build/$name log=$deps/build-$name.log
  rm -rf "$src" "$build"
  mkdir -p "$src"
  if [ -d "$source" ]; then
    cp -a "$source/." "$src/"
  else
    tar -xf "$source" -C "$src" --strip-components=1
  fi
  cmake -S "$src" -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$log" 2>&1 &&
    cmake --build "$build" -j "$jobs" >>"$log" 2>&1 &&
    cmake --install "$build" >>"$log" 2>&1 ||
    { tail -40 "$log" >&2; echo "windows-deps: building $name failed, see $log" >&2; exit 1; }
  rm -rf "$src" "$build"
  touch "$stamp"
}

# Fetched first, each on its own: a substitution inside a command's arguments would not stop the
# build when its fetch fails.
pcre2_source=$(fetch_source pcre2 "$pcre2_version")
brotli_source=$(fetch_source brotli "$brotli_version")
uriparser_source=$(fetch_uriparser)
build_cmake "pcre2-$pcre2_version" "$pcre2_source" \
  -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_SUPPORT_JIT=OFF
build_cmake "brotli-$brotli_version" "$brotli_source" \
  -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=OFF
build_cmake "uriparser-$uriparser_version" "$uriparser_source" \
  -DURIPARSER_BUILD_DOCS=OFF -DURIPARSER_BUILD_TESTS=OFF -DURIPARSER_BUILD_TOOLS=OFF \
  -DURIPARSER_BUILD_WCHAR_T=OFF -DURIPARSER_BUILD_CHAR=ON
# GoogleTest from Debian's googletest package (its sources under /usr/src).
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
build_cmake "googletest-$gtest_version" /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
echo "windows-deps: ready in $prefix"
