"""When the program is stopped, the list is kept: the stop signals, a second signal
during the save, a signal while a dialog is open, logout through a session
manager, the X server going away, and no display at all."""

import os
import queue
import signal
import subprocess
import threading
import time

from session import TIMEOUT, Failure, case, harness, settings

START = settings(b"alpha;beta")
EDITED = settings(b"alpha;beta;gamma")


def edited_run(s, env=None):
    """Starts on alpha;beta and adds gamma with New, as a user would."""
    s.write_settings(START)
    s.start(env=env)
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")


def expect_saved_and_ended(s, expected, said=None):
    s.wait_exit()
    s.expect_settings(expected)
    s.expect_folder(["itemlist", "itemlist.ini"])
    if said is not None:
        s.reader.join(timeout=TIMEOUT)  # the program has ended: its output is complete
        output = s.program_output()
        if said not in output:
            raise Failure(f"the program's output lacks {said!r}: {output!r}")


def signal_case(name, sig):
    @case(name)
    def run(s, **_):
        edited_run(s)
        os.kill(s.process.pid, sig)
        expect_saved_and_ended(s, EDITED)


signal_case("sigterm_saves", signal.SIGTERM)
signal_case("sigint_saves", signal.SIGINT)
signal_case("sighup_saves", signal.SIGHUP)


def signal_in_dialog_case(name, open_dialog, expected):
    """A signal while a modal dialog waits for its answer: the run ends all
    the same, the dialog counting as Cancel or No, and the list as it
    stands is saved."""
    @case(name)
    def run(s, **_):
        edited_run(s)
        open_dialog(s)
        os.kill(s.process.pid, signal.SIGTERM)
        expect_saved_and_ended(s, expected)


def typing_into_new(s):
    s.click("New")
    s.dialog("New")
    s.type("delta")


def asking_to_delete(s):
    s.click_row(0)
    s.click("Delete")
    s.dialog()


signal_in_dialog_case("sigterm_in_the_new_dialog_saves_the_list", typing_into_new, EDITED)
signal_in_dialog_case("sigterm_in_the_delete_confirmation_deletes_nothing", asking_to_delete, EDITED)


@case("sighup_ignored_at_start_stays_ignored")
def sighup_ignored(s, **_):
    # Started under nohup: the terminal closing must not end the program.
    previous = signal.signal(signal.SIGHUP, signal.SIG_IGN)
    try:
        edited_run(s)
    finally:
        signal.signal(signal.SIGHUP, previous)
    os.kill(s.process.pid, signal.SIGHUP)
    time.sleep(0.5)
    if s.process.poll() is not None:
        raise Failure(f"SIGHUP ended a program started with SIGHUP ignored "
                      f"(status {s.process.returncode})")
    s.close()
    expect_saved_and_ended(s, EDITED)


def open_temporary_file(s):
    """Whether the program holds its save's new file open in its folder:
    the save is under way."""
    fds = f"/proc/{s.process.pid}/fd"
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(fds, name))
        except OSError:
            continue
        # Unnamed (O_TMPFILE) until it takes the settings file's name, or
        # named beside it.
        name = os.path.basename(target)
        if os.path.dirname(target) == s.folder and (name.endswith(" (deleted)")
                                                    or name.startswith("itemlist.ini.")):
            return True
    return False


@case("second_signal_during_the_save_waits")
def second_signal_during_save(s, **_):
    # A list long enough that its save takes a while; the second SIGTERM is
    # sent once the save's new file is open, and the save must still end
    # with the whole new list in place.
    items = b";".join(b"item%07d" % i for i in range(2_000_000))
    s.write_settings(settings(items))
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")
    os.kill(s.process.pid, signal.SIGTERM)
    deadline = time.monotonic() + 3 * TIMEOUT
    while not open_temporary_file(s):
        if s.process.poll() is not None or time.monotonic() > deadline:
            raise Failure("the save's new file was never seen open: the second signal could not "
                          "be sent during the save")
        time.sleep(0.001)
    os.kill(s.process.pid, signal.SIGTERM)
    expect_saved_and_ended(s, settings(items + b";gamma"))


class SessionManager:
    """The tools' xsmp: a session manager of one client, on loopback TCP."""

    def __init__(self, s):
        self.session = s
        self.process = subprocess.Popen([os.path.join(s.tools, "xsmp")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, preexec_fn=harness.die_with_parent)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        name, _, address = self.line("its address").partition("=")
        if name != "SESSION_MANAGER":
            raise Failure(f"xsmp said {name!r}, not its address")
        self.env = {"SESSION_MANAGER": address}

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode().strip())
        self.lines.put(None)

    def line(self, what):
        try:
            line = self.lines.get(timeout=TIMEOUT)
        except queue.Empty:
            raise Failure(f"timed out waiting for the session manager to report {what}") from None
        if line is None:
            raise Failure(f"the session manager ended before it reported {what}")
        return line

    def expect(self, expected):
        seen = self.line(repr(expected))
        if seen != expected:
            raise Failure(f"the session manager reported {seen!r}, not {expected!r}")

    def send(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


@case("logout_saves_before_the_session_ends")
def logout(s, **_):
    # As a desktop's logout: SaveYourself (shutdown), whose Done may be the
    # last thing the program does before the session ends; then Die.
    manager = SessionManager(s)
    try:
        edited_run(s, env=manager.env)
        manager.expect("registered")
        manager.send("logout")
        manager.expect("saved 1")
        s.expect_settings(EDITED)  # before the session manager was told Done
        if s.process.poll() is not None:
            raise Failure(f"the program ended at SaveYourself (status {s.process.returncode}), "
                          f"before the session manager's Die")
        manager.send("die")
        expect_saved_and_ended(s, EDITED)
    finally:
        manager.close()


def display_lost_case(name, before_loss, expected):
    @case(name)
    def run(s, **_):
        edited_run(s)
        before_loss(s)
        s.xvfb.close()  # the X server ends, as when the session's display goes
        expect_saved_and_ended(s, expected, said=b"itemlist: the connection to the display broke")


display_lost_case("x_server_gone_saves", lambda s: None, EDITED)
display_lost_case("x_server_gone_in_the_new_dialog_saves", typing_into_new, EDITED)


def dead_x_display():
    """An X display name that no server has: a number beyond those the
    tests' servers take, whose socket is neither in the file system nor in
    the abstract namespace."""
    with open("/proc/net/unix") as table:
        taken = table.read()
    for number in range(600, 700):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and f"@/tmp/.X11-unix/X{number}\n" not in taken:
            return f":{number}"
    raise Failure("no free X display number between 600 and 699")


DEAD_WAYLAND = "itemlist-no-compositor"


def display_refused_case(name, given):
    """The program started with the display variables given (a name whose
    server is not there, or none): one line that names each of them and
    why it could not be used, status 0, no abort and no core file, and the
    settings file neither read nor written."""
    @case(name)
    def run(s, **_):
        s.write_settings(START)
        before = os.stat(s.ini)
        runtime = os.path.join(s.folder, "runtime")
        os.mkdir(runtime, 0o700)
        values = {"DISPLAY": dead_x_display(), "WAYLAND_DISPLAY": DEAD_WAYLAND}
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
        env.update({variable: values[variable] for variable in given}, XDG_RUNTIME_DIR=runtime)
        done = subprocess.run([s.program], cwd=s.folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        said = done.stdout.decode(errors="replace")
        if done.returncode != 0:
            raise Failure(f"with {given or 'no display'} the program exited with status {done.returncode}: {said!r}")
        lines = said.strip().splitlines()
        named = [f'"{values[v]}" ({v})' for v in given]
        if (len(lines) != 1 or "DISPLAY" not in lines[0] or "WAYLAND_DISPLAY" not in lines[0]
                or not all(n in lines[0] for n in named)):
            raise Failure(f"with {given or 'no display'} the program said {said!r}, not one line naming "
                          f"DISPLAY and WAYLAND_DISPLAY and {named}")
        if given and "does not answer: " not in lines[0]:
            raise Failure(f"the program said {lines[0]!r}, not why the display could not be used")
        after = os.stat(s.ini)
        if (after.st_mtime_ns, after.st_atime_ns, after.st_ino) != (before.st_mtime_ns, before.st_atime_ns,
                                                                    before.st_ino):
            raise Failure("the program touched its settings file")
        s.expect_settings(START)
        s.expect_folder(["itemlist", "itemlist.ini"])


display_refused_case("no_display_says_so", [])
display_refused_case("x_display_not_there_says_so", ["DISPLAY"])
display_refused_case("wayland_display_not_there_says_so", ["WAYLAND_DISPLAY"])
display_refused_case("neither_display_there_says_so", ["DISPLAY", "WAYLAND_DISPLAY"])


def other_display_answers_case(name, session, dead):
    """One display variable names a server that is not there, the other
    one that is: the window opens on the one there and saves the list."""
    @case(name, session=session)
    def run(s, **_):
        edited_run(s, env={"DISPLAY": dead_x_display()} if dead == "DISPLAY" else {"WAYLAND_DISPLAY": DEAD_WAYLAND})
        s.close()
        expect_saved_and_ended(s, EDITED)


other_display_answers_case("x11_opens_when_wayland_is_not_there", None, "WAYLAND_DISPLAY")
