"""Factory: a station in factory-database mode (Factory.ini naming a throwaway MariaDB server)
initialises a blank device with the wizard, end to end; the row holds the versions the
device reports and the main window shows the new serial. "Update Database Firmware
Versions" rewrites a row's versions, and "Resend Serial To Device" writes it again."""

import re

from desktop import (act, check, column_titles, extents, find, is_enabled, poll, popup_menu, press, run, set_text,
                     table_rows, text_of)
import steps

BUILD, RADIO = 'v1.23', 'R1-10-31 7-45'  # of the simulator's version text
SERIAL = '12345679'
WRITE_SERIAL = (0x0D,)  # the identity slots


def row_of(rows, titles, serial):
    column = titles.index('Serial Number')
    return next((i for i, r in enumerate(rows) if r[column] == serial), None)


def serials(s, settings_file):
    status, out, err = s.myrk5('serials', '--settings', settings_file)
    check(status == 0, f'myrk5 serials: {status} {err}')
    lines = out.splitlines()
    head = lines[0].split('\t')
    return [dict(zip(head, line.split('\t'))) for line in lines[1:]]


def right_click(node):
    from gi.repository import Atspi
    x, y, w, h = extents(node)
    Atspi.generate_mouse_event(x + w // 2, y + h // 2, 'b3c')


def menu_item(s, grid, name):
    menu = popup_menu(lambda: act(grid, 'ShowMenu'))
    item = find(menu, 'menu item', name)
    check(is_enabled(item), f'{name!r} is disabled')
    return item


def body(s):
    s.step('database')
    db = s.database(s.source)
    settings_file = s.work / 'Factory.ini'
    settings = 'ExtendedConfig=True\n' + db.settings  # factory mode: the traffic list and counters too
    settings_file.write_text(settings)
    sim = s.start_sim('--model', 'zl5')  # a blank device: no serial yet
    exe = s.program_copy({'Factory.ini': settings})

    s.step('start')
    proc = s.start_program(exe)
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'Factory-Database Mode')
    steps.wait_status(main, f'{BUILD} {RADIO}  Serial 00000000')
    steps.audit_names(main)

    s.step('browser')
    press(find(main, 'push button', 'Initialize Serials'))
    browser = find(app, 'dialog', 'Init Serials')
    steps.wait_status(browser, 'ZELTA 5 - Status: Device Found')
    steps.audit_names(browser)
    wizard_button = find(browser, 'push button', 'Initialize a new device')
    poll('the wizard enabled', lambda: is_enabled(wizard_button))
    press(wizard_button)

    s.step('wizard')
    wizard = find(app, 'dialog', 'Initialization Wizard')
    steps.audit_names(wizard)
    # No order number and a short serial: Go stays disabled, and the page says why.
    press(find(wizard, 'push button', 'Next'))
    set_text(find(wizard, 'text', 'Scan Device Serial'), '0000')
    press(find(wizard, 'push button', 'Next'))
    go = find(wizard, 'push button', 'Go')
    check(not is_enabled(go), 'Go is enabled without an order number')
    why = ('Go needs the sales order number: go Back to the first page.\n'
           'Go needs a serial number of 8 or 9 characters; "0000" has 4.')
    poll('the reason beside Go', lambda: why in steps.labels(wizard))
    check(go.description == why, f'Go describes itself as {go.description!r}')
    s.shot('wizard-go-disabled', wizard)
    press(find(wizard, 'push button', 'Back'))
    find(wizard, 'text', 'Scan Device Serial')
    press(find(wizard, 'push button', 'Back'))
    set_text(find(wizard, 'text', 'Quorvel Sales Order Number'), 'SO-4711')
    press(find(wizard, 'push button', 'Next'))
    set_text(find(wizard, 'text', 'Scan Device Serial'), SERIAL)
    press(find(wizard, 'push button', 'Next'))
    build = find(wizard, 'text', 'Build Number:')
    radio = find(wizard, 'text', 'Radio Version:')
    check((text_of(build), text_of(radio)) == (BUILD, RADIO),
          f'the wizard shows the versions {text_of(build)!r} {text_of(radio)!r}')
    go = find(wizard, 'push button', 'Go')
    poll('Go enabled', lambda: is_enabled(go))
    before = sim.count()
    press(go)
    poll('the three steps done', lambda: steps.labels(wizard).count('Success') == 3, timeout=60)
    # The simulator reports its requests a moment after it served them.
    poll('the serial written to the device', lambda: set(WRITE_SERIAL) <= set(sim.commands()[before:]))
    row = next(r for r in serials(s, settings_file) if r['serial_number'] == SERIAL)
    check((row['order_number'], row['build_number'], row['radio_version']) == ('SO-4711', BUILD, RADIO),
          f'the new row: {row}')
    steps.wait_status(main, f'{BUILD} {RADIO}  Serial {SERIAL}')
    press(find(wizard, 'push button', 'Done'))
    poll('the wizard closed', lambda: not steps.windows_named(app, 'Initialization Wizard'))

    # A row recorded with wrong versions (as a wizard run that could not read them left it).
    s.step('firmware')
    db.sql(f"UPDATE zl5ov5x SET build_number = 'Error Reading', radio_version = 'Error Reading' "
           f"WHERE serial_number = '{SERIAL}'")
    press(find(browser, 'push button', 'Close'))
    poll('the browser closed', lambda: not steps.windows_named(app, 'Init Serials'))
    press(find(main, 'push button', 'Initialize Serials'))
    browser = find(app, 'dialog', 'Init Serials')
    grid = find(browser, 'table', 'Serial Database')
    titles = column_titles(grid)
    at, = poll('the row in the browser', lambda: (r := row_of(table_rows(grid), titles, SERIAL)) is not None and (r,))
    act(grid.queryTable().getAccessibleAt(at, titles.index('Serial Number')), 'Toggle')  # make it current
    # A right click on the title row opens the menu of the current row.
    title = grid.queryTable().getColumnHeader(titles.index('Build Number'))
    menu = popup_menu(lambda: right_click(title))
    item = find(menu, 'menu item', 'Update Database Firmware Versions')
    check(is_enabled(item), 'the title row menu is not the current row\'s')
    press(item)
    steps.answer(steps.message_box(app, r'Update The Database With The Current Firmware Versions'), 'Yes')
    done = steps.message_box(app, f'The firmware versions of serial {SERIAL} are now {BUILD} {RADIO}')
    steps.answer(done, 'OK')
    poll('the row updated in the browser', lambda: (r := table_rows(grid)[row_of(table_rows(grid), titles, SERIAL)])
         and (r[titles.index('Build Number')], r[titles.index('Radio Version')]) == (BUILD, RADIO))
    row = next(r for r in serials(s, settings_file) if r['serial_number'] == SERIAL)
    check((row['build_number'], row['radio_version']) == (BUILD, RADIO), f'the row after the update: {row}')

    s.step('resend')
    before = sim.count()
    press(menu_item(s, grid, 'Resend Serial To Device'))
    steps.answer(steps.message_box(app, r'Resend The Serial To The Device'), 'Yes')
    sent = steps.message_box(app, r'^Serial Successfully Sent$')
    poll('the serial written again', lambda: set(WRITE_SERIAL) <= set(sim.commands()[before:]))
    steps.wait_status(main, f'{BUILD} {RADIO}  Serial {SERIAL}')
    s.shot('last')  # the main window, the browser and the box
    steps.answer(sent, 'OK')


if __name__ == '__main__':
    run('factory', body)
