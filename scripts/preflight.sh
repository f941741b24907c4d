# shellcheck shell=bash
# Checks the scripts make before their work starts, sourced by run.sh, test.sh,
# factory-demo.sh, install-deps.sh and kernel-vm/prepare.sh. Each check that fails
# says what is wrong and what to do, on stderr, and ends the script with status 1.

# The window needs a display: X11 (DISPLAY), Wayland (WAYLAND_DISPLAY), or a Qt
# platform that draws without one (QT_QPA_PLATFORM=offscreen).
#   myrk5_need_display SCRIPT [ARGS...]   (SCRIPT and ARGS repeat the command in the advice)
myrk5_need_display() {
  [ -n "${DISPLAY:-}" ] && return 0
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  case "${QT_QPA_PLATFORM:-}" in
    ""|xcb*|wayland*) ;;
    *) return 0 ;;
  esac
  local cmd="$*"
  cat >&2 <<MSG
$1: there is no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.
  Run it from a terminal of a desktop session, or
  on a virtual X display (Debian's package xvfb):  xvfb-run -a $cmd
  or with no window in sight:                      QT_QPA_PLATFORM=offscreen $cmd
MSG
  exit 1
}

# MYRK5_VHID_DIR, when set, is the virtual HID bus: a folder the simulator
# (myrk5-devsim) puts one socket per device in, which the programs look into.
#   myrk5_check_vhid_dir SCRIPT
myrk5_check_vhid_dir() {
  local d="${MYRK5_VHID_DIR:-}" what=""
  [ -z "$d" ] && return 0
  if [ ! -d "$d" ]; then
    what="names no folder"
    [ -e "$d" ] && what="names a file, not a folder"
  elif [ ! -w "$d" ] || [ ! -x "$d" ]; then
    what="names a folder this account ($(id -un 2>/dev/null || id -u)) cannot write in"
  else
    return 0
  fi
  cat >&2 <<MSG
$1: MYRK5_VHID_DIR=$d $what.
  MYRK5_VHID_DIR is the virtual HID bus: a folder you may write in, where myrk5-devsim
  puts one socket per simulated device. Set it to such a folder, for example
    export MYRK5_VHID_DIR="\$(mktemp -d)"
  or unset it (unset MYRK5_VHID_DIR) for real devices only; scripts/run.sh --demo makes its own.
MSG
  exit 1
}

# Installs Debian packages with apt-get, as root or through sudo. Without either
# it names the packages and the command to run as root.
#   myrk5_apt_install SCRIPT PACKAGE...
myrk5_apt_install() {
  local who="$1"
  shift
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo="sudo"
    else
      myrk5_apt_advice "$who" "this account is not root and there is no sudo to install them" "$@"
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "$@"; }; then
    myrk5_apt_advice "$who" "apt-get${sudo:+ through sudo} could not install them" "$@"
  fi
}

myrk5_apt_advice() {
  local who="$1" why="$2"
  shift 2
  cat >&2 <<MSG
$who: these Debian packages are missing: $*
  They were not installed: $why. As root, run:
    apt-get update && apt-get install -y --no-install-recommends $*
  then run this command again.
MSG
  exit 1
}
