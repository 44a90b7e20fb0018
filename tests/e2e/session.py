"""One run of the built program on its own X server, in its own folder, used
as a person would use it: the window's controls clicked at their places,
dialogs typed into and answered with their keys, the window closed the way
a window manager closes it, and the settings file read byte for byte.

Every wait is on a condition (a window showing, the clipboard holding a
text, the process ending) with a time limit; a case that runs out of time
says what it waited for. The cases register here (CASES) from the cases_*
modules."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import harness  # noqa: E402

TIMEOUT = 10.0  # seconds for any one condition
POLL = 0.02

MAIN_CAPTION = "Form1"
WINDOW_POSITION = (303, 304)
CLIENT_SIZE = (527, 241)

# Control -> (left, top, width, height) in the window's client area.
CONTROLS = {
    "ComboBox1": (24, 24, 145, 21),
    "ListBox1": (224, 24, 201, 153),
    "Up": (432, 24, 75, 25),
    "Down": (432, 56, 75, 25),
    "New": (432, 88, 75, 25),
    "Edit": (432, 120, 75, 25),
    "Delete": (432, 152, 75, 25),
    "Update": (56, 72, 75, 25),
}
ROW_HEIGHT = 13
LIST_FRAME = 2  # the list box's border above its first row

SECTION = b"[Last Used Items]\n"

# What the driver itself keeps in a case's folder, beside the program's files.
HARNESS_FILES = {"xvfb.log", "sway.log", "runtime", "screenshot.png", "error_box.png", "window.png"}


def settings(value):
    """The settings file that holds just the list text `value`."""
    return SECTION + b"String=" + value + b"\n"


class Failure(Exception):
    pass


class Skipped(Exception):
    """The case cannot run here; its message says why."""


class Session:
    """One program run on its own X server, in its own folder."""

    TOOLS = ("Xvfb", "xdotool")  # what it needs on the PATH

    def __init__(self, program, tools):
        self.program_source = program
        self.tools = tools
        self.folder = tempfile.mkdtemp(prefix="itemlist-e2e-")
        self.program = os.path.join(self.folder, "itemlist")
        self.ini = os.path.join(self.folder, "itemlist.ini")
        self.xvfb = None
        self.process = None
        self.display = None
        self.main_id = None
        self.env = None
        # The desktop it runs on: the screen's size in device pixels, and a
        # scale as QT_SCALE_FACTOR (a text, as in the environment) or as the
        # X resource Xft.dpi (None: neither). scale is the factor between
        # the window's device-independent pixels and the screen's.
        self.screen = "1024x768x24"
        self.scale_factor = None
        self.xft_dpi = None
        self.scale = 1.0
        shutil.copy2(program, self.program)

    def on_desktop(self, screen, scale_factor=None, xft_dpi=None):
        """Sets the desktop for the next start."""
        self.screen, self.scale_factor, self.xft_dpi = screen, scale_factor, xft_dpi
        self.scale = float(scale_factor) if scale_factor else (xft_dpi / 96 if xft_dpi else 1.0)

    # --- the X server and the program -----------------------------------

    def start_server(self):
        try:
            self.xvfb = harness.XServer(self.screen, os.path.join(self.folder, "xvfb.log"))
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.display = self.xvfb.display
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = self.xvfb.env(runtime)
        if self.xft_dpi is not None:
            # As a desktop's settings do: a resource of the server, read by
            # every client that starts after.
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.xft_dpi}\n".encode(), env=self.env,
                           capture_output=True, timeout=TIMEOUT, check=True)

    # The words the program is started with before its path: none here;
    # a session whose server refuses root runs it as the server's user.
    user = []

    def start(self, file_size_limit=None, ignored=(), broken_calls=None, env=None, stderr_unread=False):
        """Starts the program. With file_size_limit, no file it writes may
        grow beyond that many bytes (RLIMIT_FSIZE, which binds root too).
        ignored: the signals it starts with ignored, as under nohup; every
        other one is at its default, as a shell leaves it.
        broken_calls: the libc calls that fail in it (tools/brokencalls.cpp).
        env: variables added to its environment alone, not to the tools'.
        stderr_unread: its standard error is a pipe whose reader has gone,
        so that a write there fails (SIGPIPE); its standard output is still
        read."""
        self.start_server()

        def prepare():
            harness.die_with_parent()
            # The signals as a shell leaves them (Python ignores SIGPIPE and
            # SIGXFSZ).
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            for ignored_signal in ignored:
                signal.signal(ignored_signal, signal.SIG_IGN)
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        # The output goes through a pipe, not into a file, which the file
        # size limit would cut short.
        # Only the program is scaled; the tools read the screen as it is.
        program_env = dict(self.env, **(env or {}))
        if broken_calls:
            harness.break_calls(program_env, os.path.join(self.tools, "brokencalls.so"), broken_calls)
        if self.scale_factor:
            program_env["QT_SCALE_FACTOR"] = self.scale_factor
        errors = subprocess.STDOUT
        if stderr_unread:
            reading_end, errors = os.pipe()
            os.close(reading_end)
        try:
            self.process = subprocess.Popen(
                self.user + [self.program], cwd=self.folder, env=program_env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=errors, start_new_session=True,
                restore_signals=False, preexec_fn=prepare)
        finally:
            if stderr_unread:
                os.close(errors)
        self.output = bytearray()
        self.reader = threading.Thread(target=self._read_output, daemon=True)
        self.reader.start()

    def _read_output(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            self.output += chunk

    def stop(self):
        """Ends whatever still runs: the program, then the X server."""
        if self.process is not None and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.process is not None:
            self.process.wait()
        if self.xvfb is not None:
            self.xvfb.close()
        if self.process is not None:
            self.reader.join(timeout=TIMEOUT)
            self.process.stdout.close()

    def remove_folder(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def program_output(self):
        """What the program wrote to its standard output and error so far."""
        return bytes(self.output) if self.process is not None else b""

    # --- waiting ----------------------------------------------------------

    def wait_for(self, what, probe, timeout=TIMEOUT, program_may_exit=False):
        """Polls probe() until it returns something true, and returns that."""
        deadline = time.monotonic() + timeout
        while True:
            result = probe()
            if result:
                return result
            if not program_may_exit and self.process is not None and self.process.poll() is not None:
                raise Failure(f"the program exited with status {self.process.returncode} "
                              f"while the test waited for {what}")
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout:g} s waiting for {what}")
            time.sleep(POLL)

    # --- X helpers --------------------------------------------------------

    def x(self, *args, check=True):
        result = subprocess.run(list(args), env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed with status {result.returncode}: "
                          f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True):
        return self.x("xdotool", *args, check=check)

    def tool(self, name, *args):
        return self.x(os.path.join(self.tools, name), *args)

    def windows(self):
        """The program's visible top-level windows: id -> title. Found by
        the process, since the window class is the program's name, which a
        case may change."""
        if self.process is None:
            return {}
        found = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", "",
                             check=False).split()
        titles = {}
        for window in found:
            title = self.xdotool("getwindowname", window, check=False)
            titles[window] = title.rstrip("\n")
        return titles

    def focused(self):
        return self.xdotool("getwindowfocus", check=False).strip()

    def other_windows(self):
        return {w: t for w, t in self.windows().items() if w != self.main_id}

    # --- the main window --------------------------------------------------

    def main_window(self):
        """Waits for the main window and checks where it stands."""
        def probe():
            ids = [w for w, t in self.windows().items() if t == MAIN_CAPTION]
            return ids[0] if len(ids) == 1 else None

        self.main_id = self.wait_for(f'the main window "{MAIN_CAPTION}" to show', probe)
        seen = self.geometry(self.main_id)
        expected = self.designed_geometry()
        if any(abs(a - b) > 1 for a, b in zip(seen, expected)):  # a scaled pixel may round either way
            raise Failure(f"the main window stands at {seen[:2]} with size {seen[2:]}, "
                          f"not at {expected[:2]} with size {expected[2:]}")
        return self.main_id

    def geometry(self, window):
        """A window's left, top, width and height on the screen."""
        values = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def designed_geometry(self):
        """Where the main window must stand, in the screen's pixels: at its
        designed place, moved in just far enough to be whole on the screen,
        its size the designed one in device-independent pixels."""
        width, height = (int(int(n) / self.scale) for n in self.screen.split("x")[:2])
        left = max(0, min(WINDOW_POSITION[0], width - CLIENT_SIZE[0]))
        top = max(0, min(WINDOW_POSITION[1], height - CLIENT_SIZE[1]))
        return tuple(self.scaled(n) for n in (left, top, *CLIENT_SIZE))

    def scaled(self, n):
        """n device-independent pixels in the screen's, rounded as Qt does."""
        return int(n * self.scale + 0.5)

    def expect_centred_over_main(self, window, what):
        """window's centre is the main window's, to the pixel that halving
        an odd size leaves."""
        mine, main = self.geometry(window), self.geometry(self.main_id)
        centre = [mine[i] + mine[i + 2] / 2 for i in (0, 1)]
        main_centre = [main[i] + main[i + 2] / 2 for i in (0, 1)]
        if any(abs(a - b) > 1 + self.scale for a, b in zip(centre, main_centre)):
            raise Failure(f"{what} stands at {mine}, not centred over the main window at {main}")

    def click_at(self, x, y):
        """Clicks at x, y of the main window's client area, in
        device-independent pixels."""
        self.xdotool("mousemove", "--window", self.main_id, str(self.scaled(x)), str(self.scaled(y)),
                     "click", "1")

    def click(self, control):
        left, top, width, height = CONTROLS[control]
        self.click_at(left + width // 2, top + height // 2)

    def click_row(self, row):
        left, top, width, _ = CONTROLS["ListBox1"]
        self.click_at(left + width // 2, top + LIST_FRAME + ROW_HEIGHT * row + ROW_HEIGHT // 2)

    def key(self, *names):
        self.xdotool("key", "--clearmodifiers", *names)

    def type(self, text):
        if text:
            self.xdotool("type", "--clearmodifiers", "--", text)

    def close(self):
        """Closes the main window as a window manager does."""
        self.tool("xclose", self.main_id)

    def wait_exit(self):
        """Waits for the program to end by itself; it must show nothing meanwhile."""
        def probe():
            if self.process.poll() is not None:
                return True
            shown = self.other_windows()
            if shown:
                raise Failure(f"the program showed {sorted(shown.values())} instead of ending")
            return False

        self.wait_for("the program to exit", probe, program_may_exit=True)
        if self.process.returncode != 0:
            raise Failure(f"the program exited with status {self.process.returncode}, not 0")

    # --- dialogs ----------------------------------------------------------

    def dialog(self, title=None, what=None):
        """Waits for one window besides the main one, with the keyboard focus."""
        what = what or (f'the dialog "{title}"' if title is not None else "a dialog")

        def probe():
            shown = self.other_windows()
            if len(shown) != 1:
                return None
            window, seen = next(iter(shown.items()))
            if title is not None and seen != title:
                raise Failure(f'{what} was awaited, but "{seen}" showed')
            return window if self.focused() == window else None

        return self.wait_for(f"{what} to show with the keyboard focus", probe)

    def dialog_gone(self, window):
        self.wait_for("the dialog to close",
                      lambda: window not in self.windows(), program_may_exit=True)

    def answer(self, title, typed=None, keys=("Return",), starts_with=None):
        """Waits for the dialog, types into it and answers it with keys.
        starts_with: the text its field must show first, which the typing
        then replaces. What the field holds is read back through the
        clipboard, so a key that went astray shows."""
        window = self.dialog(title)
        copy = ("ctrl+a", "ctrl+c")
        if starts_with is not None:
            self.clipboard_after(copy, starts_with, f'the text that the dialog "{title}" starts with')
            self.key("ctrl+a", "BackSpace")
        if typed:
            self.type(typed)
            self.clipboard_after(copy, typed, f'the text typed into the dialog "{title}"')
        self.key(*keys)
        self.dialog_gone(window)

    def paste(self, text):
        """Puts text on the clipboard, from a client of its own, and pastes
        it over the whole field that has the keyboard focus. The field is
        then copied back: the clipboard must hold text again, whole."""
        holder = subprocess.Popen([os.path.join(self.tools, "xclipboard"), "--set"], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=harness.die_with_parent)
        try:
            holder.stdin.write(text.encode())
            holder.stdin.close()
            if holder.stdout.readline() != b"ready\n":
                raise Failure("xclipboard --set did not take the clipboard")
            self.key("ctrl+a", "ctrl+v")
            # The program takes the clipboard over, and the holder ends.
            self.clipboard_after(("ctrl+a", "ctrl+c"), text, "the text pasted into the field")
            holder.wait(timeout=TIMEOUT)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()
            holder.stdout.close()

    def clipboard_after(self, keys, expected, what):
        """Presses keys that copy a text, and waits for the clipboard to hold
        the expected text."""
        self.key(*keys)
        last = [None]

        def probe():
            last[0] = self.clipboard()
            return last[0] == expected

        def shown(text):
            return f'"{text}"' if len(text) <= 80 else f"{len(text)} characters"

        try:
            self.wait_for(f"{what} to be {shown(expected)}", probe)
        except Failure as failure:
            raise Failure(f"{failure} (the clipboard held {shown(last[0])})") from None

    def clipboard(self):
        """The text that the clipboard holds."""
        return self.tool("xclipboard")

    def combo_text(self, expected, what):
        left, top, width, height = CONTROLS["ComboBox1"]
        self.click_at(left + width // 3, top + height // 2)  # the edit field, not the arrow
        self.clipboard_after(("ctrl+a", "ctrl+c"), expected, what)

    # --- the settings file ------------------------------------------------

    def write_settings(self, content):
        with open(self.ini, "wb") as f:
            f.write(content)

    def read_settings(self):
        with open(self.ini, "rb") as f:
            return f.read()

    def expect_settings(self, expected):
        if not os.path.isfile(self.ini):
            raise Failure(f"the settings file {self.ini} is missing or not a file")
        seen = self.read_settings()
        if seen != expected:
            raise Failure(f"the settings file holds {seen!r}, expected {expected!r}")

    def expect_folder(self, names):
        """The program's folder holds these names and nothing else (no
        temporary file left behind)."""
        seen = sorted(set(os.listdir(self.folder)) - HARNESS_FILES)
        if seen != sorted(names):
            raise Failure(f"the program's folder holds {seen}, expected {sorted(names)}")


# --- the cases -------------------------------------------------------------
#
# A case is a function of a Session that has not started yet. The editing
# cases are tables: each row is one case of its own, named by the row.

CASES = {}


def case(name, session=None):
    """Registers a case; session: the kind of Session it runs in, when not
    the X one."""
    def register(function):
        if session is not None:
            function.session = session
        CASES[name] = function
        return function
    return register
