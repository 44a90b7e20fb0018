"""The window on scaled screens: at QT_SCALE_FACTOR 1, 1.5 and 2 and at the
X resource Xft.dpi 192, on a screen of 1280 by 800 pixels, it stands where
it is designed to, or moved in just far enough to be whole on the screen;
its layout is the designed one in device-independent pixels (every click
lands at the designed place of its control); its text is drawn sharp at
the scaled size; and its dialogs open centred over it."""

import os

from cases_screenshot import png_rgb
from session import CLIENT_SIZE, CONTROLS, Failure, case, settings

SCREEN = "1280x800x24"

# name -> QT_SCALE_FACTOR, Xft.dpi
DESKTOPS = {
    "scale_1": ("1", None),
    "scale_1_5": ("1.5", None),
    "scale_2": ("2", None),
    "xft_dpi_192": (None, 192),
}


def grey(pixels, width, x, y):
    at = (y * width + x) * 3
    return sum(pixels[at:at + 3]) // 3


def expect_sharp_text(s, path):
    """The caption of the Delete button, in the screen's pixels: drawn in the
    text's own dark colour (a picture drawn small and scaled up is blurred
    grey), and at a whole factor not as blocks of that factor's size (a
    picture drawn at one pixel and doubled is)."""
    width, height, pixels = png_rgb(path)
    expected = tuple(s.scaled(n) for n in CLIENT_SIZE)
    if (width, height) != expected:
        raise Failure(f"the window's picture is {width}x{height}, not {expected[0]}x{expected[1]}")
    left, top, w, h = CONTROLS["Delete"]
    box = [s.scaled(n) for n in (left + 8, top + 5, w - 16, h - 10)]
    darkest = min(grey(pixels, width, x, y)
                  for y in range(box[1], box[1] + box[3]) for x in range(box[0], box[0] + box[2]))
    if darkest > 64:
        raise Failure(f"the caption's darkest pixel is {darkest}: the text is blurred or missing")
    factor = round(s.scale)
    if factor != s.scale or factor < 2:
        return
    inked = mixed = 0
    for y in range(box[1] - box[1] % factor, box[1] + box[3], factor):
        for x in range(box[0] - box[0] % factor, box[0] + box[2], factor):
            block = {grey(pixels, width, x + i, y + j) for i in range(factor) for j in range(factor)}
            if min(block) < 160:
                inked += 1
                mixed += len(block) > 1
    if inked == 0 or mixed < inked // 4:
        raise Failure(f"of the caption's {inked} inked blocks of {factor}x{factor} pixels only {mixed} "
                      "are not one colour: the text is drawn small and multiplied")


def desktop_case(name, scale_factor, xft_dpi):
    def run(s, **_):
        s.on_desktop(SCREEN, scale_factor, xft_dpi)
        s.write_settings(settings(b"alpha;beta"))
        s.start()
        s.main_window()
        picture = os.path.join(s.folder, "window.png")
        s.tool("xgrab", s.main_id, picture)
        expect_sharp_text(s, picture)
        s.click_row(1)
        s.click("Delete")
        s.expect_centred_over_main(s.dialog(), "the delete confirmation")
        s.answer(None, None, ("y",))
        s.click("New")
        s.expect_centred_over_main(s.dialog("New"), 'the dialog "New"')
        s.answer("New", "gamma")
        s.close()
        s.wait_exit()
        s.expect_settings(settings(b"alpha;gamma"))
    case("desktop_" + name)(run)


for name, (scale_factor, xft_dpi) in DESKTOPS.items():
    desktop_case(name, scale_factor, xft_dpi)


@case("desktop_8_bit_screen")
def eight_bit_screen(s, **_):
    """On a screen of 256 colours, where Qt cannot paint into a window, the
    window and its dialogs still work by the keyboard and the mouse: the
    input dialog's field, which has nothing to paint with, paints nothing
    rather than end the program, and the list is saved."""
    s.on_desktop("1024x768x8")
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    s.click_row(0)
    s.click("Edit")
    s.answer("Edit", "first", starts_with="alpha")
    s.click("New")
    s.answer("New", "gamma")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"first;beta;gamma"))
