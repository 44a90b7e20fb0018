"""The built program as every process test runs it: a copy in a folder of
its own beside its settings file, started with the environment, limits and
signals a case asks for, its windows found and closed the way a window
manager closes them, its error box answered by a key, and what it saved
judged by the criteria below, each written here once.

The window's layout is read from layout.json beside this file, which the
widget tests hold the window to: the end-to-end tests click by it and the
power-loss test presses Down by it.

Only the standard library; the X side goes through xdotool and the tools
built with the end-to-end tests (xclose sends WM_DELETE_WINDOW). The
servers themselves come from harness.py."""

import errno
import json
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import harness

# --- the window's layout ---------------------------------------------------

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "layout.json")) as _layout_file:
    LAYOUT = json.load(_layout_file)

MAIN_CAPTION = LAYOUT["caption"]
WINDOW_POSITION = tuple(LAYOUT["position"])
CLIENT_SIZE = tuple(LAYOUT["size"])
# Control -> (left, top, width, height) in the window's client area; a
# button goes by its text, a box by its name.
CONTROLS = {c["text"] if c["object"].endswith("Button") else c["object"]: tuple(c["geometry"])
            for c in LAYOUT["controls"]}
# The controls in the order Tab visits them.
TAB_ORDER = list(CONTROLS)
ROW_HEIGHT = LAYOUT["row_height"]
LIST_FRAME = LAYOUT["list_frame"]  # the list box's border above its first row


def middle(control):
    """Where a control's middle lies in the window's client area."""
    left, top, width, height = CONTROLS[control]
    return left + width // 2, top + height // 2


def row_middle(row):
    """Where the middle of the list box's row lies, its list scrolled to the top."""
    left, top, width, _ = CONTROLS["ListBox1"]
    return left + width // 2, top + LIST_FRAME + ROW_HEIGHT * row + ROW_HEIGHT // 2


def gap_point(gap):
    """Where the pointer lands a dragged item in gap: just below the top of
    the row at gap."""
    x, y = row_middle(gap)
    return x, y - ROW_HEIGHT // 2 + 2


# --- the settings file -----------------------------------------------------

SECTION = b"Last Used Items"
KEY = b"String"


def settings(value, eol=b"\n"):
    """The settings file that holds just the list text value."""
    return b"[" + SECTION + b"]" + eol + KEY + b"=" + value + eol


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def describe(data, limit=60):
    """data as a message shows it: whole when short, its ends otherwise."""
    if data is None:
        return "nothing"
    if len(data) <= limit:
        return repr(data)
    return "%d bytes %r...%r" % (len(data), data[: limit // 2], data[-limit // 2:])


class Failure(Exception):
    """A check that failed; its message says what was seen."""


class Skipped(Exception):
    """The case cannot run here; its message says why."""


# --- the pass criteria -----------------------------------------------------

def expect_saved(folder, expected, status=0):
    """A run that ended well: it ended with status 0, its settings file is
    a regular file that holds expected, byte for byte, and no temporary
    file of a save is left beside it."""
    if status != 0:
        raise Failure(f"the program exited with status {status}, not 0")
    expect_holds(folder, expected)
    left = folder.leftovers()
    if left:
        raise Failure(f"a save left {left} beside the settings file")


def expect_holds(folder, expected):
    """The settings file is a regular file that holds expected, byte for byte."""
    if not os.path.isfile(folder.settings):
        raise Failure(f"the settings file {folder.settings} is missing or not a file")
    seen = read_bytes(folder.settings)
    if seen != expected:
        raise Failure(f"the settings file holds {describe(seen)}, expected {describe(expected)}")


def kept_whole(content, old, new):
    """What a run that was stopped at any moment may leave: the whole old
    content ("old") or the whole new one ("new"); None for anything else."""
    if content == old:
        return "old"
    if content == new:
        return "new"
    return None


def _open_for_writing(pid, fd):
    """Whether the descriptor fd of the process pid was opened for writing."""
    try:
        with open(f"/proc/{pid}/fdinfo/{fd}") as info:
            flags = next(line for line in info if line.startswith("flags:"))
    except (OSError, StopIteration):
        return False
    return int(flags.split()[1], 8) & (os.O_WRONLY | os.O_RDWR) != 0


def save_under_way(pid, folder):
    """What the process pid has open in folder right now: ("write", bytes
    written so far) while a save's new file is open (unnamed until it takes
    the settings file's name, or named beside it), ("write", 0) while a save
    in place has the settings file open for writing, ("read", 0) while it
    reads the settings file, (None, 0) otherwise."""
    state, written = None, 0
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return None, 0
    base = os.path.basename(folder.settings)
    for fd in fds:
        link = f"/proc/{pid}/fd/{fd}"
        try:
            target = os.readlink(link)
        except OSError:
            continue
        if os.path.dirname(target) != folder.path:
            continue
        name = os.path.basename(target)
        if name == base:
            state = "write" if _open_for_writing(pid, fd) else state or "read"
        elif name.endswith(" (deleted)") or name.startswith(base + "."):
            try:
                written = os.stat(link).st_size
            except OSError:
                pass
            state = "write"
    return state, written


# --- what a program reads besides its own files ----------------------------

_SHARED_COPIES = {}


def shared_copy(source, mode):
    """A copy of source, made once, that a program run as another user can
    read, in this test's scratch folder: not in a program's own folder,
    which a test may make read-only."""
    copy = _SHARED_COPIES.get(source)
    if copy is None:
        folder = tempfile.mkdtemp(prefix="itemlist-shared-", dir=harness.scratch())
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(source))
        shutil.copyfile(source, copy)
        os.chmod(copy, mode)
        _SHARED_COPIES[source] = copy
    return copy


LSAN_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsan.supp")


def lsan_options(env):
    """In a sanitizer build the program's leak check runs at its exit with
    the suppressions of the system libraries' own leaks, in a copy that a
    program run as another user can read too (a sanitizer that cannot read
    it stops the program at its start). Other builds ignore this."""
    options = [o for o in env.get("LSAN_OPTIONS", "").split(":") if o]
    given = [o for o in options if o.startswith("suppressions=")]
    source = given[-1][len("suppressions="):] if given else LSAN_SUPPRESSIONS
    if not os.path.isfile(source):
        return
    options = [o for o in options if not o.startswith("suppressions=")]
    env["LSAN_OPTIONS"] = ":".join(options + ["suppressions=" + shared_copy(source, 0o644)])


# --- the program's folder --------------------------------------------------

class Folder:
    """A folder of its own for one copy of the program, which finds its
    settings file beside itself (its own path with ".ini"), with a private
    runtime folder."""

    # What a test itself keeps in the folder, beside the program's files.
    OWN = {"runtime", "xvfb.log", "sway.log", "dbus.log", "screenshot.png", "error_box.png", "window.png"}

    def __init__(self, program, parent=None, name="itemlist"):
        self.path = tempfile.mkdtemp(prefix="itemlist-run-", dir=parent)
        os.chmod(self.path, 0o755)
        self.program = os.path.join(self.path, name)
        shutil.copy2(program, self.program)
        os.chmod(self.program, 0o755)
        self.settings = self.program + ".ini"
        self.runtime = os.path.join(self.path, "runtime")
        os.mkdir(self.runtime, 0o700)

    def give_to_nobody(self):
        """Gives the folder, its runtime folder and the settings file (when
        there is one) to the user nobody, who then runs the program here."""
        for path in (self.path, self.runtime, self.settings):
            if os.path.exists(path):
                os.chown(path, harness.NOBODY, harness.NOBODY)

    def leftovers(self):
        """Files that a save left beside the settings file."""
        base = os.path.basename(self.settings)
        folder = os.path.dirname(os.path.realpath(self.settings))
        return sorted(n for n in os.listdir(folder) if n.startswith(base + "."))

    def expect_only(self, names):
        """The folder holds these names and nothing else of the program's."""
        seen = sorted(set(os.listdir(self.path)) - self.OWN)
        if seen != sorted(names):
            raise Failure(f"the program's folder holds {seen}, expected {sorted(names)}")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


# --- one run of the program ------------------------------------------------

TIMEOUT = 10.0  # seconds for any one condition, unless a caller gives more
POLL = 0.02


def wait_until(what, probe, timeout=TIMEOUT, running=None):
    """Polls probe() until it returns something true, and returns that.
    running: a Program that must not end meanwhile."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if running is not None and running.poll() is not None:
            raise Failure(f"the program exited with status {running.poll()} while the test waited for {what}")
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(POLL)


class Program:
    """One run of the program of a Folder, on the display of env."""

    def __init__(self, env, folder, tools, prefix=(), args=(), program_env=None, broken_calls=(),
                 ignored=(), file_size_limit=None, stderr_unread=False, umask=None):
        """env: the display's environment (a server's env() from harness,
        with the folder's runtime folder for X), which the tools run in;
        program_env: variables added for the program alone (None takes
        one out); tools: the
        folder of xclose and brokencalls.so. prefix: the words the program
        is started under (a user to run as, a tracer). broken_calls: the
        libc calls that fail in it. ignored: the signals it starts with
        ignored, as under nohup; every other one is at its default, as a
        shell leaves it. file_size_limit: no file it writes may grow
        beyond that many bytes (RLIMIT_FSIZE, which binds root too).
        stderr_unread: its standard error is a pipe whose reader has gone,
        so that a write there fails; its standard output is still read.
        umask: the file mode creation mask it starts with, when not the
        test's own."""
        self.folder = folder
        self.tools = tools
        self.env = dict(env)
        self.program_env = {k: v for k, v in dict(env, **(program_env or {})).items() if v is not None}
        lsan_options(self.program_env)
        if broken_calls:
            harness.break_calls(self.program_env, shared_copy(os.path.join(tools, "brokencalls.so"), 0o755),
                                broken_calls)
        self.words = [*(prefix or ()), folder.program, *args]
        self.prefixed = bool(prefix)

        def prepare():
            harness.die_with_parent()
            # The signals as a shell leaves them (Python ignores SIGPIPE
            # and SIGXFSZ).
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            for ignored_signal in ignored:
                signal.signal(ignored_signal, signal.SIG_IGN)
            if umask is not None:
                os.umask(umask)
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        # The output goes through a pipe, not into a file, which the file
        # size limit would cut short.
        errors = subprocess.STDOUT
        if stderr_unread:
            reading_end, errors = os.pipe()
            os.close(reading_end)
        try:
            self.process = self._spawn(prepare, errors)
        finally:
            if stderr_unread:
                os.close(errors)
        self.pid = self.process.pid
        # Every window title the test has seen the program show, so that a
        # check after its end can still tell what it showed.
        self.titles_seen = set()
        self._output = bytearray()
        self._reader = threading.Thread(target=self._read_output, daemon=True)
        self._reader.start()

    def _spawn(self, prepare, errors):
        # A test that copies programs from several threads at once can see
        # a copy still open for writing in a child forked meanwhile by
        # another thread: exec then fails with ETXTBSY until that child has
        # gone on to its own exec.
        for attempt in range(50):
            try:
                return subprocess.Popen(self.words, cwd=self.folder.path, env=self.program_env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=errors, start_new_session=True,
                                        restore_signals=False, preexec_fn=prepare)
            except OSError as error:
                if error.errno != errno.ETXTBSY or attempt == 49:
                    raise
                time.sleep(0.02)

    def _read_output(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            self._output += chunk

    # --- the process ------------------------------------------------------

    def poll(self):
        """The exit status, or None while it runs."""
        return self.process.poll()

    def wait(self, timeout=60):
        """The exit status, or None when it is still running after timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        """Ends the program and whatever it started, at once."""
        if self.process.poll() is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.process.wait()

    def finish(self):
        """Ends what still runs and closes the output; the run's output is
        then complete."""
        self.kill()
        self._reader.join(timeout=TIMEOUT)
        self.process.stdout.close()

    def output(self):
        """What the program wrote to its standard output and error so far."""
        return bytes(self._output)

    def complete_output(self):
        """Everything the program wrote, once it has ended."""
        self._reader.join(timeout=TIMEOUT)
        return self.output()

    def stderr(self):
        return self.output().decode(errors="replace").strip()

    def _group(self):
        """The processes of the program's process group: under a prefix,
        those it started."""
        pids = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat", "rb") as f:  # its name may be any bytes
                    fields = f.read().rsplit(b")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == self.pid:  # the process group
                pids.append(name)
        return pids

    # --- its windows on X -------------------------------------------------

    def _xdotool_run(self, *words):
        return subprocess.run(["xdotool", *words], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT)

    def xdotool(self, *words, check=False):
        done = self._xdotool_run(*words)
        if check and done.returncode != 0:
            raise Failure(f"xdotool {' '.join(words)} failed with status {done.returncode}: "
                          f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def window_name(self, window):
        """The window's title, or None when it is gone."""
        done = self._xdotool_run("getwindowname", window)
        return done.stdout.decode(errors="replace").rstrip("\n") if done.returncode == 0 else None

    def windows(self):
        """The program's visible top-level windows: id -> title. Found by
        its processes, since the window class is the program's name, which
        a case may change."""
        if self.poll() is not None:
            return {}
        found = self._windows_of(self.pid)
        if not found and self.prefixed:
            # A prefix that does not exec in place (a tracer) runs the
            # program as a process of its own in the group.
            for pid in self._group():
                if pid != str(self.pid):  # searched already
                    found += self._windows_of(pid)
        # A window closing between the search and the title's read (the
        # main window after a close) is left out, not taken for an untitled box.
        shown = {window: title for window in found if (title := self.window_name(window)) is not None}
        self.titles_seen.update(shown.values())
        return shown

    def _windows_of(self, pid):
        return self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "").split()

    def wait_window(self, name=MAIN_CAPTION, timeout=60, besides=()):
        """Waits for a window of that title (any title but the main
        window's, with name None) other than those besides; its id, or
        None when the program ended or the time ran out."""
        return self._wait_window(name, timeout, besides)[0]

    def _wait_window(self, name, timeout, besides=()):
        """wait_window's window and the title it had; (None, None) when
        none came."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window, title in self.windows().items():
                if window not in besides and (title == name if name is not None else title != MAIN_CAPTION):
                    return window, title
            if self.poll() is not None:
                return None, None
            time.sleep(POLL)
        return None, None

    def main_window(self, timeout=60):
        """Waits for the main window and returns its id; a program that
        shows none is ended."""
        window = self.wait_window(MAIN_CAPTION, timeout)
        if window is None:
            self.kill()
            raise Failure(f"the window {MAIN_CAPTION} did not appear (exit {self.poll()}, "
                          f"output: {self.stderr()})")
        return window

    def close_window(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it."""
        done = subprocess.run([os.path.join(self.tools, "xclose"), window], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise Failure(f"xclose {window} failed with status {done.returncode}: "
                          f"{done.stderr.decode(errors='replace').strip()}")

    def start_closing(self, window):
        """Sends WM_DELETE_WINDOW from a process of its own and returns that
        process at once, so that what follows the request can be timed from
        the moment it was made."""
        return subprocess.Popen([os.path.join(self.tools, "xclose"), window], env=self.env,
                                stdin=subprocess.DEVNULL)

    def press(self, window, key):
        """key, typed into window: with no window manager to give it the
        input focus, it is given here first."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", key)

    def dismiss(self, box, timeout=60):
        """Escape, the box's answer that ends the run (OK for a plain error
        box, Discard for a failed save's, whose default is Retry); the exit
        status, or None when the program did not end."""
        self.press(box, "Escape")
        status = self.wait(10)
        if status is None:
            # A box that has just shown may not take its first key yet.
            self.press(box, "Escape")
            status = self.wait(timeout)
        return status

    def box_then_end(self, timeout=60):
        """Expects an error box instead of the window, answers it with
        Escape and expects the program to end with status 0; returns the
        box's title."""
        box, title = self._wait_window(None, timeout)
        if box is None:
            self.kill()
            raise Failure(f"no error box appeared (exit {self.poll()}, output: {self.stderr()})")
        status = self.dismiss(box, timeout)
        if status != 0:
            self.kill()
            raise Failure(f"exit status {status} after the error box \"{title}\"")
        return title

    def close_and_see(self, window, timeout=60):
        """Closes the main window and waits for what follows: the program
        ending ("ended", status, None), or an error box, answered with
        Escape ("box", status after it, the box's title); ("hung", None,
        None) when neither comes in time."""
        self.close_window(window)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.poll()
            if status is not None:
                return "ended", status, None
            boxes = [(w, title) for w, title in self.windows().items() if title != MAIN_CAPTION]
            if boxes:
                box, title = boxes[0]
                status = self.dismiss(box, timeout)
                if status is None:
                    self.kill()
                return "box", status, title
            time.sleep(POLL)
        self.kill()
        return "hung", None, None
