"""Files a new user opens: the User Manual on a desktop with no program for PDF files, and a
file that is not a device log (a text file chosen by mistake)."""

import os
import pathlib

from desktop import check, find, has_state, is_enabled, poll, press, run, set_text, table_rows
import steps


def open_file(app, main, path):
    press(find(main, 'push button', 'Open Log File'))
    dialog = find(app, 'dialog', None)
    set_text(find(dialog, 'text', 'File name:'), str(path))
    button = find(dialog, 'push button', 'Open')
    poll('Open enabled by the name', lambda: is_enabled(button))
    press(button)


def body(s):
    # A desktop without a PDF viewer: its opener (xdg-open) says there is no program for
    # the file (exit status 3), whatever this machine has.
    opener = s.work / 'desktop-bin'
    opener.mkdir()
    (opener / 'xdg-open').write_text('#!/bin/sh\nexit 3\n')
    (opener / 'xdg-open').chmod(0o755)
    env = dict(s.env, PATH=f"{opener}{os.pathsep}{s.env['PATH']}")

    s.step('manual')
    manual = s.build / 'app' / 'Myrk5Manual.pdf'
    check(manual.is_file(), f'the manual is not built beside the program: {manual}')
    proc = s.start_program(env=env)
    app, main = steps.main_window(s, proc)
    press(find(main, 'push button', 'User Manual'))
    box = steps.message_box(app, r'no program to show PDF files')
    check(str(manual.resolve()) in steps.message_text(box), f'the box does not name {manual}: {steps.message_text(box)}')
    steps.answer(box, 'OK')

    s.step('not a log')
    # Another program's log: a text file with a .log name.
    notes = s.home / 'service.log'
    notes.write_text('2026-12-16 08:00:01 service started\n2026-12-16 08:00:02 listening on port 8080\n')
    grid = find(main, 'table', 'Log')
    empty = table_rows(grid, 3)
    open_file(app, main, notes)
    box = steps.message_box(app, r'does not look like a device log')
    s.shot('question')
    no = find(box, 'push button', 'No')
    check(has_state(no, 'is default'), 'No is not the default answer')
    press(no)
    poll('the question answered', lambda: not steps.message_boxes(app))
    check(table_rows(grid, 3) == empty, 'No opened the file')
    steps.no_message_box(s, app)
    open_file(app, main, notes)
    steps.answer(steps.message_box(app, r'does not look like a device log'), 'Yes')
    steps.wait_status(main, 'service.log')
    s.shot('last', main)


if __name__ == '__main__':
    run('open_files', body)
