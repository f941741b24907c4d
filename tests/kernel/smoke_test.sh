#!/usr/bin/env bash
# The kernel bench end to end: a uhid device reached through its hidraw node as root; the
# node refused to an unprivileged user; and opened by that user once udevd applies the rule.
#   smoke_test.sh SOURCE_DIR
# Exits 77 (skipped) when the bench cannot run here, as run.sh does.
set -euo pipefail
src="$1"
run="$src/scripts/kernel-vm/run.sh"
# The test's files in a folder of its own, shared with the guest, so that the test does not
# depend on where the tree is (the guest's /tmp is its own) nor on who may read it.
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
chmod 0755 "$dir"
cp "$src/tests/kernel/uhid_smoke.py" "$dir/"
cd "$dir"
smoke=(python3 "$dir/uhid_smoke.py")
serve="python3 $(printf %q "$dir/uhid_smoke.py") serve"   # a bash command line for --root-helper

echo "== as root: a report there and back"
"$run" --timeout 60 --share "$dir" -- "${smoke[@]}" roundtrip

echo "== as a user, no udev: the node is the kernel's (root, 0600)"
"$run" --timeout 60 --share "$dir" --user --root-helper "$serve" -- "${smoke[@]}" denied

# The rule matches the USB device's idVendor/idProduct, a parent a uhid device does not
# have; the hid device's name (0003:VVVV:PPPP.n) both have. The test uses the rule with
# that match so that its group and mode are what is tested.
sed 's/ATTRS{idVendor}=="\([0-9a-f]*\)", ATTRS{idProduct}=="\([0-9a-f]*\)"/KERNELS=="0003:\U\1:\2\E.*"/' \
  "$src/packaging/linux/70-myrk5.rules" >"$dir/70-myrk5.rules"
echo "== as a user in plugdev, udevd with $(grep -c KERNELS "$dir/70-myrk5.rules") rules matching the hid device's name"
"$run" --timeout 60 --share "$dir" --user --udev-rule "$dir/70-myrk5.rules" --root-helper "$serve" -- "${smoke[@]}" allowed
