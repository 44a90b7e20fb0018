#!/usr/bin/env python3
"""What the end-to-end tests, the fault tests and the start-up benchmark run
under: a private X server on a free display, a private scratch folder, and
children that end with the test.

A test may end any way: a failed check, an exception, SIGTERM, or ctest's
time limit, which kills the test's whole process tree with SIGKILL. An X
server killed like that leaves its socket in /tmp/.X11-unix and its lock
file in /tmp. So each server, and the scratch folder, is kept by a keeper:
a process of its own outside the test's process tree, which holds one end
of a pipe whose other end only the test holds. When the test ends, however
it ends, the pipe closes; the keeper then ends the server with SIGTERM (on
which Xvfb removes its own socket and lock), removes whatever a server
killed otherwise left, removes its folders, and exits.

A private D-Bus session bus (DBusSession) is kept the same way, and with it
whatever the bus starts on demand (at-spi2-core's bus launcher, its own bus
and registry daemon): they run in the bus's process group, which the
keeper ends as a whole.

As a module: XServer, DBusSession, scratch(), die_with_parent(). As a command, for
programs that are not Python (the window tests, the start-up benchmark):

    harness.py run [--screen WxHxD] -- COMMAND [ARG...]

runs COMMAND with DISPLAY on a private server, TMPDIR and XDG_RUNTIME_DIR
in a private folder, and ITEMLIST_HARNESS=1, and exits with its status.

Only the standard library.
"""

import argparse
import ctypes
import glob
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

START_TIMEOUT = 20.0  # seconds for a server to name its display
STOP_TIMEOUT = 10.0  # seconds for a keeper to end its server and clean up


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
        server = subprocess.Popen(words, pass_fds=(display_fd,), stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=log, start_new_session=group,
                                  preexec_fn=lambda: die_with_parent(signal.SIGTERM))
        os.close(display_fd)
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


def scratch():
    """This process's private scratch folder, removed when it ends however
    it ends; every later tempfile.mkdtemp() lands in it. Other users may
    enter it (a fault test runs the program as nobody)."""
    global _SCRATCH
    if _SCRATCH is None:
        folder = tempfile.mkdtemp(prefix="itemlist-test-")
        os.chmod(folder, 0o755)
        _, done = _start_keeper(folders=[folder])  # its pipe stays open until this process ends
        os.close(done)
        tempfile.tempdir = folder
        _SCRATCH = folder
    return _SCRATCH


class _KeptServer:
    """A server that a keeper starts and ends, and that names itself (its
    display, its address) in one line on a pipe it is handed: words(fd)
    gives its command line."""

    NAME = "the server"

    def __init__(self, words, log_path=None, group=False):
        self.log_path = log_path
        line_read, line_write = os.pipe()
        self._owner, self._done = _start_keeper(words(line_write), line_write, log_path, group=group)
        os.close(line_write)
        self._line_read = line_read
        line = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([line_read], [], [], left)[0]:
                self.close()
                raise RuntimeError(f"timed out waiting for {self.NAME} to name itself" + self.log())
            chunk = os.read(line_read, 256)
            if not chunk:
                self.close()
                raise RuntimeError(f"{self.NAME} exited before naming itself" + self.log())
            line += chunk
        self.line = line.decode().strip()

    def log(self):
        """What the server said, for a failure's message."""
        try:
            with open(self.log_path, errors="replace") as f:
                text = f.read().strip()
        except (OSError, TypeError):
            return ""
        return f"\n{self.NAME} said:\n" + text if text else ""

    def close(self):
        """Ends the server and waits until its keeper has cleaned up."""
        if self._owner is None:
            return
        os.close(self._owner)
        self._owner = None
        os.close(self._line_read)
        deadline = time.monotonic() + STOP_TIMEOUT
        while time.monotonic() < deadline:
            if select.select([self._done], [], [], max(0.0, deadline - time.monotonic()))[0]:
                if not os.read(self._done, 64):
                    break
        os.close(self._done)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class XServer(_KeptServer):
    """A private Xvfb. -displayfd lets it choose a free display, so tests
    run side by side; -noreset: a server that resets when its last client
    leaves refuses the next program's connection meanwhile."""

    NAME = "Xvfb"

    def __init__(self, screen="1280x1024x24", log_path=None):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is needed: scripts/install-deps.sh test")
        super().__init__(lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset"], log_path)
        self.display = ":" + self.line

    def env(self, runtime=None):
        """The environment for a Qt program on this server: the xcb
        platform, no other QT_ settings of the caller's, and runtime as its
        XDG_RUNTIME_DIR."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
        if runtime is not None:
            env["XDG_RUNTIME_DIR"] = runtime
        return env


class DBusSession(_KeptServer):
    """A private D-Bus session bus with its socket in folder. What it starts
    on demand, at-spi2-core's accessibility bus among them, runs in its
    process group and ends with it; that bus keeps its socket in the
    XDG_RUNTIME_DIR of the program that first asks for it."""

    NAME = "dbus-daemon"

    def __init__(self, folder, log_path=None):
        if shutil.which("dbus-daemon") is None:
            raise RuntimeError("dbus-daemon is needed: scripts/install-deps.sh test")
        super().__init__(lambda fd: ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:dir=" + folder, f"--print-address={fd}"],
                         log_path, group=True)
        self.address = self.line


def run(argv):
    parser = argparse.ArgumentParser(prog="harness.py run")
    parser.add_argument("--screen", default="1280x1024x24")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv)
    # A test runner's SIGTERM still ends the command and the server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    folder = scratch()
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    with XServer(args.screen, os.path.join(folder, "xvfb.log")) as server:
        env = dict(os.environ, DISPLAY=server.display, TMPDIR=folder, XDG_RUNTIME_DIR=runtime,
                   ITEMLIST_HARNESS="1")
        child = subprocess.Popen(args.command, env=env, preexec_fn=die_with_parent)
        try:
            return child.wait()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "run":
        print("usage: harness.py run [--screen WxHxD] -- COMMAND [ARG...]", file=sys.stderr)
        return 2
    status = run(sys.argv[2:])
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
