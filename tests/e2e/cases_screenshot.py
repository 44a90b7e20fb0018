"""The README's pictures of the window, grabbed from the X server: at the
designed size and on a screen scaled by 2."""

import os
import shutil
import struct
import zlib

from session import CLIENT_SIZE, Failure, case, settings

def settled_picture(s, path, agreeing=2):
    """Grabs the main window into path until that many grabs in a row
    agree, the window having painted; returns its pixels."""
    grabs = []

    def settled():
        s.tool("xgrab", s.main_id, path)
        grabs.append(png_pixels(path))
        return len(grabs) >= agreeing and len(set(grabs[-agreeing:])) == 1

    s.wait_for(f"the window to look the same in {agreeing} grabs", settled)
    return grabs[-1]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def png_chunks(path):
    """A PNG's header fields (width, height, depth, colour type) and its
    image data, decompressed."""
    with open(path, "rb") as f:
        data = f.read()
    header, chunks, at = None, [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", data[at + 8:at + 18])
        if kind == b"IDAT":
            chunks.append(data[at + 8:at + 8 + length])
        at += 12 + length
    return header, zlib.decompress(b"".join(chunks))


def png_pixels(path):
    """The decompressed image data, enough to tell two grabs apart."""
    return png_chunks(path)[1]


def png_rgb(path):
    """A PNG's width, height and its pixels' RGB bytes, row by row (8-bit
    RGB or RGBA, not interlaced: what Qt and grim write)."""
    (width, height, depth, colour), raw = png_chunks(path)
    if depth != 8 or colour not in (2, 6):
        raise Failure(f"{path} is not 8-bit RGB")
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    rgb, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):  # undo the five PNG row filters (none, sub, up, average, Paeth)
            a, b = (line[i - bpp] if i >= bpp else 0), prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 4:
                p = a + b - c
                a = a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c
            line[i] = (line[i] + (0, a, b, (a + b) // 2, a)[kind]) & 255
        rgb += b"".join(line[x * bpp:x * bpp + 3] for x in range(width))
        prev = line
    return width, height, bytes(rgb)


@case("screenshot")
def screenshot(s, save=None, **_):
    """The window as it stands in the typical run after Update."""
    take_screenshot(s, save)


@case("screenshot_2x")
def screenshot_2x(s, save=None, **_):
    """The same on a screen of 2560 by 1600 pixels scaled by 2."""
    s.on_desktop("2560x1600x24", scale_factor="2")
    take_screenshot(s, save)


def take_screenshot(s, save):
    s.write_settings(settings(b"alpha;beta"))
    s.start()
    s.main_window()
    s.click("New")
    s.answer("New", " gamma ")
    s.click("Update")
    picture = os.path.join(s.folder, "screenshot.png")
    pixels = settled_picture(s, picture)
    expected = tuple(s.scaled(n) for n in CLIENT_SIZE)
    if png_size(picture) != expected:
        raise Failure(f"the screenshot is {png_size(picture)}, not {expected}")
    if len(set(pixels)) < 8:
        raise Failure("the screenshot is all one colour")
    for target in filter(None, (save, os.environ.get("ITEMLIST_SCREENSHOT"))):
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        shutil.copyfile(picture, target)
        print(f"saved {target}")
    s.close()
    s.wait_exit()
    s.expect_settings(settings(b"alpha;beta;gamma"))
