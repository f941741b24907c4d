#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (address and undefined-behaviour
# sanitizers) into build-fuzz/ and runs each for SECONDS (default 60). Prints one
# line per target: executions, executions per second, corpus size, crashes.
# SECONDS 0 only builds the targets.
# New inputs go to build-fuzz/corpus/<target>, crash inputs to build-fuzz/crashes/.
# The seed corpus fuzz/corpus/<target> is only read; add reproducers there by hand.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
targets=(args log reply serial settings vhid)

# clang and its libFuzzer runtime; apart from install-deps.sh, since only this needs them.
pkgs=(clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$here/scripts/install-deps.sh"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DMYRK5_BUILD_TESTS=ON -DMYRK5_FUZZ=ON >/dev/null
ninja -C "$build" -j"${JOBS:-2}" "${targets[@]/#/fuzz_}"

[ "$seconds" -gt 0 ] || exit 0
mkdir -p "$build/crashes"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
printf '%-10s %12s %10s %8s %8s\n' target executions execs/s corpus crashes
status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  logf="$build/fuzz_$t.out"
  before=$(find "$build/crashes" -name "$t-*" | wc -l)
  # The time-out is generous: on a loaded machine a quick input can take seconds of
  # wall time, and a real hang still shows.
  "$build/fuzz/fuzz_$t" "$work" "$here/fuzz/corpus/$t" -max_total_time="$seconds" -max_len=4096 \
    -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 \
    >"$logf" 2>&1 || true
  after=$(find "$build/crashes" -name "$t-*" | wc -l)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logf" | grep -o '[0-9]*$' | tail -1)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$logf" | grep -o '[0-9]*$' | tail -1)
  corpus=$(find "$work" -type f | wc -l)
  crashes=$((after - before))
  printf '%-10s %12s %10s %8s %8s\n' "$t" "${runs:-?}" "${speed:-?}" "$corpus" "$crashes"
  [ "$crashes" -eq 0 ] || status=1
done
exit $status
