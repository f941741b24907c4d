#!/usr/bin/env bash
# Fails when a program or package links or ships a library offered only under the GPL,
# which this closed-source product may not use (Qt Charts is one).
#   scripts/licence-check.sh PATH...
# PATH: programs, libraries, or folders (an install tree, a package's contents, the
# staged Windows installer), searched for files. Each file is checked by its name (a
# library shipped), and each Linux (ELF) or Windows (PE) binary by the libraries it
# needs: on Linux everything the loader resolves (ldd) besides the direct NEEDED
# entries, on Windows the import table. Prints what it refuses; exit 1 then, else 0.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: licence-check.sh PATH..." >&2; exit 2; }

# Libraries offered only under the GPL (or a commercial licence), matched against a
# library's file name without "lib" and the version: "pattern => why".
deny=(
  'Qt[56](Charts|DataVisualization|VirtualKeyboard|Quick3D[A-Za-z]*|QuickTimeline|Bodymovin|WaylandCompositor|Coap|Mqtt|Knx|OpcUa|HttpServer|Graphs) => a Qt module offered only under the GPL-3.0 or a commercial licence'
  'readline => GNU Readline, GPL-3.0'
  'poppler[a-z0-9-]* => Poppler, GPL-2.0 or GPL-3.0'
  'fftw3[a-z_]* => FFTW, GPL-2.0 or later'
  'gsl => GNU Scientific Library, GPL-3.0'
  'mysqlclient => Oracle'"'"'s MySQL client library, GPL-2.0 (MariaDB Connector/C is the LGPL one)'
  'x26[45] => x264/x265, GPL-2.0'
  'postproc => FFmpeg'"'"'s libpostproc, GPL-2.0'
)

# denied NAME: the reason when the library file NAME is denied.
denied() {
  local base="${1##*/}" entry
  base="${base%%.so*}"
  base="${base%.dll}"
  base="${base%.DLL}"
  base="${base#lib}"
  for entry in "${deny[@]}"; do
    if [[ "$base" =~ ^(${entry%% => *})(d|-[0-9.]+)?$ ]]; then
      echo "${entry#* => }"
      return 0
    fi
  done
  return 1
}

pe_objdump=objdump
command -v x86_64-w64-mingw32-objdump >/dev/null && pe_objdump=x86_64-w64-mingw32-objdump

# needs FILE: the libraries FILE needs, one per line (names or paths).
needs() {
  local magic
  magic=$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')
  case "$magic" in
    7f454c46)  # ELF
      readelf -d "$1" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
      # Everything the loader would load, and the names it could not find.
      ldd "$1" 2>/dev/null | sed -n 's/^[[:space:]]*\([^ ]*\) => \([^ ]*\).*/\1\n\2/p' | grep -v '^not$' || true
      ;;
    4d5a*)  # MZ: a Windows program or DLL
      "$pe_objdump" -p "$1" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p'
      ;;
  esac
}

files=0 bad=0
while IFS= read -r -d '' f; do
  files=$((files + 1))
  if why=$(denied "$f"); then
    echo "GPL-only library shipped: $f ($why)"
    bad=$((bad + 1))
  fi
  while IFS= read -r lib; do
    [ -n "$lib" ] || continue
    if why=$(denied "$lib"); then
      echo "GPL-only library linked: $f needs $lib ($why)"
      bad=$((bad + 1))
    fi
  done < <(needs "$f" | sort -u)
done < <(find "$@" \( -type f -o -type l \) -print0)

if [ "$bad" -gt 0 ]; then
  echo "licence check: $bad GPL-only libraries in $files files" >&2
  exit 1
fi
echo "licence check: $files files, no GPL-only library"
