#!/usr/bin/env bash
# Prepares the kernel test bench (scripts/kernel-vm/run.sh): installs qemu and busybox,
# and unpacks Debian's kernel and udev packages into a cache outside the build tree.
# The packages are unpacked, never installed. Safe to run again: a complete cache is a no-op,
# an interrupted one resumes.
#   MYRK5_KERNEL_CACHE  cache folder (default ~/.cache/myrk5-kernel)
set -euo pipefail
cache="${MYRK5_KERNEL_CACHE:-$HOME/.cache/myrk5-kernel}"
pkgs=(qemu-system-x86 busybox-static python3)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${pkgs[@]}"; do installed "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ -f "$cache/complete" ] && exit 0

# shellcheck source=scripts/preflight.sh
. "$(cd "$(dirname "$0")/.." && pwd)/preflight.sh"
SUDO=""
[ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1 && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "kernel-vm: installing ${missing[*]}"
  myrk5_apt_install kernel-vm "${missing[@]}"
fi

# The kernel that linux-image-amd64 stands for now, e.g. linux-image-6.1.0-61-amd64.
kernel_pkg() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n1; }
kpkg="$(kernel_pkg)"
if [ -z "$kpkg" ]; then   # a fresh machine may have no package lists yet
  $SUDO apt-get update -qq
  kpkg="$(kernel_pkg)"
fi
[ -n "$kpkg" ] || { echo "kernel-vm: apt knows no linux-image-amd64" >&2; exit 1; }

mkdir -p "$cache"
# One preparation at a time; a second waits and then finds the work done.
exec 9>"$cache/.lock"
flock 9
rm -rf "$cache"/.dl.*   # what an interrupted run left
# apt-get download as root drops to the _apt user, who cannot write into a private home.
apt_opts=()
[ "$(id -u)" -eq 0 ] && apt_opts=(-o APT::Sandbox::User=root)

# unpack PACKAGE DIR: downloads PACKAGE and unpacks it into DIR, once.
unpack() {
  local pkg="$1" dir="$2" tmp
  [ -f "$dir/.unpacked" ] && return 0
  echo "kernel-vm: downloading and unpacking $pkg into $dir"
  tmp="$(mktemp -d "$cache/.dl.XXXXXX")"
  (cd "$tmp" && apt-get download -qq "${apt_opts[@]}" "$pkg")
  rm -rf "$dir"
  dpkg-deb -x "$tmp"/*.deb "$dir"
  rm -rf "$tmp"
  touch "$dir/.unpacked"
}

unpack "$kpkg" "$cache/$kpkg"
unpack udev "$cache/udev"

# qemu boots the ELF inside vmlinuz through its PVH entry: no firmware, no decompression
# under emulation. The ELF is the xz stream that follows the boot stub.
kdir="$cache/$kpkg"
if [ ! -f "$kdir/vmlinux" ]; then
  echo "kernel-vm: extracting vmlinux"
  /usr/bin/python3 - "$kdir"/boot/vmlinuz-* "$kdir/vmlinux.tmp" <<'PY'
import lzma, sys
data = open(sys.argv[1], 'rb').read()
start = data.find(b'\xfd7zXZ\x00')
if start < 0:
    sys.exit('no xz stream in ' + sys.argv[1])
elf = lzma.LZMADecompressor().decompress(data[start:])
if elf[:4] != b'\x7fELF':
    sys.exit('the xz stream in %s is not an ELF' % sys.argv[1])
open(sys.argv[2], 'wb').write(elf)
PY
  mv "$kdir/vmlinux.tmp" "$kdir/vmlinux"
fi

# run.sh finds the kernel through this file; its presence marks the cache complete.
echo "$kpkg" >"$cache/complete.tmp"
mv "$cache/complete.tmp" "$cache/complete"
echo "kernel-vm: ready in $cache ($kpkg)"
