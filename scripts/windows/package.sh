#!/usr/bin/env bash
# Builds the Windows installer dist/HIDMyrk5Config-<version>-win64-setup.exe (NSIS): the
# three programs, the DLLs they import (found with objdump -p, recursively, from the deps
# prefix and the MinGW runtime), the Qt plugins they load and those plugins' DLLs, the user
# manual (laid out by a Linux build), the licence texts (packaging/licenses), Start-menu
# entries, an uninstaller, and the data folder under ProgramData. What it holds must pass
# scripts/licence-check.sh. Then checks it under Wine, in a Wine folder of its own without
# the build's DLL path: silent install (/S), the installed myrk5.exe --version and the
# window (offscreen, ended once shown), then the silent uninstall.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
t_start=$(date +%s)
"$here/build.sh" -- HIDMyrk5Config myrk5 myrk5-devsim
prefix="$("$here/deps.sh" 2>/dev/null)"
bw="${BUILD_WIN_DIR:-$root/build-win}"
version="$(sed -n 's/^project(HIDMyrk5Config VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

# The manual is laid out at build time by a program of the build, so by the Linux build.
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -- myrk5_manual >/dev/null
manual="${BUILD_DIR:-$root/build}/doc/Myrk5Manual.pdf"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
app="$stage/files"
mkdir -p "$app"
for exe in app/HIDMyrk5Config.exe cli/myrk5.exe sim/myrk5-devsim.exe; do
  x86_64-w64-mingw32-strip -o "$app/$(basename "$exe")" "$bw/$exe"
done
cp "$manual" "$app/Myrk5Manual.pdf"
# The licence texts of everything the installer holds; the About box points at README.txt.
mkdir -p "$app/licenses"
cp "$root"/packaging/licenses/*.txt "$app/licenses/"

# Plugins Qt loads at run time, which no import table names: the platforms (windows for
# the desktop, offscreen for running without one), the native style, the MySQL driver of
# the factory mode, the SQLite driver of the dock's archive index.
plugins=(platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
         sqldrivers/qsqlmysql.dll sqldrivers/qsqlite.dll)
for p in "${plugins[@]}"; do
  mkdir -p "$app/$(dirname "$p")"
  x86_64-w64-mingw32-strip -o "$app/$p" "$prefix/plugins/$p"
done

# DLLs: what the programs and plugins import, then what those import, and so on. Names not
# found in these folders are Windows' own.
gcc_dll_dir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
dll_dirs=("$prefix/bin" "$prefix/lib/mariadb" "$gcc_dll_dir" /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
queue=("$app"/*.exe)
for p in "${plugins[@]}"; do queue+=("$app/$p"); done
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file="${queue[0]}"
  queue=("${queue[@]:1}")
  while read -r dll; do
    key="${dll,,}"
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for d in "${dll_dirs[@]}"; do
      found="$(find "$d" -maxdepth 1 -iname "$dll" -print -quit)"
      if [ -n "$found" ]; then
        x86_64-w64-mingw32-strip -o "$app/$(basename "$found")" "$found"
        queue+=("$app/$(basename "$found")")
        break
      fi
    done
  done < <(imports "$file")
done

# Nothing GPL-only among them (Qt Charts is one).
"$root/scripts/licence-check.sh" "$app"

# The uninstaller removes exactly what was installed.
(cd "$app" && find . -type f | sed 's#^\./##; s#/#\\#g; s#.*#  Delete "$INSTDIR\\&"#') >"$stage/files.nsh"
(cd "$app" && find . -mindepth 1 -type d | sort -r | sed 's#^\./##; s#/#\\#g; s#.*#  RMDir "$INSTDIR\\&"#') \
  >"$stage/dirs.nsh"
mkdir -p "$root/dist"
out="$root/dist/HIDMyrk5Config-$version-win64-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$app" -DFILES="$stage/files.nsh" -DDIRS="$stage/dirs.nsh" \
  -DOUTFILE="$out" "$here/installer.nsi"
echo "$out ($(du -k "$out" | cut -f1) KiB; $(find "$app" -type f | wc -l) files, $(du -sk "$app" | cut -f1) KiB installed)"
echo "DLLs: $(cd "$app" && ls -- *.dll | tr '\n' ' ')"

# ---- the installer under Wine, in a Wine folder of its own, without the build's DLL path
export MYRK5_WINEPREFIX="$(dirname "$prefix")/wineprefix-install"
rm -rf "$MYRK5_WINEPREFIX"
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
unset WINEPATH
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Quorvel Industries/HIDMyrk5Config"
fail() { echo "package: $*" >&2; exit 1; }
win "$out" /S || fail "the silent install failed"
"$WINESERVER64" -w
[ -f "$installed/HIDMyrk5Config.exe" ] || fail "nothing installed in $installed"
for f in "$root"/packaging/licenses/*.txt; do
  cmp -s "$f" "$installed/licenses/$(basename "$f")" || fail "licence text not installed: licenses\\$(basename "$f")"
done
echo "installed: the licence texts ($(ls "$installed/licenses" | tr '\n' ' '))"
[ -d "$drive_c/ProgramData/Quorvel Industries/HIDMyrk5Config" ] || fail "no data folder"
[ -f "$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/HIDMyrk5Config/HIDMyrk5Config.lnk" ] \
  || fail "no Start-menu entry"
v="$(win "$installed/myrk5.exe" --version | tr -d '\r')"
[ "$v" = "myrk5 $version" ] || fail "installed myrk5.exe --version printed '$v'"
echo "installed: $v"
# The MySQL driver and its client library load: a closed port gives the client's own error.
printf 'Server=127.0.0.1\nPort=9\nDatabase=x\nUserName=u\nPassword=p\n' >"$stage/Factory.ini"
db="$(win "$installed/myrk5.exe" serials --settings "$(winpath "$stage/Factory.ini")" 2>&1 | tr -d '\r' || true)"
case "$db" in
  *"Can't connect to server"*) echo "installed: the MySQL driver loads ($db)" ;;
  *) fail "the installed MySQL driver: $db" ;;
esac
# The installed myrk5.exe prints on the platform a user has (the native one; a display here):
# the PDF's text is set in an embedded font, not drawn as boxes.
cp "$root/tests/data/log/sample.log" "$stage/sample.log"
env -u WINEQT_QPA_PLATFORM -u WINEQT_QPA_FONTDIR xvfb-run -a timeout 120 "$WINE64" "$installed/myrk5.exe" print \
  --pdf "$(winpath "$stage/sample.pdf")" "$(winpath "$stage/sample.log")" >/dev/null 2>&1 || fail "myrk5.exe print failed"
fonts="$(pdffonts "$stage/sample.pdf" | awk 'NR > 2 && $(NF-4) == "yes" { print $1 }' | tr '\n' ' ')"
[ -n "$fonts" ] || fail "the PDF printed by the installed myrk5.exe embeds no font"
echo "installed: myrk5.exe print embeds $fonts"
MYRK5_QUIT_WHEN_SHOWN=1 timeout 120 "$WINE64" "$installed/HIDMyrk5Config.exe" || fail "the installed window did not start"
echo "installed: HIDMyrk5Config.exe started offscreen and ended once shown"
win "$installed/Uninstall.exe" /S || fail "the silent uninstall failed"
"$WINESERVER64" -w
left="$(find "$drive_c/Program Files/Quorvel Industries" -type f 2>/dev/null | head -n 5 || true)"
[ -z "$left" ] || fail "left behind by the uninstaller: $left"
[ -d "$drive_c/ProgramData/Quorvel Industries/HIDMyrk5Config" ] || fail "the uninstaller removed the data folder"
echo "uninstalled: no files left, the data folder kept"
"$WINESERVER64" -k 2>/dev/null || true
rm -rf "$MYRK5_WINEPREFIX"
echo "== package: $(( $(date +%s) - t_start )) s" >&2
