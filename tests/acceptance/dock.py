"""The Dock: several devices plugged in at once are downloaded into an archive folder; the
window shows each device's state and the fleet table from the archive; a device pulled
during its download is marked; a row opens that device's latest log in the main window;
the table is sorted and exported as CSV."""

import csv
import io
import re
import shutil
import sqlite3
import subprocess

from desktop import act, check, column_titles, find, is_enabled, poll, press, run, set_text, table_rows, text_of
import steps


def state_of(devices, serial):
    """The state column of the attached device with this serial, or None."""
    titles = column_titles(devices)
    for r in table_rows(devices):
        if r[titles.index('Serial')] == serial:
            return r[titles.index('State')]
    return None


def items(node):
    return [node.getChildAtIndex(i).name for i in range(node.childCount)]


def body(s):
    s.start_sim('--model', 'zl5', '--generate', '400', '--serial', '11111111', name='first')
    s.start_sim('--model', 'ov5x', '--generate', '300', '--serial', '22222222', name='second')
    s.start_sim('--model', 'ov5', '--generate', '120', name='blank')
    archive = s.work / 'archive'

    s.step('start')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 11111111')

    s.step('open the Dock window')
    press(find(main, 'push button', 'Dock'))
    dock = find(app, 'dialog', 'Dock')
    steps.audit_names(dock)
    set_text(find(dock, 'text', 'Archive folder'), str(archive))
    press(find(dock, 'push button', 'Start Docking'))
    find(dock, 'push button', 'Stop Docking')

    s.step('three devices docked at once')
    devices = find(dock, 'table', 'Attached devices')
    poll('the three devices done', lambda: len(table_rows(devices)) == 3
         and all(state_of(devices, serial) == 'Done' for serial in ('11111111', '22222222', '00000000')),
         timeout=60)
    messages = find(dock, 'list', 'Dock messages')
    poll('the device without a serial told', lambda: any('has no serial number' in m for m in items(messages)))
    fleet = find(dock, 'table', 'Fleet')
    poll('the fleet table from the archive', lambda: len(table_rows(fleet)) == 3)
    titles = column_titles(fleet)
    for wanted in ('Serial', 'Last Download', 'Entries', 'Alarms Since Previous', 'Last Battery', 'Lowest Battery',
                   'Unanswered Roll Calls', 'Clock Drift'):
        check(wanted in titles, f'the fleet table has no column {wanted!r}: {titles}')
    serials = sorted(r[titles.index('Serial')] for r in table_rows(fleet))
    check(serials[:2] == ['11111111', '22222222'] and serials[2].startswith('no serial ('),
          f'fleet serials: {serials}')
    check((archive / 'archive-index.sqlite').is_file(), 'no archive index')
    check(len(list((archive / '11111111').glob('Z5 11111111 *.log'))) == 1, 'no log in the archive for 11111111')

    s.step('a device pulled during its download')
    # Gone after 40 reports: the two of the identity read and 38 of the download.
    s.start_sim('--model', 'zl5', '--generate', '3000', '--serial', '33333333', '--latency', '2',
                '--unplug-after', '40', name='pulled')
    # And a slow one, seen while it downloads.
    s.start_sim('--model', 'ov5x', '--generate', '2000', '--serial', '44444444', '--latency', '25', name='slow')
    poll('the pulled device marked', lambda: state_of(devices, '33333333') == 'Unplugged', timeout=60)
    poll('the slow device downloading', lambda: re.fullmatch(r'Downloading ([1-9]\d*)%', state_of(devices, '44444444') or ''),
         timeout=60)
    s.shot('devices', dock)
    poll('the slow device done', lambda: state_of(devices, '44444444') == 'Done', timeout=90)
    poll('its partial download in the fleet table', lambda: any(
        r[titles.index('Serial')] == '33333333' and r[titles.index('Outcome')] == 'partial'
        for r in table_rows(fleet)))
    steps.no_message_box(s, app)

    s.step('sort and open a device log')
    def entries():
        return [int(r[titles.index('Entries')] or 0) for r in table_rows(fleet)]
    steps.press_title(fleet, 'Entries')
    first = poll('sorted by entries', lambda: (e := entries()) in (sorted(e), sorted(e, reverse=True)) and e)
    steps.press_title(fleet, 'Entries')
    poll('sorted the other way', lambda: entries() == list(reversed(first)) and entries() != first)
    s.shot('fleet', dock)
    rows = table_rows(fleet)
    row = next(i for i, r in enumerate(rows) if r[titles.index('Serial')] == '22222222')
    act(fleet.queryTable().getAccessibleAt(row, 0), 'Toggle', 'Press', 'Click')
    press(find(dock, 'push button', 'Open Latest Log'))
    steps.wait_status(main, re.compile(r'^Z5 22222222 .*\.log$'))
    grid = find(main, 'table', 'Log')
    # The table counts the entries the log stores; the grid leaves out those it does not show.
    entries = rows[row][titles.index('Entries')]
    check(entries == '300', f'the fleet table counts {entries} entries of the 300 the log stores')
    log, = (archive / '22222222').glob('Z5 22222222 *.log')
    status, out, err = s.myrk5('decode', log)
    check(status == 0, f'myrk5 decode: {err}')
    shown = len(out.splitlines()) - 1
    poll('the log in the main grid', lambda: len(table_rows(grid, 1)) == shown)

    s.step('export')
    press(find(dock, 'push button', 'Export CSV...'))
    dialog = find(app, 'dialog', 'Save As')
    out = s.work / 'fleet.csv'
    set_text(find(dialog, 'text', 'File name:'), str(out))
    press(find(dialog, 'push button', 'Save'))
    poll('the CSV written', lambda: out.is_file())
    table = list(csv.DictReader(io.StringIO(out.read_text())))
    check(sorted(r['serial'] for r in table)[:3] == ['00000000', '11111111', '22222222'], f'CSV: {table}')
    s.shot('main', main)

    s.step('print')
    press(find(dock, 'push button', 'Print Fleet...'))
    printer = find(app, 'dialog', 'Print')
    steps.choose_pdf_printer(printer)
    pdf = steps.pathlib_of(text_of(steps.print_file_field(printer)))
    check(pdf.parent == archive, f'the print dialog proposes {pdf}, not the archive folder')
    press(find(printer, 'push button', 'Print'))
    poll('the PDF written', lambda: pdf.is_file() and pdf.stat().st_size > 0)
    text = poll('the PDF readable', lambda: subprocess.run(['pdftotext', '-layout', str(pdf), '-'],
                                                         capture_output=True, text=True).stdout)
    for serial in ('11111111', '22222222', '33333333', '44444444'):
        check(serial in text, f'the printed fleet lacks {serial}')
    shutil.copy(pdf, s.shots / 'dock-fleet.pdf')

    # Every download is in the index, the pulled one marked partial.
    with sqlite3.connect(archive / 'archive-index.sqlite') as db:
        rows = db.execute('SELECT serial, outcome, partial FROM downloads ORDER BY serial').fetchall()
    check(len(rows) == 5 and ('33333333', 'partial', 1) in rows, f'index: {rows}')

    s.step('close')
    press(find(dock, 'push button', 'Close'))
    poll('the Dock window closed', lambda: not steps.windows_named(app, 'Dock'))
    press(find(main, 'push button', 'Dock'))
    dock = find(app, 'dialog', 'Dock')
    check(is_enabled(find(dock, 'push button', 'Start Docking')), 'docking did not stop with the window')

    s.step('the program closed while a download goes on')
    s.start_sim('--model', 'zl5', '--generate', '3000', '--serial', '55555555', '--latency', '25', name='last')
    press(find(dock, 'push button', 'Start Docking'))
    devices = find(dock, 'table', 'Attached devices')
    def downloading():
        return re.fullmatch(r'Downloading ([1-9]\d*)%', state_of(devices, '55555555') or '')
    poll('the last device downloading', downloading, timeout=60)
    press(find(main, 'push button', 'Close'))
    box = steps.message_box(app, r'download\(s\) are going on\. Stop them\? What was received is kept')
    s.shot('close-question', box)
    steps.answer(box, 'No')
    poll('the question answered', lambda: not steps.message_boxes(app))
    check(proc.poll() is None, 'No ended the program')
    check(is_enabled(find(main, 'push button', 'Close')), 'the main window went with No')
    check(downloading(), f'No stopped the download: {state_of(devices, "55555555")}')
    press(find(main, 'push button', 'Close'))
    steps.answer(steps.message_box(app, r'Stop them\?'), 'Yes')
    check(s.wait_exit(proc, timeout=60) == 0, 'the program did not end well')
    with sqlite3.connect(archive / 'archive-index.sqlite') as db:
        last = db.execute("SELECT outcome, partial, blocks, file FROM downloads WHERE serial = '55555555'").fetchall()
    check(len(last) == 1 and last[0][:2] == ('cancelled', 1) and last[0][2] > 0,
          f'the download cut short by closing: {last}')
    check((archive / last[0][3]).stat().st_size == last[0][2] * 64, f'its file does not hold its {last[0][2]} blocks')


if __name__ == '__main__':
    run('dock', body)
