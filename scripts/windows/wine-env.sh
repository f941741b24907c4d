# Sourced by the Windows scripts: runs Windows programs under 64-bit Wine with the DLLs
# of the deps prefix and the MinGW runtime on the search path, offscreen, without asking
# anything. Needs $prefix (scripts/windows/deps.sh) set first.
#   win PROGRAM.exe ARGS...     run one program (quiet Wine, own prefix)
#   winpath /unix/path          the same path as Windows sees it (Z:\...)
# Wine's own configuration lives in $MYRK5_WINEPREFIX (default: wineprefix/ beside the deps
# prefix); it is made on first use (about 20 s).

# Debian 12's /usr/bin/wine starts the 32-bit loader first, which fails where the kernel
# runs no 32-bit programs; the 64-bit one is used directly.
WINE64=/usr/lib/wine/wine64
WINESERVER64=/usr/lib/wine/wineserver64
winpath() { printf 'Z:%s' "$(readlink -m "$1" | tr / '\\')"; }

export WINEPREFIX="${MYRK5_WINEPREFIX:-$(dirname "$prefix")/wineprefix}"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs.
export WINEDLLOVERRIDES="mscoree=;mshtml="
gcc_dll_dir="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
WINEPATH="$(winpath "$prefix/bin");$(winpath "$prefix/lib/mariadb");$(winpath "$gcc_dll_dir")"
WINEPATH+=";$(winpath /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
# Wine hands WINEQT_* to the program as QT_* (and drops QT_* itself).
export WINEQT_QPA_PLATFORM=offscreen
# Offscreen, Qt reads fonts from one folder: the ones Linux's fontconfig picks for the
# program (DejaVu Sans for its windows, Liberation Mono for Courier), so that text measures
# alike on both.
# With no family asked for, Qt takes the first one here in name order: DejaVu Sans.
fontdir="$(dirname "$prefix")/fonts"
rm -rf "$fontdir"
mkdir -p "$fontdir"
ln -s /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf /usr/share/fonts/truetype/liberation/*.ttf "$fontdir/"
export WINEQT_QPA_FONTDIR="$(winpath "$fontdir")"

win() { "$WINE64" "$@"; }

if [ ! -e "$WINEPREFIX/system.reg" ]; then
  t0=$(date +%s)
  "$WINE64" wineboot -i >/dev/null 2>&1 || true
  "$WINESERVER64" -w 2>/dev/null || true
  echo "== wine prefix $WINEPREFIX: $(( $(date +%s) - t0 )) s" >&2
fi
# Windows' own faces for windows on the `windows` platform. Debian's Wine looks for its fonts
# beside /usr/share/wine instead of in it, so without them every face, Tahoma included, falls
# back to one serif stand-in. Wine's fonts go where Windows keeps fonts, and the faces every
# Windows has are their metric twins from Liberation under Windows' names (Wine's
# replacements are listed as families of their own; "Courier New" is the print font).
winfonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -d /usr/share/wine/fonts ] && [ -d "$winfonts" ] && [ ! -e "$winfonts/tahoma.ttf" ]; then
  ln -sf /usr/share/wine/fonts/*.ttf "$winfonts/"
  key='HKCU\Software\Wine\Fonts\Replacements'
  for pair in "Arial=Liberation Sans" "Times New Roman=Liberation Serif" "Courier New=Liberation Mono"; do
    "$WINE64" reg add "$key" /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null 2>&1 || true
  done
  "$WINESERVER64" -w 2>/dev/null || true
fi
