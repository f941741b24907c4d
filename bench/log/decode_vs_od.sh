#!/usr/bin/env bash
# Times `myrk5 decode` on a generated 100 MiB log against `od -An -tx1 -w8 -v`
# of the same file; both write to /dev/null.
# usage: bench/log/decode_vs_od.sh [BUILD_DIR] [MIB]   (BUILD_DIR default: build-bench)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build=${1:-${BUILD_DIR:-$here/build-bench}}
mib=${2:-100}
myrk5="$build/cli/myrk5"
loggen="$build/bench/log/myrk5_loggen"
for tool in "$myrk5" "$loggen"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build the myrk5 and myrk5_loggen targets first" >&2; exit 2; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/bench.log"
"$loggen" "$mib" "$file"

seconds() {  # best of three wall-clock runs
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$best"
}

decode=$(seconds "$myrk5" decode "$file")
od=$(seconds od -An -tx1 -w8 -v "$file")
rows=$("$myrk5" decode "$file" | wc -l)
echo "file: ${mib} MiB, $((rows - 1)) rows decoded"
echo "myrk5 decode: ${decode} s"
echo "od:           ${od} s"
echo "$decode $od" | awk '{ printf "decode/od:    %.2f (goal: below 1)\n", $1 / $2 }'
