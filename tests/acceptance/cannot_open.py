"""A device that cannot be opened (no udev rule, not in plugdev, held by another program):
the window says which device, why and what to do, polls on, and takes it once it opens.
myrk5 lists it with the reason; with the window holding a device, myrk5 says it is in use;
with two attached, a command that changes a device needs --device."""

import re

from desktop import check, find, poll, run
import steps


def body(s):
    sim = s.start_sim('--model', 'zl5', '--serial', '12345678', '--refuse-open', 'Permission denied')
    s.step('start')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    told = re.compile(r'^A ZELTA 5 is attached \(.*\), but it could not be opened: Permission denied\. .*plugdev')
    banner = poll('the window to tell why', lambda: next((l for l in steps.labels(main) if told.search(l)), None))
    steps.wait_status(main, 'Waiting For MYRK to connect')
    check('as soon as it can be opened' in banner, f'the window does not say that it keeps looking: {banner}')
    status, out, err = s.myrk5('devices')
    check(status == 0 and re.search(r'\tZELTA 5\t.*\t-\tcannot be opened: Permission denied$', out, re.M),
          f'myrk5 devices: {status} {out} {err}')
    s.shot('told', main)

    s.step('opens')
    (s.bus / (sim.socket.split('/')[-1] + '.refused')).unlink()  # the rule is in, the group joined
    steps.wait_status(main, 'ZELTA 5 - Status: Device Found', timeout=10)
    poll('the text gone', lambda: not any(told.search(l) for l in steps.labels(main)))
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 12345678')

    s.step('in use')
    status, out, err = s.myrk5('info')
    check(status == 1 and not out and 'is in use by another program' in err, f'myrk5 info: {status} {out!r} {err}')

    s.step('two devices')
    s.start_sim('--model', 'zl5', '--serial', '23456789', name='second')
    status, out, err = s.myrk5('set-delay', '125')
    check(status == 2 and '2 devices are attached' in err and '23456789' in err, f'set-delay: {status} {err}')
    status, out, err = s.myrk5('set-delay', '125', '--device', '23456789')
    check(status == 0 and 'alarm-delay: 125ms' in out, f'set-delay --device: {status} {out} {err}')
    s.shot('last', main)


if __name__ == '__main__':
    run('cannot_open', body)
