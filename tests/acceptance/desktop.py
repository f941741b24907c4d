"""The program as a user starts it, under Xvfb, driven through the desktop
accessibility interface (AT-SPI), the one screen readers use.

A Session is one fresh account (an empty HOME and TMPDIR of its own), one X
display, one accessibility bus and one virtual HID bus. Every wait polls with a
bound; nothing sleeps a fixed time. Run under dbus-run-session with the system
Python (the Debian pyatspi is built for it).
"""

import ctypes
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Sanitizer builds run slower: the bounds grow with them.
SCALE = float(os.environ.get('MYRK5_TIME_SCALE', '1') or '1')
BOUND = 20.0 * SCALE          # one step: a window to appear, a value to change
APP_NAME = 'HIDMyrk5Config'
_PR_SET_PDEATHSIG = 1


class Failed(AssertionError):
    pass


def _die_with_parent():
    # Xvfb, the simulator and the program end with the journey, even when it is killed.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def poll(what, fn, timeout=BOUND, interval=0.05):
    """fn()'s first true value; Failed when it stays false for timeout seconds.
    Exceptions from the accessibility bus (a window going away under us) count
    as false."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = fn()
            if value:
                return value
        except Failed:
            raise
        except Exception as e:  # noqa: BLE001 - the bus raises GLib errors of many kinds
            last_error = e
        if time.monotonic() >= deadline:
            raise Failed(f'{what}: not within {timeout:.0f} s' + (f' (last error: {last_error})' if last_error else ''))
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise Failed(message)


# ---- the accessibility tree -------------------------------------------------------

_LEAVES = {'table', 'list', 'tree table', 'tree', 'table cell', 'list item', 'menu item'}


def _matches(value, wanted):
    if wanted is None:
        return True
    if isinstance(wanted, re.Pattern):
        return bool(wanted.search(value or ''))
    if callable(wanted):
        return bool(wanted(value))
    return value == wanted


def walk(node, depth=0):
    """Node and its descendants, not the cells of tables and lists."""
    yield node
    if node.getRoleName() in _LEAVES or depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_all(root, role=None, name=None, showing=None):
    out = []
    for n in walk(root):
        if _matches(n.getRoleName(), role) and _matches(n.name, name):
            if showing is None or is_showing(n) == showing:
                out.append(n)
    return out


def find(root, role=None, name=None, timeout=BOUND, showing=True):
    """The first showing node of that role and name (a text, a compiled pattern or a test)."""
    return poll(f'{role} {name!r}', lambda: next(iter(find_all(root, role, name, showing)), None), timeout)


def states(node):
    import pyatspi
    s = node.getState()
    return {pyatspi.stateToString(x) if hasattr(pyatspi, 'stateToString') else str(x) for x in s.getStates()}


def has_state(node, state):
    import pyatspi
    return node.getState().contains(getattr(pyatspi, 'STATE_' + state.upper().replace(' ', '_')))


def is_showing(node):
    return has_state(node, 'showing')


def is_enabled(node):
    return has_state(node, 'enabled') and has_state(node, 'sensitive')


def action_names(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def act(node, *names):
    """Does the first of the named accessible actions the node offers."""
    a = node.queryAction()
    offered = [a.getName(i) for i in range(a.nActions)]
    for wanted in names:
        if wanted in offered:
            check(a.doAction(offered.index(wanted)), f'{node.getRoleName()} {node.name!r}: action {wanted} failed')
            return
    raise Failed(f'{node.getRoleName()} {node.name!r} offers {offered}, none of {names}')


def press(node):
    check(is_enabled(node), f'{node.getRoleName()} {node.name!r} is disabled')
    act(node, 'Press', 'Click', 'click', 'press')


def toggle(node):
    check(is_enabled(node), f'{node.getRoleName()} {node.name!r} is disabled')
    act(node, 'Toggle', 'Press', 'Click', 'click')


def popup_menu(trigger, timeout=BOUND):
    """Runs trigger() and returns the popup menu it shows. Popups are not children of the
    application on the bus; they are announced, as screen readers learn of them."""
    import pyatspi
    from gi.repository import GLib
    shown = []

    def seen(event):
        try:
            if event.detail1 and event.source.getRoleName() == 'popup menu':
                shown.append(event.source)
        except Exception:  # noqa: BLE001 - a menu gone again
            pass
    pyatspi.Registry.registerEventListener(seen, 'object:state-changed:showing')
    try:
        trigger()

        def pump():
            while GLib.MainContext.default().iteration(False):
                pass
            return shown[-1] if shown else None
        return poll('a popup menu', pump, timeout)
    finally:
        pyatspi.Registry.deregisterEventListener(seen, 'object:state-changed:showing')


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return node.name


def set_text(node, value):
    node.queryEditableText().setTextContents(value)


def table_rows(node, columns=None):
    """The cells' names, row by row; columns: how many from the left (all when None)."""
    t = node.queryTable()
    n = t.nColumns if columns is None else min(columns, t.nColumns)
    return [[t.getAccessibleAt(r, c).name for c in range(n)] for r in range(t.nRows)]


def column_titles(node):
    t = node.queryTable()
    return [t.getColumnHeader(c).name if t.getColumnHeader(c) else '' for c in range(t.nColumns)]


def extents(node):
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


# ---- the session ------------------------------------------------------------------

class Session:
    """One journey's desktop: display, accessibility bus, fresh account, device bus."""

    def __init__(self, journey, build, screen='1280x800'):
        self.journey = journey
        self.screen = screen
        self.build = pathlib.Path(build)
        self.work = pathlib.Path(tempfile.mkdtemp(prefix=f'myrk5-{journey}-'))
        self.home = self.work / 'home'
        self.tmp = self.work / 'tmp'
        self.bus = self.work / 'bus'
        for d in (self.home, self.tmp, self.bus):
            d.mkdir()
        runtime = self.work / 'runtime'
        runtime.mkdir(mode=0o700)
        self.procs = []
        self.cleanups = []
        self.sims = {}
        self.display = None
        self._desktop = None
        shots = os.environ.get('MYRK5_ACCEPTANCE_SHOTS') or str(self.build / 'tests' / 'acceptance' / 'shots')
        self.shots = pathlib.Path(shots)
        # A fresh account: nothing of the caller's settings, folders or platform choice.
        keep = ('PATH', 'DBUS_SESSION_BUS_ADDRESS', 'LD_LIBRARY_PATH', 'ASAN_OPTIONS', 'LSAN_OPTIONS',
                'UBSAN_OPTIONS', 'TSAN_OPTIONS', 'MYRK5_TIME_SCALE')
        self.env = {k: v for k, v in os.environ.items() if k in keep}
        self.env.update(HOME=str(self.home), TMPDIR=str(self.tmp), XDG_RUNTIME_DIR=str(runtime),
                        LANG='C.UTF-8', LC_ALL='C.UTF-8', MYRK5_VHID_DIR=str(self.bus),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_ACCESSIBILITY='1', NO_AT_BRIDGE='0')
        # MYRK5_TEST_TRANSPORT=uhid (in the kernel bench, as root): the simulated devices are
        # kernel HID devices, which the program finds through hidraw as it finds a USB device.
        self.uhid = os.environ.get('MYRK5_TEST_TRANSPORT') == 'uhid'
        if self.uhid:
            del self.env['MYRK5_VHID_DIR']

    # -- set-up and tear-down

    def __enter__(self):
        self.started = time.monotonic()
        self._start_display()
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            try:
                self.shot('failed')
            except Exception as e:  # noqa: BLE001
                print(f'no screenshot: {e}', file=sys.stderr)
        for p in reversed(self.procs):
            self._end(p)
        for cleanup in reversed(self.cleanups):
            cleanup()
        print(f'{self.journey}: {time.monotonic() - self.started:.1f} s', file=sys.stderr)
        if kind is None or not os.environ.get('MYRK5_ACCEPTANCE_KEEP'):
            shutil.rmtree(self.work, ignore_errors=True)
        else:
            print(f'work folder kept: {self.work}', file=sys.stderr)
        return False

    def _end(self, p, timeout=5):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def spawn(self, args, env=None, **kw):
        p = subprocess.Popen([str(a) for a in args], env=env or self.env, preexec_fn=_die_with_parent, **kw)
        self.procs.append(p)
        return p

    def _start_display(self):
        r, w = os.pipe()
        self.spawn(['Xvfb', '-displayfd', str(w), '-screen', '0', f'{self.screen}x24', '-nolisten', 'tcp',
                    '-noreset'], pass_fds=[w], stderr=subprocess.DEVNULL)
        os.close(w)
        number = b''
        deadline = time.monotonic() + BOUND
        while not number.endswith(b'\n'):
            check(time.monotonic() < deadline, 'Xvfb did not start')
            chunk = os.read(r, 16)
            check(chunk, 'Xvfb ended before it told its display')
            number += chunk
        os.close(r)
        self.display = ':' + number.decode().strip()
        self.env['DISPLAY'] = self.display
        os.environ['DISPLAY'] = self.display
        # The accessibility bus of this session; the program and pyatspi find it through it.
        self.spawn(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'], stderr=subprocess.DEVNULL)
        import pyatspi  # noqa: F401 - after DISPLAY and the bus are there
        from gi.repository import Atspi
        # A program busy on a loaded machine answers late, not never: each call may take a while.
        Atspi.set_timeout(int(15000 * SCALE), int(30000 * SCALE))
        self._desktop = pyatspi.Registry.getDesktop(0)

    # -- programs

    def program_copy(self, settings=None, name=None):
        """A copy of the program in a folder of its own (settings files are read beside it),
        with its manual. settings: {file name: text}."""
        folder = self.work / (name or 'prog')
        folder.mkdir()
        app = self.build / 'app'
        for f in ('HIDMyrk5Config', 'Myrk5Manual.pdf'):
            if (app / f).exists():
                shutil.copy2(app / f, folder / f)
        for file, text in (settings or {}).items():
            (folder / file).write_text(text)
        return folder / 'HIDMyrk5Config'

    def start_program(self, exe=None, env=None):
        exe = exe or self.build / 'app' / APP_NAME
        p = self.spawn([exe], env=env)
        return p

    def app(self, proc, timeout=BOUND):
        """The program's application node on the accessibility bus."""
        def look():
            check(proc.poll() is None, f'the program ended (status {proc.returncode})')
            for i in range(self._desktop.childCount):
                a = self._desktop.getChildAtIndex(i)
                if a is not None and a.name == APP_NAME and a.get_process_id() == proc.pid:
                    return a
            return None
        return poll('the program on the accessibility bus', look, timeout)

    def applications(self):
        out = []
        for i in range(self._desktop.childCount):
            a = self._desktop.getChildAtIndex(i)
            if a is not None and a.name == APP_NAME:
                out.append(a)
        return out

    def start_sim(self, *args, name='sim', verbose=True):
        """A simulated device on this session's bus; its requests are kept in sim.requests."""
        exe = self.build / 'sim' / 'myrk5-devsim'
        where = ['--uhid'] if self.uhid else ['--dir', self.bus]
        cmd = [exe, *where, '--name', name, *args] + (['--verbose'] if verbose else [])
        p = self.spawn(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        sim = Sim(p)
        sim.socket = p.stdout.readline().strip()  # its first line, once it serves (over uhid: the node)
        if not sim.socket:
            raise Failed('the simulator did not start: ' + p.stderr.read())
        sim.start_reading()
        self.sims[name] = sim
        return sim

    def myrk5(self, *args, timeout=BOUND * 2):
        """The command-line tool on this session's bus: (status, stdout, stderr)."""
        r = subprocess.run([str(self.build / 'cli' / 'myrk5'), *map(str, args)], env=self.env, capture_output=True,
                           text=True, timeout=timeout, preexec_fn=_die_with_parent)
        return r.returncode, r.stdout, r.stderr

    def database(self, source):
        """A throwaway MariaDB server (scripts/test-mariadb.sh) holding the serial table:
        a Database with settings (the Factory.ini lines) and sql() (as the server's administrator)."""
        return Database(self, pathlib.Path(source))

    def wait_exit(self, proc, what='the program to end', timeout=BOUND):
        poll(what, lambda: proc.poll() is not None, timeout)
        return proc.returncode

    def step(self, name):
        """Marks the start of a step in the journey's output, with the time so far."""
        print(f'{self.journey}: {time.monotonic() - self.started:6.1f} s  {name}', file=sys.stderr, flush=True)

    # -- what the user sees

    def shot(self, label, node=None):
        """A screenshot of the screen, or of node's window, into the shots folder."""
        self.shots.mkdir(parents=True, exist_ok=True)
        out = self.shots / f'{self.journey}-{label}.png'
        cmd = ['import', '-display', self.display, '-window', 'root']
        if node is not None:
            x, y, w, h = extents(node)
            if w > 0 and h > 0:
                cmd += ['-crop', f'{w}x{h}+{max(x, 0)}+{max(y, 0)}', '+repage']
        subprocess.run(cmd + [str(out)], check=True, timeout=BOUND, env=self.env)
        return out


class Database:
    def __init__(self, session, source):
        self.dir = session.work / 'db'
        self.script = source / 'scripts' / 'test-mariadb.sh'
        r = subprocess.run([str(self.script), 'start', str(self.dir)], capture_output=True, text=True,
                           timeout=120 * SCALE)
        session.cleanups.append(self.stop)
        check(r.returncode == 0, f'the database server did not start: {r.stderr}')
        env = dict(line.split('=', 1) for line in (self.dir / 'env').read_text().splitlines() if '=' in line)
        self.env = env
        self.settings = (f"Server={env['MYRK5_TEST_DB_HOST']}\nPort={env['MYRK5_TEST_DB_PORT']}\n"
                         f"Database={env['MYRK5_TEST_DB_NAME']}\nUserName={env['MYRK5_TEST_DB_USER']}\n"
                         f"Password={env['MYRK5_TEST_DB_PASSWORD']}\n")

    def sql(self, statement):
        r = subprocess.run(['mariadb', f"--defaults-file={self.dir / 'client.cnf'}", '--batch', '--skip-column-names',
                            self.env['MYRK5_TEST_DB_NAME'], '-e', statement],
                           capture_output=True, text=True, timeout=BOUND)
        check(r.returncode == 0, f'{statement}: {r.stderr}')
        return [line.split('\t') for line in r.stdout.splitlines()]

    def stop(self):
        subprocess.run([str(self.script), 'stop', str(self.dir)], capture_output=True, timeout=60)


class Sim:
    """A running simulator and the requests it received (command code and bytes)."""

    def __init__(self, proc):
        self.proc = proc
        self.socket = None
        self.requests = []
        self._lock = threading.Lock()

    def start_reading(self):
        pattern = re.compile(r'^#(\d+) < ((?:[0-9A-F]{2} ?)+)')

        def read():
            for line in self.proc.stderr:
                m = pattern.match(line)
                if m:
                    data = bytes.fromhex(m.group(2))
                    with self._lock:
                        self.requests.append(data)
        threading.Thread(target=read, daemon=True).start()

    def commands(self):
        with self._lock:
            return [r[0] for r in self.requests if r]

    def count(self):
        with self._lock:
            return len(self.requests)

    def unplug(self):
        """Removes the device, as pulling its cable does."""
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(BOUND)


def run(journey, body, **session):
    """Runs body(session) as the journey; the exit status says how it went. Arguments: the
    build folder and the source folder. session: Session's own (screen)."""
    build = os.environ.get('MYRK5_BUILD_DIR') or sys.argv[1]
    try:
        with Session(journey, build, **session) as s:
            s.source = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else pathlib.Path(__file__).parents[2]
            body(s)
    except Failed as e:
        print(f'{journey}: FAILED: {e}', file=sys.stderr)
        sys.exit(1)
    print(f'{journey}: passed', file=sys.stderr)


def dump(node, depth=0, out=None):
    """The tree below node as text (for a failure's report)."""
    out = [] if out is None else out
    try:
        extra = ''
        if node.getRoleName() in ('text', 'password text'):
            extra = f' text={text_of(node)!r}'
        acts = action_names(node)
        out.append('  ' * depth + f'{node.getRoleName()} {node.name!r}{extra}' + (f' {acts}' if acts else ''))
        if node.getRoleName() not in _LEAVES:
            for i in range(node.childCount):
                c = node.getChildAtIndex(i)
                if c is not None:
                    dump(c, depth + 1, out)
    except Exception as e:  # noqa: BLE001
        out.append('  ' * depth + f'({e})')
    return '\n'.join(out) if depth == 0 else out
