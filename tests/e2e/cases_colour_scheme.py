"""The desktop's colour scheme and the session bus at start: the program on
a private session bus with a stand-in settings portal (tests/e2e/tools/
portal.py), its window and dialogs read back as the X server shows them;
and starts against a session bus or session manager that accepts and never
answers, or a bus that shuts the door at once, which must cost the window
no more than a second, and during which a SIGTERM must end the run with 0
and the file whole."""

import os
import signal
import socket
import time

import harness
from cases_screenshot import png_rgb
from portal import StandInPortal
from session import CONTROLS, Failure, Session, case, settings

LIST = b"alpha;beta"


class BusSession(Session):
    """A Session whose program has a private session bus of its own."""

    bus = None
    portal = None

    def start_server(self):
        super().start_server()
        try:
            self.bus = harness.DBusSession(self.files.runtime, os.path.join(self.folder, "dbus.log"))
        except RuntimeError as error:
            raise Failure(str(error)) from None

    def start_with_portal(self, env=None, **portal):
        """Starts the program after a stand-in portal with those keys
        (none: no portal on the bus); env: more of its environment."""
        if self.env is None:
            self.start_server()
        self.stop_portal()
        if portal:
            try:
                self.portal = StandInPortal(self.bus.address, **portal)
            except RuntimeError as error:
                raise Failure(str(error)) from None
        self.start(env=dict(env or {}, DBUS_SESSION_BUS_ADDRESS=self.bus.address))

    def stop_portal(self):
        if self.portal is not None:
            self.portal.close()
            self.portal = None

    def stop(self):
        self.stop_portal()
        super().stop()
        if self.bus is not None:
            self.bus.close()


def luminance(rgb):
    return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) // 1000


class Picture:
    """A window as the X server shows it, grabbed once it has painted."""

    def __init__(self, s, window, name):
        path = os.path.join(s.files.runtime, name + ".png")
        s.tool("xgrab", window, path)
        self.width, self.height, self.pixels = png_rgb(path)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def box(self, left, top, width, height):
        return [self.at(x, y) for y in range(top, top + height) for x in range(left, left + width)]


def grab(s, window, name):
    pictures = []

    def settled():
        pictures.append(Picture(s, window, name))
        return len(pictures) >= 2 and pictures[-1].pixels == pictures[-2].pixels

    s.wait_for(f"the {name} to look the same in two grabs", settled)
    return pictures[-1]


def window_colour(picture):
    """The window's own background: the client area's top-left corner."""
    return picture.at(4, 4)


def list_parts(picture):
    """The list box's empty field below its items, its first row (alpha,
    selected) and its second (beta), in client coordinates."""
    left, top, width, height = CONTROLS["ListBox1"]
    field = picture.at(left + width // 2, top + height - 12)
    first = picture.box(left + 4, top + 3, width - 24, 11)
    second = picture.box(left + 4, top + 16, width - 24, 11)
    return field, first, second


def expect_look(picture, dark, what):
    """Dark: a dark window and list field, text that reads against the
    field, a selection that stands apart from it; light the opposite."""
    window, (field, first, second) = window_colour(picture), list_parts(picture)
    for name, colour in (("window", window), ("list's field", field)):
        if (luminance(colour) < 110) != dark:
            raise Failure(f"{what}: the {name} is {colour}, not {'dark' if dark else 'light'}")
    text = max(abs(luminance(p) - luminance(field)) for p in second)
    if text < 120:
        raise Failure(f"{what}: the unselected item's text differs from its field by {text} in luminance only")
    selection = max(abs(luminance(p) - luminance(field)) + sum(abs(a - b) for a, b in zip(p, field)) for p in first)
    if selection < 60:
        raise Failure(f"{what}: the selected item does not stand apart from the list's field")


# name -> the portal's keys (None: no portal), dark?, the list field's
# colour where the scheme fixes it exactly
SCHEMES = [
    ("dark", dict(color_scheme=1), True, None),
    ("light", dict(color_scheme=2), False, None),
    ("no_preference", dict(color_scheme=0), False, None),
    ("no_portal", None, False, None),
    ("portal_without_the_key", dict(contrast=0), False, None),
    ("dark_higher_contrast", dict(color_scheme=1, contrast=1), True, (0, 0, 0)),
    ("light_higher_contrast", dict(color_scheme=2, contrast=1), False, (255, 255, 255)),
    ("portal_that_never_answers", dict(color_scheme=1, silent=True), False, None),
]


@case("colour_scheme_at_start", session=BusSession)
def colour_scheme_at_start(s, **_):
    """Each scheme the portal can give, read at start: the window shows in
    it from its first paint, and the list is saved as read."""
    looks = {}
    for name, keys, dark, field in SCHEMES:
        s.write_settings(settings(LIST))
        s.start_with_portal(**(keys or {}))
        s.main_window()
        picture = grab(s, s.main_id, name)
        expect_look(picture, dark, name)
        if field is not None and list_parts(picture)[0] != field:
            raise Failure(f"{name}: the list's field is {list_parts(picture)[0]}, not {field}")
        looks[name] = window_colour(picture)
        s.close()
        s.expect_saved(settings(LIST))
    # Higher contrast is a palette of its own, not the normal one.
    if looks["dark_higher_contrast"] == looks["dark"] or looks["light_higher_contrast"] == looks["light"]:
        raise Failure("the higher contrast palettes are the normal ones")
    kde_keeps_its_palette(s)


# A KDE colour scheme of its own: its window's colour is no other palette's.
KDE_WINDOW = (0x3a, 0x55, 0x2e)
KDEGLOBALS = """[Colors:Window]
BackgroundNormal=58,85,46
ForegroundNormal=240,240,240
[Colors:View]
BackgroundNormal=20,30,16
ForegroundNormal=240,240,240
[Colors:Button]
BackgroundNormal=70,100,56
ForegroundNormal=240,240,240
[Colors:Selection]
BackgroundNormal=200,160,40
ForegroundNormal=0,0,0
"""


def kde_keeps_its_palette(s):
    """On KDE, whose Qt theme gives the palette of the desktop's colour
    scheme (here from its kdeglobals), the portal's dark leaves it alone."""
    config = os.path.join(s.files.runtime, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "kdeglobals"), "w") as f:
        f.write(KDEGLOBALS)
    s.write_settings(settings(LIST))
    s.start_with_portal(env={"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5", "XDG_CONFIG_HOME": config},
                        color_scheme=1)
    s.main_window()
    seen = window_colour(grab(s, s.main_id, "kde"))
    if seen != KDE_WINDOW:
        raise Failure(f"on KDE the window is {seen}, not the colour scheme's {KDE_WINDOW}")
    s.close()
    s.expect_saved(settings(LIST))


def expect_within(s, seconds, what, probe):
    started = time.monotonic()
    s.wait_for(what, probe)
    took = time.monotonic() - started
    if took > seconds:
        raise Failure(f"{what} took {took:.2f} s, more than {seconds} s")


def looks(s, window, name, dark):
    def probe():
        try:
            expect_look(Picture(s, window, name), dark, name)
            return True
        except Failure:
            return False
    return probe


def dialog_looks(s, window, name, dark):
    """A dialog's background, at its top-left corner."""
    def probe():
        return (luminance(Picture(s, window, name).at(4, 4)) < 110) == dark
    return probe


@case("colour_scheme_followed_live", session=BusSession)
def colour_scheme_followed_live(s, **_):
    """The desktop turns dark while the window and its New dialog are open:
    both repaint dark within a second, with no restart; the confirmation
    box opened afterwards is dark; back to light, the window is light."""
    s.write_settings(settings(LIST))
    s.start_with_portal(color_scheme=0)
    s.main_window()
    expect_look(grab(s, s.main_id, "window"), False, "before the change")
    s.click("New")
    dialog = s.dialog("New")
    s.portal.change("color-scheme", 1)
    # A second, and room for a loaded machine's grabs.
    expect_within(s, 2.0, "the main window to turn dark", looks(s, s.main_id, "window", True))
    expect_within(s, 2.0, "the open dialog to turn dark", dialog_looks(s, dialog, "dialog", True))
    s.key("Escape")
    s.dialog_gone(dialog)
    s.click("Delete")
    box = s.dialog()
    s.wait_for("the confirmation box to show dark", dialog_looks(s, box, "box", True))
    s.key("Escape")
    s.dialog_gone(box)
    s.portal.change("color-scheme", 2)
    expect_within(s, 2.0, "the main window to turn light", looks(s, s.main_id, "window", False))
    s.close()
    s.expect_saved(settings(LIST))


def time_to_window(s, address, session_manager=None):
    s.write_settings(settings(LIST))
    env = {"DBUS_SESSION_BUS_ADDRESS": address}
    if session_manager is not None:
        env["SESSION_MANAGER"] = session_manager
    started = time.monotonic()
    s.start(env=env)
    s.main_window()
    took = time.monotonic() - started
    s.close()
    s.expect_saved(settings(LIST))
    return took


@case("start_with_a_bus_that_never_answers")
def start_with_a_bus_that_never_answers(s, **_):
    """A session bus that never answers, or shuts each connection, and a
    session manager that never answers, each cost the window at most a
    second over a start without them, and the list is the one read; a
    SIGTERM at any moment of a start on the silent bus ends the run with 0
    and the file as it was."""
    normal = min(time_to_window(s, "disabled:") for _ in range(2))
    for mode in ("silent", "closing"):
        bus = harness.FakeDisplay.at_path(mode, os.path.join(s.files.runtime, f"{mode}-bus"))
        try:
            took = time_to_window(s, "unix:path=" + bus.name)
            if took > normal + 1.0:
                raise Failure(f"with a {mode} bus the window took {took:.2f} s, {normal:.2f} s without one")
            if mode != "silent":
                continue
            took = time_to_window(s, "disabled:", f"local/{socket.gethostname()}:{bus.name}")
            if took > normal + 1.0:
                raise Failure(f"with a silent session manager the window took {took:.2f} s, {normal:.2f} s without one")
            for delay in (0.0, 0.02, 0.08, 0.2, 0.35, 0.5, 0.7, 1.0):
                stopped_at_start(s, "unix:path=" + bus.name, delay)
        finally:
            bus.close()


def catches_sigterm(pid):
    """Whether the process has its own handler for SIGTERM, which main
    installs first: before that the kernel ends it as by default, while it
    is still being loaded."""
    try:
        with open(f"/proc/{pid}/status") as f:
            caught = next(line.split()[1] for line in f if line.startswith("SigCgt:"))
    except (OSError, StopIteration):
        return False
    return int(caught, 16) >> (signal.SIGTERM - 1) & 1 == 1


def stopped_at_start(s, address, delay):
    """A SIGTERM delay seconds after main began."""
    s.write_settings(settings(LIST))
    s.start(env={"DBUS_SESSION_BUS_ADDRESS": address})
    s.wait_for("the program to take SIGTERM", lambda: catches_sigterm(s.process.pid))
    time.sleep(delay)
    s.process.send_signal(signal.SIGTERM)
    status = s.program_run.wait(timeout=3)
    if status is None:
        raise Failure(f"a SIGTERM {delay} s into main did not end the run within 3 s")
    if status != 0:
        raise Failure(f"a SIGTERM {delay} s into main ended the run with status {status}, not 0")
    s.expect_settings(settings(LIST))
    s.expect_folder(("itemlist", "itemlist.ini"))
