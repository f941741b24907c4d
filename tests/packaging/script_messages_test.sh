#!/usr/bin/env bash
# The scripts' messages for what a new user meets first: no display for the window,
# a missing package on an account that is neither root nor has sudo, and a
# MYRK5_VHID_DIR that names no folder or one the account cannot write in. Each must
# stop before anything is installed or built and say what to do.
#   script_messages_test.sh SOURCE_DIR
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# run NAME COMMAND...: runs it with a build folder that must stay absent; its
# status goes to $work/NAME.rc, its output to $work/NAME.out.
run() {
  local name="$1"
  shift
  BUILD_DIR="$work/build-$name" "$@" >"$work/$name.out" 2>&1
  echo $? >"$work/$name.rc"
  [ -e "$work/build-$name" ] && fail "$name: the build folder was made"
}
expect() {   # expect NAME STATUS TEXT...: the status and every text in the output
  local name="$1" status="$2"
  shift 2
  [ "$(cat "$work/$name.rc")" = "$status" ] || fail "$name: status $(cat "$work/$name.rc"), not $status"
  for t in "$@"; do
    grep -qF -- "$t" "$work/$name.out" || fail "$name: no \"$t\" in: $(cat "$work/$name.out")"
  done
}

# No display: run.sh and the factory demo say so and how to run under xvfb-run or offscreen.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u MYRK5_VHID_DIR)
run nodisplay "${nodisplay[@]}" "$src/scripts/run.sh" --demo
expect nodisplay 1 "no display" "neither DISPLAY nor WAYLAND_DISPLAY" \
  "xvfb-run -a scripts/run.sh --demo" "QT_QPA_PLATFORM=offscreen scripts/run.sh --demo"
run nodisplay_xcb "${nodisplay[@]}" QT_QPA_PLATFORM=xcb "$src/scripts/run.sh"
expect nodisplay_xcb 1 "no display" "xvfb-run -a scripts/run.sh"
run nodisplay_factory "${nodisplay[@]}" "$src/scripts/factory-demo.sh"
expect nodisplay_factory 1 "no display" "xvfb-run"

# A bus that is no folder: run.sh (real devices) and test.sh stop and say what to set.
run vhid_missing env -u DISPLAY QT_QPA_PLATFORM=offscreen MYRK5_VHID_DIR="$work/nothing-here" "$src/scripts/run.sh"
# shellcheck disable=SC2016  # the advice's literal text
expect vhid_missing 1 "MYRK5_VHID_DIR=$work/nothing-here names no folder" \
  'export MYRK5_VHID_DIR="$(mktemp -d)"' "unset MYRK5_VHID_DIR"
: >"$work/a-file"
run vhid_file env MYRK5_VHID_DIR="$work/a-file" "$src/scripts/test.sh"
expect vhid_file 1 "MYRK5_VHID_DIR=$work/a-file names a file, not a folder" "unset MYRK5_VHID_DIR"

# A bus the account cannot write in: as an ordinary account (as root, as nobody).
mkdir -p "$work/ro-bus"
chmod 555 "$work/ro-bus"
as_user=()
scripts="$src/scripts"
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work"
  # The checkout may lie in a folder only root may enter (a clone in a private temp folder):
  # the scripts run from a copy the other account can read. The check comes before any build.
  mkdir -p "$work/tree"
  cp -r "$src/scripts" "$work/tree/"
  chmod -R a+rX "$work/tree"
  scripts="$work/tree/scripts"
fi
run vhid_readonly "${as_user[@]}" env QT_QPA_PLATFORM=offscreen MYRK5_VHID_DIR="$work/ro-bus" "$scripts/run.sh"
expect vhid_readonly 1 "MYRK5_VHID_DIR=$work/ro-bus names a folder this account" "cannot write in"

# A missing package, not root, no sudo: the packages named and the command for root;
# apt-get never run. The tools the script uses are on a PATH of their own.
bin="$work/bin"
mkdir -p "$bin"
for t in bash grep dirname cat; do ln -s "$(command -v "$t")" "$bin/$t"; done
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"          # nothing is installed
printf '#!/bin/sh\necho 1000\n' >"$bin/id"               # an ordinary account
printf '#!/bin/sh\ntouch "%s/apt-ran"\n' "$work" >"$bin/apt-get"
chmod +x "$bin/dpkg-query" "$bin/id" "$bin/apt-get"
run nosudo env PATH="$bin" "$bin/bash" "$src/scripts/install-deps.sh"
expect nosudo 1 "install-deps: these Debian packages are missing: build-essential cmake" \
  "qt6-base-dev" "not root and there is no sudo" \
  "As root, run:" "apt-get update && apt-get install -y --no-install-recommends build-essential cmake"
[ -e "$work/apt-ran" ] && fail "nosudo: apt-get was run"
# With sudo there, but the installation failing: the same advice.
printf '#!/bin/sh\nexit 100\n' >"$bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
chmod +x "$bin/apt-get" "$bin/sudo"
run sudofails env PATH="$bin" "$bin/bash" "$src/scripts/install-deps.sh"
expect sudofails 1 "these Debian packages are missing: build-essential" "apt-get through sudo could not install them" \
  "As root, run:"

[ "$fails" -eq 0 ] && echo "script messages: all as expected"
[ "$fails" -eq 0 ]
