"""The Dock, on a 1280 x 800 screen: the devices attached are listed as the window opens;
several plugged in at once are downloaded into an archive folder, six of them in sight at
once; a device pulled during its download is marked; Stop Docking asks while downloads go
on, and docking started again downloads only what it did not serve; the fleet table shows
the archive with the clock drift in words; a row opens that device's latest log in the main
window, in front; the table is sorted and exported as CSV."""

import csv
import io
import re
import shutil
import sqlite3
import subprocess

from desktop import (act, check, column_titles, extents, find, has_state, is_enabled, poll, press, run, set_text,
                     table_rows, text_of)
import steps


def state_of(devices, serial):
    """The state column of the attached device with this serial, or None."""
    titles = column_titles(devices)
    for r in table_rows(devices):
        if r[titles.index('Serial')] == serial:
            return r[titles.index('State')]
    return None


DRIFT = re.compile(r'^(in step|(\d+ d )?(\d+ h )?(\d+ min )?(\d+ s)? (fast|slow))$')


def column(table, title):
    titles = column_titles(table)
    return [r[titles.index(title)] for r in table_rows(table)]


def in_sight(table):
    """Whether every row of the table lies within it on the screen."""
    x, y, w, h = extents(table)
    t = table.queryTable()
    for r in range(t.nRows):
        cx, cy, cw, ch = extents(t.getAccessibleAt(r, 0))
        if cy < y or cy + ch > y + h or ch <= 0:
            return False
    return True


def records(archive):
    with sqlite3.connect(archive / 'archive-index.sqlite') as db:
        return db.execute('SELECT serial, outcome, partial FROM downloads ORDER BY id').fetchall()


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
    check(steps.transient_for(s, 'Dock') is None, 'the Dock window is kept above the main window')
    devices = find(dock, 'table', 'Attached devices')
    poll('the three devices listed before docking', lambda: column(devices, 'State') == ['Attached'] * 3)
    check(sorted(column(devices, 'Model')) == ['ORVEX 5', 'ORVEX 5x', 'ZELTA 5'], f'models: {column(devices, "Model")}')
    check('11111111' in column(devices, 'Serial'), 'the main window\'s device is not known by its serial')
    s.shot('before', dock)
    set_text(find(dock, 'text', 'Archive folder'), str(archive))
    press(find(dock, 'push button', 'Start Docking'))
    find(dock, 'push button', 'Stop Docking')

    s.step('three devices docked at once')
    poll('the three devices done', lambda: len(table_rows(devices)) == 3
         and all(state_of(devices, serial) == 'Done' for serial in ('11111111', '22222222', '00000000')),
         timeout=60)
    messages = find(dock, 'list', 'Dock messages')
    poll('the device without a serial told', lambda: any('has no serial number' in m for m in items(messages)))
    fleet = find(dock, 'table', 'Fleet')
    fleet_label = find(dock, 'label', re.compile(r'^Fleet'))
    poll('the fleet table from the archive', lambda: len(table_rows(fleet)) == 3)
    titles = column_titles(fleet)
    for wanted in ('Serial', 'Last Download', 'Entries', 'Alarms Since Previous', 'Last Battery', 'Lowest Battery',
                   'Unanswered Roll Calls', 'Clock Drift'):
        check(wanted in titles, f'the fleet table has no column {wanted!r}: {titles}')
    check(titles[0] == 'Serial' and 'Station' not in titles, f'a local archive\'s table has a station: {titles}')
    serials = sorted(r[titles.index('Serial')] for r in table_rows(fleet))
    check(serials[:2] == ['11111111', '22222222'] and serials[2].startswith('no serial ('),
          f'fleet serials: {serials}')
    check((archive / 'archive-index.sqlite').is_file(), 'no archive index')
    check(len(list((archive / '11111111').glob('Z5 11111111 *.log'))) == 1, 'no log in the archive for 11111111')

    drifts = column(devices, 'Clock Drift')
    check(all(DRIFT.match(d) for d in drifts), f'the device list\'s drifts: {drifts}')

    s.step('a device pulled during its download, six in sight')
    # Gone after 40 reports: the two of the identity read and 38 of the download.
    s.start_sim('--model', 'zl5', '--generate', '3000', '--serial', '33333333', '--latency', '2',
                '--unplug-after', '40', name='pulled')
    # And two slow ones, seen while they download.
    s.start_sim('--model', 'ov5x', '--generate', '2000', '--serial', '44444444', '--latency', '25', name='slow')
    s.start_sim('--model', 'zl5', '--generate', '2000', '--serial', '66666666', '--latency', '25', name='slow2')

    def downloading(serial):
        return re.fullmatch(r'Downloading ([1-9]\d*)%', state_of(devices, serial) or '')
    poll('the pulled device marked', lambda: state_of(devices, '33333333') == 'Unplugged', timeout=60)
    poll('the slow devices downloading', lambda: downloading('44444444') and downloading('66666666'), timeout=60)
    check(len(table_rows(devices)) == 6, f'the device list: {table_rows(devices)}')
    check(in_sight(devices), 'a device of the six is out of sight')
    s.shot('devices', dock)

    s.step('Stop Docking asks while downloads go on')
    press(find(dock, 'push button', 'Stop Docking'))
    box = steps.message_box(app, r'2 downloads are going on\. Stop them\?')
    s.shot('stop-question', box)
    steps.answer(box, 'No')
    poll('the question answered', lambda: not steps.message_boxes(app))
    check(downloading('44444444'), f'No stopped the download: {state_of(devices, "44444444")}')
    press(find(dock, 'push button', 'Stop Docking'))
    steps.answer(steps.message_box(app, r'Stop them\?'), 'Yes')
    find(dock, 'push button', 'Start Docking', timeout=60)
    check(records(archive).count(('44444444', 'cancelled', 1)) == 1, f'index: {records(archive)}')

    s.step('docking started again serves only what it did not')
    press(find(dock, 'push button', 'Start Docking'))
    poll('the slow devices done', lambda: state_of(devices, '44444444') == 'Done'
         and state_of(devices, '66666666') == 'Done', timeout=90)
    served = [r[0] for r in records(archive)]
    for serial in ('11111111', '22222222', '00000000', '33333333'):
        check(served.count(serial) == 1, f'{serial} downloaded again after Stop and Start: {served}')
    poll('its partial download in the fleet table', lambda: any(
        r[titles.index('Serial')] == '33333333' and r[titles.index('Outcome')] == 'partial'
        for r in table_rows(fleet)))
    steps.no_message_box(s, app)

    # Each device whose clock was read; the one pulled before has none.
    drifts = dict(zip(column(fleet, 'Serial'), column(fleet, 'Clock Drift')))
    check(drifts.pop('33333333') == '' and all(DRIFT.match(d) for d in drifts.values()),
          f'the fleet table\'s drifts: {drifts}')
    # Downloaded whole after the stop: the whole log is what the table shows.
    def outcome(serial):
        return dict(zip(column(fleet, 'Serial'), column(fleet, 'Outcome'))).get(serial)
    poll('the whole downloads in the fleet table', lambda: outcome('44444444') == outcome('66666666') == 'ok')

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
    poll('the main window in front', lambda: steps.on_top(s, steps.MAIN_TITLE, 'Dock'))
    poll('the main window active', lambda: has_state(main, 'active'))
    s.shot('opened')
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
    # The CSV is data: the drift in seconds.
    check(all(re.fullmatch(r'-?\d+', r['clock_drift_s']) for r in table if r['serial'] != '33333333'),
          f'CSV drifts: {table}')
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
    for serial in ('11111111', '22222222', '33333333', '44444444', '66666666'):
        check(serial in text, f'the printed fleet lacks {serial}')
    shutil.copy(pdf, s.shots / 'dock-fleet.pdf')

    # Every download is in the index: the pulled one marked partial, those stopped cancelled
    # and then whole.
    rows = sorted(records(archive))
    check(rows == [('00000000', 'ok', 0), ('11111111', 'ok', 0), ('22222222', 'ok', 0), ('33333333', 'partial', 1),
                   ('44444444', 'cancelled', 1), ('44444444', 'ok', 0), ('66666666', 'cancelled', 1),
                   ('66666666', 'ok', 0)], f'index: {rows}')

    s.step('close')
    press(find(dock, 'push button', 'Close'))
    poll('the Dock window closed', lambda: not steps.windows_named(app, 'Dock'))
    press(find(main, 'push button', 'Dock'))
    dock = find(app, 'dialog', 'Dock')
    check(is_enabled(find(dock, 'push button', 'Start Docking')), 'docking did not stop with the window')

    s.step('a log changed after its download')
    changed, = (archive / '11111111').glob('Z5 11111111 *.log')
    data = bytearray(changed.read_bytes())
    data[5] ^= 1
    changed.write_bytes(bytes(data))
    press(find(dock, 'push button', 'Refresh'))
    fleet = find(dock, 'table', 'Fleet')
    fleet_label = find(dock, 'label', re.compile(r'^Fleet'))
    def checks():
        return dict(zip(column(fleet, 'Serial'), column(fleet, 'Check')))
    poll('the changed log marked', lambda: checks().get('11111111') == 'changed')
    others = {k: v for k, v in checks().items() if k != '11111111'}
    check(all(v == 'ok' for v in others.values()), f'the other logs: {others}')
    poll('the fleet label tells it', lambda: '1 log not as downloaded' in fleet_label.name)
    s.shot('changed', dock)
    status, out, err = s.myrk5('verify', archive)
    check(status == 3, f'myrk5 verify: {status} {err}')
    check(f'changed\t11111111/{changed.name}' in out.splitlines(), f'myrk5 verify: {out}')

    s.step('the program closed while a download goes on')
    s.start_sim('--model', 'zl5', '--generate', '3000', '--serial', '55555555', '--latency', '25', name='last')
    press(find(dock, 'push button', 'Start Docking'))
    devices = find(dock, 'table', 'Attached devices')
    def downloading():
        return re.fullmatch(r'Downloading ([1-9]\d*)%', state_of(devices, '55555555') or '')
    poll('the last device downloading', downloading, timeout=60)
    press(find(main, 'push button', 'Close'))
    box = steps.message_box(app, r'A download is going on\. Stop it\? What was received is kept')
    s.shot('close-question', box)
    steps.answer(box, 'No')
    poll('the question answered', lambda: not steps.message_boxes(app))
    check(proc.poll() is None, 'No ended the program')
    check(is_enabled(find(main, 'push button', 'Close')), 'the main window went with No')
    check(downloading(), f'No stopped the download: {state_of(devices, "55555555")}')
    press(find(main, 'push button', 'Close'))
    steps.answer(steps.message_box(app, r'Stop it\?'), 'Yes')
    check(s.wait_exit(proc, timeout=60) == 0, 'the program did not end well')
    with sqlite3.connect(archive / 'archive-index.sqlite') as db:
        last = db.execute("SELECT outcome, partial, blocks, file FROM downloads WHERE serial = '55555555'").fetchall()
    check(len(last) == 1 and last[0][:2] == ('cancelled', 1) and last[0][2] > 0,
          f'the download cut short by closing: {last}')
    check((archive / last[0][3]).stat().st_size == last[0][2] * 64, f'its file does not hold its {last[0][2]} blocks')


if __name__ == '__main__':
    run('dock', body)
