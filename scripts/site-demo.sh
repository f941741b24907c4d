#!/usr/bin/env bash
# The site demo (scripts/run.sh --demo --site): a throwaway MariaDB server as the site
# archive, its accounts from scripts/site-accounts.sql, two docking stations (`myrk5 dock
# --site`, each with its own bus of simulated devices and its own archive folder) sending to
# it, the fleet table of both printed, then the program with the reviewing account: its Dock
# window shows the fleet across the two stations. Everything is removed at exit.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/preflight.sh
. "$here/scripts/preflight.sh"
myrk5_need_display scripts/site-demo.sh "$@"
build="${BUILD_DIR:-$here/build}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$here/scripts/test-mariadb.sh" stop "$work/db" || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "Starting a throwaway MariaDB server..."
"$here/scripts/test-mariadb.sh" start "$work/db"
# shellcheck disable=SC1091
. "$work/db/env"
secret() { echo "s$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"; }
dockpass="$(secret)" reviewpass="$(secret)"
site_ini() { # file user password [station]
  printf '[Site]\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\nPassword=%s\n' "$MYRK5_TEST_DB_HOST" \
    "$MYRK5_TEST_DB_PORT" "$MYRK5_TEST_DB_NAME" "$2" "$3" >"$1"
  [ -z "${4:-}" ] || printf 'Station=%s\n' "$4" >>"$1"
}
# The owner (the test server's program account) makes the tables; then the accounts.
site_ini "$work/owner.ini" "$MYRK5_TEST_DB_USER" "$MYRK5_TEST_DB_PASSWORD"
"$build/cli/myrk5" fleet --site "$work/owner.ini" >/dev/null
sed -e "s/myrk5site/$MYRK5_TEST_DB_NAME/g" -e "s/CHANGE-ME-dock/$dockpass/" -e "s/CHANGE-ME-review/$reviewpass/" \
  "$here/scripts/site-accounts.sql" | mariadb --defaults-file="$work/db/client.cnf"
site_ini "$work/review.ini" myrk5review "$reviewpass"

serial=70000001
for station in north south; do
  mkdir -p "$work/$station/bus" "$work/$station/archive"
  site_ini "$work/$station/site.ini" myrk5dock "$dockpass" "$station"
  for model in zl5 ov5x zl5; do
    "$build/sim/myrk5-devsim" --dir "$work/$station/bus" --model "$model" --generate 1500 --seed "$serial" \
      --serial "$serial" --name "$station$serial" >/dev/null &
    pids+=($!)
    serial=$((serial + 1))
  done
  # $! is the dock's own pid, not that of the filter naming its lines.
  MYRK5_VHID_DIR="$work/$station/bus" "$build/cli/myrk5" dock --archive "$work/$station/archive" \
    --site "$work/$station/site.ini" > >(sed -u "s/^/[$station] /") 2>&1 &
  pids+=($!)
done
# Both stations have docked their three devices and sent them.
for _ in $(seq 1 300); do
  n="$(mariadb --defaults-file="$work/db/client.cnf" -N -e "SELECT COUNT(*) FROM site_downloads" \
    "$MYRK5_TEST_DB_NAME" 2>/dev/null || echo 0)"
  [ "$n" -ge 6 ] && break
  sleep 0.2
done
echo
echo "Site demo: the fleet across both stations (myrk5 fleet --site $work/review.ini):"
"$build/cli/myrk5" fleet --site "$work/review.ini"
echo
echo "The program runs with the reviewing account: its Dock window shows the same fleet."
"$build/app/HIDMyrk5Config" --site "$work/review.ini"
