#!/usr/bin/env python3
"""End-to-end tests of itemlist: the real program in a real window.

Each case starts its own Xvfb (on a free display, chosen by Xvfb through
-displayfd, so cases run side by side), copies the built program into a
fresh folder with its own settings file, starts it there, and then uses it
as a person would: it clicks the controls at their places in the window,
types into the dialogs and answers them with their keys, and closes the
window the way a window manager does (a WM_DELETE_WINDOW client message).
It then checks the exit status and the settings file, byte for byte.

Every wait is on a condition (a window showing, the clipboard holding a
text, the process ending) with a time limit; a case that runs out of time
says what it waited for.

    run_e2e.py --list
    run_e2e.py --program build/itemlist --tools build/tests/e2e --case NAME
    run_e2e.py ... --case screenshot --save docs/screenshot.png

The screenshot case also saves its picture where $ITEMLIST_SCREENSHOT
points, when that is set.
"""

import argparse
import ctypes
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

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
HARNESS_FILES = {"xvfb.log", "runtime", "screenshot.png", "error_box.png"}


def settings(value):
    """The settings file that holds just the list text `value`."""
    return SECTION + b"String=" + value + b"\n"


class Failure(Exception):
    pass


def _die_with_parent():
    # The kernel ends the child when the driver ends, however it ends.
    PR_SET_PDEATHSIG = 1
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Session:
    """One program run on its own X server, in its own folder."""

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
        shutil.copy2(program, self.program)

    # --- the X server and the program -----------------------------------

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.folder, "xvfb.log"), "wb")
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            os.close(write_end)
            log.close()
        number = b""
        deadline = time.monotonic() + TIMEOUT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise Failure("timed out waiting for Xvfb to name its display" + self._xvfb_log())
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure("Xvfb exited before naming its display" + self._xvfb_log())
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ)
        for name in [n for n in self.env if n.startswith("QT_")]:
            del self.env[name]
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                        NO_AT_BRIDGE="1")

    def _xvfb_log(self):
        try:
            with open(os.path.join(self.folder, "xvfb.log"), errors="replace") as f:
                text = f.read().strip()
        except OSError:
            return ""
        return "\nXvfb said:\n" + text if text else ""

    def start(self, file_size_limit=None):
        """Starts the program. With file_size_limit, no file it writes may
        grow beyond that many bytes (RLIMIT_FSIZE, which binds root too)."""
        self.start_xvfb()

        def prepare():
            _die_with_parent()
            # The signals as a shell leaves them (Python ignores SIGPIPE).
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
                # A write past the limit then fails with EFBIG instead of
                # ending the process.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        # The output goes through a pipe, not into a file, which the file
        # size limit would cut short.
        self.process = subprocess.Popen(
            [self.program], cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True,
            restore_signals=False, preexec_fn=prepare)
        self.output = bytearray()
        self.reader = threading.Thread(target=self._read_output, daemon=True)
        self.reader.start()

    def _read_output(self):
        for chunk in iter(lambda: self.process.stdout.read1(4096), b""):
            self.output += chunk

    def stop(self):
        """Ends whatever still runs: the program, then the X server."""
        for child in (self.process, self.xvfb):
            if child is None:
                continue
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            child.wait()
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
        """The program's visible top-level windows: id -> title."""
        found = self.xdotool("search", "--onlyvisible", "--class", "^itemlist$", check=False).split()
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
        geometry = self.xdotool("getwindowgeometry", "--shell", self.main_id)
        values = dict(line.split("=", 1) for line in geometry.split())
        seen = (int(values["X"]), int(values["Y"])), (int(values["WIDTH"]), int(values["HEIGHT"]))
        if seen != (WINDOW_POSITION, CLIENT_SIZE):
            raise Failure(f"the main window stands at {seen[0]} with size {seen[1]}, "
                          f"not at {WINDOW_POSITION} with size {CLIENT_SIZE}")
        return self.main_id

    def click_at(self, x, y):
        self.xdotool("mousemove", "--window", self.main_id, str(x), str(y), "click", "1")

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

    def clipboard_after(self, keys, expected, what):
        """Presses keys that copy a text, and waits for the clipboard to hold
        the expected text."""
        self.key(*keys)
        last = [None]

        def probe():
            last[0] = self.tool("xclipboard")
            return last[0] == expected

        try:
            self.wait_for(f'{what} to be "{expected}"', probe)
        except Failure as failure:
            raise Failure(f'{failure} (the clipboard held "{last[0]}")') from None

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


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


def edit_case(name, start, steps, expected):
    """A run that starts from the settings file `start`, performs the steps
    and closes the window: the settings file must then be `expected`."""
    def run(s, **_):
        s.write_settings(start)
        s.start()
        s.main_window()
        for step in steps:
            step(s)
        s.close()
        s.wait_exit()
        s.expect_settings(expected)
        s.expect_folder(["itemlist", "itemlist.ini"])
    CASES[name] = run


# Steps of the tables.
def new(typed, keys=("Return",)):
    return lambda s: (s.click("New"), s.answer("New", typed, keys))


def edit(was, typed, keys=("Return",)):
    return lambda s: (s.click("Edit"), s.answer("Edit", typed, keys, starts_with=was))


def delete(key):
    return lambda s: (s.click("Delete"), s.answer(None, None, (key,)))


def row(index):
    return lambda s: s.click_row(index)


def button(name):
    return lambda s: s.click(name)


ABC = settings(b"alpha;beta;gamma")


@case("typical_run")
def typical_run(s, **_):
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    # The combo box's list is a copy made at start: alpha shown, beta last.
    s.combo_text("alpha", "the combo box's text at start")
    s.clipboard_after(("Down", "Down", "ctrl+a", "ctrl+c"), "beta",
                      "the combo box's last item before Update")
    s.click("New")
    s.answer("New", " gamma ")
    s.click("Update")
    # Update selects the first item again, and the copy now ends with gamma.
    s.combo_text("alpha", "the combo box's text after Update")
    s.clipboard_after(("Down", "Down", "ctrl+a", "ctrl+c"), "gamma",
                      "the combo box's last item after Update")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha;beta;gamma"))
    s.expect_folder(["itemlist", "itemlist.ini"])


# Delete asks first; Y and Return (the default) answer Yes, N and Escape
# answer No. After a deletion the selection stays at the place of the
# deleted item, or moves to the new last one: a second Delete shows it.
edit_case("delete_yes_by_key", ABC, [row(1), delete("y")], settings(b"alpha;gamma"))
edit_case("delete_yes_by_return", ABC, [row(0), delete("Return")], settings(b"beta;gamma"))
edit_case("delete_no_by_key", ABC, [row(1), delete("n")], ABC)
edit_case("delete_no_by_escape", ABC, [row(2), delete("Escape")], ABC)
edit_case("delete_no_then_yes", ABC, [row(0), delete("n"), delete("y")], settings(b"beta;gamma"))
edit_case("delete_first_then_next", ABC, [row(0), delete("y"), delete("y")], settings(b"gamma"))
edit_case("delete_last_then_new_last", ABC, [row(2), delete("y"), delete("y")], settings(b"alpha"))
edit_case("delete_all", settings(b"alpha"), [delete("y"), button("Delete")], settings(b""))

# Up and Down at both ends move nothing and keep the item selected; a move
# keeps the moved item selected, so the next press moves it again.
edit_case("up_at_top", ABC, [row(0), button("Up"), button("Down")], settings(b"beta;alpha;gamma"))
edit_case("up_to_top", ABC, [row(2), button("Up"), button("Up"), button("Up")],
          settings(b"gamma;alpha;beta"))
edit_case("down_at_bottom", ABC, [row(2), button("Down"), button("Up")],
          settings(b"alpha;gamma;beta"))
edit_case("down_to_bottom", ABC, [row(0), button("Down"), button("Down"), button("Down")],
          settings(b"beta;gamma;alpha"))

# New refuses, without a word, an empty value, a value with the separator
# and a value already in the list; the value as typed is tested, so the same
# text between blanks is taken, trimmed. Each refusal row ends with a value
# that is taken, which shows that the dialog did get the keys. The rest of
# the file stays as it was; only the value is written anew.
OTHER = b"[Other]\nkey=kept\n"
edit_case("new_refuses_empty", OTHER + settings(b"alpha;beta"),
          [new(""), new("delta")], OTHER + settings(b"alpha;beta;delta"))
edit_case("new_refuses_separator", settings(b"alpha;beta") + b"Other=kept\n",
          [new("x;y"), new(";"), new(" ; "), new("delta;"), new("delta")],
          settings(b"alpha;beta;delta") + b"Other=kept\n")
edit_case("new_refuses_existing", settings(b"alpha ; beta") + OTHER,
          [new("alpha"), new("beta"), new("delta")], settings(b"alpha;beta;delta") + OTHER)
edit_case("new_takes_existing_between_blanks", settings(b"alpha;beta"),
          [new(" alpha")], settings(b"alpha;beta;alpha"))
edit_case("new_cancelled", settings(b"alpha;beta"), [new("delta", keys=("Escape",))],
          settings(b"alpha;beta"))

# Edit replaces the selected item in its place, trimmed; it refuses what New
# refuses, and a text already in the list.
edit_case("edit_replaces", ABC, [row(1), edit("beta", " delta ")], settings(b"alpha;delta;gamma"))
edit_case("edit_twice", ABC, [row(0), edit("alpha", "one"), edit("one", "two")],
          settings(b"two;beta;gamma"))
edit_case("edit_refuses", ABC,
          [row(1), edit("beta", ""), edit("beta", "gamma"), edit("beta", "x;y"),
           edit("beta", "delta")],
          settings(b"alpha;delta;gamma"))
edit_case("edit_cancelled", ABC, [row(2), edit("gamma", "delta", keys=("Escape",))], ABC)

# With no item, Edit, Up, Down and Delete do nothing and show no dialog;
# New is then the next dialog to show.
edit_case("commands_on_empty_list", settings(b""),
          [button("Edit"), button("Up"), button("Down"), button("Delete"), new("alpha")],
          settings(b"alpha"))


@case("no_settings_file")
def no_settings_file(s, **_):
    s.start()
    s.main_window()
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b""))
    s.expect_folder(["itemlist", "itemlist.ini"])


@case("no_settings_file_new")
def no_settings_file_new(s, **_):
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", "alpha")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha"))


INSTALLER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                         "install-user.sh")


@case("installed_for_the_user")
def installed_for_the_user(s, **_):
    """make install's layout: started from its link in bin, the program
    keeps its list in its own folder; the menu entry is valid; uninstall
    removes all of it but the list."""
    prefix = os.path.join(s.folder, "home", ".local")
    build = os.path.dirname(s.program_source)

    def installer(action):
        done = subprocess.run(["bash", INSTALLER, action, build], env=dict(os.environ, PREFIX=prefix),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise Failure(f"install-user.sh {action} failed: {done.stdout.decode(errors='replace')}")

    installer("install")
    link = os.path.join(prefix, "bin", "itemlist")
    program_dir = os.path.join(prefix, "lib", "itemlist")
    desktop = os.path.join(prefix, "share", "applications", "itemlist.desktop")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "32x32", "apps", "itemlist.xpm")
    if not os.path.islink(link) or os.path.realpath(link) != os.path.join(program_dir, "itemlist"):
        raise Failure(f"{link} is not a link to the installed program")
    for installed in (desktop, icon):
        if not os.path.isfile(installed):
            raise Failure(f"make install left no {installed}")
    validated = subprocess.run(["desktop-file-validate", desktop], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    if validated.returncode != 0 or validated.stdout.strip():
        raise Failure(f"desktop-file-validate: {validated.stdout.decode(errors='replace')}")

    s.program = link
    s.ini = os.path.join(program_dir, "itemlist.ini")
    no_settings_file_new(s)

    installer("uninstall")
    for removed in (link, desktop, icon, os.path.join(program_dir, "itemlist")):
        if os.path.lexists(removed):
            raise Failure(f"make uninstall left {removed}")
    s.expect_settings(settings(b"alpha"))


def snapshot(path):
    """What a folder holds: names, kinds and bytes (the driver's own files
    left out)."""
    found = {}
    for name in sorted(set(os.listdir(path)) - HARNESS_FILES):
        full = os.path.join(path, name)
        if os.path.isdir(full):
            found[name] = snapshot(full)
        else:
            with open(full, "rb") as f:
                found[name] = f.read()
    return found


def put_directory_at(path, content):
    """Makes path a directory that holds the file `inside` with content."""
    os.mkdir(path)
    with open(os.path.join(path, "inside"), "wb") as f:
        f.write(content)


def error_box(s):
    """Waits for the error box, the program's only window, and answers it
    with Return."""
    window = s.dialog(what="the error box")
    titles = s.windows()
    if titles.get(window) == MAIN_CAPTION or MAIN_CAPTION in titles.values():
        raise Failure(f"the main window is showing beside the error box: {sorted(titles.values())}")
    # Its message cannot be read through X; the picture is kept with a
    # failed case's folder.
    s.tool("xgrab", window, os.path.join(s.folder, "error_box.png"))
    s.key("Return")
    s.dialog_gone(window)


@case("unreadable_settings")
def unreadable_settings(s, **_):
    # A directory where the settings file belongs cannot be read, by root
    # either: the program reports it and ends, and opens no window.
    put_directory_at(s.ini, settings(b"alpha;beta"))
    before = snapshot(s.folder)
    s.start()
    error_box(s)
    s.wait_exit()
    if snapshot(s.folder) != before:
        raise Failure("the program changed its folder after failing to read its settings")


def save_fails(s, start_kwargs, break_settings, expect_after):
    s.write_settings(settings(b"alpha;beta"))
    s.start(**start_kwargs)
    s.main_window()  # shown only once the settings have been read
    break_settings(s)
    s.click("New")
    s.answer("New", "a value long enough to make the file grow")
    s.close()
    try:
        error_box(s)
    except Failure:
        if s.process.poll() is None:
            raise
        kept = s.read_settings() if os.path.isfile(s.ini) else "a directory"
        raise Failure(f"the program exited with status {s.process.returncode} and showed no "
                      f"error box: the failed save went unreported, and {s.ini} now holds "
                      f"{kept!r}") from None
    s.wait_exit()
    expect_after(s)
    s.expect_folder(["itemlist", "itemlist.ini"])
    s.reader.join(timeout=TIMEOUT)  # the program has ended: its output is complete
    said = s.program_output()
    named = f'Cannot save the settings file "{s.ini}"'.encode()
    if named not in said:
        raise Failure(f"the program's error output does not name the settings file: {said!r}")


@case("save_fails_file_too_large")
def save_fails_file_too_large(s, **_):
    # The file may not grow (RLIMIT_FSIZE, as on a full disk): the save
    # fails and the old file stays as it was.
    old = settings(b"alpha;beta")
    save_fails(s, {"file_size_limit": len(old) + 8}, lambda s: None,
               lambda s: s.expect_settings(old))


@case("save_fails_directory_in_place")
def save_fails_directory_in_place(s, **_):
    # While the program runs, its settings file is moved into a directory
    # that takes its place: the save at shutdown fails and leaves the
    # directory and the file in it as they were.
    old = settings(b"alpha;beta")

    def swap(s):
        aside = os.path.join(s.folder, "aside")
        os.mkdir(aside)
        os.rename(s.ini, os.path.join(aside, "itemlist.ini"))
        os.rename(aside, s.ini)

    def check(s):
        if not os.path.isdir(s.ini) or snapshot(s.ini) != {"itemlist.ini": old}:
            raise Failure(f"the directory at {s.ini} was changed: {snapshot(s.ini)!r}")

    save_fails(s, {}, swap, check)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """The decompressed image data, enough to tell two grabs apart."""
    with open(path, "rb") as f:
        data = f.read()
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return zlib.decompress(b"".join(chunks))


@case("screenshot")
def screenshot(s, save=None, **_):
    """The window as it stands in the typical run after Update."""
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", " gamma ")
    s.click("Update")
    # Keep grabbing until two grabs agree: the window has painted.
    picture = os.path.join(s.folder, "screenshot.png")
    last = [None]

    def settled():
        s.tool("xgrab", s.main_id, picture)
        pixels = png_pixels(picture)
        same = pixels == last[0]
        last[0] = pixels
        return same

    s.wait_for("the window to look the same in two grabs", settled)
    if png_size(picture) != CLIENT_SIZE:
        raise Failure(f"the screenshot is {png_size(picture)}, not {CLIENT_SIZE}")
    if len(set(last[0])) < 8:
        raise Failure("the screenshot is all one colour")
    for target in filter(None, (save, os.environ.get("ITEMLIST_SCREENSHOT"))):
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        shutil.copyfile(picture, target)
        print(f"saved {target}")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha;beta;gamma"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", action="store_true", help="print the names of the cases")
    parser.add_argument("--program", help="the built itemlist executable")
    parser.add_argument("--tools", help="the folder of xclose, xgrab and xclipboard")
    parser.add_argument("--case", choices=sorted(CASES))
    parser.add_argument("--save", help="screenshot: where to save the picture")
    parser.add_argument("--keep", action="store_true", help="keep the case's folder")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not (args.program and args.tools and args.case):
        parser.error("--program, --tools and --case are needed")
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print(f"FAIL: {tool} is not installed (scripts/install-deps.sh test)", file=sys.stderr)
            return 1

    # A test runner's SIGTERM still ends the X server and the program.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    started = time.monotonic()
    session = Session(os.path.abspath(args.program), os.path.abspath(args.tools))
    failed = True
    try:
        CASES[args.case](session, save=args.save)
        failed = False
    except Failure as failure:
        print(f"FAIL {args.case}: {failure}", file=sys.stderr)
    finally:
        session.stop()
        if failed:
            said = session.program_output().decode(errors="replace").strip()
            if said:
                print(f"the program's output:\n{said}", file=sys.stderr)
        if failed or args.keep:
            print(f"the case's folder is kept: {session.folder}", file=sys.stderr)
        else:
            session.remove_folder()
    if not failed:
        print(f"ok {args.case} ({time.monotonic() - started:.1f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
