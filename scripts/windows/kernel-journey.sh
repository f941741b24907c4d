#!/usr/bin/env bash
# The Windows command-line tool on kernel HID devices, inside the kernel bench
# (scripts/kernel-vm/run.sh, with udevd): devices made through /dev/uhid, found by Wine's
# winebus (its udev bus, hidraw) and hidclass, reached through hidapi's Windows backend, and
# compared with what the Linux build gets from the same devices. A full download, a device
# removed during a download, and one plugged in while Wine runs.
#   kernel-journey.sh LINUX_BUILD WINDOWS_BUILD DEPS_PREFIX OUT_DIR
# MYRK5_WINEPREFIX names the Wine folder made on the host (wine-env.sh). Prints "ok: NAME" or
# "FAILED: NAME" for each check and "time: WHAT S s" for each phase; exits 1 when one failed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -eq 4 ] || { sed -n '7p' "$0" | sed 's/^# *//' >&2; exit 2; }
# shellcheck disable=SC2034  # prefix: wine-env.sh reads it
lin="$1" bw="$2" prefix="$3" out="$4"
# It writes into the Wine folder: only inside the bench, whose overlay drops the writes.
[ -d /run/myrk5-vm/job ] || { echo "kernel-journey.sh: runs inside scripts/kernel-vm/run.sh only" >&2; exit 2; }
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"

passed=0 failed=0
declare -A sim=()
stop() {
  local p
  "$WINESERVER64" -k 2>/dev/null || true
  for p in "${sim[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop EXIT
mkdir -p "$out/lin" "$out/win"
mkdir -p "$out/xdg" && chmod 700 "$out/xdg"  # Linux's Qt would warn about a missing runtime folder

t_lap=${EPOCHREALTIME/./}
lap() {  # lap WHAT: the time since the last lap
  local t=${EPOCHREALTIME/./}
  echo "time: $1 $(( (t - t_lap) / 1000000 )).$(( (t - t_lap) / 100000 % 10 )) s"
  t_lap=$t
}
check() {  # check NAME COMMAND...: one pass or fail, with what the command printed
  local name="$1"
  shift
  if "$@" >"$out/check.out" 2>&1; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    head -n 30 "$out/check.out"
    failed=$((failed + 1))
  fi
}

# plug NAME ARGS...: a simulated device with a full log, made through /dev/uhid; returns
# once it has its hidraw node (within 10 s).
plug() {
  local name="$1" _
  shift
  "$lin/sim/myrk5-devsim" --uhid --generate 6144 --seed 11 "$@" >"$out/$name.node" 2>"$out/$name.err" &
  sim[$name]=$!
  for _ in $(seq 200); do
    grep -q '^/dev/hidraw' "$out/$name.node" && return 0
    kill -0 "${sim[$name]}" 2>/dev/null || break
    sleep 0.05
  done
  echo "kernel-journey.sh: the simulated device $name has no hidraw node:" >&2
  cat "$out/$name.node" "$out/$name.err" >&2
  exit 1
}

# cli SIDE NAME ARGS...: myrk5 (lin) or myrk5.exe under Wine (win) in OUT/SIDE; its stdout,
# stderr and exit status in NAME.out, .err, .rc, with Windows' line ends made Linux's.
cli() {
  local side="$1" name="$2"
  shift 2
  (
    cd "$out/$side"
    rc=0
    if [ "$side" = lin ]; then
      XDG_RUNTIME_DIR="$out/xdg" timeout 60 "$lin/cli/myrk5" "$@" >"$name.out" 2>"$name.err" || rc=$?
    else
      timeout 60 "$WINE64" "$bw/cli/myrk5.exe" "$@" >"$name.out" 2>"$name.err" || rc=$?
      sed -i 's/\r$//' "$name.out" "$name.err"
    fi
    echo "$rc" >"$name.rc"
  )
}
same() {  # same NAME: both sides printed and returned the same
  local f
  for f in out err rc; do diff -u "$out/lin/$1.$f" "$out/win/$1.$f" || return 1; done
}
serials() { cut -f5 "$out/$1/$2.out" | sort | paste -sd' '; }
# same_devices NAME: both list the same devices (the paths aside: hidraw nodes against Wine's
# HID interfaces), each Windows path the HID interface of its vendor and product.
# (No process substitution: the bench's /dev has no /dev/fd.)
same_devices() {
  local s
  for s in lin win; do cut -f1-3,5- "$out/$s/$1.out" | sort >"$out/$s/$1.list"; done
  diff -u "$out/lin/$1.list" "$out/win/$1.list" || return 1
  diff "$out/lin/$1.err" "$out/win/$1.err" && diff "$out/lin/$1.rc" "$out/win/$1.rc" || return 1
  awk -F'\t' '{ split($2, id, ":"); p = "\\\\?\\hid#vid_" id[1] "&pid_" id[2] "#"
                if (index(tolower($4), p) != 1) { print "not a HID interface of " $2 ": " $4; bad = 1 } }
              END { exit bad }' "$out/win/$1.out"
}
# devices NAME SERIALS: both sides' lists, Windows' again until it has SERIALS (Wine adds
# and drops a device a moment after the kernel does; within 30 s).
tries=""
devices() {
  local name="$1" want="$2" end=$((SECONDS + 30)) runs=1
  cli lin "$name" devices
  cli win "$name" devices
  while [ "$(serials win "$name")" != "$want" ] && [ $SECONDS -lt $end ]; do
    sleep 0.5
    cli win "$name" devices
    runs=$((runs + 1))
  done
  tries="$runs run"
  [ "$runs" -eq 1 ] || tries+=s
}
# The removal told, and the blocks received before kept: the start of the device's log.
kept_the_start() {
  local n
  n=$(stat -c %s "$out/win/part.log")
  echo "exit status $(cat "$out/win/part.rc"), $n bytes in part.log; it printed:"
  cat "$out/win/part.err"
  # One message, with the entries kept: every block before the removal, eight entries each.
  [ "$(cat "$out/win/part.rc")" = 1 ] &&
    grep -qx "myrk5: The device was removed during the download. The $((n / 8)) entries received before are kept in part.log." \
      "$out/win/part.err" &&
    [ "$n" -gt 0 ] && [ "$n" -lt "$(stat -c %s "$out/lin/device.log")" ] &&
    cmp -n "$n" "$out/win/part.log" "$out/lin/device.log"
}

# Two devices before Wine starts: one to read, one that goes away during its download (its
# log is the first one's: the same seed).
plug a --model zl5 --serial 12345678
plug b --model ov5x --serial 87654321 --unplug-after 300
lap "devices made"
cli lin info info --device 12345678
cli lin download download --device 12345678 --out device.log
lap "Linux info and download"

# winebus takes only its SDL bus where libSDL2 is installed; its udev bus reaches hidraw.
# Set before Wine starts, in the overlay's copy of the host's Wine folder.
key='\[System\\\\CurrentControlSet\\\\Services\\\\winebus\]'
sed -i -e "/^$key/,/^\\[/{/^\"Enable SDL\"=/d}" -e "/^$key/a \"Enable SDL\"=dword:00000000" "$WINEPREFIX/system.reg"
grep -A1 "^$key" "$WINEPREFIX/system.reg" | grep -qx '"Enable SDL"=dword:00000000' ||
  { echo "kernel-journey.sh: no winebus key in $WINEPREFIX/system.reg" >&2; exit 1; }
"$WINESERVER64" -p  # one Wine session for every command
timeout 60 "$WINE64" wineboot >"$out/wineboot.log" 2>&1 || { echo "kernel-journey.sh: Wine did not start:" >&2; cat "$out/wineboot.log" >&2; exit 1; }
lap "Wine up"

devices devices "12345678 87654321"
check "devices: the kernel's devices through Wine's HID bus, as Linux lists them" same_devices devices
lap "devices ($tries)"
cli win info info --device 12345678
check "info as on Linux" same info
lap "info"
cli win download download --device 12345678 --out device.log
check "download as on Linux" same download
check "download: the same log bytes" cmp "$out/lin/device.log" "$out/win/device.log"
lap "download (6144 entries)"
cli win part download --device 87654321 --out part.log
check "download of a device removed midway: told, the blocks before it kept" kept_the_start
lap "download of the removed device"

# Wine follows the kernel's removals and additions through udevd's events.
devices removed "12345678"
check "devices after the removal, as Linux lists them" same_devices removed
lap "removal seen ($tries)"
plug c --model ov5 --serial 11112222
devices plugged "11112222 12345678"
check "devices after a device is plugged in, as Linux lists them" same_devices plugged
lap "new device seen ($tries)"

echo "kernel journey under Wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
