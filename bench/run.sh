#!/usr/bin/env bash
# Builds the benchmarks and runs every one found in the build folder's bench/
# (executables built with Google Benchmark; helper tools there are left alone).
# Usage: bench/run.sh [benchmark options, e.g. --benchmark_repetitions=5]
# BUILD_DIR picks the build folder (default: build-bench); JOBS the build jobs (default: 2).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
jobs="${JOBS:-2}"

# Configured every time: benchmark folders that appeared since are picked up.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DMYRK5_BUILD_BENCH=ON >/dev/null
else
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMYRK5_BUILD_BENCH=ON -DMYRK5_BUILD_TESTS=OFF >/dev/null
fi
# Only what lives under bench/ and what it needs, not the whole program.
if [ -f "$build/build.ninja" ]; then
  cmake --build "$build" -j"$jobs" --target bench/all
else
  cmake --build "$build/bench" -j"$jobs"
fi

status=0
found=0
while IFS= read -r exe; do
  grep -qa RunSpecifiedBenchmarks "$exe" || continue
  found=1
  echo "=== ${exe#"$build"/}"
  "$exe" "$@" || { echo "!!! ${exe#"$build"/} failed with status $?"; status=1; }
  echo
done < <(find "$build/bench" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort)
if [ "$found" = 0 ]; then
  echo "no benchmark executables under $build/bench" >&2
  exit 1
fi
exit "$status"
