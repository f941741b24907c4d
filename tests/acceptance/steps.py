"""Steps the journeys share: the main window, its status bar, dialogs and message boxes."""

import pathlib
import re
import subprocess

from desktop import (BOUND, Failed, act, action_names, check, find, find_all, is_showing, poll, press, text_of,
                     walk)

MAIN_TITLE = 'HID ORVEX 5(X) / ZELTA 5  Config (v2.29)'

# Roles of the controls a user works or reads; each must say what it is.
_NAMED_ROLES = {'push button', 'check box', 'radio button', 'text', 'table', 'list', 'combo box', 'spin button',
                'date editor', 'page tab', 'menu item', 'slider', 'progress bar', 'tree', 'tree table'}


def windows(app):
    """The program's top-level windows that are on the screen."""
    out = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and is_showing(w):
            out.append(w)
    return out


def main_window(s, proc):
    app = s.app(proc)
    return app, find(app, 'frame', MAIN_TITLE)


def labels(node):
    return [n.name for n in walk(node) if n.getRoleName() == 'label']


def status_bar(window):
    bar = find(window, 'status bar', None)
    return [n.name for n in walk(bar) if n.getRoleName() == 'label']


def wait_status(window, text, timeout=BOUND):
    """Waits until a field of the window's status bar reads text (or matches a pattern)."""
    def look():
        fields = status_bar(window)
        if isinstance(text, re.Pattern):
            return next((f for f in fields if text.search(f)), None)
        return text in fields and text
    try:
        return poll(f'the status bar to read {text!r}', look, timeout)
    except Failed as e:
        raise Failed(f'{e}; it reads {status_bar(window)}') from None


def wait_label(window, text, timeout=BOUND):
    return poll(f'a label reading {text!r}', lambda: text in labels(window), timeout)


def audit_names(window):
    """Every control in the window that the user works or reads has an accessible name."""
    unnamed = []
    for n in walk(window):
        role = n.getRoleName()
        if role in _NAMED_ROLES and not n.name and is_showing(n):
            parent = n.parent
            unnamed.append(f'{role} in {parent.getRoleName()} {parent.name!r}' if parent else role)
    check(not unnamed, f'controls without an accessible name in {window.name!r}: {unnamed}')


def file_dialog_folder(dialog):
    """The folder a file dialog shows ("Look in")."""
    look_in = find(dialog, 'combo box', lambda n: n.startswith('/'))
    return pathlib.Path(look_in.name)


def pathlib_of(text):
    return pathlib.Path(text)


def message_boxes(app):
    return [w for w in windows(app) if w.getRoleName() == 'alert']


def message_text(box):
    return ' '.join(n.name for n in walk(box) if n.getRoleName() == 'label' and n.name)


def no_message_box(s, app):
    boxes = message_boxes(app)
    check(not boxes, 'a message box says: ' + ' | '.join(message_text(b) for b in boxes))


def message_box(app, pattern=None, timeout=BOUND):
    """The message box on the screen (whose text matches pattern)."""
    def look():
        for b in message_boxes(app):
            if pattern is None or re.search(pattern, message_text(b)):
                return b
        return None
    try:
        return poll(f'a message box {pattern!r}', look, timeout)
    except Failed as e:
        raise Failed(f'{e}; boxes: {[message_text(b) for b in message_boxes(app)]}') from None


def answer(box, button):
    press(find(box, 'push button', button))


def press_title(grid, title):
    """Presses a column title of a table, as a click on it does."""
    t = grid.queryTable()
    for c in range(t.nColumns):
        h = t.getColumnHeader(c)
        if h is not None and h.name == title:
            check(action_names(h), f'the title {title!r} offers no action')
            act(h, 'Press', 'Click', 'click', 'press')
            return
    raise Failed(f'no column titled {title!r}')


def selected_row(grid):
    rows = grid.queryTable().getSelectedRows()
    return rows[0] if len(rows) else None


def choose_pdf_printer(dialog):
    combo = find(dialog, 'combo box', None)
    check(combo.name == 'Print to File (PDF)', f'the print dialog chose {combo.name!r}')


def print_file_field(dialog):
    return find(dialog, 'text', 'Output file:')


def windows_named(app, name):
    return [w for w in windows(app) if w.name == name]


def stacking(s):
    """The screen's top-level windows as (id, name), the top one first (as xwininfo lists them)."""
    out = subprocess.run(['xwininfo', '-root', '-children', '-display', s.display], capture_output=True,
                         text=True, timeout=BOUND, check=True).stdout
    windows = []
    for line in out.splitlines():
        m = re.match(r'\s+(0x[0-9a-f]+) "(.*?)": \(', line)
        if m:
            windows.append(m.groups())
    return windows


def on_top(s, name, other):
    """Whether the window whose name starts with name is above the one whose name starts with other."""
    order = [n for _, n in stacking(s)]
    at = [next((i for i, n in enumerate(order) if n.startswith(x)), None) for x in (name, other)]
    return None not in at and at[0] < at[1]


def transient_for(s, name):
    """The window that the window named name is transient for (WM_TRANSIENT_FOR), which window
    managers keep it above; None when it is a window of its own."""
    wid = next(w for w, n in stacking(s) if n == name)
    out = subprocess.run(['xprop', '-display', s.display, '-id', wid, 'WM_TRANSIENT_FOR'], capture_output=True,
                         text=True, timeout=BOUND, check=True).stdout
    m = re.search(r'window id # (0x[0-9a-f]+)', out)
    return m.group(1) if m else None
