#!/usr/bin/env bash
# The licence check refuses a program that links a GPL-only library and a folder that
# ships one, and passes the programs as built.
#   licence_check_test.sh CHECK BAD_PROGRAM BAD_LIBRARY PROGRAM...
set -euo pipefail
check=$1 bad_program=$2 bad_library=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# refuses WHAT EXPECTED PATH...: the check fails and names EXPECTED.
refuses() {
  local what=$1 expected=$2
  shift 2
  if "$check" "$@" >"$work/out" 2>&1; then
    fail "the check passed $what: $(cat "$work/out")"
  fi
  grep -q -- "$expected" "$work/out" || fail "the check refused $what without naming $expected: $(cat "$work/out")"
}
refuses "a program linked to Qt Charts" "needs libQt6Charts" "$bad_program"
refuses "Qt Charts shipped" "shipped: .*Qt6Charts" "$bad_library"
mkdir -p "$work/tree/lib"
echo stub >"$work/tree/lib/libreadline.so.8"
refuses "a tree that ships readline" "shipped: .*libreadline.so.8" "$work/tree"

"$check" "$@" || fail "the programs as built"
