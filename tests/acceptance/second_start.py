"""Second start: starting the program again while it runs brings the first window to the
front; the second copy shows no window and ends."""

import re
import subprocess

from desktop import BOUND, check, has_state, poll, run
import steps


def stacking(s):
    """The names of the screen's top-level windows, the top one first (as xwininfo lists them)."""
    out = subprocess.run(['xwininfo', '-root', '-children', '-display', s.display], capture_output=True,
                         text=True, timeout=BOUND, check=True).stdout
    names = []
    for line in out.splitlines():
        m = re.match(r'\s+0x[0-9a-f]+ "(.*?)": \(', line)
        if m:
            names.append(m.group(1))
    return names


def on_top(s, name, other):
    """Whether the window whose name starts with name is above the one whose name starts with other."""
    order = stacking(s)
    at = [next((i for i, n in enumerate(order) if n.startswith(x)), None) for x in (name, other)]
    return None not in at and at[0] < at[1]


def body(s):
    s.step('start')
    first = s.start_program()
    app, main = steps.main_window(s, first)

    # Another program's window covers it, as happens on a desktop.
    s.spawn(['xmessage', '-geometry', '1280x1024+0+0', '-name', 'cover', 'another program'],
            stderr=subprocess.DEVNULL)
    poll('the window covered', lambda: on_top(s, 'cover', steps.MAIN_TITLE))

    s.step('second start')
    second = s.start_program()
    status = s.wait_exit(second, 'the second copy to end')
    # A sanitizer's leak report at exit changes the status; what the user sees does not change.
    check(status == 0 or 'ASAN_OPTIONS' in s.env or 'TSAN_OPTIONS' in s.env, f'the second copy ended with {status}')
    poll('the first window in front', lambda: on_top(s, steps.MAIN_TITLE, 'cover'))
    poll('the first window active', lambda: has_state(main, 'active'))
    check(len(s.applications()) == 1, 'more than one copy on the screen')
    check(first.poll() is None, 'the first copy ended')
    s.shot('last')


if __name__ == '__main__':
    run('second_start', body)
