#!/usr/bin/env bash
# The built user manual: a PDF with every section and the screenshots of the windows.
#   manual_test.sh Myrk5Manual.pdf SCREENSHOT_COUNT
set -euo pipefail
pdf=$1 shots=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -s "$pdf" ] || fail "no manual at $pdf"
text=$(pdftotext -layout "$pdf" -)
for title in "HIDMyrk5Config User Manual" "1 Installing" "2 Attaching a device" "3 Downloading the log" \
             "4 Reading a log" "5 Searching a log" "6 Printing" "7 Configuration" \
             "8 Factory initialisation with the database" "9 The command line" \
             "10 The fleet: docking several devices" "11 Reviewing an incident" \
             "12 Several docking PCs: the site archive" "13 Using the program with a screen reader" "14 Troubleshooting" "15 Version and licences" \
             "No device found." "Permission denied." "Download faults." "Database errors."; do
  grep -qF "$title" <<<"$text" || fail "section missing: $title"
done

# Chapters are numbered 1, 2, 3 ... once each, in order.
numbers=$(pdftotext "$pdf" - | tr '\f' '\n' | grep -oE '^[0-9]+ [A-Z][a-z]' | cut -d' ' -f1 | tr '\n' ' ')
[ "$numbers" = "$(seq -s ' ' 1 "$(wc -w <<<"$numbers")") " ] || fail "chapter numbers: $numbers"

images=$(pdfimages -list "$pdf" | awk 'NR > 2 && $3 == "image"' | wc -l)
[ "$images" -eq "$shots" ] || fail "$images images, expected $shots screenshots"
# Screenshots are real windows, not blank: the main window is at least 600 pixels wide.
pdfimages -list "$pdf" | awk 'NR > 2 && $4 >= 600 { found = 1 } END { exit !found }' || fail "no full-size window"
# Each is drawn within the text width: A4 less margins of 18 mm and 2 cm on each side, 134 mm.
pdfimages -list "$pdf" | awk 'NR > 2 && $4 / $13 * 25.4 > 134.5 { print "image on page " $1 ": " $4 / $13 * 25.4 " mm wide"; bad = 1 }
                             END { exit bad }' >&2 || fail "a screenshot is wider than the text"
echo "manual ok: $images screenshots"
