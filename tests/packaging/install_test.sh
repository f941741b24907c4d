#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user gets:
# the file list, a working myrk5 from there, the man page and the completion.
#   install_test.sh BUILD_DIR SOURCE_DIR WITH_MANUAL(ON|OFF)
set -euo pipefail
build=$1 src=$2 manual=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/HIDMyrk5Config bin/myrk5 bin/myrk5-devsim
  lib/udev/rules.d/70-myrk5.rules
  share/applications/hidmyrk5config.desktop
  share/icons/hicolor/scalable/apps/hidmyrk5config.svg
  share/man/man1/myrk5.1.gz
  share/bash-completion/completions/myrk5
  share/doc/myrk5/copyright
  lib/myrk5/myrk5charts.so
)
[ "$manual" = ON ] && expected+=(share/doc/myrk5/Myrk5Manual.pdf)
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done
for f in HIDMyrk5Config myrk5 myrk5-devsim; do
  [ -x "$prefix/bin/$f" ] || fail "not executable: bin/$f"
done
# Nothing else: no tests, benchmarks, other libraries, headers or settings files.
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$extra" ] || fail "installed but not expected: $extra"
find "$prefix" -name '*.ini' | grep -q . && fail "a settings file is installed"
# Qt Charts, SVG and Qt's OpenGL come with the charts module when it is first used, not at
# start-up. (The system's libOpenGL may be listed: Qt Gui names it, and sanitizer builds keep it.)
objdump -p "$prefix/bin/HIDMyrk5Config" | grep NEEDED | grep -qE 'Qt6Charts|Qt6Svg|Qt6OpenGL' &&
  fail "the program itself needs the charts libraries"
objdump -p "$prefix/lib/myrk5/myrk5charts.so" | grep NEEDED | grep -q Qt6Charts || fail "charts module"

[ "$("$prefix/bin/myrk5" --version)" = "myrk5 2.29" ] || fail "myrk5 --version"
"$prefix/bin/myrk5" decode "$src/tests/data/log/sample.log" > "$prefix/decoded.tsv"
cmp -s "$prefix/decoded.tsv" "$src/tests/data/log/sample.user.tsv" || fail "myrk5 decode differs from the grid's rows"
"$prefix/bin/myrk5-devsim" --help >/dev/null || fail "myrk5-devsim --help"

zcat "$prefix/share/man/man1/myrk5.1.gz" > "$prefix/myrk5.1"
grep -q '^\.TH MYRK5 1' "$prefix/myrk5.1" || fail "man page header"
for c in $("$prefix/bin/myrk5" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'); do
  grep -q "^\.B myrk5 ${c//-/\\\\-}" "$prefix/myrk5.1" || fail "man page lacks $c"
done
if command -v groff >/dev/null; then
  groff -man -Tutf8 -ww -z "$prefix/myrk5.1" 2>"$prefix/groff.err" || true
  [ ! -s "$prefix/groff.err" ] || fail "man page warnings: $(cat "$prefix/groff.err")"
fi

# The completion offers commands, and a command's options.
got=$(bash -c 'source "$1"; COMP_WORDS=(myrk5 set-); COMP_CWORD=1; _myrk5; echo "${COMPREPLY[*]}"' _ \
      "$prefix/share/bash-completion/completions/myrk5")
[ "$got" = "set-clock set-delay set-flags" ] || fail "completion of 'myrk5 set-': $got"
got=$(bash -c 'source "$1"; COMP_WORDS=(myrk5 download --); COMP_CWORD=2; _myrk5; echo "${COMPREPLY[*]}"' _ \
      "$prefix/share/bash-completion/completions/myrk5")
[ "$got" = "--out --read-delay --device" ] || fail "completion of 'myrk5 download --': $got"

grep -qx 'Exec=HIDMyrk5Config' "$prefix/share/applications/hidmyrk5config.desktop" || fail "desktop Exec"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/hidmyrk5config.desktop" || fail "desktop entry"
fi
grep -q 'TAG+="uaccess", GROUP="plugdev", MODE="0660"' "$prefix/lib/udev/rules.d/70-myrk5.rules" || fail "udev rule"

# The package's set-up makes the data folder, writable for the device users.
root=$(mktemp -d)
DPKG_ROOT=$root sh "$src/packaging/linux/postinst" configure || fail "postinst"
data="$root/var/lib/Quorvel Industries/HIDMyrk5Config"
[ -d "$data" ] || fail "postinst made no data folder"
mode=$(stat -c %a "$data")
case "$mode" in 2775|1777) ;; *) fail "data folder mode $mode";; esac
DPKG_ROOT=$root sh "$src/packaging/linux/postrm" purge || fail "postrm purge"
rm -rf "$root"
echo "install ok: ${#expected[@]} files"
