#!/usr/bin/env bash
# Runs a command in a qemu guest with Debian's own kernel (its HID stack: /dev/uhid,
# hid-generic, /dev/hidraw*), on an overlay of this machine's root file system.
#   run.sh [--user] [--udev-rule FILE] [--share DIR]... [--see DIR]... [--timeout S] [--env NAME=VALUE]...
#          [--root-helper 'BASH COMMAND'] -- COMMAND [ARGS...]
# COMMAND runs in the caller's working directory with a clean environment (PATH, HOME, USER,
# LOGNAME, SHELL, LANG=C.UTF-8, TMPDIR=/tmp and the --env values), as root, or with --user as
# myrk5user (a member of plugdev; there in every run, for commands that become it themselves). The host's root is read-only; writes go to a tmpfs that
# ends with the guest, except in the --share folders (writable, at the same paths). The guest's
# /tmp is its own: a folder of the host's /tmp that the command needs is named with --see
# (read-only there; the working directory always is).
#   --udev-rule FILE  starts systemd-udevd with FILE in /etc/udev/rules.d before COMMAND
#   --root-helper CMD runs CMD as root in the background first; COMMAND starts once CMD has
#                     created the file named by $MYRK5_READY; CMD gets SIGTERM when COMMAND ends
#   --timeout S       the whole run's bound, boot included (default 300)
# Prints COMMAND's stdout and stderr (then the helper's output, to stderr) and exits with
# COMMAND's status; 124 when the time-out ended it, 125 when the bench failed after booting,
# 77 when the bench cannot run here (no qemu or kernel, or a kernel that ends before it is up;
# reason on one line): ctest's SKIP_RETURN_CODE. A boot slower than its bound is a failure (124).
# MYRK5_VM_TIMES=1 prints the boot and run times to stderr.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${MYRK5_KERNEL_CACHE:-$HOME/.cache/myrk5-kernel}"

usage() { sed -n '4,5p' "$0" | sed 's/^# *//' >&2; exit 2; }
skip() { echo "run.sh: skipped: $*"; exit 77; }

as_user=0 rule="" timeout=300 helper=""
shares=() envs=() sees=()
while [ $# -gt 0 ]; do
  case "$1" in
    --user) as_user=1 ;;
    --udev-rule) rule="$(realpath -e -- "${2:?}")" || exit 2; shift ;;
    --share) d="$(realpath -e -- "${2:?}")" || exit 2; shares+=("$d"); shift ;;
    --see) d="$(realpath -e -- "${2:?}")" || exit 2; sees+=("$d"); shift ;;
    --timeout) timeout="${2:?}"; shift ;;
    --env) [[ "${2:-}" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || usage; envs+=("$2"); shift ;;
    --root-helper) helper="${2:?}"; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
  shift
done
[ $# -gt 0 ] || usage
# A sanitized build's options reach its programs in the guest too (ahead of --env's values).
for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  [ -z "${!v:-}" ] || envs=("$v=${!v}" "${envs[@]}")
done
[[ "$timeout" =~ ^[1-9][0-9]*$ ]] || usage
for d in "${shares[@]}"; do
  [ -d "$d" ] || { echo "run.sh: --share $d is not a folder" >&2; exit 2; }
  [[ "$d" != *$'\n'* ]] || { echo "run.sh: --share: no newlines in paths" >&2; exit 2; }
done

qemu="$(command -v qemu-system-x86_64)" || skip "qemu-system-x86_64 is not installed (scripts/kernel-vm/prepare.sh)"
busybox="$(command -v busybox)" || skip "busybox is not installed (scripts/kernel-vm/prepare.sh)"
[ -f "$cache/complete" ] || skip "no kernel in $cache (scripts/kernel-vm/prepare.sh)"
kdir="$cache/$(cat "$cache/complete")"
vmlinux="$kdir/vmlinux"
[ -f "$vmlinux" ] || skip "no $vmlinux (scripts/kernel-vm/prepare.sh)"
[ -z "$rule" ] || [ -d "$cache/udev/bin" ] || skip "no udev in $cache (scripts/kernel-vm/prepare.sh)"

# The initramfs: busybox, the modules in dependency order, init and guest.sh. Built once for
# each content (kernel, busybox, scripts) and kept in the cache; several runs may race to
# build it, and each renames a complete file into place.
moddir="$(echo "$kdir"/lib/modules/*)"
key="$( { basename "$kdir"; sha256sum "$busybox" "$here/init" "$here/guest.sh"; } | sha256sum | cut -c1-16)"
initrd="$cache/initramfs-$key.cpio"
if [ ! -f "$initrd" ]; then
  declare -A seen=()
  order=()
  # add MODULE: MODULE after what its .modinfo says it depends on.
  add() {
    local m="${1//-/_}" f d
    [ -z "${seen[$m]:-}" ] || return 0
    seen[$m]=1
    f="$(find "$moddir" \( -name "$m.ko" -o -name "${m//_/-}.ko" \) -print -quit)"
    [ -n "$f" ] || skip "no module $m in $moddir"
    for d in $(tr '\0' '\n' <"$f" | sed -n 's/^depends=//p' | tr ',' ' '); do add "$d"; done
    order+=("$f")
  }
  for m in virtio_pci 9pnet_virtio 9p overlay uhid hid-generic; do add "$m"; done
  root="$(mktemp -d)"
  mkdir -p "$root"/{bin,lib/modules,proc,sys,dev}
  cp "$busybox" "$root/bin/busybox"
  cp "$here/init" "$root/init"
  cp "$here/guest.sh" "$root/guest.sh"
  chmod 0755 "$root/init"
  for f in "${order[@]}"; do
    cp "$f" "$root/lib/modules/"
    basename "$f" .ko >>"$root/modules"
  done
  (cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) >"$initrd.$$"
  mv -f "$initrd.$$" "$initrd"
  rm -rf "$root"
  # Those of older scripts pile up otherwise.
  find "$cache" -maxdepth 1 -name 'initramfs-*.cpio' -mtime +7 -delete
fi

# The job folder: the command in, its output and status out. Private to this run.
job="$(mktemp -d "${TMPDIR:-/tmp}/myrk5-vm.XXXXXX")"
qpid=""
cleanup() { [ -z "$qpid" ] || kill "$qpid" 2>/dev/null || true; rm -rf "$job"; }
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir "$job/rules"
rule_name=""
if [ -n "$rule" ]; then rule_name="$(basename "$rule")"; cp "$rule" "$job/rules/"; fi
{
  printf 'cwd=%q\nas_user=%q\nudev_rule=%q\nudev_dir=%q\nhelper=%q\nwait_limit=%q\n' \
    "$PWD" "$as_user" "$rule_name" "$cache/udev" "$helper" "$timeout"
  printf 'extra_env=('; [ ${#envs[@]} -eq 0 ] || printf ' %q' "${envs[@]}"; printf ' )\n'
  printf 'cmd=('; printf ' %q' "$@"; printf ' )\n'
} >"$job/job.sh"
# Host folders under /tmp to show in the guest's own /tmp, parents before children.
sees+=("$PWD")
printf '%s\n' "${sees[@]}" | grep '^/tmp/' | awk '{print length($0) "\t" $0}' | sort -n | cut -f2- >"$job/sees" || true
: >"$job/shares"
virtfs=(-virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=${job//,/,,},mount_tag=job,security_model=none")
i=0
while IFS= read -r d; do
  virtfs+=(-virtfs "local,path=${d//,/,,},mount_tag=share$i,security_model=none,multidevs=remap")
  echo "share$i $d" >>"$job/shares"
  i=$((i + 1))
done < <([ ${#shares[@]} -eq 0 ] || printf '%s\n' "${shares[@]}" | awk '{print length($0) "\t" $0}' | sort -n | cut -f2-)

# TCG: this machine's /dev/kvm is paravirtual, and a stock kernel hangs under it.
# PVH entry of the ELF vmlinux: no firmware or decompression to emulate.
# clearcpuid=smap: Wine's iretq faults with SMAP under qemu 7.2's TCG.
# clocksource=tsc: as on a real machine, reading the clock costs no system call (the guest
# would take the HPET, and every timer of the program's event loop would trap).
start=$(date +%s%N)
"$qemu" -accel tcg,thread=multi -cpu max -smp 2 -m 1024 -nodefaults -no-reboot \
  -display none -monitor none -serial "file:$job/console" -nic none \
  -kernel "$vmlinux" -initrd "$initrd" \
  -append "console=ttyS0 quiet panic=-1 clearcpuid=smap clocksource=tsc tsc=reliable" \
  "${virtfs[@]}" </dev/null >"$job/qemu.log" 2>&1 &
qpid=$!

# The waits: boot (a marker the guest writes once its shares are mounted) within 120 s or
# the time-out, whichever is less; then the command within the time-out.
boot_limit=$((timeout < 120 ? timeout : 120))
expired=""
while kill -0 "$qpid" 2>/dev/null; do
  elapsed=$(( ($(date +%s%N) - start) / 1000000000 ))
  if [ ! -e "$job/booted" ] && [ $elapsed -ge $boot_limit ]; then expired=boot; break; fi
  if [ $elapsed -ge "$timeout" ]; then expired=run; break; fi
  sleep 0.05
done
[ -z "$expired" ] || kill "$qpid" 2>/dev/null || true
wait "$qpid" || true
qpid=""
end=$(date +%s%N)

tail_console() { echo "--- last lines of the guest's console:" >&2; tail -n 30 "$job/console" >&2 || true; tail -n 5 "$job/qemu.log" >&2 || true; }
if [ ! -e "$job/booted" ]; then
  tail_console
  # A boot that only takes too long is a failure, not a skip: on a machine too busy for the
  # bench the journeys would be left out unseen.
  if [ "$expired" = boot ]; then echo "run.sh: the kernel did not boot within $boot_limit s" >&2; exit 124; fi
  skip "the kernel did not boot"
fi
if [ "${MYRK5_VM_TIMES:-0}" = 1 ]; then
  booted=$(stat -c %.9Y "$job/booted")
  awk -v s="$start" -v b="$booted" -v e="$end" \
    'BEGIN {printf "run.sh: booted after %.2f s, qemu ended after %.2f s\n", b - s / 1e9, (e - s) / 1e9}' >&2
fi
cat "$job/out" 2>/dev/null || true
cat "$job/err" >&2 2>/dev/null || true
if [ -s "$job/helper.log" ]; then echo "--- --root-helper:" >&2; cat "$job/helper.log" >&2; fi
if [ "$expired" = run ]; then
  echo "run.sh: timed out after $timeout s; killed qemu" >&2
  exit 124
fi
if [ ! -f "$job/status" ]; then
  [ ! -s "$job/udevd.log" ] || { echo "--- systemd-udevd:" >&2; cat "$job/udevd.log" >&2; }
  tail_console
  echo "run.sh: the guest ended without the command's status" >&2
  exit 125
fi
exit "$(cat "$job/status")"
