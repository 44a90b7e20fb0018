"""What the fault tests share: a private X server (tests/support/harness.py),
the built program started in a folder of its own, its windows found and
closed the way a window manager closes them, its error box answered by a
key, and the figures that each test leaves for the summary.

Only the standard library; the X side goes through xdotool (window search
and key presses) and the xclose tool built with the end-to-end tests
(WM_DELETE_WINDOW)."""

import argparse
import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402
from harness import die_with_parent  # noqa: E402

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

SECTION = b"Last Used Items"
KEY = b"String"
NOBODY = harness.NOBODY


def parse_args(extra=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the built itemlist")
    parser.add_argument("--xclose", required=True, help="sends WM_DELETE_WINDOW")
    parser.add_argument("--broken-calls", help="brokencalls.so: libc calls that fail on demand")
    parser.add_argument("--data", help="the committed corpus of damaged files")
    parser.add_argument("--checker", help="load_check: loads settings files as the program does")
    parser.add_argument("--figures", help="folder for the figures of this run")
    parser.add_argument("--lsan-suppressions", help="LeakSanitizer's suppressions for a sanitizer build")
    for name, kwargs in extra or []:
        parser.add_argument(name, **kwargs)
    args = parser.parse_args()
    use_lsan_suppressions(args)
    # Every folder a test makes lands in one that goes with the test,
    # however the test ends.
    harness.scratch()
    return args


LSAN_SUPPRESSIONS = None


def use_lsan_suppressions(args):
    """In a sanitizer build the program's leak check runs at its exit: it
    is given the suppressions of the system libraries' own leaks, unless the
    caller set LeakSanitizer's options itself. Other builds ignore this."""
    global LSAN_SUPPRESSIONS
    LSAN_SUPPRESSIONS = getattr(args, "lsan_suppressions", None)


_SHARED_COPIES = {}


def shared_copy(source, mode):
    """A copy of source, made once, that a program run as another user can
    read, in this test's scratch folder: not in a program's own folder,
    which a test may have made read-only by then."""
    copy = _SHARED_COPIES.get(source)
    if copy is None:
        folder = tempfile.mkdtemp(prefix="itemlist-shared-", dir=harness.scratch())
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(source))
        shutil.copyfile(source, copy)
        os.chmod(copy, mode)
        _SHARED_COPIES[source] = copy
    return copy


def lsan_options(env):
    """LeakSanitizer's options for a program: its suppressions file, in a
    copy that a program run as another user can read too (a sanitizer
    that cannot read it stops the program at its start)."""
    options = [o for o in env.get("LSAN_OPTIONS", "").split(":") if o]
    given = [o for o in options if o.startswith("suppressions=")]
    source = given[-1][len("suppressions="):] if given else LSAN_SUPPRESSIONS
    if not source or not os.path.isfile(source):
        return
    copy = shared_copy(source, 0o644)
    options = [o for o in options if not o.startswith("suppressions=")] + ["suppressions=" + copy]
    env["LSAN_OPTIONS"] = ":".join(options)


def skip(message):
    print("SKIPPED: " + message, flush=True)
    sys.exit(SKIP)


def log(message):
    print(message, flush=True)


class Failures:
    """Collects failed checks so that one run reports all of them."""

    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        if not condition:
            self.messages.append(message)
            log("FAIL: " + message)
        return condition

    def finish(self, name):
        if self.messages:
            log("%s: %d check(s) failed" % (name, len(self.messages)))
            sys.exit(1)
        log("%s: all checks passed" % name)
        sys.exit(0)


def write_figures(args, name, figures):
    """Leaves this test's figures where the summary test finds them."""
    log("figures %s: %s" % (name, json.dumps(figures, sort_keys=True)))
    if args.figures:
        os.makedirs(args.figures, exist_ok=True)
        path = os.path.join(args.figures, name + ".json")
        with open(path + ".part", "w") as out:
            json.dump(figures, out, sort_keys=True)
        os.replace(path + ".part", path)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def settings_text(value, eol=b"\n"):
    return b"[" + SECTION + b"]" + eol + KEY + b"=" + value + eol


BLANKS = b" \t"
LINE = re.compile(rb"[^\r\n]*(\r\n|\r|\n|\Z)")


def value_span(data):
    """Where the value of KEY in SECTION lies in data, as (begin, end), or
    None. A reader of its own, so that a test does not ask the reader under
    test; the rules are those that people who edit the file by hand are
    given: lines end at LF, CRLF or a lone CR; a UTF-8 byte-order mark
    before the first line is skipped; "[name]" starts a section and a line
    whose first non-blank is ";" or "#" is a comment; names match
    regardless of ASCII letter case; blanks and tabs around a name or a
    value are not part of it; the first matching section and the first
    matching key in it win; there is no quoting."""
    def skip_blanks(at, end):
        while at < end and data[at] in BLANKS:
            at += 1
        return at

    at = 3 if data.startswith(b"\xef\xbb\xbf") else 0
    in_section = False
    while at < len(data):
        line = LINE.match(data, at)
        begin, end = at, line.start(1)
        at = line.end()
        first = skip_blanks(begin, end)
        close = data.find(b"]", first, end) if data[first:first + 1] == b"[" else -1
        if close >= 0:
            if in_section:
                return None
            in_section = data[first + 1:close].strip(BLANKS).lower() == SECTION.lower()
            continue
        if not in_section or data[first:first + 1] in (b";", b"#"):
            continue
        equals = data.find(b"=", begin, end)
        if equals < 0 or data[begin:equals].strip(BLANKS).lower() != KEY.lower():
            continue
        value_begin, value_end = skip_blanks(equals + 1, end), end
        while value_end > value_begin and data[value_end - 1] in BLANKS:
            value_end -= 1
        return value_begin, value_end
    return None


def describe(data, limit=60):
    if len(data) <= limit:
        return repr(data)
    return "%d bytes %r...%r" % (len(data), data[: limit // 2], data[-limit // 2:])


class Xvfb(harness.XServer):
    """A private X server (see harness.XServer); a test without Xvfb or
    xdotool is skipped."""

    def __init__(self):
        if shutil.which("Xvfb") is None:
            skip("Xvfb is needed: scripts/install-deps.sh test")
        if shutil.which("xdotool") is None:
            skip("xdotool is needed: scripts/install-deps.sh test")
        super().__init__()


def xdotool(display, *words, timeout=10):
    env = dict(os.environ, DISPLAY=display)
    done = subprocess.run(["xdotool", *words], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    return done.returncode, done.stdout.decode(errors="replace")


def window_name(display, window):
    code, out = xdotool(display, "getwindowname", str(window))
    return out.rstrip("\n") if code == 0 else None


# As root, the tests that need a user without root drop to nobody.
drop_privileges_prefix = harness.drop_privileges_prefix


def unprivileged_prefix():
    """The words that run the program as nobody when the test runs as root,
    None when it runs as a user already; the test is skipped when root
    cannot drop."""
    if os.geteuid() != 0:
        return None
    prefix = drop_privileges_prefix()
    if prefix is None:
        skip("running as root, and neither setpriv nor runuser could drop to the user nobody")
    return prefix


class Folder:
    """A folder of its own for one copy of the program, which finds its
    settings file beside itself (its own path with ".ini")."""

    def __init__(self, program, parent=None, name="itemlist"):
        self.path = tempfile.mkdtemp(prefix="itemlist-faults-", dir=parent)
        os.chmod(self.path, 0o755)
        self.program = os.path.join(self.path, name)
        shutil.copy2(program, self.program)
        os.chmod(self.program, 0o755)
        self.settings = self.program + ".ini"
        self.runtime = os.path.join(self.path, "runtime")
        os.mkdir(self.runtime, 0o700)
        # What the program writes to standard error goes beside the folder,
        # which a test may make read-only.
        self.logs = tempfile.mkdtemp(prefix="itemlist-faults-logs-", dir=harness.scratch())

    def give_to_nobody(self):
        """Gives the folder, its runtime folder and the settings file (when
        there is one) to the user nobody, who then runs the program here."""
        for path in (self.path, self.runtime, self.settings):
            if os.path.exists(path):
                os.chown(path, NOBODY, NOBODY)

    def leftovers(self):
        """Files that a save left beside the settings file."""
        base = os.path.basename(self.settings)
        folder = os.path.dirname(os.path.realpath(self.settings))
        return sorted(n for n in os.listdir(folder) if n.startswith(base + "."))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.rmtree(self.logs, ignore_errors=True)


class Program:
    """One run of the built program under the given X server."""

    def __init__(self, xvfb, folder, xclose, prefix=None, program=None, broken_calls=None):
        """broken_calls: (the path of brokencalls.so, the names of the libc
        calls that fail in the program)."""
        self.xvfb = xvfb
        self.xclose = xclose
        self.folder = folder
        self.words = (prefix or []) + [program or folder.program]
        self.broken_calls = broken_calls
        self._spawn()

    def _spawn(self):
        self.stderr_path = os.path.join(self.folder.logs, "stderr-%d.txt" % time.monotonic_ns())
        env = self.xvfb.env()
        env["QT_QPA_PLATFORM"] = "xcb"
        env["XDG_RUNTIME_DIR"] = self.folder.runtime
        lsan_options(env)
        if self.broken_calls:
            library, names = self.broken_calls
            harness.break_calls(env, shared_copy(library, 0o755), names)
        with open(self.stderr_path, "wb") as err:
            os.chmod(self.stderr_path, 0o666)
            # A test that copies programs from several threads at once can
            # see a copy still open for writing in a child forked meanwhile
            # by another thread: exec then fails with ETXTBSY until that
            # child has gone on to its own exec.
            for attempt in range(50):
                try:
                    self.process = subprocess.Popen(self.words, env=env, stdin=subprocess.DEVNULL,
                                                    stdout=subprocess.DEVNULL, stderr=err, cwd=self.folder.path,
                                                    preexec_fn=die_with_parent)
                    break
                except OSError as error:
                    if error.errno != errno.ETXTBSY or attempt == 49:
                        raise
                    time.sleep(0.02)
        self.pid = self.process.pid

    def windows(self, name=None):
        """The program's mapped top-level windows, optionally by exact name."""
        words = ["search", "--all", "--onlyvisible", "--pid", str(self.pid)]
        if name is not None:
            words += ["--name", "^%s$" % name]
        else:
            words += ["--name", ""]
        code, out = xdotool(self.xvfb.display, *words)
        return [int(w) for w in out.split()] if code == 0 else []

    def wait_window(self, name="Form1", timeout=60, other_than=None, besides=None):
        """Waits for a mapped window named name (or, with name None, one not
        named other_than), other than the window besides; returns its id,
        or None when the program ended or the time ran out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if name is not None:
                found = self.windows(name)
            else:
                found = [w for w in self.windows() if window_name(self.xvfb.display, w) != other_than]
            found = [w for w in found if w != besides]
            if found:
                return found[0]
            if self.process.poll() is not None:
                return None
            time.sleep(0.02)
        return None

    def close_window(self, window):
        """WM_DELETE_WINDOW, as a window manager sends it."""
        subprocess.run([self.xclose, str(window)], env=self.xvfb.env(), check=True,
                       stdin=subprocess.DEVNULL, timeout=10)

    def start_closing(self, window):
        """Sends WM_DELETE_WINDOW from a process of its own and returns
        that process at once, so that what follows the request can be timed
        from the moment it was made."""
        return subprocess.Popen([self.xclose, str(window)], env=self.xvfb.env(), stdin=subprocess.DEVNULL)

    def press(self, window, key):
        """key, typed on the keyboard into the box: with no window manager
        to give the box the input focus, it is given here first."""
        xdotool(self.xvfb.display, "windowfocus", "--sync", str(window))
        xdotool(self.xvfb.display, "key", key)

    def dismiss(self, window):
        """Escape: the box's answer that ends the run, OK for a plain error
        box and Discard for a failed save's (whose default is Retry)."""
        self.press(window, "Escape")

    def wait(self, timeout=60):
        """The exit status, or None when the program is still running."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
        self.process.wait()

    def stderr(self):
        return read_bytes(self.stderr_path).decode(errors="replace")

    def finish_after_box(self, failures, what, timeout=60):
        """Expects an error box, answers it with Escape and expects the
        program to end with status 0. Returns the box's window name."""
        box = self.wait_window(name=None, other_than="Form1", timeout=timeout)
        if not failures.check(box is not None, "%s: no error box appeared (stderr: %s)"
                              % (what, self.stderr().strip())):
            self.kill()
            return None
        title = window_name(self.xvfb.display, box)
        self.dismiss(box)
        status = self.wait(timeout)
        if status is None:
            log("note: the box did not take the first Escape; pressed once more")
            self.dismiss(box)
            status = self.wait(10)
        if not failures.check(status == 0, "%s: exit status %s after the error box" % (what, status)):
            self.kill()
        return title

    def close_and_see(self, window, timeout=60):
        """Closes the main window and waits for what follows: the program
        ending ("ended", status, None) or an error box, which is answered
        with Escape ("box", status after it, the box's window name).
        ("hung", None, None) when neither comes in time."""
        self.close_window(window)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status = self.process.poll()
            if status is not None:
                return "ended", status, None
            boxes = [w for w in self.windows() if window_name(self.xvfb.display, w) not in (None, "Form1")]
            if boxes:
                title = window_name(self.xvfb.display, boxes[0])
                self.dismiss(boxes[0])
                status = self.wait(10)
                if status is None:
                    log("note: the box did not take the first Escape; pressed once more")
                    self.dismiss(boxes[0])
                    status = self.wait(timeout)
                if status is None:
                    self.kill()
                return "box", status, title
            time.sleep(0.02)
        self.kill()
        return "hung", None, None

    def main_window(self, failures, what, timeout=60):
        """Waits for the window Form1 and returns it; when it does not come,
        a failed check, the program killed, and None."""
        window = self.wait_window("Form1", timeout)
        if not failures.check(window is not None, "%s: the window Form1 did not appear (exit %s, stderr: %s)"
                              % (what, self.process.poll(), self.stderr().strip())):
            self.kill()
        return window

    def close_and_finish(self, failures, what, timeout=60):
        """Closes the main window and expects status 0 and no error box."""
        window = self.main_window(failures, what, timeout)
        if window is None:
            return False
        self.close_window(window)
        status = self.wait(timeout)
        if not failures.check(status == 0, "%s: exit status %s after closing (stderr: %s)"
                              % (what, status, self.stderr().strip())):
            self.kill()
            return False
        return True
