#!/usr/bin/env bash
# Cross-builds the Windows programs (HIDMyrk5Config.exe, myrk5.exe, myrk5-devsim.exe) and
# the test programs into build-win/ (BUILD_WIN_DIR to change) with MinGW-w64, against
# what scripts/windows/deps.sh built (it runs first and does nothing when complete).
#   scripts/windows/build.sh [-DOPTION=VALUE...] [-- TARGET...]
# Options stay in the build folder's cache, as with scripts/build.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
prefix="$("$here/deps.sh")"
build="${BUILD_WIN_DIR:-$root/build-win}"
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done
# The manual is laid out by a program run at build time: scripts/windows/package.sh takes
# it from a Linux build. Benchmarks stay on Linux.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw64.cmake" -DMYRK5_WIN_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DMYRK5_BUILD_MANUAL=OFF -DMYRK5_BUILD_BENCH=OFF "${options[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build" -j"$(nproc)"
fi
