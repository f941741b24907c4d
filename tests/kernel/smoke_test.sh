#!/usr/bin/env bash
# The kernel bench itself, with none of the program: a uhid device reached through its hidraw
# node as root, a report there and back.
#   smoke_test.sh SOURCE_DIR
# Exits 77 (skipped) when the bench cannot run here, as run.sh does.
set -euo pipefail
src="$1"
# The test's files in a folder of its own, shared with the guest, so that the test does not
# depend on where the tree is (the guest's /tmp is its own).
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$src/tests/kernel/uhid_smoke.py" "$dir/"
cd "$dir"
"$src/scripts/kernel-vm/run.sh" --timeout 60 --share "$dir" -- python3 "$dir/uhid_smoke.py" roundtrip
