#!/usr/bin/env python3
"""Draws the program's icon as SVG from its XPM design, in rectangles of
whole pixels, so the picture stays pixel for pixel the same.

    scripts/icon-svg.py app/MAINICON.xpm > app/desktop/MAINICON.svg

Reads the XPM subset the icon uses: one character per pixel, colours given
as "c #RRGGBB" or "c None" (transparent). Only the standard library.
"""

import re
import sys


def read_xpm(text):
    """The XPM's pixels as rows of colours (None for transparent)."""
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', text)
    if not strings:
        raise ValueError("no XPM strings found")
    width, height, ncolors, cpp = (int(field) for field in strings[0].split()[:4])
    if cpp != 1:
        raise ValueError(f"{cpp} characters per pixel; only 1 is read")
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[0], line[1:].split()
        if len(rest) < 2 or rest[0] != "c":
            raise ValueError(f"colour line {line!r} has no 'c' colour")
        value = rest[1]
        if value.lower() == "none":
            colours[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            colours[key] = value.upper()
        else:
            raise ValueError(f"colour {value!r} is neither None nor #RRGGBB")
    rows = strings[1 + ncolors:1 + ncolors + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        raise ValueError(f"the pixels are not {width}x{height}")
    return width, height, [[colours[pixel] for pixel in row] for row in rows]


def rectangles(mask):
    """(x, y, width, height) covering every true cell of mask once: runs
    along each row, joined with the same run in the rows below."""
    joined = []
    open_runs = {}  # (x, width) -> the rectangle that ends on the row above
    for y, row in enumerate(mask):
        x = 0
        while x < len(row):
            end = x
            while end < len(row) and row[end] == row[x]:
                end += 1
            if row[x]:
                above = open_runs.get((x, end - x))
                if above is not None and above[1] + above[3] == y:
                    above[3] += 1
                else:
                    open_runs[(x, end - x)] = [x, y, end - x, 1]
                    joined.append(open_runs[(x, end - x)])
            x = end
    return joined


def layers(pixels):
    """(colour, rectangles) in painting order, the colours in the order they
    first appear. Each colour's layer also covers the pixels of later
    colours next to its own, which paint over it. Where a smaller size puts
    two colours into one pixel, a renderer that smooths edges paints each
    shape by its coverage alone: the colour below must fill the pixel, or
    the background would show through the seam between them."""
    order = []
    for row in pixels:
        for colour in row:
            if colour is not None and colour not in order:
                order.append(colour)
    height, width = len(pixels), len(pixels[0])
    for i, colour in enumerate(order):
        later = set(order[i + 1:])

        def covered(x, y):
            if pixels[y][x] == colour:
                return True
            if pixels[y][x] not in later:
                return False
            return any(pixels[ny][nx] == colour
                       for ny in range(max(y - 1, 0), min(y + 2, height))
                       for nx in range(max(x - 1, 0), min(x + 2, width)))

        yield colour, rectangles([[covered(x, y) for x in range(width)] for y in range(height)])


def svg(width, height, pixels):
    """The SVG text. Its rectangles lie on whole units, so at the design's
    size and its multiples every pixel comes out exact; at smaller sizes
    the renderer's smoothing averages pixels, where crisp edges would drop
    the design's one-pixel lines. Each layer is one path, so that its own
    rectangles leave no seams between them either."""
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}">']
    for colour, rects in layers(pixels):
        path = "".join(f"M{x} {y}h{w}v{h}h-{w}z" for x, y, w, h in rects)
        lines.append(f'  <path fill="{colour}" d="{path}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="ascii") as f:
        sys.stdout.write(svg(*read_xpm(f.read())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
