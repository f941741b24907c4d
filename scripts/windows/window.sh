#!/usr/bin/env bash
# The installed Windows program as a user starts it: installs dist/'s installer silently in a
# Wine folder of its own (made once, kept in the deps cache as wineprefix-window), starts Xvfb,
# the Windows simulator (a ZELTA 5 with a generated log) on the Windows virtual bus and the
# installed HIDMyrk5Config.exe on the native `windows` platform in a Wine desktop, and prints
# its start-up trace: launch to "attached" is how long a user waits for the device. Wine
# starts afresh each time (its server ends with the run), as after logging in.
#   scripts/windows/window.sh [--quit]
#     --quit  ends everything once the device is attached (else it runs until Enter)
# While it runs, `import -display :N -window root shot.png` takes a screenshot (N printed).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
quit=0
for a in "$@"; do
  case "$a" in
    --quit) quit=1 ;;
    *) echo "usage: $0 [--quit]" >&2; exit 2 ;;
  esac
done
prefix="$("$here/deps.sh" 2>/dev/null)"
version="$(sed -n 's/^project(HIDMyrk5Config VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
installer="$root/dist/HIDMyrk5Config-$version-win64-setup.exe"
[ -f "$installer" ] || { echo "no $installer: run scripts/windows/package.sh first" >&2; exit 1; }
export MYRK5_WINEPREFIX="$(dirname "$prefix")/wineprefix-window"
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
# What a user has: no build folders on the DLL path, the native platform and fonts.
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
installed="$WINEPREFIX/drive_c/Program Files/Quorvel Industries/HIDMyrk5Config"
if ! cmp -s "$installer" "$WINEPREFIX/installed-from.exe"; then
  "$WINE64" "$installer" /S
  "$WINESERVER64" -w
  cp "$installer" "$WINEPREFIX/installed-from.exe"
fi
work="$(mktemp -d)"
pids=()
cleanup() {
  "$WINESERVER64" -k 2>/dev/null || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
"$WINESERVER64" -k 2>/dev/null || true
"$WINESERVER64" -w 2>/dev/null || true

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do grep -q . "$work/display" && break; sleep 0.1; done
grep -q . "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
mkdir "$work/bus"
bus="$(winpath "$work/bus" | tr '\\' /)"
ms() { echo $(( ($(date +%s%N) - t0) / 1000000 )); }

t0=$(date +%s%N)
MYRK5_VHID_DIR="$bus" MYRK5_STARTUP_TRACE="$(winpath "$work/trace")" \
  "$WINE64" explorer /desktop=myrk5,1270x1000 "$installed/HIDMyrk5Config.exe" >"$work/app.out" 2>&1 &
pids+=($!)
MYRK5_VHID_DIR="$bus" "$WINE64" "$installed/myrk5-devsim.exe" --model zl5 --generate 700 --serial 12345678 \
  --seed 11 >"$work/sim.out" 2>&1 &
pids+=($!)
sim="" attached=""
for _ in $(seq 1 1200); do
  [ -z "$sim" ] && ls "$work/bus" | grep -q '\.sock$' && sim=$(ms)
  grep -q '^attached ' "$work/trace" 2>/dev/null && { attached=$(ms); break; }
  sleep 0.05
done
echo "display $DISPLAY; launch to: simulator serving ${sim:-?} ms, device attached ${attached:-(not within 60 s)} ms"
echo "the program's own trace (step, microseconds since main):"
awk '{ step = $1; for (i = 2; i <= NF - 2; ++i) step = step " " $i; printf "  %-12s %6.0f ms\n", step, $(NF - 1) / 1000 }' \
  "$work/trace" 2>/dev/null || true
[ -n "$attached" ] || exit 1
[ "$quit" = 1 ] && exit 0
read -r -p "running; Enter ends it " _ || true
