#!/usr/bin/env bash
# The benchmarks over hidraw, in the kernel bench (scripts/kernel-vm/run.sh: Debian's kernel
# in qemu, 2 vCPUs, the programs as root on an overlay of this machine's root), where
# /dev/uhid makes the simulated devices kernel HID devices: bench_hidraw (a full log against
# the bare client; last reply to exit), bench_write_latency, bench_dock_process. Each also
# runs its virtual-bus cases there, for comparison on the same machine.
#   bench/device/hidraw.sh [BENCHMARK OPTIONS...]     e.g. --benchmark_filter=hidraw
# Pin it for figures that stand for a 2-core machine: taskset -c 0,1 bench/device/hidraw.sh
# BUILD_DIR: the build folder (default build-bench, as bench/run.sh); JOBS: build jobs
# (default 2); MYRK5_BENCH_TIMEOUT: the guest's bound in s (default 1200);
# MYRK5_BENCH_LATENCY_MS is passed on (the dock's device latency).
# Exits 77 when the kernel bench cannot run here (scripts/kernel-vm/prepare.sh sets it up).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$here/build-bench}"
jobs="${JOBS:-2}"
benches=(bench/device/bench_hidraw bench/device/bench_write_latency bench/fleet/bench_dock_process)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMYRK5_BUILD_BENCH=ON -DMYRK5_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" --target bench_hidraw bench_write_latency bench_dock_process

envs=()
[ -z "${MYRK5_BENCH_LATENCY_MS:-}" ] || envs+=(--env "MYRK5_BENCH_LATENCY_MS=$MYRK5_BENCH_LATENCY_MS")
# One guest for all three; each prints its table when it ends.
list="$(printf ' %q' "${benches[@]/#/$build/}")"
script="status=0; for b in$list; do echo \"=== \$b\"; \"\$b\" --benchmark_counters_tabular=true \"\$@\" || status=1; echo; done; exit \$status"
cd "$build"
exec "$here/scripts/kernel-vm/run.sh" --see "$here" --see "$build" --timeout "${MYRK5_BENCH_TIMEOUT:-1200}" "${envs[@]}" -- bash -c "$script" hidraw.sh "$@"
