"""Configuration: a user with the extended configuration sets the alarm delay, the clock
and a setting, then erases the log: No sends nothing, Yes erases. The device holds the
new values once the window has let it go."""

import datetime
import re

from desktop import (check, find, has_state, is_enabled, poll, press, run, set_text, text_of, toggle)
import steps

ERASE = (0x20, 0x22)
WRITE_FLAGS = 0x1D


def dialog_status(dialog, text):
    return poll(f'the dialog to say {text!r}', lambda: steps.labels(dialog).count(text) > 0)


def body(s):
    sim = s.start_sim('--model', 'zl5', '--generate', '40', '--serial', '12345678')
    exe = s.program_copy({'HIDMyrk5Config.ini': 'ExtendedConfig=1\n'})
    s.step('start')
    proc = s.start_program(exe)
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'User Extended')
    steps.wait_status(main, re.compile(r'^v1\.23 R1-10-31 7-45'))  # the identity read is over

    s.step('configure')
    configure = find(main, 'push button', 'Configure ZELTA 5')
    press(configure)
    dialog = find(app, 'dialog', 'Configure Device')
    poll('the device time read', lambda: any(l.startswith('Device Time: ') for l in steps.labels(dialog)))
    steps.audit_names(dialog)

    # Alarm delay, chosen through the radio button's accessible action (no click).
    delay_button = find(dialog, 'push button', 'Set Alarm Delay')
    radio = find(dialog, 'radio button', '125ms')
    check(not has_state(radio, 'checked'), 'the device already holds 125 ms')
    toggle(radio)
    poll('Set Alarm Delay enabled by the choice', lambda: is_enabled(delay_button))
    press(delay_button)
    dialog_status(dialog, 'Set Alarm Delay Complete.')

    s.step('clock')
    toggle(find(dialog, 'radio button', 'Use Custom Time'))
    date, clock = find(dialog, 'spin button', 'Custom date'), find(dialog, 'spin button', 'Custom time')
    poll('the custom time editable', lambda: is_enabled(date) and is_enabled(clock))
    set_text(date, '07/09/2031')
    set_text(clock, '05:45:03 PM')
    poll('the custom time typed', lambda: text_of(date) == '07/09/2031' and text_of(clock) == '05:45:03 PM')
    press(find(dialog, 'push button', 'Set Clock'))
    dialog_status(dialog, 'Set Clock Complete.')

    s.step('setting')
    toggle(find(dialog, 'check box', 'Manual Activation On'))
    settings_button = find(dialog, 'push button', 'Set')
    press(settings_button)
    dialog_status(dialog, 'Update Settings Complete.')

    s.step('erase')
    before = sim.count()
    press(find(dialog, 'push button', 'Go'))
    box = steps.message_box(app, r'^Erase the event log of the device\?')
    no = find(box, 'push button', 'No')
    check(has_state(no, 'is default'), 'Enter would erase: No is not the default answer')
    press(no)
    poll('the question answered', lambda: not steps.message_boxes(app))
    # A later request shows that No sent nothing.
    press(settings_button)
    poll('the settings written again', lambda: WRITE_FLAGS in sim.commands()[before:])
    check(not set(ERASE) & set(sim.commands()[before:]), 'No sent an erase')
    # The settings are read back before the next command may start.
    go = find(dialog, 'push button', 'Go')
    poll('the settings read back', lambda: is_enabled(go))
    press(go)
    steps.answer(steps.message_box(app, r'^Erase the event log'), 'Yes')
    dialog_status(dialog, 'Erase Log Complete.')
    # The simulator reports its requests a moment after it served them.
    poll('the erase among the requests of the device', lambda: all(c in sim.commands()[before:] for c in ERASE))
    s.shot('last', dialog)

    # The window lets the device go when it ends; the device holds what was set.
    s.step('read back')
    press(find(dialog, 'push button', 'Close'))
    poll('the dialog closed', lambda: not steps.windows_named(app, 'Configure Device'))
    press(find(main, 'push button', 'Close'))
    s.wait_exit(proc)
    status, out, err = s.myrk5('config')
    check(status == 0, f'myrk5 config: {status} {err}')
    values = dict(line.split(': ', 1) for line in out.splitlines())
    check(values.get('alarm-delay') == '125ms', f'alarm delay {values}')
    check(values.get('manual-activation') == 'on', f'manual activation {values}')
    clock = datetime.datetime.fromisoformat(values['clock'])
    set_at = datetime.datetime(2031, 7, 9, 17, 45, 3)
    check(set_at <= clock <= set_at + datetime.timedelta(minutes=2), f'the device clock reads {clock}')


if __name__ == '__main__':
    run('configuration', body)
