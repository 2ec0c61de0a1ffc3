#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the 24 menu and list icons into src/ui/icons/iconstrip.bmp and,
twice as large for screens scaled by two, into src/ui/icons/iconstrip@2x.png.

The program cuts the picture into 16 x 16 squares: icon n starts at
x = 16 * (n - 1). The file is a plain BMP (54-byte header, 32 bits per pixel
in the order blue, green, red, alpha, rows bottom-up). Fully transparent
pixels are black, because the owner-drawn menus copy icons with black as the
transparent colour; the shadows are black with partial alpha. The large strip
is the same drawing at 32 x 32 pixels an icon, as a PNG with straight alpha.

Only the Python standard library is needed. ``--preview FILE.png`` also
writes both strips enlarged over light and dark backgrounds (that step uses
ImageMagick's ``convert``).
Usage: tools/make_iconstrip.py [--preview FILE.png] [output.bmp [output@2x.png]]
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from raster import (Canvas, Mask, blur, circle, hex_rgb, polygon, rect, ring, round_rect,  # noqa: E402
                    stroke, arc_points, ellipse, transform)

SIZE = 16
COUNT = 24
LARGE_SCALE = 2


class ScaledCanvas(Canvas):
    """A canvas ``scale`` times the icon size on which the icons draw in their own
    16-pixel coordinates, so that the large strip is a new drawing, not an enlargement."""

    def __init__(self, scale):
        super().__init__(SIZE * scale, SIZE * scale)
        self.scale = scale

    def _scaled(self, pieces):
        s = self.scale
        return pieces if s == 1 else transform(pieces, lambda x, y: (x * s, y * s))

    def fill(self, pieces, color, alpha=1.0, ss=16):
        return super().fill(self._scaled(pieces), color, alpha, ss)

    def fill_gradient(self, pieces, top_color, bottom_color, y_top, y_bottom, ss=16):
        return super().fill_gradient(self._scaled(pieces), top_color, bottom_color,
                                     y_top * self.scale, y_bottom * self.scale, ss)

    def cut(self, pieces, ss=16):
        return super().cut(self._scaled(pieces), ss)


# --- helpers ----------------------------------------------------------------

def outlined(c, pieces, top, bottom, outline, y0=0, y1=16, outline_width=1.0, contours=None):
    """Gradient fill with a dark rim, which keeps small shapes readable on any menu colour."""
    c.fill_gradient(pieces, hex_rgb(top), hex_rgb(bottom), y0, y1)
    rim = []
    for piece in (contours if contours is not None else pieces):
        for contour in piece:
            rim += stroke(contour, outline_width, closed=True)
    c.fill(rim, hex_rgb(outline), 0.85)


def stroked(c, points, width, color_top, color_bottom, outline, y0=0, y1=16, closed=False):
    """A thick line in a gradient with a darker border around it."""
    c.fill(stroke(points, width + 1.4, closed), hex_rgb(outline))
    c.fill_gradient(stroke(points, width, closed), hex_rgb(color_top), hex_rgb(color_bottom), y0, y1)


def star_points(cx, cy, r_outer, r_inner):
    pts = []
    for i in range(10):
        r = r_outer if i % 2 == 0 else r_inner
        a = math.radians(-90 + 36 * i)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def star(c, cx, cy, r_outer, rim=0.9):
    pts = star_points(cx, cy, r_outer, r_outer * 0.42)
    c.fill_gradient(polygon(pts), hex_rgb("#FFF38A"), hex_rgb("#F2A100"), cy - r_outer, cy + r_outer)
    c.fill(stroke(pts, rim * (0.6 if r_outer < 4 else 1.0), closed=True), hex_rgb("#9A5A00"), 0.8)


def pixel_glyphs(c, rows, x0, y0, color):
    """Crisp pixel lettering: at 16 pixels, antialiased letters would blur."""
    for dy, row in enumerate(rows):
        for dx, ch in enumerate(row):
            if ch == "X":
                c.fill(rect(x0 + dx, y0 + dy, x0 + dx + 1, y0 + dy + 1), color)


def magnifier(c, cx, cy, r, handle_end):
    c.fill(circle(cx, cy, r - 0.8), hex_rgb("#D8EEFF"), 0.75)
    c.fill(polygon([(cx - r * 0.55, cy - r * 0.2), (cx - r * 0.2, cy - r * 0.6),
                    (cx + r * 0.1, cy - r * 0.55), (cx - r * 0.5, cy + r * 0.15)]), (255, 255, 255), 0.9)
    dx, dy = handle_end[0] - cx, handle_end[1] - cy
    length = math.hypot(dx, dy)
    start = (cx + dx / length * (r + 0.2), cy + dy / length * (r + 0.2))
    c.fill(stroke([start, handle_end], 3.4), hex_rgb("#2A2118"))
    c.fill_gradient(stroke([start, handle_end], 2.2), hex_rgb("#A0703A"), hex_rgb("#5C3A14"),
                    start[1], handle_end[1])
    c.fill(ring(cx, cy, r + 0.7, r - 1.3), hex_rgb("#2B3445"))
    c.fill_gradient(ring(cx, cy, r, r - 0.8), hex_rgb("#B9C4D6"), hex_rgb("#5D6B82"), cy - r, cy + r)


def window(c):
    c.fill(rect(0.5, 1.5, 15.5, 14.5), hex_rgb("#23407A"))
    c.fill_gradient(rect(1.5, 2.5, 14.5, 5.5), hex_rgb("#6FA8F0"), hex_rgb("#2F64C2"), 2.5, 5.5)
    c.fill_gradient(rect(1.5, 5.5, 14.5, 13.5), hex_rgb("#FFFFFF"), hex_rgb("#DDE4EE"), 5.5, 13.5)
    c.fill(rect(11.5, 3.2, 13.5, 4.8), hex_rgb("#E9F1FF"))


def tick(c, points, width):
    stroked(c, points, width, "#8CF06A", "#1E9A1E", "#0E5210")


# --- the icons, in strip order ----------------------------------------------

def icon_arrow_down(c):
    pts = [(5.6, 1.0), (10.4, 1.0), (10.4, 7.2), (14.2, 7.2), (8.0, 14.2), (1.8, 7.2), (5.6, 7.2)]
    outlined(c, polygon(pts), "#9AF07F", "#1B8A1B", "#0D4D0E", 1, 14)


def icon_cross(c):
    for line in ([(3.6, 3.6), (12.4, 12.4)], [(12.4, 3.6), (3.6, 12.4)]):
        c.fill(stroke(line, 4.6), hex_rgb("#6E0000"))
    for line in ([(3.6, 3.6), (12.4, 12.4)], [(12.4, 3.6), (3.6, 12.4)]):
        c.fill_gradient(stroke(line, 3.0), hex_rgb("#FF7A6A"), hex_rgb("#C80E0E"), 2, 14)


def icon_magnifier(c):
    magnifier(c, 6.5, 6.5, 5.0, (13.8, 13.8))


def icon_find_next(c):
    magnifier(c, 6.0, 7.5, 4.5, (12.6, 14.2))
    arrow = [(9.6, 2.3), (12.0, 2.3), (12.0, 0.6), (15.4, 3.5), (12.0, 6.4), (12.0, 4.7), (9.6, 4.7)]
    outlined(c, polygon(arrow), "#FF6B5B", "#C00C0C", "#650000", 0.6, 6.4, 0.8)


def icon_window(c):
    window(c)


def icon_tools(c):
    # screwdriver from top left to bottom right
    c.fill(stroke([(2.2, 2.2), (9.0, 9.0)], 2.2), hex_rgb("#3A3F48"))
    c.fill(stroke([(2.2, 2.2), (9.0, 9.0)], 1.1), hex_rgb("#C9D0DA"))
    handle = [(8.6, 8.6), (13.8, 13.8)]
    c.fill(stroke(handle, 4.4), hex_rgb("#5A0E0E"))
    c.fill_gradient(stroke(handle, 3.2), hex_rgb("#FF7B57"), hex_rgb("#B3200C"), 8, 14)
    # open-ended wrench from bottom left to top right
    c.fill(stroke([(3.6, 12.4), (10.4, 5.6)], 3.6), hex_rgb("#2E333B"))
    c.fill(circle(11.4, 4.6, 4.0), hex_rgb("#2E333B"))
    c.fill(circle(3.4, 12.6, 2.9), hex_rgb("#2E333B"))
    c.fill_gradient(stroke([(3.6, 12.4), (10.4, 5.6)], 2.2), hex_rgb("#E4E9F0"), hex_rgb("#8893A3"), 5, 13)
    c.fill_gradient(circle(11.4, 4.6, 3.1), hex_rgb("#E4E9F0"), hex_rgb("#8893A3"), 1.5, 7.7)
    c.fill_gradient(circle(3.4, 12.6, 2.1), hex_rgb("#E4E9F0"), hex_rgb("#8893A3"), 10.5, 14.7)
    jaw = [(11.4, 4.6), (13.6, 0.2), (16.6, 2.6), (12.8, 5.6)]
    c.cut(polygon(jaw))
    c.cut(circle(3.4, 12.6, 0.9))


def icon_question(c):
    hook = arc_points(8.0, 5.6, 3.5, 185, 395, 18) + [(9.8, 8.3), (8.2, 9.4), (8.0, 10.2)]
    stroked(c, hook, 2.5, "#7DB6FF", "#1748C0", "#0B2466", 1, 11)
    c.fill(circle(8.0, 13.6, 1.95), hex_rgb("#0B2466"))
    c.fill(circle(8.0, 13.6, 1.3), hex_rgb("#1E56D0"))


def icon_globe(c):
    c.fill(circle(8, 8, 7.3), hex_rgb("#123F7A"))
    c.fill_gradient(circle(8, 8, 6.5), hex_rgb("#7CC6FF"), hex_rgb("#1E63C4"), 1.5, 14.5)
    land = [
        [(4.0, 3.6), (7.2, 2.7), (8.0, 4.8), (6.4, 6.2), (6.9, 8.5), (5.2, 10.4), (3.8, 8.4), (2.5, 6.4)],
        [(9.6, 6.6), (12.8, 5.8), (13.8, 8.5), (12.2, 11.6), (10.0, 12.6), (9.4, 10.2)],
    ]
    for contour in land:
        c.fill_gradient(polygon(contour), hex_rgb("#9BE37A"), hex_rgb("#2E8A2A"), 2.5, 12.6)
    meridians = [[ellipse(8, 8, 3.2, 6.5)[0][0], ellipse(8, 8, 2.6, 5.9)[0][0]]]
    c.fill(meridians, (255, 255, 255), 0.5)
    c.fill(rect(7.7, 1.5, 8.3, 14.5), (255, 255, 255), 0.5)
    c.fill(rect(1.5, 7.7, 14.5, 8.3), (255, 255, 255), 0.5)
    for y in (4.6, 11.4):
        half = math.sqrt(6.5 ** 2 - (y - 8) ** 2)
        c.fill(rect(8 - half, y - 0.3, 8 + half, y + 0.3), (255, 255, 255), 0.4)
    c.fill(ellipse(5.6, 4.8, 2.2, 1.3), (255, 255, 255), 0.35)


def icon_letter_c(c):
    stroked(c, arc_points(8.2, 8.0, 5.0, 40, 320, 28), 3.1, "#FF6E5C", "#BA0A0A", "#5E0000", 2, 14)


def icon_tv(c):
    c.fill(stroke([(8, 3.6), (4.6, 0.6)], 0.9), hex_rgb("#30343C"))
    c.fill(stroke([(8, 3.6), (11.4, 0.6)], 0.9), hex_rgb("#30343C"))
    c.fill(rect(3, 13, 5, 15), hex_rgb("#30343C"))
    c.fill(rect(11, 13, 13, 15), hex_rgb("#30343C"))
    outlined(c, round_rect(0.6, 3.2, 15.4, 13.6, 1.6), "#9AA2B0", "#4A505C", "#1E2128", 3.2, 13.6)
    c.fill(round_rect(2.0, 4.6, 11.4, 12.2, 1.0), hex_rgb("#1A1E26"))
    c.fill_gradient(round_rect(2.5, 5.1, 10.9, 11.7, 0.8), hex_rgb("#5AA8FF"), hex_rgb("#1B3F8A"), 5, 12)
    c.fill(polygon([(2.5, 5.1), (7.0, 5.1), (4.2, 11.7), (2.5, 11.7)]), (255, 255, 255), 0.25)
    c.fill(circle(13.3, 6.4, 0.9), hex_rgb("#23272F"))
    c.fill(circle(13.3, 9.0, 0.9), hex_rgb("#23272F"))
    c.fill(circle(13.3, 11.2, 0.5), hex_rgb("#4CFF6A"))


def icon_flag(c):
    cloth = [(3.4, 1.6), (7.0, 0.9), (10.0, 2.2), (14.6, 1.4), (14.6, 8.6), (10.0, 9.4), (7.0, 8.1), (3.4, 8.8)]
    outlined(c, polygon(cloth), "#FF6A55", "#B80808", "#5A0000", 1, 9.4, 0.9)
    c.fill(polygon([(7.0, 0.9), (10.0, 2.2), (10.0, 9.4), (7.0, 8.1)]), (0, 0, 0), 0.15)
    c.fill(stroke([(2.6, 1.0), (2.6, 15.0)], 2.0), hex_rgb("#2A2A2A"))
    c.fill(stroke([(2.6, 1.0), (2.6, 15.0)], 1.0), hex_rgb("#A9ADB5"))


def icon_tick(c):
    tick(c, [(2.2, 8.4), (6.0, 12.4), (13.8, 3.2)], 3.0)


def icon_sheets(c):
    c.fill(rect(4.5, 0.5, 14.5, 11.5), hex_rgb("#5C6470"))
    c.fill_gradient(rect(5.5, 1.5, 13.5, 10.5), hex_rgb("#FFFFFF"), hex_rgb("#D8DEE8"), 1, 11)
    sheet = [(1.5, 4.5), (8.5, 4.5), (11.5, 7.5), (11.5, 15.5), (1.5, 15.5)]
    outlined(c, polygon(sheet), "#FFFFFF", "#DCE2EC", "#4A525E", 4.5, 15.5)
    c.fill(polygon([(8.5, 4.5), (8.5, 7.5), (11.5, 7.5)]), hex_rgb("#AEB7C4"))
    for y in (8.5, 10.5, 12.5):
        c.fill(rect(3.3, y - 0.35, 9.8, y + 0.35), hex_rgb("#7C8796"))
    for y in (3.5, 5.5):
        c.fill(rect(9.8, y - 0.35, 12.3, y + 0.35), hex_rgb("#9AA4B2"))


def icon_bin(c):
    body = [(3.2, 4.6), (12.8, 4.6), (11.7, 15.2), (4.3, 15.2)]
    outlined(c, polygon(body), "#C7CED8", "#6E7888", "#2B3038", 4.6, 15.2)
    for x in (6.2, 8.0, 9.8):
        c.fill(stroke([(x, 6.4), (x - (8 - x) * 0.08, 13.6)], 0.8), hex_rgb("#4E5764"), 0.8)
    outlined(c, round_rect(1.8, 2.6, 14.2, 4.8, 0.8), "#E2E7EE", "#8A94A4", "#2B3038", 2.6, 4.8)
    c.fill(ring(8, 2.8, 2.2, 1.3), hex_rgb("#2B3038"))
    c.cut(rect(5, 2.85, 11, 5))
    outlined(c, round_rect(1.8, 2.6, 14.2, 4.8, 0.8), "#E2E7EE", "#8A94A4", "#2B3038", 2.6, 4.8)


def icon_star(c):
    star(c, 8.0, 8.6, 7.6, rim=1.0)


def stars(positions, radius=3.3):
    def draw(c):
        for x, y in positions:
            star(c, x, y, radius, rim=1.1)
    return draw


def icon_new(c):
    rows_n = ["X..X", "XX.X", "XX.X", "X.XX", "X.XX", "X..X", "X..X"]
    rows_e = ["XXX", "X..", "X..", "XXX", "X..", "X..", "XXX"]
    rows_w = ["X...X", "X...X", "X...X", "X.X.X", "X.X.X", "XX.XX", "X...X"]
    red = hex_rgb("#E01010")
    pixel_glyphs(c, rows_n, 1, 4, red)
    pixel_glyphs(c, rows_e, 6, 4, red)
    pixel_glyphs(c, rows_w, 10, 4, red)


def icon_window_tick(c):
    window(c)
    tick(c, [(6.0, 10.2), (8.6, 12.8), (13.6, 6.8)], 2.4)


def icon_letter_p(c):
    bowl = [(4.6, 2.6), (8.6, 2.6)] + arc_points(8.6, 5.9, 3.3, -90, 90, 14) + [(4.6, 9.2)]
    stroked(c, [(4.6, 2.6), (4.6, 13.8)], 2.6, "#7C8AA8", "#2C3650", "#141A28", 2, 14)
    stroked(c, bowl, 2.4, "#7C8AA8", "#3E4A66", "#141A28", 2, 10)
    c.fill(stroke([(4.6, 2.6), (4.6, 13.8)], 2.6), hex_rgb("#56637F"))


def icon_adult(c):
    red = hex_rgb("#E01010")
    one = [".XX", "XXX", ".XX", ".XX", ".XX", ".XX", ".XX", ".XX"]
    eight = [".XXX.", "XX.XX", "XX.XX", ".XXX.", "XX.XX", "XX.XX", "XX.XX", ".XXX."]
    plus = ["..X..", "..X..", "XXXXX", "..X..", "..X.."]
    pixel_glyphs(c, one, 0, 4, red)
    pixel_glyphs(c, eight, 4, 4, red)
    pixel_glyphs(c, plus, 10, 5, red)


ICONS = [
    icon_arrow_down, icon_cross, icon_magnifier, icon_find_next, icon_window, icon_tools,
    icon_question, icon_globe, icon_letter_c, icon_tv, icon_flag, icon_tick, icon_sheets, icon_bin,
    icon_star,
    stars([(3.6, 3.7), (12.4, 3.7), (8.0, 8.3), (3.6, 12.7), (12.4, 12.7)], 3.0),
    stars([(4.4, 4.4), (11.6, 4.4), (4.4, 11.4), (11.6, 11.4)]),
    stars([(4.4, 4.8), (11.6, 4.8), (8.0, 11.4)]),
    stars([(4.2, 8.2), (11.8, 8.2)]),
    stars([(8.0, 8.2)]),
    icon_new, icon_window_tick, icon_letter_p, icon_adult,
]


# --- assembly ---------------------------------------------------------------

def with_shadow(icon, scale):
    """Puts a soft black shadow one icon pixel down and right beneath the icon."""
    side = SIZE * scale
    alpha = Mask(0, 0, side, side, icon.a[:])
    soft = blur(alpha, scale)
    out = Canvas(side, side)
    out.draw_mask(soft, (0, 0, 0), 0.5, scale, scale)
    out.composite(icon)
    return out


def build_strip(scale=1):
    side = SIZE * scale
    width = side * COUNT
    pixels = [[(0, 0, 0, 0)] * width for _ in range(side)]
    for n, draw in enumerate(ICONS):
        icon = ScaledCanvas(scale)
        draw(icon)
        icon = with_shadow(icon, scale)
        for y in range(side):
            for x in range(side):
                pixels[y][n * side + x] = icon.rgba8(x, y)
    return width, pixels


def bmp_bytes(width, pixels):
    height = len(pixels)
    image_size = width * height * 4
    header = b"BM" + struct.pack("<IHHI", 54 + image_size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, image_size, 2835, 2835, 0, 0)
    body = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            body += bytes((b, g, r, a))
    return header + info + bytes(body)


def png_bytes(width, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    height = len(pixels)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def write_preview(path, strips):
    """Each strip over a light and a dark background, the small one enlarged four
    times and the large one twice, so that both show at the same size."""
    with tempfile.TemporaryDirectory() as folder:
        cmd = ["convert"]
        for n, (width, pixels) in enumerate(strips):
            raw = os.path.join(folder, f"strip{n}.rgba")
            with open(raw, "wb") as f:
                f.write(bytes(v for row in pixels for px in row for v in px))
            zoom = 4 * SIZE * COUNT // width
            cmd += ["(", "-size", f"{width}x{len(pixels)}", "-depth", "8", "rgba:" + raw,
                    "-scale", f"{zoom * 100}%",
                    "(", "-clone", "0", "-background", "#F0F0F0", "-flatten", ")",
                    "(", "-clone", "0", "-background", "#3070C0", "-flatten", ")",
                    "-delete", "0", "-append", ")"]
        subprocess.run(cmd + ["-append", path], check=True)


def main():
    args = sys.argv[1:]
    preview = None
    if args[:1] == ["--preview"]:
        preview = args[1]
        args = args[2:]
    icons = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ui", "icons")
    out = args[0] if args else os.path.join(icons, "iconstrip.bmp")
    out_large = args[1] if len(args) > 1 else os.path.join(icons, "iconstrip@2x.png")
    assert len(ICONS) == COUNT
    strips = [build_strip(1), build_strip(LARGE_SCALE)]
    for path, data in ((out, bmp_bytes(*strips[0])), (out_large, png_bytes(*strips[1]))):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if preview:
        write_preview(preview, strips)


if __name__ == "__main__":
    main()
