#!/usr/bin/env bash
# Installs what is missing, builds the programs, and starts the windowed one.
#   scripts/run.sh          the program, with real devices
#   scripts/run.sh --demo   the program with a simulated ZELTA 5 (holding a generated
#                           log) attached through the virtual HID bus
#   scripts/run.sh --demo --factory   database mode on a throwaway MariaDB server
#                           with a blank simulated ZELTA 5 (scripts/factory-demo.sh)
#   scripts/run.sh --demo --site   a throwaway MariaDB server as the site archive, two
#                           docking stations sending to it and the fleet across both
#                           (scripts/site-demo.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/preflight.sh
. "$here/scripts/preflight.sh"
# Before anything is installed or built: the window needs a display, and the real devices'
# run looks into the virtual bus the user set (the demos make their own).
myrk5_need_display scripts/run.sh "$@"
[ "${1:-}" = "--demo" ] || myrk5_check_vhid_dir scripts/run.sh
"$here/scripts/install-deps.sh"
# What this run starts (with the manual its "User Manual" button opens) and the command-line
# tool the manual uses; the tests and the benchmarks are built by scripts/build.sh,
# scripts/test.sh and bench/run.sh.
targets=(myrk5_window myrk5)
[ "${1:-}" = "--demo" ] && targets+=(myrk5-devsim)
"$here/scripts/build.sh" -- "${targets[@]}"
build="${BUILD_DIR:-$here/build}"
if [ "${1:-}" = "--demo" ] && [ "${2:-}" = "--factory" ]; then
  exec "$here/scripts/factory-demo.sh"
elif [ "${1:-}" = "--demo" ] && [ "${2:-}" = "--site" ]; then
  exec "$here/scripts/site-demo.sh"
elif [ "${1:-}" = "--demo" ]; then
  bus="$(mktemp -d)"
  export MYRK5_VHID_DIR="$bus"
  "$build/sim/myrk5-devsim" --dir "$bus" --model zl5 --generate 2000 --serial 12345678 &
  sim=$!
  # The simulator may have ended already: its kill and wait may fail, the removal must not be skipped.
  trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$bus"' EXIT
  status=0
  "$build/app/HIDMyrk5Config" || status=$?
  exit $status
else
  exec "$build/app/HIDMyrk5Config"
fi
