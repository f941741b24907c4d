#!/usr/bin/env bash
# Configures ./build (or $BUILD_DIR) and builds in it.
#   scripts/build.sh [-DOPTION=VALUE...] [-- TARGET...]
# Without targets it builds everything configured: the programs and, unless
# MYRK5_BUILD_TESTS=OFF, the tests. Options stay in the build folder's cache.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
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
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
else
  cmake --build "$build" -j"$(nproc)"
fi
