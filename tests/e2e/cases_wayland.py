"""The program on a Wayland compositor, which it finds by itself: the
typical run, Delete answered Yes and No, the close that saves, and the
compositor's end, which saves too."""

import os

from cases_editing import ABC, typical_run
from cases_screenshot import png_rgb
from cases_stopped import EDITED, dead_x_display, edited_run, expect_one_line_of_loss, expect_saved_and_ended
from session import CONTROLS, Failure, case, settings
from wayland_session import WaylandSession

# The window on X11 in the same state, as make screenshot takes it.
X11_PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "screenshot.png")


def expect_as_on_x11(s):
    """The window after the typical run's Update shows, pixel for pixel,
    what it shows on X11, but for the Update button, which the pointer
    hovers over there. Grabbed until it does: it may not have painted yet."""
    picture = os.path.join(s.folder, "screenshot.png")
    x_width, x_height, expected = png_rgb(X11_PICTURE)
    left, top, w, h = CONTROLS["Update"]
    last = [None]

    def same():
        s.grab_main(picture)
        width, height, seen = png_rgb(picture)
        if (width, height) != (x_width, x_height):
            raise Failure(f"the window's picture is {width}x{height}, on X11 {x_width}x{x_height}")
        last[0] = [(x, y) for y in range(height) for x in range(width)
                   if seen[(y * width + x) * 3:(y * width + x) * 3 + 3]
                   != expected[(y * width + x) * 3:(y * width + x) * 3 + 3]
                   and not (left <= x < left + w and top <= y < top + h)]
        return not last[0]

    try:
        s.wait_for("the window to look as on X11", same)
    except Failure as failure:
        raise Failure(f"{failure}: {len(last[0])} pixels differ, the first at {last[0][0]}") from None


@case("wayland_typical_run", session=WaylandSession)
def wayland_typical_run(s, **_):
    typical_run(s, after_update=expect_as_on_x11)


def delete_case(name, row, key, expected):
    @case(name, session=WaylandSession)
    def run(s, **_):
        s.write_settings(ABC)
        s.start()
        s.main_window()
        s.click_row(row)
        s.click("Delete")
        s.answer(None, None, (key,))
        s.close()
        s.wait_exit()
        s.expect_settings(expected)


delete_case("wayland_delete_yes", 1, "y", settings(b"alpha;gamma"))
delete_case("wayland_delete_no", 1, "n", ABC)


@case("wayland_close_saves", session=WaylandSession)
def close_saves(s, **_):
    """Closed with nothing changed, it still writes the list, in the form it
    writes it."""
    s.write_settings(settings(b"alpha ; beta"))
    s.start()
    s.main_window()
    s.close()
    s.expect_saved(settings(b"alpha;beta"))


@case("wayland_compositor_gone_saves", session=WaylandSession)
def compositor_gone_saves(s, **_):
    """The compositor ends while the program runs, after New added an item:
    the list as it was in the window is saved, one line on standard error
    says so, and the exit status is 0."""
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", "gamma")
    s.wayland.close()
    # Nothing is left to ask what the program shows: only its end is awaited.
    s.wait_for("the program to exit", lambda: s.process.poll() is not None, program_may_exit=True)
    if s.process.returncode != 0:
        raise Failure(f"the program exited with status {s.process.returncode}, not 0")
    s.expect_settings(settings(b"alpha;beta;gamma"))
    s.expect_folder(["itemlist", "itemlist.ini"])
    expect_one_line_of_loss(s)


@case("wayland_opens_when_x11_is_not_there", session=WaylandSession)
def opens_when_x11_is_not_there(s, **_):
    """DISPLAY names an X server that is not there: the window opens on
    the compositor, which answers, and saves the list."""
    edited_run(s, env={"DISPLAY": dead_x_display()})
    s.close()
    expect_saved_and_ended(s, EDITED)
