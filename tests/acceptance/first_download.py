"""First download: a new user on a fresh account downloads the device's log,
sorts it, searches it, prints it to a PDF and opens the charts."""

import csv
import datetime
import io
import re
import subprocess
import sys
import time

from desktop import (Failed, check, column_titles, find, find_all, is_enabled, poll, press, run, set_text,
                     table_rows, text_of)
import steps


def decode(s, log):
    status, out, err = s.myrk5('decode', log)
    check(status == 0, f'myrk5 decode {log}: {status} {err}')
    rows = list(csv.reader(io.StringIO(out), delimiter='\t'))
    return [r[:3] for r in rows[1:]]


def device_time(text):
    return datetime.datetime.strptime(text, '%m/%d/%Y %I:%M:%S %p')


def body(s):
    # The device's log as the command-line tool reads it, before the window takes the device.
    s.start_sim('--model', 'zl5', '--generate', '80', '--serial', '12345678')
    reference = s.work / 'reference.log'
    status, _, err = s.myrk5('download', '--out', reference)
    check(status == 0, f'myrk5 download: {status} {err}')
    expected = decode(s, reference)
    check(len(expected) > 50, f'the reference log holds {len(expected)} rows')

    s.step('start')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'ZELTA 5 - Status: Device Found')
    steps.audit_names(main)

    s.step('download')
    # Download Log and accept the proposed name.
    download = find(main, 'push button', 'Download Log')
    poll('Download Log enabled', lambda: is_enabled(download))
    press(download)
    dialog = find(app, 'dialog', 'Save As')
    name_field = find(dialog, 'text', 'File name:')
    folder = steps.file_dialog_folder(dialog)
    proposed = (folder / text_of(name_field)).resolve()
    check(proposed.parent.is_dir(), f'the save dialog proposes {proposed}, whose folder does not exist')
    press(find(dialog, 'push button', 'Save'))
    grid = find(main, 'table', 'Log')
    poll('the log file written', lambda: proposed.is_file() and proposed.stat().st_size > 0)
    steps.no_message_box(s, app)
    poll('the grid showing the device log', lambda: table_rows(grid, 3) == expected)
    check(proposed.read_bytes() == reference.read_bytes(), 'the file differs from the device log')
    # A load that lands late must not take the rows away again.
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        check(table_rows(grid, 3) == expected, 'the grid changed after the log was shown')
        time.sleep(0.2)
    steps.wait_label(main, proposed.name)

    s.step('sort')
    # Sort by a title: "Time Stamp" first sorts descending and says so with ">".
    titles = column_titles(grid)
    steps.press_title(grid, 'Time Stamp')
    poll('the sort mark', lambda: column_titles(grid)[1] == '> Time Stamp')
    rows = table_rows(grid, 3)
    check(sorted(rows) == sorted(expected), 'sorting changed the rows')
    times = [device_time(r[1]) for r in rows if re.match(r'\d\d/\d\d/\d{4} ', r[1])]
    check(times == sorted(times, reverse=True), 'the rows are not in descending time order')
    check(titles[1] == 'Time Stamp', f'titles before the sort: {titles}')

    s.step('find')
    # Find and Next: an event text that occurs more than once.
    counts = {}
    for r in rows:
        counts[r[2]] = counts.get(r[2], 0) + 1
    wanted = next(e for e, n in sorted(counts.items(), key=lambda x: -x[1]) if n >= 2 and e)
    search = find(main, 'text', 'Search text')
    set_text(search, wanted)
    press(find(main, 'push button', 'Find'))
    first = poll('a match selected', lambda: steps.selected_row(grid))
    check(wanted in rows[first][2], f'Find selected row {first}, not a match for {wanted!r}')
    next_button = find(main, 'push button', 'Next')
    poll('Next enabled', lambda: is_enabled(next_button))
    press(next_button)
    second = poll('the next match', lambda: (r := steps.selected_row(grid)) is not None and r != first and r)
    check(second > first and wanted in rows[second][2], f'Next went to row {second} after {first}')
    matches = [i for i, r in enumerate(rows) if wanted.upper() in (r[1] + r[2]).upper()]
    check(matches[:2] == [first, second], f'matches {matches[:2]}, selected {first}, {second}')

    s.step('print')
    # Print Log to a PDF: the dialog proposes the folder the log went to.
    press(find(main, 'push button', 'Print Log'))
    printer = find(app, 'dialog', 'Print')
    steps.choose_pdf_printer(printer)
    pdf = steps.pathlib_of(text_of(steps.print_file_field(printer)))
    check(pdf.parent == proposed.parent, f'the print dialog proposes {pdf}, not the log folder {proposed.parent}')
    press(find(printer, 'push button', 'Print'))
    poll('the PDF written', lambda: pdf.is_file() and pdf.stat().st_size > 0)
    text = poll('the PDF readable', lambda: subprocess.run(['pdftotext', '-layout', str(pdf), '-'],
                                                         capture_output=True, text=True).stdout)
    for r in (rows[0], rows[len(rows) // 2], rows[-1]):
        check(re.search(r'\b' + re.escape(r[1]) + r'\s+' + re.escape(r[2]), text),
              f'the PDF lacks the row {r}')

    s.step('charts')
    # Charts opens.
    press(find(main, 'push button', 'Charts'))
    charts = poll('the charts window', lambda: next(
        (w for w in steps.windows(app) if w.name.startswith('Charts')), None))
    s.shot('last', charts)


if __name__ == '__main__':
    run('first_download', body)
