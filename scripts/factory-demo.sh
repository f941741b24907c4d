#!/usr/bin/env bash
# The factory demo (scripts/run.sh --demo --factory): a throwaway MariaDB server
# holding an empty serial table, a Factory.ini for it (database mode), and a
# blank simulated ZELTA 5. Initialise the device with "Initialize Serials" and
# "Initialize a new device"; its row appears in the browser (and in
# `myrk5 serials --settings <the Factory.ini>`). Everything is removed at exit.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/preflight.sh
. "$here/scripts/preflight.sh"
myrk5_need_display scripts/factory-demo.sh "$@"
build="${BUILD_DIR:-$here/build}"
work="$(mktemp -d)"
sim=""
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
  "$here/scripts/test-mariadb.sh" stop "$work/db" || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "Starting a throwaway MariaDB server..."
"$here/scripts/test-mariadb.sh" start "$work/db"
# shellcheck disable=SC1091
. "$work/db/env"
# The program reads Factory.ini beside itself, so it runs from a copy in the temp folder.
mkdir -p "$work/prog" "$work/bus"
cp "$build/app/HIDMyrk5Config" "$work/prog/"
# The "User Manual" button looks for the manual beside the program.
[ -f "$build/app/Myrk5Manual.pdf" ] && cp "$build/app/Myrk5Manual.pdf" "$work/prog/"
cat >"$work/prog/Factory.ini" <<INI
Server=$MYRK5_TEST_DB_HOST
Port=$MYRK5_TEST_DB_PORT
Database=$MYRK5_TEST_DB_NAME
UserName=$MYRK5_TEST_DB_USER
Password=$MYRK5_TEST_DB_PASSWORD
INI
export MYRK5_VHID_DIR="$work/bus"
"$build/sim/myrk5-devsim" --dir "$work/bus" --model zl5 &
sim=$!
echo "Factory demo: settings in $work/prog/Factory.ini; a blank ZELTA 5 is attached."
"$work/prog/HIDMyrk5Config"
