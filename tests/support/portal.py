"""The desktop's settings portal for a test: the stand-in of
tests/e2e/tools/portal.py on a session bus, run by Debian's own
interpreter (its python3-dbus and python3-gi), and ended with the test:
its standard input is the test's pipe, whose end makes it quit, and it dies
with its parent."""

import os
import subprocess

import harness

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "tools", "portal.py")
TIMEOUT = 10.0


class StandInPortal:
    """A portal with the appearance keys given (None: a key it does not
    have); silent: it owns its name and never answers."""

    def __init__(self, bus_address, color_scheme=None, contrast=None, silent=False):
        words = ["/usr/bin/python3", TOOL]
        if color_scheme is not None:
            words += ["--color-scheme", str(color_scheme)]
        if contrast is not None:
            words += ["--contrast", str(contrast)]
        if silent:
            words.append("--silent")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address, PYTHONDONTWRITEBYTECODE="1")
        self.process = subprocess.Popen(words, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        preexec_fn=harness.die_with_parent)
        self._expect("ready", "own its name on the bus")

    def change(self, key, value):
        """Changes a key of org.freedesktop.appearance and announces it."""
        self.process.stdin.write(f"{key} {value}\n".encode())
        self.process.stdin.flush()
        self._expect("changed", f"announce {key} {value}")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()

    def _expect(self, word, what):
        line = self.process.stdout.readline().decode().strip()
        if line != word:
            self.close()
            raise RuntimeError(f"the stand-in portal did not {what} (it said {line!r})")
