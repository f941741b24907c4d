"""Second start: starting the program again while it runs brings the first window to the
front; the second copy shows no window and ends."""

import subprocess

from desktop import check, has_state, poll, run
import steps
from steps import on_top


def body(s):
    s.step('start')
    first = s.start_program()
    app, main = steps.main_window(s, first)

    # Another program's window covers it, as happens on a desktop.
    s.spawn(['xmessage', '-geometry', '1280x800+0+0', '-name', 'cover', 'another program'],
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
