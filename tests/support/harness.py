#!/usr/bin/env python3
"""What the end-to-end tests, the fault tests and the start-up benchmark run
under: a private X server on a free display, or a private headless Wayland
compositor, a private scratch folder, and children that end with the test.

A test may end any way: a failed check, an exception, SIGTERM, or ctest's
time limit, which kills the test's whole process tree with SIGKILL. An X
server killed like that leaves its socket in /tmp/.X11-unix and its lock
file in /tmp. So each server, and the scratch folder, is kept by a keeper:
a process of its own outside the test's process tree, which holds one end
of a pipe whose other end only the test holds. When the test ends, however
it ends, the pipe closes; the keeper then ends the server with SIGTERM (on
which Xvfb removes its own socket and lock), removes whatever a server
killed otherwise left, removes its folders, and exits.

A Wayland compositor is kept the same way, with its runtime folder, which
holds its sockets, removed after it. So is a private D-Bus session bus
(DBusSession), and with it whatever the bus starts on demand (at-spi2-core's
bus launcher, its own bus and registry daemon): they run in the bus's
process group, which the keeper ends as a whole.

A display that answers wrongly (FakeDisplay), or a session bus or session
manager that does, is a socket server in a thread of the test itself: it
accepts and then says nothing, closes at once, or sends garbage; its
sockets close with the test, and lie in the abstract namespace, on the
loopback's TCP or in the test's folder.

As a module: XServer, WaylandServer, DBusSession, FakeDisplay, scratch(), keep(),
die_with_parent(), drop_privileges_prefix(), add_option(), break_calls(). As a command, for
programs that are not Python (the window tests, the start-up benchmark):

    harness.py run [--screen WxHxD | --no-display] [--session-bus] -- COMMAND [ARG...]

runs COMMAND with DISPLAY on a private server, TMPDIR and XDG_RUNTIME_DIR
in a private folder, and ITEMLIST_HARNESS=1, and exits with its status.
With --session-bus, DBUS_SESSION_BUS_ADDRESS is a private session bus's,
not one that leads nowhere.
With --no-display there is no server: the C++ test programs, which need
none, run so, for their folders to go however they end.

Only the standard library.
"""

import argparse
import ctypes
import glob
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

START_TIMEOUT = 20.0  # seconds for a server to name its display
STOP_TIMEOUT = 10.0  # seconds for a keeper to end its server and clean up


def add_option(env, variable, option):
    """Appends option to the ":"-separated options in env[variable], such
    as a sanitizer's (ASAN_OPTIONS, LSAN_OPTIONS)."""
    env[variable] = ":".join(o for o in (env.get(variable, ""), option) if o)


def break_calls(env, library, names):
    """Has the program started with env load library
    (tests/e2e/tools/brokencalls.cpp), in which the libc calls named fail."""
    env["LD_PRELOAD"] = library
    env["ITEMLIST_BROKEN_CALLS"] = ",".join(names)
    # A sanitizer build wants its own runtime loaded first.
    add_option(env, "ASAN_OPTIONS", "verify_asan_link_order=0")


def die_with_parent(sig=signal.SIGKILL):
    """For a child's start: the kernel sends it sig when its parent ends,
    however the parent ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(sig), 0, 0, 0)


def _only_fds(keep):
    """In a keeper: stdio on /dev/null, every other file closed but keep
    (a test runner waits for the end of the output pipes it handed out)."""
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    for name in os.listdir("/proc/self/fd"):
        fd = int(name)
        if fd > 2 and fd not in keep:
            try:
                os.close(fd)
            except OSError:
                pass


def _server_leftovers(pid):
    """The lock file and socket of the X server whose pid is pid."""
    found = []
    for lock in glob.glob("/tmp/.X*-lock"):
        try:
            with open(lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            continue
        if owner != pid:
            continue
        number = os.path.basename(lock)[2:-len("-lock")]
        found += [lock, "/tmp/.X11-unix/X" + number]
    return found


def _keep(owner, done, words, display_fd, log_path, folders, group=False):
    """The keeper's life: starts the server (words, with display_fd for
    -displayfd), waits until owner (the read end of the test's pipe)
    closes, then ends the server and removes its leftovers and folders.
    With group, the server leads a process group of its own, and the whole
    group is ended with it. done, the write end of a pipe the test may wait
    on, closes as the keeper exits."""
    _only_fds({owner, done} | ({display_fd} if display_fd is not None else set()))
    server = None
    if words:
        log = open(log_path, "ab") if log_path else subprocess.DEVNULL
        passed = (display_fd,) if display_fd is not None else ()
        server = subprocess.Popen(words, pass_fds=passed, stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=log, start_new_session=group,
                                  preexec_fn=lambda: die_with_parent(signal.SIGTERM))
        for fd in passed:
            os.close(fd)
    while True:
        try:
            if not os.read(owner, 64):
                break
        except InterruptedError:
            continue
    if server is not None:
        leftovers = _server_leftovers(server.pid)
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(STOP_TIMEOUT / 2)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        for path in leftovers:
            try:
                os.unlink(path)
            except OSError:
                pass
        if group:
            _end_group(server.pid)
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


def _end_group(pgid):
    """Ends what is left of the process group pgid: SIGTERM, then SIGKILL
    for what outlives a few seconds."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(pgid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + STOP_TIMEOUT / 4
        while time.monotonic() < deadline:
            try:
                os.killpg(pgid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)


def _start_keeper(words=None, display_fd=None, log_path=None, folders=(), group=False):
    """Forks a keeper outside this process's tree (its parent exits at
    once, so it is reparented). Returns the write end of its pipe, which
    this process closes to let the keeper clean up, and the read end of
    one that reaches its end once the keeper has."""
    owner_read, owner_write = os.pipe()
    done_read, done_write = os.pipe()
    first = os.fork()
    if first == 0:
        try:
            os.setsid()
            if os.fork() == 0:
                signal.signal(signal.SIGTERM, signal.SIG_IGN)
                signal.signal(signal.SIGINT, signal.SIG_IGN)
                _keep(owner_read, done_write, words, display_fd, log_path, list(folders), group)
        finally:
            os._exit(0)
    os.close(owner_read)
    os.close(done_write)
    os.waitpid(first, 0)
    return owner_write, done_read


_SCRATCH = None


def keep(folder):
    """Has a keeper remove folder when this process ends, however it ends:
    for a folder that cannot lie in the scratch folder (one in memory)."""
    _, done = _start_keeper(folders=[folder])  # its pipe stays open until this process ends
    os.close(done)
    return folder


def scratch():
    """This process's private scratch folder, removed when it ends however
    it ends; every later tempfile.mkdtemp() lands in it. Other users may
    enter it (a fault test runs the program as nobody)."""
    global _SCRATCH
    if _SCRATCH is None:
        folder = keep(tempfile.mkdtemp(prefix="itemlist-test-"))
        os.chmod(folder, 0o755)
        tempfile.tempdir = folder
        _SCRATCH = folder
    return _SCRATCH


NOBODY = 65534


def drop_privileges_prefix():
    """The words that run a command as nobody with no groups, or None."""
    setpriv = shutil.which("setpriv")
    if setpriv:
        words = [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
        if subprocess.run(words + ["true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return words
    runuser = shutil.which("runuser")
    if runuser:
        words = [runuser, "-u", "nobody", "--"]
        if subprocess.run(words + ["true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return words
    return None


class _Kept:
    """A server under a keeper: close() ends it and waits until its keeper
    has cleaned up."""

    _owner = None
    _done = None
    _extra_fds = ()

    def close(self):
        """Ends the server and waits until its keeper has cleaned up."""
        if self._owner is None:
            return
        os.close(self._owner)
        self._owner = None
        for fd in self._extra_fds:
            os.close(fd)
        deadline = time.monotonic() + STOP_TIMEOUT
        while time.monotonic() < deadline:
            if select.select([self._done], [], [], max(0.0, deadline - time.monotonic()))[0]:
                if not os.read(self._done, 64):
                    break
        os.close(self._done)

    def _first_line(self, fd, what):
        """The first line the server writes to fd, which names it; what
        says what it names, for a failure's message."""
        line = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self.close()
                raise RuntimeError(f"timed out waiting for {self.NAME} to name {what}" + self.log())
            chunk = os.read(fd, 256)
            if not chunk:
                self.close()
                raise RuntimeError(f"{self.NAME} exited before naming {what}" + self.log())
            line += chunk
        return line.decode().strip()

    def log(self):
        """What the server said, for a failure's message."""
        try:
            with open(self.log_path, errors="replace") as f:
                text = f.read().strip()
        except (OSError, TypeError):
            return ""
        return f"\n{self.NAME} said:\n" + text if text else ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XServer(_Kept):
    """A private Xvfb. -displayfd lets it choose a free display, so tests
    run side by side; -noreset: a server that resets when its last client
    leaves refuses the next program's connection meanwhile."""

    NAME = "Xvfb"

    def __init__(self, screen="1280x1024x24", log_path=None):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is needed: scripts/install-deps.sh test")
        self.log_path = log_path
        display_read, display_write = os.pipe()
        words = ["Xvfb", "-displayfd", str(display_write), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"]
        self._owner, self._done = _start_keeper(words, display_write, log_path)
        os.close(display_write)
        self._extra_fds = (display_read,)
        self.display = ":" + self._first_line(display_read, "its display")

    def env(self, runtime=None):
        """The environment for a Qt program on this server: the xcb
        platform, no other QT_ settings of the caller's, and runtime as its
        XDG_RUNTIME_DIR."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        # A set bus address that leads nowhere: with none, libdbus would
        # autolaunch a session bus for this display that outlives the test.
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        if runtime is not None:
            env["XDG_RUNTIME_DIR"] = runtime
            env["XDG_STATE_HOME"] = os.path.join(runtime, "state")
        return env


class DBusSession(_Kept):
    """A private D-Bus session bus with its socket in folder. What it starts
    on demand, at-spi2-core's accessibility bus among them, runs in its
    process group and ends with it; that bus keeps its socket in the
    XDG_RUNTIME_DIR of the process that started this one."""

    NAME = "dbus-daemon"

    def __init__(self, folder, log_path=None):
        if shutil.which("dbus-daemon") is None:
            raise RuntimeError("dbus-daemon is needed: scripts/install-deps.sh test")
        self.log_path = log_path
        address_read, address_write = os.pipe()
        words = ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:dir=" + folder,
                 f"--print-address={address_write}"]
        self._owner, self._done = _start_keeper(words, address_write, log_path, group=True)
        os.close(address_write)
        self._extra_fds = (address_read,)
        self.address = self._first_line(address_read, "its address")


class WaylandServer(_Kept):
    """A private headless sway, the wlroots compositor that Debian has: no
    output device, no input device, drawn in memory. It refuses to run as
    root, so as root it runs as nobody, and so must its clients (user);
    its runtime folder, which holds its sockets and belongs to that user,
    is removed after it. Its own X server is off: it would take a display
    in /tmp/.X11-unix. Every window floats at the size it asks for, as on
    a desktop that does not tile."""

    NAME = "sway"

    def __init__(self, size="1280x800", log_path=None):
        for tool in ("sway", "swaymsg"):
            if shutil.which(tool) is None:
                raise RuntimeError(f"{tool} is needed: scripts/install-deps.sh test")
        self.log_path = log_path
        self.user = []
        uid = os.getuid()
        if uid == 0:
            self.user = drop_privileges_prefix()
            if self.user is None:
                raise RuntimeError("sway runs only as a user without root, and none could be had")
            if os.path.basename(self.user[0]) == "setpriv":
                # A change of user clears the signal a process gets when its
                # parent ends: set it again after the change.
                self.user = self.user + ["--pdeathsig=SIGKILL"]
            uid = NOBODY
        self.uid = uid
        self.runtime = tempfile.mkdtemp(prefix="wayland-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write("xwayland disable\n"
                    f"output HEADLESS-1 resolution {size} position 0 0\n"
                    'for_window [app_id=".*"] floating enable\n')
        os.chown(self.runtime, uid, uid)
        words = self.user + ["env", "-i", "PATH=/usr/bin:/bin", "HOME=" + self.runtime,
                             "XDG_RUNTIME_DIR=" + self.runtime, "WLR_BACKENDS=headless",
                             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c", config]
        self._owner, self._done = _start_keeper(words, None, log_path, folders=[self.runtime])
        deadline = time.monotonic() + START_TIMEOUT
        while not (sockets := self._sockets()):
            if time.monotonic() > deadline:
                self.close()
                raise RuntimeError("timed out waiting for sway to open its sockets" + self.log())
            time.sleep(0.05)
        self.display, self.ipc = sockets

    def _sockets(self):
        """The names of the compositor's socket and of its IPC socket, once
        both are there and it answers."""
        names = os.listdir(self.runtime)
        display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        if not display or not ipc:
            return None
        found = display[0], os.path.join(self.runtime, ipc[0])
        answered = subprocess.run(self.user + ["swaymsg", "-t", "get_version"], env=self._env(*found),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, timeout=START_TIMEOUT)
        return found if answered.returncode == 0 else None

    def env(self):
        """The environment for a client of this compositor: Qt picks its
        platform from the session, as on a desktop, so no QT_ setting of the
        caller's and no X display."""
        return self._env(self.display, self.ipc)

    def _env(self, display, ipc):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND_", "SWAY", "DISPLAY", "XDG_", "DBUS_"))}
        env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, NO_AT_BRIDGE="1",
                   XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=display, SWAYSOCK=ipc)
        return env


class FakeDisplay:
    """A display server that answers wrongly: each connection it accepts
    it holds without a word ("silent"), closes at once ("closing"), or
    answers with bytes of no display protocol ("garbage"). name is the
    value to give DISPLAY or WAYLAND_DISPLAY. Served by a thread of this
    process, so that its sockets close when the test ends, however it ends."""

    MODES = ("silent", "closing", "garbage")

    def __init__(self, mode, listener, name):
        if mode not in self.MODES:
            raise ValueError(f"no such display mode: {mode}")
        self.mode, self.name = mode, name
        self._listener = listener
        self._held = []
        listener.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()

    @classmethod
    def x11(cls, mode, tcp=False):
        """An X display on a free number from 600: over TCP on the loopback
        (port 6000 + number), or on the socket of the abstract namespace,
        which X clients try first and which leaves nothing in the file
        system."""
        for number in range(600, 700):
            family = socket.AF_INET if tcp else socket.AF_UNIX
            listener = socket.socket(family, socket.SOCK_STREAM)
            try:
                listener.bind(("127.0.0.1", 6000 + number) if tcp else f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                listener.close()
                continue
            if not tcp and os.path.exists(f"/tmp/.X11-unix/X{number}"):
                listener.close()
                continue
            return cls(mode, listener, f"127.0.0.1:{number}" if tcp else f":{number}")
        raise RuntimeError("no free X display number between 600 and 699")

    @classmethod
    def wayland(cls, mode, folder):
        """A Wayland display at a socket in folder, named by its full path."""
        return cls.at_path(mode, os.path.join(folder, f"fake-wayland-{mode}"))

    @classmethod
    def at_path(cls, mode, path):
        """A server of no protocol in particular (a session bus, a session
        manager) at the socket path, named by it."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        os.chmod(path, 0o777)  # a program run as another user connects too
        return cls(mode, listener, path)

    def close(self):
        """Stops accepting, closes what it holds and removes its socket
        file, where it has one."""
        self._listener.close()
        for connection in self._held:
            connection.close()
        if self.name.startswith("/"):
            os.unlink(self.name)

    def _serve(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            if self.mode == "closing":
                connection.close()
                continue
            if self.mode == "garbage":
                try:
                    connection.sendall(b"\xff" * 64)
                except OSError:
                    pass
            self._held.append(connection)


def run(argv):
    parser = argparse.ArgumentParser(prog="harness.py run")
    parser.add_argument("--screen", default="1280x1024x24")
    parser.add_argument("--no-display", action="store_true")
    parser.add_argument("--session-bus", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv)
    # A test runner's SIGTERM still ends the command and the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    folder = scratch()
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    # The program's state (the journal of a run's changes) is kept in the
    # scratch folder too, never in the user's own ~/.local/state.
    env = dict(os.environ, TMPDIR=folder, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=os.path.join(folder, "state"),
               DBUS_SESSION_BUS_ADDRESS="disabled:", ITEMLIST_HARNESS="1")
    if args.no_display:
        return _run_child(args.command, env)
    with XServer(args.screen, os.path.join(folder, "xvfb.log")) as server:
        env["DISPLAY"] = server.display
        if not args.session_bus:
            return _run_child(args.command, env)
        with DBusSession(runtime, os.path.join(folder, "dbus.log")) as bus:
            return _run_child(args.command, dict(env, DBUS_SESSION_BUS_ADDRESS=bus.address))


def _run_child(command, env):
    child = subprocess.Popen(command, env=env, preexec_fn=die_with_parent)
    try:
        return child.wait()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "run":
        print("usage: harness.py run [--screen WxHxD | --no-display] -- COMMAND [ARG...]", file=sys.stderr)
        return 2
    status = run(sys.argv[2:])
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
