"""When the program is stopped, the list is kept: the stop signals, a second signal
during the save, a signal while a dialog is open, the signals that only fail
a write (SIGPIPE, SIGXFSZ) and a standard error that nobody reads, logout
through a session manager, the X server going away, and no display at all."""

import fcntl
import os
import queue
import signal
import socket
import subprocess
import threading
import time

import driver
from cases_errors import error_box
from session import TIMEOUT, Failure, Skipped, case, harness, settings

START = settings(b"alpha;beta")
EDITED = settings(b"alpha;beta;gamma")


def edited_run(s, **start):
    """Starts on alpha;beta and adds gamma with New, as a user would."""
    s.write_settings(START)
    s.start(**start)
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")


def expect_saved_and_ended(s, expected, said=None):
    """The program ends with 0 and shows nothing more, the settings file
    holds expected, and the output holds said, or with said=b"" nothing."""
    s.expect_saved(expected)
    if said is not None:
        output = s.complete_output()
        if said not in output or (said == b"" and output):
            raise Failure(f"the program's output is {output!r}, not {said!r}")


# Every signal that another process or the kernel sends to end a process,
# by the name its cases take. The C library keeps the real-time signals
# below SIGRTMIN for itself; the ends of the range stand for the rest.
STOP_SIGNALS = [
    ("sigterm", signal.SIGTERM),
    ("sigint", signal.SIGINT),
    ("sighup", signal.SIGHUP),
    ("sigquit", signal.SIGQUIT),
    ("sigusr1", signal.SIGUSR1),
    ("sigusr2", signal.SIGUSR2),
    ("sigalrm", signal.SIGALRM),
    ("sigvtalrm", signal.SIGVTALRM),
    ("sigprof", signal.SIGPROF),
    ("sigxcpu", signal.SIGXCPU),
    ("sigpwr", signal.SIGPWR),
    ("sigio", signal.SIGIO),
    ("sigstkflt", getattr(signal, "SIGSTKFLT", 16)),  # named from Python 3.11 on
    ("sigrtmin", signal.SIGRTMIN),
    ("sigrtmax", signal.SIGRTMAX),
]


def signal_case(name, sig):
    @case(name)
    def run(s, **_):
        edited_run(s)
        os.kill(s.process.pid, sig)
        expect_saved_and_ended(s, EDITED, said=b"")


def signal_in_dialog_case(name, sig, open_dialog, expected):
    """A signal while a modal dialog waits for its answer: the run ends all
    the same, the dialog counting as Cancel or No, and the list as it
    stands is saved."""
    @case(name)
    def run(s, **_):
        edited_run(s)
        window = open_dialog(s)
        os.kill(s.process.pid, sig)
        s.dialog_gone(window)
        expect_saved_and_ended(s, expected, said=b"")


def typing_into_new(s):
    s.click("New")
    window = s.dialog("New")
    s.type("delta")
    return window


def asking_to_delete(s):
    s.click_row(0)
    s.click("Delete")
    return s.dialog()


# Each signal ends the run through the one path; the signals that come
# while a person has a dialog open (the session's end, Ctrl+C, the terminal
# closed) also during each kind of dialog.
for signal_name, stop_signal in STOP_SIGNALS:
    signal_case(f"{signal_name}_saves", stop_signal)
    if stop_signal in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal_in_dialog_case(f"{signal_name}_in_the_new_dialog_saves_the_list", stop_signal, typing_into_new,
                              EDITED)
        signal_in_dialog_case(f"{signal_name}_in_the_delete_confirmation_deletes_nothing", stop_signal,
                              asking_to_delete, EDITED)


def keeps_running_after(s, sig, why):
    """sig does not end the program; closing the window then saves."""
    os.kill(s.process.pid, sig)
    time.sleep(0.5)
    if s.process.poll() is not None:
        raise Failure(f"{signal.Signals(sig).name} ended a program {why} (status {s.process.returncode})")
    s.close()
    expect_saved_and_ended(s, EDITED)


def ignored_at_start_case(name, sig):
    """Started with sig ignored, as nohup leaves SIGHUP: it stays ignored."""
    @case(name)
    def run(s, **_):
        edited_run(s, ignored=[sig])
        keeps_running_after(s, sig, "started with it ignored")


ignored_at_start_case("sighup_ignored_at_start_stays_ignored", signal.SIGHUP)
ignored_at_start_case("sigrtmin_ignored_at_start_stays_ignored", signal.SIGRTMIN)


def write_failure_signal_case(name, sig):
    """SIGPIPE and SIGXFSZ report a failed write, which fails as a write
    does: sent by another process, they end nothing."""
    @case(name)
    def run(s, **_):
        edited_run(s)
        keeps_running_after(s, sig, "at its default, which should only fail a write")


write_failure_signal_case("sigpipe_sent_ends_nothing", signal.SIGPIPE)
write_failure_signal_case("sigxfsz_sent_ends_nothing", signal.SIGXFSZ)


def wait_for_the_new_file(s, why):
    """Waits, looking every millisecond, until the save's new file is open;
    why: what the case could not do otherwise."""
    deadline = time.monotonic() + 3 * TIMEOUT
    while driver.save_under_way(s.process.pid, s.files)[0] != "write":
        if s.process.poll() is not None or time.monotonic() > deadline:
            raise Failure(f"the save's new file was never seen open: {why}")
        time.sleep(0.001)


def signal_during_save_case(name, first, second):
    """A list long enough that its save takes a while; the second signal
    is sent once the save's new file is open, and the save must still end
    with the whole new list in place."""
    @case(name)
    def run(s, **_):
        items = b";".join(b"item%07d" % i for i in range(2_000_000))
        s.write_settings(settings(items))
        s.start()
        s.main_window()
        s.click("New")
        s.answer("New", "gamma")
        os.kill(s.process.pid, first)
        wait_for_the_new_file(s, "the second signal could not be sent during the save")
        os.kill(s.process.pid, second)
        expect_saved_and_ended(s, settings(items + b";gamma"))


signal_during_save_case("second_signal_during_the_save_waits", signal.SIGTERM, signal.SIGTERM)
# Past its soft CPU time limit the kernel sends SIGXCPU again every second.
signal_during_save_case("sigxcpu_again_during_the_save_waits", signal.SIGXCPU, signal.SIGXCPU)
# Ctrl+C in the terminal, then Ctrl+\ because the save seemed slow.
signal_during_save_case("sigquit_during_the_save_after_sigint_waits", signal.SIGINT, signal.SIGQUIT)


@case("leftovers_of_killed_saves_go_at_the_next_save")
def leftovers_of_killed_saves(s, **_):
    """On a file system without O_TMPFILE (FUSE) a save's new file is named
    from its start, and a SIGKILL during the save leaves it beside the
    settings file. The next save removes it, and what is not a leftover of
    its own stays: a name of another pattern, a file as new as the run, a
    file that a save under way holds, a link, a file of two names."""
    broken = {"broken_calls": ["no-tmpfile"]}
    items = b";".join(b"item%07d" % i for i in range(2_000_000))
    s.write_settings(settings(items))
    # A kill that a loaded machine delays past the save's rename finds the
    # file replaced and nothing left: the killed run is then run again.
    for _ in range(3):
        read = os.stat(s.ini).st_ino
        s.start(**broken)
        s.main_window()
        # No edit, so that the killed run leaves no journal to offer back.
        os.kill(s.process.pid, signal.SIGTERM)
        wait_for_the_new_file(s, "it could not be killed during the save")
        s.program_run.kill()
        if os.stat(s.ini).st_ino == read:
            break
    else:
        raise Failure("each of three kills came after the save had replaced the file")
    killed = s.files.leftovers()
    if len(killed) != 1:
        raise Failure(f"the killed save left {killed}, not its one temporary file")

    def beside(name):
        return os.path.join(s.folder, name)

    old = time.time() - 3600
    for name in ("itemlist.ini.swp", "itemlist.ini.Held01", "itemlist.ini.Linked", "itemlist.ini.Left02"):
        driver.write_bytes(beside(name), b"another program's\n")
        os.utime(beside(name), (old, old))
    os.link(beside("itemlist.ini.Linked"), beside("linked-elsewhere"))
    os.symlink("itemlist.ini.swp", beside("itemlist.ini.Symlnk"))
    held = os.open(beside("itemlist.ini.Held01"), os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        s.start(**broken)
        s.main_window()
        driver.write_bytes(beside("itemlist.ini.Newer3"), b"made while the program runs\n")
        s.close()
        s.wait_exit()
    finally:
        os.close(held)
    s.expect_settings(settings(items))
    stays = ["itemlist.ini.Held01", "itemlist.ini.Linked", "itemlist.ini.Newer3", "itemlist.ini.Symlnk",
             "itemlist.ini.swp"]
    if s.files.leftovers() != stays:
        raise Failure(f"after the next save the folder holds {s.files.leftovers()}, not {stays}: "
                      f"{killed[0]} was left by the killed save")


def loopback_refusal():
    """Why no TCP connection to 127.0.0.1 can be made here, or None: in a
    network namespace of its own (unshare -n) the loopback interface is
    down, and a connection to a socket bound there is unreachable."""
    with socket.socket() as listener:
        try:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            socket.create_connection(listener.getsockname(), timeout=TIMEOUT).close()
        except OSError as error:
            return error.strerror or str(error)
    return None


class SessionManager:
    """The tools' xsmp: a session manager of one client, on loopback TCP."""

    def __init__(self, s):
        refused = loopback_refusal()
        if refused:
            raise Skipped(f"the session manager listens on loopback TCP, which cannot be reached here: {refused}")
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


LOST = b"itemlist: the connection to the display broke; the list is saved and the program ends\n"


def expect_one_line_of_loss(s):
    """The loss of the display is said in the program's one line, which
    no line of Qt's comes before."""
    said = s.complete_output()
    if not said.startswith(LOST) or said.count(b"\n" + LOST):
        raise Failure(f"the program's output does not begin with its one line of the display's loss: {said!r}")


def display_lost_case(name, before_loss, expected):
    @case(name)
    def run(s, **_):
        edited_run(s)
        before_loss(s)
        s.xvfb.close()  # the X server ends, as when the session's display goes
        expect_saved_and_ended(s, expected, said=LOST)
        expect_one_line_of_loss(s)


display_lost_case("x_server_gone_saves", lambda s: None, EDITED)
display_lost_case("x_server_gone_in_the_new_dialog_saves", typing_into_new, EDITED)


def unread_stderr_case(name, start, end_run):
    """Standard error is a pipe whose reader has gone, as when the
    terminal's reader or a log collector ended: each write there fails
    (SIGPIPE at its default would end the program), and the run ends as it
    would with standard error read, the list saved."""
    @case(name)
    def run(s, **_):
        edited_run(s, stderr_unread=True, **start)
        end_run(s)
        expect_saved_and_ended(s, EDITED, said=b"")


def close_past_the_report(s):
    """Closes the window; the save's report goes to standard error first,
    then into the box, which is answered."""
    s.close()
    error_box(s)


unread_stderr_case("x_server_gone_with_standard_error_unread_saves", {}, lambda s: s.xvfb.close())
unread_stderr_case("folder_sync_report_with_standard_error_unread_is_shown", {"broken_calls": ["folder-sync"]},
                   close_past_the_report)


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
        values = {"DISPLAY": dead_x_display(), "WAYLAND_DISPLAY": DEAD_WAYLAND}
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
        env.update({variable: values[variable] for variable in given}, XDG_RUNTIME_DIR=s.files.runtime)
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
    one that is: the window opens on the one there and saves the list.
    Qt chooses between them itself, as on a desktop."""
    @case(name, session=session)
    def run(s, **_):
        dead_one = {"DISPLAY": dead_x_display()} if dead == "DISPLAY" else {"WAYLAND_DISPLAY": DEAD_WAYLAND}
        edited_run(s, env={**dead_one, "QT_QPA_PLATFORM": None})
        s.close()
        expect_saved_and_ended(s, EDITED)


other_display_answers_case("x11_opens_when_wayland_is_not_there", None, "WAYLAND_DISPLAY")
