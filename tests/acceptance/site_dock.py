"""The Dock window with a site archive, on a 1280 x 800 screen: the program started with
--site FILE (a [Site] group without its password) asks for the password in a dialog; docking
sends every download on to the MariaDB server, the status says "waiting to send: 0" once all
are there, and the fleet table is the server's; with the server stopped docking goes on,
"waiting to send: 1", and the record follows when it is back; the password is nowhere in sight.
The fleet table starts with each device's station and sorts by it; Review... reviews the
devices from the server; Open Latest Log fetches a row's log into the main window's grid, and
a log whose bytes were changed on the server is refused with the reason."""

import re
import subprocess

from desktop import act, check, column_titles, find, find_all, poll, press, run, set_text, table_rows
import steps


def body(s):
    db = s.database(s.source)
    env = db.env
    site = s.work / 'site.ini'
    site.write_text(f"[Site]\nHost={env['MYRK5_TEST_DB_HOST']}\nPort={env['MYRK5_TEST_DB_PORT']}\n"
                    f"Database={env['MYRK5_TEST_DB_NAME']}\nUser={env['MYRK5_TEST_DB_USER']}\nStation=north\n")
    s.start_sim('--model', 'zl5', '--generate', '400', '--serial', '11111111', name='first')
    s.start_sim('--model', 'ov5x', '--generate', '300', '--serial', '22222222', name='second')
    archive = s.work / 'archive'

    s.step('start with --site')
    proc = s.spawn([s.build / 'app' / 'HIDMyrk5Config', '--site', site])
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 11111111')

    s.step('the password asked for')
    press(find(main, 'push button', 'Dock'))
    field = find(app, 'password text')
    check(re.search(r'Password of myrk5 on 127\.0\.0\.1', ' '.join(n.name for n in find_all(app, 'label'))),
          'the password dialog does not name the account')
    s.shot('password')
    set_text(field, env['MYRK5_TEST_DB_PASSWORD'])
    press(find(app, 'push button', 'OK'))

    s.step('docking sends to the server')
    dock = find(app, 'dialog', 'Dock')
    set_text(find(dock, 'text', 'Archive folder'), str(archive))
    press(find(dock, 'push button', 'Start Docking'))
    fleet = find(dock, 'table', 'Fleet')
    poll('every record sent', lambda: db.sql("SELECT COUNT(*) FROM site_downloads WHERE station = 'north'")
         == [['2']], timeout=60)
    find(dock, 'label', re.compile(r'waiting to send: 0'), timeout=30)
    poll('the fleet table from the server', lambda: len(table_rows(fleet)) == 2, timeout=30)
    titles = column_titles(fleet)
    check(titles[:2] == ['Station', 'Serial'], f'the fleet table of the site archive begins {titles[:2]}')
    serials = sorted(r[1] for r in table_rows(fleet))
    check(serials == ['11111111', '22222222'], f'fleet serials: {serials}')
    check(all(r[0] == 'north' for r in table_rows(fleet)), f'stations: {table_rows(fleet)}')
    shown = ' '.join(n.name for n in find_all(app, None, None))
    check(env['MYRK5_TEST_DB_PASSWORD'] not in shown, 'the password is in sight')
    s.shot('docked', dock)

    s.step('the server away: docking goes on, the records wait')
    db.stop()
    s.start_sim('--model', 'zl5', '--generate', '200', '--serial', '33333333', name='third')
    devices = find(dock, 'table', 'Attached devices')
    poll('the third device docked', lambda: any(r[2] == '33333333' and r[3] == 'Done' for r in table_rows(devices)),
         timeout=60)
    find(dock, 'label', re.compile(r'waiting to send: 1'), timeout=30)
    find(dock, 'label', re.compile(r'Fleet: as the site archive gave it last'), timeout=30)
    check(len(table_rows(fleet)) == 2, 'the fleet table went with the server')
    s.shot('waiting', dock)
    r = subprocess.run([str(db.script), 'restart', str(db.dir)], capture_output=True, text=True, timeout=120)
    check(r.returncode == 0, f'the server did not start again: {r.stderr}')
    find(dock, 'label', re.compile(r'waiting to send: 0'), timeout=90)
    poll('the fleet table from the server again', lambda: len(table_rows(fleet)) == 3, timeout=30)

    s.step('the server holds the logs')
    rows = db.sql("SELECT d.serial, LENGTH(f.bytes), d.sha256 = SHA2(f.bytes, 256) FROM site_downloads d "
                  "JOIN site_files f ON f.download_id = d.id ORDER BY d.serial")
    check([r[0] for r in rows] == ['11111111', '22222222', '33333333'] and all(r[2] == '1' for r in rows),
          f'the logs on the server: {rows}')
    press(find(dock, 'push button', 'Stop Docking'))

    s.step('another station\'s device, sorted by station')
    # A copy of the third device's record as station south's fourth device, bytes and all.
    db.sql("INSERT INTO site_downloads (station, local_id, started, ended, serial, device_key, model, build, radio, "
           "device_path, entries, blocks, given_up, outcome, partial, file, clock_drift_s, clock_set, seconds, note, "
           "sha256, f_size, f_error, f_entries, f_last_time, f_since, f_alarms_since, f_rollcalls_unanswered_since, "
           "f_battery_last, f_battery_low_since) SELECT 'south', local_id, started, ended, '44444444', '44444444', "
           "model, build, radio, device_path, entries, blocks, given_up, outcome, partial, file, clock_drift_s, "
           "clock_set, seconds, note, sha256, f_size, f_error, f_entries, f_last_time, f_since, f_alarms_since, "
           "f_rollcalls_unanswered_since, f_battery_last, f_battery_low_since FROM site_downloads "
           "WHERE serial = '33333333'")
    db.sql("INSERT INTO site_files (download_id, bytes) SELECT n.id, f.bytes FROM site_downloads n "
           "JOIN site_downloads o ON o.serial = '33333333' JOIN site_files f ON f.download_id = o.id "
           "WHERE n.serial = '44444444'")
    press(find(dock, 'push button', 'Refresh'))
    poll('the fourth device in the fleet table', lambda: len(table_rows(fleet)) == 4, timeout=30)

    def stations():
        return [r[0] for r in table_rows(fleet)]
    steps.press_title(fleet, 'Station')
    first = poll('sorted by station', lambda: (st := stations()) in (sorted(st), sorted(st, reverse=True)) and st)
    steps.press_title(fleet, 'Station')
    poll('sorted by station the other way', lambda: stations() == list(reversed(first)) and stations() != first)
    check(sorted(stations()) == ['north', 'north', 'north', 'south'], f'stations: {stations()}')
    s.shot('site fleet', dock)

    s.step('review the devices from the server')
    press(find(dock, 'push button', 'Review...'))
    review = find(app, 'dialog', 'Incident Review')
    poll('the review built', lambda: next((t for t in steps.labels(review) if ' wearers from ' in t), None),
         timeout=60)
    lanes = find(review, 'table', 'Lanes')
    wearers = sorted(r[column_titles(lanes).index('Wearer')] for r in table_rows(lanes))
    check(wearers == ['11111111', '22222222', '33333333', '44444444'], f'lanes: {table_rows(lanes)}')
    s.shot('site review', review)
    press(find(review, 'push button', 'Close'))

    s.step('open a device\'s log from the server')
    def open_row(serial):
        row = next(i for i, r in enumerate(table_rows(fleet)) if r[1] == serial)
        act(fleet.queryTable().getAccessibleAt(row, 0), 'Toggle', 'Press', 'Click')
        press(find(dock, 'push button', 'Open Latest Log'))
    open_row('22222222')
    steps.wait_status(main, re.compile(r'^Z5 22222222 .*\.log$'), timeout=30)
    grid = find(main, 'table', 'Log')
    log, = (archive / '22222222').glob('Z5 22222222 *.log')
    status, out, err = s.myrk5('decode', log)
    check(status == 0, f'myrk5 decode: {err}')
    poll('the log in the main grid', lambda: len(table_rows(grid, 1)) == len(out.splitlines()) - 1)
    s.shot('site log opened')

    s.step('a log changed on the server is refused')
    db.sql("UPDATE site_files f JOIN site_downloads d ON d.id = f.download_id SET f.bytes = REVERSE(f.bytes) "
           "WHERE d.serial = '44444444'")
    open_row('44444444')
    box = steps.message_box(app, re.compile(r'are not the ones its download recorded'), timeout=30)
    check('44444444' in steps.message_text(box), f'the refusal does not name the device: {steps.message_text(box)}')
    s.shot('site log refused')
    steps.answer(box, 'OK')
    check(not any('44444444' in f for f in steps.status_bar(main)), 'the changed log was shown')
    # Reviewed, the device's lane says so in place of its events.
    press(find(dock, 'push button', 'Review...'))
    review = find(app, 'dialog', 'Incident Review')
    lanes = find(review, 'table', 'Lanes')
    titles = column_titles(lanes)
    lane = poll('the changed log\'s lane', lambda: next((r for r in table_rows(lanes) if r[0] == '44444444'), None),
                timeout=60)
    check(lane[titles.index('Check')] == 'changed since download' and
          'are not the ones its download recorded' in lane[titles.index('Clock Offset')], f'the lane: {lane}')
    check(len(table_rows(lanes)) == 1, f'lanes: {table_rows(lanes)}')
    s.shot('site review refused', review)
    press(find(review, 'push button', 'Close'))
    press(find(dock, 'push button', 'Close'))
    press(find(main, 'push button', 'Close'))
    check(s.wait_exit(proc, timeout=60) == 0, 'the program did not end well')


if __name__ == '__main__':
    run('site_dock', body, screen='1280x800')
