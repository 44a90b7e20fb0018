"""What the fault tests share besides the program's driver
(tests/support/driver.py, whose names it gives on): their arguments, a
private X server that skips a test where it cannot run, checks collected so
that one run reports all of them, a reader of its own for the settings
file's value, and the figures that each test leaves for the summary.

Only the standard library."""

import argparse
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import driver  # noqa: E402
import harness  # noqa: E402
from driver import MAIN_CAPTION, Failure, Folder, describe, read_bytes, write_bytes  # noqa: E402,F401
from driver import settings as settings_text  # noqa: E402,F401
from harness import die_with_parent  # noqa: E402,F401

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

SECTION, KEY = driver.SECTION, driver.KEY
NOBODY = harness.NOBODY


def parse_args(extra=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the built itemlist")
    parser.add_argument("--tools", required=True, help="the folder of xclose and brokencalls.so")
    parser.add_argument("--data", help="the committed corpus of damaged files")
    parser.add_argument("--checker", help="load_check: loads settings files as the program does")
    parser.add_argument("--full-disk", help="fullwrite.so: the disk full once, midway of a write over the settings file")
    parser.add_argument("--paused-write", help="pausedwrite.so: a write over the settings file held midway")
    parser.add_argument("--figures", help="folder for the figures of this run")
    for name, kwargs in extra or []:
        parser.add_argument(name, **kwargs)
    args = parser.parse_args()
    # Every folder a test makes lands in one that goes with the test,
    # however the test ends.
    harness.scratch()
    return args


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

    def expect(self, what, action, *args, **kwargs):
        """Runs a driver's step that raises Failure; returns its result, or
        None with the failure recorded."""
        try:
            return action(*args, **kwargs)
        except Failure as failure:
            self.check(False, "%s: %s" % (what, failure))
            return None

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


class Xvfb(harness.XServer):
    """A private X server (see harness.XServer); a test without Xvfb or
    xdotool is skipped."""

    def __init__(self):
        if shutil.which("Xvfb") is None:
            skip("Xvfb is needed: scripts/install-deps.sh test")
        if shutil.which("xdotool") is None:
            skip("xdotool is needed: scripts/install-deps.sh test")
        super().__init__()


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


def start(args, xvfb, folder, **options):
    """The program of folder started on xvfb, with this run's tools;
    options as driver.Program takes them."""
    return driver.Program(xvfb.env(folder.runtime), folder, args.tools, **options)
