#!/usr/bin/env bash
# Builds the Windows version (scripts/windows/build.sh, warnings as errors) and tests it
# under 64-bit Wine:
#   1. the unit and GUI test programs (offscreen), each run once with all its cases;
#   2. the factory test programs, against a throwaway MariaDB server started here;
#   3. the fuzz targets over their seed corpora;
#   4. the command-line tool against the simulator on the Windows virtual bus, and its
#      output compared with the Linux build's on the same device and logs;
#   5. the window, started offscreen until it has been shown;
#   6. the licence check on the Windows programs and on one linked to a GPL-only library;
#   7. the command-line tool under Wine inside the kernel bench (scripts/kernel-vm), on
#      kernel HID devices made through /dev/uhid, compared with the Linux build there
#      (kernel-journey.sh); skipped where the bench cannot boot.
# Tests that cannot run under Wine are listed with the reason, and counted as skipped.
# Prints "N passed, N failed, N skipped" last; exits non-zero on any failure.
#   scripts/windows/test.sh [--gtest_filter=...]   (the filter applies to step 1)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
t_start=$(date +%s)
"$here/build.sh" -DMYRK5_WERROR=ON
# The database server, poppler's tools and the Linux build the comparisons need.
"$root/scripts/install-deps.sh"
prefix="$("$here/deps.sh" 2>/dev/null)"
bw="${BUILD_WIN_DIR:-$root/build-win}"
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
filter="${1:-}"
# Programs under Wine run a few times slower: the bounds the tests check grow with it, as
# under the sanitizers.
export MYRK5_TIME_SCALE="${MYRK5_TIME_SCALE:-3}"

# Cases that cannot run under Wine (Suite.Case), with the reason; each counts as skipped.
poppler="reads the printed PDF back with poppler's pdftotext or pdfinfo, Linux programs that Wine starts with its own standard streams, so the test cannot read what they print (step 4 compares the Windows build's PDFs with Linux's instead)"
not_under_wine=(
  "PrintCommand.RowsAsTheGridShowsThem|$poppler"
  "PrintCommand.EveryLogButAnEmptyOnePrints|$poppler"
  "DockFormTest.DocksEveryDeviceShowsTheFleetAndOpensALogInTheMainWindow|$poppler (the fleet table's printout)"
  "MainFormSearchPrint.PrintsToPdfInGridOrder|$poppler"
  "MainFormSearchPrint.ClosingTheWindowFinishesThePrintout|$poppler"
  "PrintPdf.PagesReadBackAsPlanned|$poppler"
  "PrintPdf.WideLinesWrapAtBlanks|$poppler"
  "PrintPdf.CopiesCollatedOrPageByPage|$poppler"
  "IncidentArchive.ReportAndAnswersOfTheWholeTeam|$poppler"
  "IncidentArchive.AFileChangedSinceItsDownloadIsTold|$poppler"
  "IncidentArchive.OneSerialAndEitherPaper|$poppler"
  "IncidentArchive.PlainFilesHaveNoOffset|$poppler"
  "ReviewFormTest.SaveReportWritesWhatTheCommandWrites|$poppler"
)
# Tests the Windows build leaves out, with the reason (printed at the end).
not_built=(
  "DevsimTest.* (tests/sim/devsim_test.cpp)|drives the simulator program with posix_spawn, pipes and kill(SIGTERM); Windows has no signals (the Windows simulator stops on the console's Ctrl+C, and its serving is checked in step 4)"
  "SingleInstance.OldUnreadableLockFileDoesNotBlock, LockPath.* (tests/app/singleinstance_lockfile_test.cpp)|the lock file is not used on Windows, which has the named mutex"
  "Drives.RealVolumes (tests/log/drives_unix_test.cpp)|mounted Unix volumes; Windows runs Drives.RealDriveLetters and Drives.ProbeRestoresTheErrorMode instead"
  "fuzz_vhid corpus|its fake device is a Unix-domain socket"
  "packaging_install, packaging_licence_check, manual_pdf|the Debian package and the manual are made on Linux (the licence check runs on the Windows programs in step 6)"
  "acceptance journeys (tests/acceptance)|they drive the program through AT-SPI, the Linux desktop's accessibility bus, which Wine's windows do not join (scripts/windows/window.sh starts the installed window for a look)"
  "co_await_rule_sources, co_await_rule_sample|they read the sources with clang-query; the sources are the same for both"
  "benchmarks (bench/)|Linux only"
)

passed=0 failed=0 skipped=0
work="$(mktemp -d)"
cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  "$WINESERVER64" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
check() {  # check NAME COMMAND...: one pass or fail
  local name="$1"
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name" >&2
    head -n 40 "$work/check.out" >&2
  fi
}

# ---- 1-3: GoogleTest programs
# gtest PROGRAM.exe [ARGS...]: runs every case once; adds its counts. A program still running
# after MYRK5_WIN_TEST_GUARD seconds (default 1500: the unit tests take about 8 min under Wine
# on 2 quiet cores, more beside other builds) counts as hung.
gtest() {
  local exe="$1" out="$work/$(basename "$1").txt" t0 p f s
  shift
  t0=$(date +%s)
  (cd "$bw" && timeout "${MYRK5_WIN_TEST_GUARD:-1500}" "$WINE64" "$exe" "$@") >"$out" 2>&1 || true
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -n1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -n1)
  s=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' "$out" | tail -n1)
  if [ -z "$p" ]; then
    # No summary: the program crashed or hung; the whole program counts as one failure.
    echo "FAILED: $(basename "$exe") ended without a summary:" >&2
    tail -n 30 "$out" >&2
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + p)); failed=$((failed + ${f:-0})); skipped=$((skipped + ${s:-0}))
  [ -n "$f" ] && grep '^\[  FAILED  \] [A-Za-z]' "$out" | sort -u >&2
  echo "== $(basename "$exe"): ${p} passed, ${f:-0} failed, ${s:-0} skipped ($(( $(date +%s) - t0 )) s)" >&2
}

exclude=""
for entry in "${not_under_wine[@]}"; do exclude+=":${entry%%|*}"; done
skipped=${#not_under_wine[@]}
gfilter="--gtest_filter=${filter#--gtest_filter=}"
[ "$gfilter" = "--gtest_filter=" ] && gfilter="--gtest_filter=*"
[ -n "$exclude" ] && gfilter="${gfilter}-${exclude#:}"
for exe in tests/myrk5_unit_tests.exe tests/myrk5_gui_tests.exe; do
  gtest "$exe" "$gfilter"
done

# The factory programs need a database server; mariadbd cannot start from under Wine, so
# it runs here and the programs are pointed at it (MYRK5_TEST_DB_ENV).
if [ -z "$filter" ]; then
  for exe in tests/factory/myrk5_db_tests.exe; do
    db="$work/db-$(basename "$exe" .exe)"
    if ! bash "$root/scripts/test-mariadb.sh" start "$db" >"$work/db.log" 2>&1; then
      echo "FAILED: the database server for $(basename "$exe") did not start" >&2
      cat "$work/db.log" >&2
      failed=$((failed + 1))
      continue
    fi
    MYRK5_TEST_DB_ENV="$(winpath "$db/env")" gtest "$exe" "$gfilter"
    bash "$root/scripts/test-mariadb.sh" stop "$db"
  done

  for exe in "$bw"/fuzz/fuzz_*.exe; do
    t=$(basename "$exe" .exe); t=${t#fuzz_}
    check "fuzz corpus $t" timeout 600 "$WINE64" "$exe" "$(winpath "$root/fuzz/corpus/$t")"
  done
fi

# ---- 4: the command-line tool, Windows against Linux
if [ -z "$filter" ]; then
  "$root/scripts/build.sh" -- myrk5 myrk5-devsim >/dev/null
  lin="${BUILD_DIR:-$root/build}"
  mkdir -p "$work/bus-lin" "$work/bus-win" "$work/lin" "$work/win"
  mkdir -m 700 "$work/xdg"  # Linux's Qt would warn about a missing runtime folder
  sim_args=(--model zl5 --serial 12345678 --generate 700 --seed 11)
  MYRK5_VHID_DIR="$work/bus-lin" "$lin/sim/myrk5-devsim" "${sim_args[@]}" >"$work/sim-lin.out" 2>&1 &
  MYRK5_VHID_DIR="$(winpath "$work/bus-win" | tr '\\' /)" "$WINE64" "$bw/sim/myrk5-devsim.exe" "${sim_args[@]}" \
    >"$work/sim-win.out" 2>&1 &
  for _ in $(seq 1 300); do
    [ -s "$work/sim-lin.out" ] && [ -s "$work/sim-win.out" ] && break
    sleep 0.1
  done
  # run SIDE NAME ARGS...: the side's myrk5 with its bus; stdout, stderr and exit code,
  # with the bus folder's name and Windows' CR LF line ends made alike.
  run() {
    local side="$1" name="$2" bus
    shift 2
    if [ "$side" = lin ]; then
      bus="$work/bus-lin"
      (cd "$work/lin" && XDG_RUNTIME_DIR="$work/xdg" MYRK5_VHID_DIR="$bus" "$lin/cli/myrk5" "$@" >"$name.out" \
         2>"$name.err"; echo $? >"$name.rc") || true
    else
      bus="$(winpath "$work/bus-win" | tr '\\' /)"
      (cd "$work/win" && MYRK5_VHID_DIR="$bus" "$WINE64" "$bw/cli/myrk5.exe" "$@" >"$name.out" 2>"$name.err"
       echo $? >"$name.rc") || true
    fi
    sed -i -e 's/\r$//' -e "s#$(printf '%s' "$bus" | sed 's/[\\#.]/\\&/g')#BUS#g" \
      "$work/$side/$name.out" "$work/$side/$name.err"
  }
  same() {  # same NAME: both sides printed and returned the same
    local n="$1" f
    for f in out err rc; do
      diff -u "$work/lin/$n.$f" "$work/win/$n.$f" || return 1
    done
  }
  both() {  # both NAME ARGS...
    local n="$1"
    shift
    run lin "$n" "$@"
    run win "$n" "$@"
    check "myrk5 $*" same "$n"
  }
  # pdf_same LOG: as many pages of the same size, with the same lines of text on them.
  # Blanks between words count as one: the two builds place text alike to within 0.4 %
  # of the page, which can move a word one column in pdftotext's grid.
  pdf_same() {
    local s
    for s in lin win; do
      pdfinfo "$work/$s/$1.pdf" | grep -E '^(Pages|Page size):' >"$work/$s/$1.pages"
      pdftotext -layout "$work/$s/$1.pdf" - | sed -e 's/  */ /g' -e 's/^ //' >"$work/$s/$1.txt"
    done
    diff "$work/lin/$1.pages" "$work/win/$1.pages" && diff -u "$work/lin/$1.txt" "$work/win/$1.txt"
  }
  both devices devices
  both info info
  both download download --out device.log
  check "download: the same log bytes" cmp "$work/lin/device.log" "$work/win/device.log"
  cp "$root/tests/data/log/sample.log" "$work/lin/sample.log"
  cp "$root/tests/data/log/sample.log" "$work/win/sample.log"
  for log in sample.log device.log; do
    both "decode-$log" decode "$log"
    both "decode-csv-$log" decode --format csv "$log"
    both "decode-json-factory-$log" decode --format json --factory "$log"
    both "stats-$log" stats "$log"
    both "stats-json-$log" stats --format json --factory "$log"
    both "series-battery-$log" stats --series battery "$log"
    both "series-temperature-$log" stats --series temperature "$log"
    both "print-$log" print --pdf "$log.pdf" "$log"
    check "print --pdf $log: the same pages and text" pdf_same "$log"
  done
fi

# ---- 5: the window starts (offscreen) and ends once shown
if [ -z "$filter" ]; then
  check "HIDMyrk5Config.exe starts" env MYRK5_QUIT_WHEN_SHOWN=1 timeout 120 "$WINE64" "$bw/app/HIDMyrk5Config.exe"
fi

# ---- 6: the licence check reads Windows programs too: it refuses one linked to a library
# named as Qt Charts and passes the programs as built (scripts/windows/package.sh checks what
# the installer holds).
if [ -z "$filter" ]; then
  check "licence check of Windows programs" "$root/tests/packaging/licence_check_test.sh" \
    "$root/scripts/licence-check.sh" "$bw/tests/packaging/gplfixture/myrk5_gplfixture.exe" \
    "$bw/tests/packaging/gplfixture/libQt6Charts.dll" \
    "$bw/app/HIDMyrk5Config.exe" "$bw/cli/myrk5.exe" "$bw/sim/myrk5-devsim.exe"
fi

# ---- 7: the command-line tool under Wine on kernel HID devices, inside the kernel bench; its
# checks are counted one by one. The bench boots over this machine's root and sees the Wine
# folder made here and the Linux build of step 4; udevd is there so that Wine sees devices
# come and go. Where the bench cannot be prepared, run.sh says why and the step is skipped.
if [ -z "$filter" ]; then
  "$root/scripts/kernel-vm/prepare.sh" >/dev/null || true
  kj="$work/kernel-journey"
  mkdir -p "$kj"
  rc=0
  MYRK5_VM_TIMES=1 "$root/scripts/kernel-vm/run.sh" --timeout 180 --udev-rule "$root/packaging/linux/70-myrk5.rules" \
    --share "$kj" --see "$root" --see "$lin" --see "$bw" --env MYRK5_WINEPREFIX="$WINEPREFIX" \
    -- "$here/kernel-journey.sh" "$lin" "$bw" "$prefix" "$kj" >"$work/kernel.out" 2>&1 || rc=$?
  if [ "$rc" -eq 77 ]; then
    skipped=$((skipped + 1))
    echo "skipped: the command-line tool under Wine in the kernel bench: $(sed -n 's/^run.sh: skipped: //p' "$work/kernel.out")" >&2
  else
    p=$(grep -c '^ok: ' "$work/kernel.out" || true)
    f=$(grep -c '^FAILED: ' "$work/kernel.out" || true)
    passed=$((passed + p)); failed=$((failed + f))
    if [ "$rc" -ne 0 ] || [ "$f" -gt 0 ] || [ "$p" -eq 0 ]; then
      # A journey that ended without telling which check failed counts as one failure.
      [ "$f" -gt 0 ] || failed=$((failed + 1))
      echo "FAILED: the command-line tool under Wine in the kernel bench (exit status $rc):" >&2
      tail -n 60 "$work/kernel.out" >&2
    fi
    echo "== kernel bench under Wine: $(sed -n -e 's/^run.sh: booted after \([0-9.]*\) s, qemu ended after \([0-9.]*\) s$/boot \1 s, in all \2 s/p' \
      -e 's/^time: //p' "$work/kernel.out" | paste -sd';' | sed 's/;/; /g')" >&2
  fi
fi

for entry in "${not_built[@]}"; do
  echo "not built for Windows: ${entry%%|*}: ${entry#*|}" >&2
done
for entry in "${not_under_wine[@]}"; do
  echo "not run under Wine: ${entry%%|*}: ${entry#*|}" >&2
done
echo "== Windows tests: $(( $(date +%s) - t_start )) s" >&2
echo "Windows: ${passed} passed, ${failed} failed, ${skipped} skipped"
[ "$failed" -eq 0 ]
