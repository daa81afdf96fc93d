#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz (clang, ASan + UBSan, no GTK) and runs each one
# for the given number of seconds (default 60), then prints its executions and findings.
#   scripts/fuzz.sh [seconds]
# Findings (crash-*, leak-*, timeout-* inputs) land in build-fuzz/findings/<target>/; the corpus
# grown from the seeds of fuzz/corpus/<target>/ stays in build-fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=build-fuzz
jobs=${CORVELANT_JOBS:-$(nproc)}

generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
# -O1 with line tables only, as for the sanitizer tests: findings keep their functions and lines.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCORVELANT_BUILD_FUZZERS=ON \
  -DCORVELANT_WITH_GTK=OFF -DCORVELANT_BUILD_TESTS=OFF -DCORVELANT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" -j "$jobs"

shopt -s nullglob
targets=("$build_dir"/fuzz/bin/*)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets were built" >&2
  exit 1
fi

failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build_dir/corpus/$name"
  findings="$build_dir/findings/$name"
  log="$build_dir/findings/$name.log"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  status=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$findings" -type f | wc -l)
  echo "fuzz: $name: ${runs:-?} executions in ${seconds} s, $found finding(s)"
  if ((status != 0 || found != 0)); then
    failed=1
    echo "fuzz: $name failed (exit $status); its log: $log" >&2
    tail -n 40 "$log" >&2
  fi
done
exit $failed
