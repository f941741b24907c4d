"""The Dock window with a site archive, on a 1280 x 800 screen: the program started with
--site FILE (a [Site] group without its password) asks for the password in a dialog; docking
sends every download on to the MariaDB server, the status says "waiting to send: 0" once all
are there, and the fleet table is the server's; with the server stopped docking goes on,
"waiting to send: 1", and the record follows when it is back; the password is nowhere in sight."""

import re
import subprocess

from desktop import check, find, find_all, poll, press, run, set_text, table_rows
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
    serials = sorted(r[0] for r in table_rows(fleet))
    check(serials == ['11111111', '22222222'], f'fleet serials: {serials}')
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
    press(find(dock, 'push button', 'Close'))
    press(find(main, 'push button', 'Close'))
    check(s.wait_exit(proc, timeout=60) == 0, 'the program did not end well')


if __name__ == '__main__':
    run('site_dock', body, screen='1280x800')
