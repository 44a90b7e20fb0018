"""One run of the built program on its own X server, in its own folder, used
as a person would use it: the window's controls clicked at their places,
dialogs typed into and answered with their keys, the window closed the way
a window manager closes it, and the settings file read byte for byte. The
program itself, its folder and the criteria a run is judged by are the
driver's (driver.py); this is the person at the desktop.

Every wait is on a condition (a window showing, the clipboard holding a
text, the process ending) with a time limit; a case that runs out of time
says what it waited for. A drag alone paces its motions, since it reports
no state to wait on. The end-to-end cases register here (CASES)."""

import contextlib
import os
import subprocess
import time

import driver
import harness
from driver import CLIENT_SIZE, CONTROLS, MAIN_CAPTION, TIMEOUT, WINDOW_POSITION, Failure, Skipped, settings  # noqa: F401


class Session:
    """One program run on its own X server, in its own folder."""

    TOOLS = ("Xvfb", "xdotool")  # what it needs on the PATH

    def __init__(self, program, tools):
        self.tools = tools
        self.program_source = program
        self.files = driver.Folder(program)
        self.folder = self.files.path
        self.xvfb = None
        self.program_run = None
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

    # The program a case starts and the settings file it judges: the
    # folder's own, unless the case moves them (a renamed or installed copy).
    @property
    def program(self):
        return self.files.program

    @program.setter
    def program(self, path):
        self.files.program = path

    @property
    def ini(self):
        return self.files.settings

    @ini.setter
    def ini(self, path):
        self.files.settings = path

    @property
    def process(self):
        """The program's process, once started."""
        return self.program_run.process if self.program_run is not None else None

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
        self.env = self.xvfb.env(self.files.runtime)
        if self.xft_dpi is not None:
            # As a desktop's settings do: a resource of the server, read by
            # every client that starts after.
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {self.xft_dpi}\n".encode(), env=self.env,
                           capture_output=True, timeout=TIMEOUT, check=True)

    # The words the program is started with before its path: none here;
    # a session whose server refuses root runs it as the server's user.
    user = []

    def start(self, env=None, launcher=(), **options):
        """Starts the program; options as driver.Program takes them.
        env: variables added to its environment alone, not to the tools'.
        launcher: the words that start the program in its place (the
        dynamic loader). A second start runs on the same server, once the
        first run has ended."""
        if self.env is None:
            self.start_server()
        if self.program_run is not None:
            self.program_run.finish()
        # Only the program is scaled; the tools read the screen as it is.
        program_env = dict(env or {})
        if self.scale_factor:
            program_env["QT_SCALE_FACTOR"] = self.scale_factor
        self.program_run = driver.Program(self.env, self.files, self.tools, prefix=[*self.user, *launcher],
                                          program_env=program_env, **options)

    def stop(self):
        """Ends whatever still runs: the program, then the X server."""
        if self.program_run is not None:
            self.program_run.kill()
        if self.xvfb is not None:
            self.xvfb.close()
        if self.program_run is not None:
            self.program_run.finish()

    def remove_folder(self):
        self.files.remove()

    def program_output(self):
        """What the program wrote to its standard output and error so far."""
        return self.program_run.output() if self.program_run is not None else b""

    def complete_output(self):
        """Everything the program wrote, once it has ended."""
        return self.program_run.complete_output()

    # --- waiting ----------------------------------------------------------

    def wait_for(self, what, probe, timeout=TIMEOUT, program_may_exit=False):
        """Polls probe() until it returns something true, and returns that."""
        return driver.wait_until(what, probe, timeout, None if program_may_exit else self.program_run)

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
        """The program's visible top-level windows: id -> title."""
        return self.program_run.windows() if self.program_run is not None else {}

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
        self.click_at(*driver.middle(control))

    def click_row(self, row):
        self.click_at(*driver.row_middle(row))

    def move_to(self, x, y):
        """Moves the pointer to x, y of the main window's client area."""
        self.xdotool("mousemove", "--window", self.main_id, "--", str(self.scaled(x)), str(self.scaled(y)))

    # --- the list's menu and a drag with the mouse ------------------------

    def right_click_row(self, row):
        """Right-clicks the list's row, or below its items with None, and
        returns the menu that opens: its window and place."""
        left, top, width, height = CONTROLS["ListBox1"]
        x, y = driver.row_middle(row) if row is not None else (left + width // 2, top + height - 8)
        self.move_to(x, y)
        self.xdotool("click", "3")
        return self.menu()

    def menu(self):
        """Waits for the list's menu to show and returns its window."""
        def probe():
            shown = list(self.other_windows())
            return shown[0] if len(shown) == 1 else None

        return self.wait_for("the list's menu to show", probe)

    def choose(self, entries_down, menu):
        """Picks the entry of the open menu that Down reaches after
        entries_down presses (the first entry that applies is one), with
        Return, and waits for the menu to close."""
        self.key(*(["Down"] * entries_down), "Return")
        self.dialog_gone(menu)

    def drag(self, from_row, to, before_release=(), steps=12):
        """Presses on the list's row and drags it to to, as drag_from does."""
        self.drag_from(driver.row_middle(from_row), to, before_release, steps)

    def drag_from(self, start, to, before_release=(), steps=12):
        """Presses at start and moves the pointer in steps to to, points of
        the main window's client area; presses the keys of before_release
        while the button is still down, then releases it."""
        x0, y0 = start
        self.move_to(x0, y0)
        self.xdotool("mousedown", "1")
        try:
            for i in range(1, steps + 1):
                self.move_to(x0 + (to[0] - x0) * i // steps, y0 + (to[1] - y0) * i // steps)
                time.sleep(0.02)
            # A drag reports no state a test can wait on: the program is
            # given a moment for the last motion before a key, and for the
            # key before the release.
            time.sleep(0.2)
            if before_release:
                # Without --clearmodifiers, which would let the button go.
                self.xdotool("key", *before_release)
                time.sleep(0.2)
        finally:
            self.xdotool("mouseup", "1")

    def key(self, *names):
        self.xdotool("key", "--clearmodifiers", *names)

    def focus_main(self):
        """Gives the main window the input focus, as a window manager gives
        it back when a dialog closes."""
        self.xdotool("windowfocus", "--sync", self.main_id)

    def key_in_main(self, *names):
        """Types keys into the main window, which is given the input focus
        first."""
        self.focus_main()
        self.key(*names)

    def type(self, text):
        if text:
            self.xdotool("type", "--clearmodifiers", "--", text)

    def close(self):
        """Closes the main window as a window manager does."""
        self.program_run.close_window(self.main_id)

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

    @contextlib.contextmanager
    def clipboard_held(self, text):
        """Another program (the xclipboard tool) holds text on the clipboard
        until a program takes the clipboard over, or the block ends; the
        block is given its process."""
        holder = subprocess.Popen([os.path.join(self.tools, "xclipboard"), "--set"], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=harness.die_with_parent)
        try:
            holder.stdin.write(text.encode())
            holder.stdin.close()
            if holder.stdout.readline() != b"ready\n":
                raise Failure("xclipboard --set did not take the clipboard")
            yield holder
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait()
            holder.stdout.close()

    def paste(self, text):
        """Puts text on the clipboard, from a client of its own, and pastes
        it over the whole field that has the keyboard focus. The field is
        then copied back: the clipboard must hold text again, whole."""
        with self.clipboard_held(text) as holder:
            self.key("ctrl+a", "ctrl+v")
            # The program takes the clipboard over, and the holder ends.
            self.clipboard_after(("ctrl+a", "ctrl+c"), text, "the text pasted into the field")
            holder.wait(timeout=TIMEOUT)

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
        driver.write_bytes(self.ini, content)

    def read_settings(self):
        return driver.read_bytes(self.ini)

    def expect_settings(self, expected):
        driver.expect_holds(self.files, expected)

    def expect_folder(self, names):
        self.files.expect_only(names)

    def expect_saved(self, expected, names=("itemlist", "itemlist.ini")):
        """The program ends by itself with 0 and shows nothing meanwhile,
        its settings file holds expected, and its folder holds names alone."""
        self.wait_exit()
        driver.expect_saved(self.files, expected, self.process.returncode)
        self.files.expect_only(names)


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
