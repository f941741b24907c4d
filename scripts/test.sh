#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
#   scripts/test.sh [--sanitize=address,undefined|thread] [ctest options...]
# With --sanitize the suite is built with those sanitizers (gcc) into its own folder,
# build-sanitize-<list>, so the ordinary build is left alone.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
sanitize=""
args=()
for a in "$@"; do
  case "$a" in
    --sanitize=*) sanitize="${a#--sanitize=}" ;;
    *) args+=("$a") ;;
  esac
done
# shellcheck source=scripts/preflight.sh
. "$here/scripts/preflight.sh"
# The tests make their own buses; one set wrongly here would be looked into by the programs.
myrk5_check_vhid_dir scripts/test.sh
"$here/scripts/install-deps.sh"
"$here/scripts/kernel-vm/prepare.sh"
# Warnings are errors here, so that a change that adds one does not pass.
cmake_args=(-DMYRK5_WERROR=ON)
if [ -n "$sanitize" ]; then
  export BUILD_DIR="${BUILD_DIR:-$here/build-sanitize-${sanitize//,/-}}"
  flags="-fsanitize=$sanitize -fno-omit-frame-pointer -fno-sanitize-recover=all"
  cmake_args+=(-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
               -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitize")
  # The manual is made and checked by the ordinary build; its screenshots, drawn with Qt's own
  # pooled threads, would only show the thread checker what it cannot see inside Qt.
  cmake_args+=(-DMYRK5_BUILD_MANUAL=OFF)
  # Leaks are checked; those inside Qt's and the system's libraries are not ours to fix
  # and are named in lsan.supp, with the reason beside each.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # Sanitized code runs a few times slower: the bounds the tests check grow with it.
  export MYRK5_TIME_SCALE="${MYRK5_TIME_SCALE:-3}"
  # Reports from inside the uninstrumented Qt libraries are noise; the reason is in the file.
  # die_after_fork=0: the program starts the PDF opener through QProcess, whose child of a
  # threaded parent would otherwise be killed by the checker before it reaches exec.
  if [[ ",$sanitize," == *,thread,* ]]; then
    export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0}"
  fi
else
  # The benchmarks are built, not run: one that no longer builds fails the test command.
  cmake_args+=(-DMYRK5_BUILD_BENCH=ON)
fi
"$here/scripts/build.sh" "${cmake_args[@]}"
build="${BUILD_DIR:-$here/build}"
cd "$build"
# Most tests wait on the simulated device's timing rather than compute: three per core
# (one per core when sanitized, where they compute several times as much).
jobs=$(( $(nproc) * 3 ))
[ -n "$sanitize" ] && jobs=$(nproc)
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" "${args[@]}"
