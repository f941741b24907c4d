"""The window over a real kernel HID stack (run in the kernel bench, MYRK5_TEST_TRANSPORT=uhid):
the device is found through hidraw, its log downloaded whole from Download Log, and its
removal told."""

import re

from desktop import check, find, is_enabled, poll, press, run, table_rows, text_of
import steps


def body(s):
    check(s.uhid, 'this journey runs in the kernel bench (MYRK5_TEST_TRANSPORT=uhid)')
    sim = s.start_sim('--model', 'zl5', '--generate', '400', '--serial', '12345678')
    reference = s.work / 'reference.log'
    status, _, err = s.myrk5('download', '--out', reference)
    check(status == 0, f'myrk5 download: {status} {err}')

    s.step('start')
    proc = s.start_program()
    app, main = steps.main_window(s, proc)
    steps.wait_status(main, 'v1.23 R1-10-31 7-45  Serial 12345678')

    s.step('download')
    download = find(main, 'push button', 'Download Log')
    poll('Download Log enabled', lambda: is_enabled(download))
    press(download)
    dialog = find(app, 'dialog', 'Save As')
    proposed = (steps.file_dialog_folder(dialog) / text_of(find(dialog, 'text', 'File name:'))).resolve()
    press(find(dialog, 'push button', 'Save'))
    grid = find(main, 'table', 'Log')
    poll('the log file written', lambda: proposed.is_file() and proposed.stat().st_size > 0)
    expected = len(s.myrk5('decode', reference)[1].splitlines()) - 1  # less its title line
    poll(f'the {expected} rows shown', lambda: grid.queryTable().nRows == expected)
    steps.no_message_box(s, app)
    check(proposed.read_bytes() == reference.read_bytes(), 'the file differs from the device log')
    first = table_rows(grid, 3)[:1]
    check(first and first[0][0] == '1', f'the grid begins with {first}')
    s.shot('downloaded', main)

    s.step('unplug')
    sim.unplug()
    # "Device Removed" stands until the next poll for a device, 2 s later, says it waits for
    # one: on a busy machine the accessibility bus may show only the second.
    steps.wait_status(main, re.compile(r'^(ZELTA 5 - Status: Device Removed|Waiting For MYRK to connect)$'))
    check(not is_enabled(download), 'Download Log is enabled without a device')
    s.shot('last', main)


if __name__ == '__main__':
    run('hidraw_window', body)
