"""Displays that answer wrongly: one that accepts the connection and says
nothing, over TCP, on a socket or as a compositor; a compositor that
closes the connection at once or answers with garbage; a platform that Qt
does not have or whose display is not there. The window opens on the
display that answers; where none does, one line says why, the exit status
is 0 and the settings file is not touched."""

import os
import re
import subprocess
import time

from cases_stopped import EDITED, START, edited_run, expect_saved_and_ended
from harness import FakeDisplay
from session import TIMEOUT, Failure, case
from wayland_session import WaylandSession

# How long the program gives a display to answer (DisplayChoice::AnswerTime).
ANSWER_TIME = 5


def live_x11(s):
    """The name of the session's own X display, which answers."""
    if s.env is None:
        s.start_server()
    return s.display


def refused_start(s, variables, words):
    """Starts the program with only the display variables given: it ends
    with status 0 after one line that holds each of words, within the
    time a display has to answer, and leaves its folder as it was."""
    s.write_settings(START)
    before = os.stat(s.ini)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("QT_")}
    env.update(variables, XDG_RUNTIME_DIR=s.files.runtime)
    started = time.monotonic()
    done = subprocess.run([s.program], cwd=s.folder, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT + ANSWER_TIME)
    took = time.monotonic() - started
    said = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise Failure(f"with {variables} the program exited with status {done.returncode}: {said!r}")
    lines = said.strip().splitlines()
    if not lines or not all(w in lines[-1] for w in words) or not lines[-1].startswith("itemlist: cannot open"):
        raise Failure(f"with {variables} the program said {said!r}, not a line with {words}")
    if took > ANSWER_TIME + TIMEOUT / 2:
        raise Failure(f"the program took {took:.1f} s to give up a display that does not answer")
    after = os.stat(s.ini)
    if (after.st_mtime_ns, after.st_ino) != (before.st_mtime_ns, before.st_ino):
        raise Failure("the program touched its settings file")
    s.expect_settings(START)
    s.expect_folder(["itemlist", "itemlist.ini"])  # no core file either
    return lines


def no_display_answers_case(name, make, words):
    """The one display named does not answer: one line names it and why."""
    @case(name)
    def run(s, **_):
        display = make(s)
        variable = "WAYLAND_DISPLAY" if display.name.startswith("/") else "DISPLAY"
        lines = refused_start(s, {variable: display.name}, [f'"{display.name}" ({variable})', *words])
        if len(lines) != 1:
            raise Failure(f"the program said more than its one line: {lines}")


no_display_answers_case("x11_silent_on_its_socket_says_so", lambda s: FakeDisplay.x11("silent"),
                        ["does not answer: it did not answer within"])
no_display_answers_case("x11_silent_over_tcp_says_so", lambda s: FakeDisplay.x11("silent", tcp=True),
                        ["does not answer: it did not answer within"])
no_display_answers_case("compositor_silent_says_so", lambda s: FakeDisplay.wayland("silent", s.files.runtime),
                        ["does not answer: it did not answer within"])
no_display_answers_case("compositor_closing_says_so", lambda s: FakeDisplay.wayland("closing", s.files.runtime),
                        ["does not answer: the compositor closed the connection"])


# Qt's log of the window's shortcuts: each is removed, and said so, as the
# window goes at the run's end.
SHORTCUT_LOG = {"QT_LOGGING_RULES": "qt.gui.shortcutmap.debug=true"}


def expect_qt_heard_to_the_end(output):
    """Qt's messages reach the output to the end of the run: every shortcut
    that Qt said it added, it says it removed. A broken connection of the
    run's own silences them; one that the start's check of the displays
    found broken must not."""
    said = output.decode(errors="replace")
    added = set(re.findall(r"added shortcut with ID (-?\d+)", said))
    removed = set(re.findall(r"removeShortcut\((-?\d+),", said))
    if not added or added != removed:
        raise Failure(f"Qt's messages stopped before the run's end: of {len(added)} shortcuts added, "
                      f"{len(added & removed)} were said removed")


def opens_beside_case(name, session, make, variable, extra=None):
    """A display that answers wrongly is named beside one that answers:
    the window opens on the one that answers and saves the list, and Qt's
    messages are heard as in any run. Qt chooses between them itself, as
    on a desktop."""
    @case(name, session=session)
    def run(s, **_):
        display = make(s)
        edited_run(s, env={variable: display.name, "QT_QPA_PLATFORM": None, **SHORTCUT_LOG, **(extra or {})})
        s.close()
        expect_saved_and_ended(s, EDITED)
        expect_qt_heard_to_the_end(s.complete_output())


for mode in FakeDisplay.MODES:
    opens_beside_case(f"x11_opens_beside_a_{mode}_compositor", None,
                      lambda s, mode=mode: FakeDisplay.wayland(mode, s.files.runtime), "WAYLAND_DISPLAY")
# Where X comes first in Qt's order, as a desktop that prefers it sets it.
opens_beside_case("wayland_opens_beside_a_silent_x11_display", WaylandSession,
                  lambda s: FakeDisplay.x11("silent", tcp=True), "DISPLAY", {"QT_QPA_PLATFORM": "xcb;wayland"})


@case("platform_qt_has_not_says_so")
def platform_qt_has_not_says_so(s, **_):
    """QT_QPA_PLATFORM names a platform Qt does not have, with an X display
    there: no abort and no core file, but one line of the program's, after
    what Qt said of the platform."""
    refused_start(s, {"QT_QPA_PLATFORM": "nosuch", "DISPLAY": live_x11(s)},
                  ['Qt could not start the platform "nosuch" (QT_QPA_PLATFORM)'])


@case("platform_wayland_with_only_x11_says_so")
def platform_wayland_with_only_x11_says_so(s, **_):
    """QT_QPA_PLATFORM asks for Wayland where only X is there: the one
    line says so, and the window does not open on X against the choice."""
    lines = refused_start(s, {"QT_QPA_PLATFORM": "wayland", "DISPLAY": live_x11(s)},
                          ['QT_QPA_PLATFORM asks for "wayland"', "WAYLAND_DISPLAY is not set",
                           "is not one that QT_QPA_PLATFORM allows"])
    if len(lines) != 1:
        raise Failure(f"the program said more than its one line: {lines}")
