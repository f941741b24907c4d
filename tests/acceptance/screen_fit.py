"""Screen fit: on a 1280 x 800 screen the main window lies wholly on the screen in every mode,
and so do the dialogs it opens: user mode without a settings file, factory mode, database mode
widened by the factory key chord, and factory mode with the serial database, the widest, with
its counters, traffic list and Initialize Serials. The device time in the Configure dialog
reads as its pickers do."""

import re

from desktop import check, extents, find, is_enabled, poll, press, run
import steps

WIDTH, HEIGHT = 1280, 800
VERSION = re.compile(r'^v1\.23 R1-10-31 7-45')  # the identity read is over


def on_screen(s, window, label):
    s.shot(label)
    x, y, w, h = extents(window)
    check(x >= 0 and y >= 0 and x + w <= WIDTH and y + h <= HEIGHT,
          f'{window.name!r} at {x},{y} {w}x{h} is not wholly on the {WIDTH}x{HEIGHT} screen')


def start(s, folder, settings, mode):
    proc = s.start_program(s.program_copy(settings, name=folder))
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, mode)
    steps.wait_status(main, VERSION)
    return proc, app, main


def close(s, proc, main):
    press(find(main, 'push button', 'Close'))
    s.wait_exit(proc)


def chord(window):
    """Ctrl+F1 typed into the window, under the pointer (there is no window manager)."""
    from gi.repository import Atspi
    x, y, w, h = extents(window)
    Atspi.generate_mouse_event(x + w // 2, y + h // 2, 'abs')
    control, f1 = 37, 67  # key codes of Xvfb's keyboard
    Atspi.generate_keyboard_event(control, None, Atspi.KeySynthType.PRESS)
    Atspi.generate_keyboard_event(f1, None, Atspi.KeySynthType.PRESSRELEASE)
    Atspi.generate_keyboard_event(control, None, Atspi.KeySynthType.RELEASE)


def configure(s, app, main, label):
    press(find(main, 'push button', 'Configure ZELTA 5'))
    dialog = find(app, 'dialog', 'Configure Device')
    shown = poll('the device time read',
                 lambda: next((t for t in steps.labels(dialog) if t.startswith('Device Time: ')), None))
    check(re.fullmatch(r'Device Time: \d\d/\d\d/\d{4}( \d\d:\d\d:\d\d [AP]M)?', shown),
          f'the device time reads {shown!r}, not as the pickers')
    on_screen(s, dialog, label)
    press(find(dialog, 'push button', 'Close'))


def body(s):
    s.start_sim('--model', 'zl5', '--generate', '40', '--serial', '12345678')

    s.step('user mode')
    proc, app, main = start(s, 'user', {}, 'User Mode')
    on_screen(s, main, 'user-main')
    configure(s, app, main, 'user-configure')
    close(s, proc, main)

    s.step('factory mode')
    proc, app, main = start(s, 'factory', {'Factory.ini': 'ExtendedConfig=True\n'}, 'Factory Mode')
    on_screen(s, main, 'factory-main')
    configure(s, app, main, 'factory-configure')
    close(s, proc, main)

    s.step('database mode, then the factory key chord')
    db = s.database(s.source)
    proc, app, main = start(s, 'chord', {'Factory.ini': db.settings}, 'Database Mode')
    on_screen(s, main, 'chord-before')
    chord(main)
    steps.wait_status(main, 'Factory-Database Mode')
    on_screen(s, main, 'chord-after')
    close(s, proc, main)

    s.step('factory-database mode')
    proc, app, main = start(s, 'database', {'Factory.ini': 'ExtendedConfig=True\n' + db.settings},
                            'Factory-Database Mode')
    on_screen(s, main, 'database-main')
    press(find(main, 'push button', 'Initialize Serials'))
    browser = find(app, 'dialog', 'Init Serials')
    on_screen(s, browser, 'database-browser')
    wizard_button = find(browser, 'push button', 'Initialize a new device')
    poll('the wizard enabled', lambda: is_enabled(wizard_button))
    press(wizard_button)
    wizard = find(app, 'dialog', 'Initialization Wizard')
    on_screen(s, wizard, 'database-wizard')
    press(find(wizard, 'push button', 'Done'))
    press(find(browser, 'push button', 'Close'))
    close(s, proc, main)


if __name__ == '__main__':
    run('screen_fit', body, screen=f'{WIDTH}x{HEIGHT}')
