"""Unplug: the device goes during a download, and while the configuration dialog is open.
The window says so, keeps what was received, and takes the next device."""

from desktop import check, find, is_enabled, poll, press, run, table_rows
import steps


def body(s):
    # Gone after 40 reports: the two of the identity read and 38 of the download.
    sim = s.start_sim('--model', 'zl5', '--generate', '3000', '--serial', '12345678', '--unplug-after', '40')
    s.step('start')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 12345678')

    s.step('download')
    download = find(main, 'push button', 'Download Log')
    press(download)
    dialog = find(app, 'dialog', 'Save As')
    press(find(dialog, 'push button', 'Save'))
    box = steps.message_box(app, r'removed during the download', timeout=60)
    steps.wait_status(main, 'ZELTA 5 - Status: Device Removed')
    check(not is_enabled(download), 'Download Log is enabled without a device')
    steps.answer(box, 'OK')
    grid = find(main, 'table', 'Log')
    rows = poll('the blocks received before the removal shown', lambda: len(table_rows(grid, 1)) > 100 and table_rows(grid, 3))
    check(len(rows) < 3000, f'{len(rows)} rows from a download cut short')
    sim.proc.wait(10)

    s.step('configure')
    s.start_sim('--model', 'ov5x', '--serial', '23456789', name='second')
    steps.wait_status(main, 'ORVEX 5x - Status: Device Found')
    configure = find(main, 'push button', 'Configure ORVEX 5x')
    poll('Configure enabled', lambda: is_enabled(configure))
    press(configure)
    config = find(app, 'dialog', 'Configure Device')
    poll('the device time read', lambda: any(l.startswith('Device Time: ') for l in steps.labels(config)))
    s.sims['second'].unplug()
    poll('the dialog closed', lambda: not steps.windows_named(app, 'Configure Device'))
    steps.wait_status(main, 'ORVEX 5x - Status: Device Removed')
    check(not is_enabled(configure), 'Configure is enabled without a device')
    steps.no_message_box(s, app)
    s.shot('last', main)


if __name__ == '__main__':
    run('unplug', body)
