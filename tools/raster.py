# SPDX-License-Identifier: GPL-3.0-or-later
"""Small antialiased rasteriser shared by the picture generators.

Only the Python standard library is used, so the pictures can be rebuilt on
any machine; text is the one exception and comes from ImageMagick's
``convert`` with the DejaVu fonts.

Coordinates are in pixels, with pixel (x, y) covering [x, x+1) x [y, y+1).
A shape is a list of pieces (so shapes are united by adding them); a piece
is a list of closed contours filled by the even-odd rule (so a ring is one
piece of two circles). The pieces of one shape are united, so strokes built from overlapping quads and discs have no
seams. Horizontal coverage is computed exactly, vertical coverage by
sampling each pixel row ``ss`` times.
"""

import math
import subprocess

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# --- shapes -----------------------------------------------------------------

def rect(x0, y0, x1, y1):
    return [[[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]]]


def ellipse_contour(cx, cy, rx, ry, segments=None):
    if segments is None:
        segments = max(24, int(2 * math.pi * max(rx, ry) * 2))
    return [(cx + rx * math.cos(2 * math.pi * i / segments),
             cy + ry * math.sin(2 * math.pi * i / segments)) for i in range(segments)]


def ellipse(cx, cy, rx, ry):
    return [[ellipse_contour(cx, cy, rx, ry)]]


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def ring(cx, cy, r_outer, r_inner):
    return [[ellipse_contour(cx, cy, r_outer, r_outer), ellipse_contour(cx, cy, r_inner, r_inner)]]


def round_rect_contour(x0, y0, x1, y1, r):
    pts = []
    corners = [(x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)]
    steps = max(4, int(r * 3))
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def round_rect(x0, y0, x1, y1, r):
    return [[round_rect_contour(x0, y0, x1, y1, r)]]


def polygon(points):
    return [[list(points)]]


def arc_points(cx, cy, r, start_deg, end_deg, steps=None):
    if steps is None:
        steps = max(8, int(abs(end_deg - start_deg) / 6))
    return [(cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)))
            for i in range(steps + 1)]


def stroke(points, width, closed=False, caps=True):
    """Pieces of a polyline of the given width with round joins (and caps)."""
    half = width / 2.0
    pts = list(points) + ([points[0]] if closed else [])
    pieces = []
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        dx, dy = bx - ax, by - ay
        length = math.hypot(dx, dy)
        if length == 0:
            continue
        nx, ny = -dy / length * half, dx / length * half
        pieces.append([[(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny), (ax - nx, ay - ny)]])
    joints = pts if (caps or closed) else pts[1:-1]
    for x, y in joints:
        pieces.append([ellipse_contour(x, y, half, half, 16)])
    return pieces


def transform(shape_pieces, fn):
    return [[[fn(x, y) for x, y in contour] for contour in piece] for piece in shape_pieces]


def rotate(shape_pieces, cx, cy, degrees):
    a = math.radians(degrees)
    ca, sa = math.cos(a), math.sin(a)
    return transform(shape_pieces, lambda x, y: (cx + (x - cx) * ca - (y - cy) * sa,
                                                 cy + (x - cx) * sa + (y - cy) * ca))


def translate(shape_pieces, dx, dy):
    return transform(shape_pieces, lambda x, y: (x + dx, y + dy))


# --- coverage ---------------------------------------------------------------

class Mask:
    """Coverage values 0..1 over the rectangle x0..x0+w, y0..y0+h."""

    def __init__(self, x0, y0, w, h, values=None):
        self.x0, self.y0, self.w, self.h = x0, y0, w, h
        self.values = values if values is not None else [0.0] * (w * h)

    def get(self, x, y):
        x -= self.x0
        y -= self.y0
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.values[y * self.w + x]
        return 0.0


def _merge(intervals):
    intervals.sort()
    merged = []
    for a, b in intervals:
        if merged and a <= merged[-1][1]:
            if b > merged[-1][1]:
                merged[-1][1] = b
        else:
            merged.append([a, b])
    return merged


def coverage(pieces, width, height, ss=16):
    """Mask of the union of pieces, clipped to a width x height picture."""
    xs = [x for piece in pieces for contour in piece for x, _ in contour]
    ys = [y for piece in pieces for contour in piece for _, y in contour]
    if not xs:
        return Mask(0, 0, 0, 0)
    x0 = max(0, int(math.floor(min(xs))))
    x1 = min(width, int(math.ceil(max(xs))))
    y0 = max(0, int(math.floor(min(ys))))
    y1 = min(height, int(math.ceil(max(ys))))
    if x1 <= x0 or y1 <= y0:
        return Mask(0, 0, 0, 0)
    mask = Mask(x0, y0, x1 - x0, y1 - y0)
    piece_edges = []
    for piece in pieces:
        edges = []
        for contour in piece:
            for i in range(len(contour)):
                ax, ay = contour[i]
                bx, by = contour[(i + 1) % len(contour)]
                if ay != by:
                    edges.append((ax, ay, bx, by))
        piece_edges.append(edges)
    weight = 1.0 / ss
    w = mask.w
    for py in range(y0, y1):
        row_start = (py - y0) * w
        values = mask.values
        for s in range(ss):
            sy = py + (s + 0.5) / ss
            intervals = []
            for edges in piece_edges:
                crossings = [ax + (sy - ay) * (bx - ax) / (by - ay)
                             for ax, ay, bx, by in edges if (ay <= sy < by) or (by <= sy < ay)]
                crossings.sort()
                for i in range(0, len(crossings) - 1, 2):
                    intervals.append((crossings[i], crossings[i + 1]))
            for a, b in _merge(intervals):
                a = max(a, x0) - x0
                b = min(b, x1) - x0
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    values[row_start + ia] += (b - a) * weight
                    continue
                values[row_start + ia] += (ia + 1 - a) * weight
                for i in range(ia + 1, min(ib, w)):
                    values[row_start + i] += weight
                if ib < w:
                    values[row_start + ib] += (b - ib) * weight
    mask.values = [min(1.0, v) for v in mask.values]
    return mask


# --- text -------------------------------------------------------------------

def text_mask(text, size, font="DejaVuSans-Bold.ttf", kerning=None):
    """Antialiased text rendered by ImageMagick, tightly trimmed."""
    cmd = ["convert", "-background", "black", "-fill", "white", "-font", FONT_DIR + font,
           "-pointsize", str(size)]
    if kerning is not None:
        cmd += ["-kerning", str(kerning)]
    cmd += ["label:" + text, "-trim", "+repage", "-depth", "8", "pgm:-"]
    data = subprocess.run(cmd, capture_output=True, check=True).stdout
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    values = [b / maxval for b in data[pos:pos + w * h]]
    return Mask(0, 0, w, h, values)


# --- canvas -----------------------------------------------------------------

class Canvas:
    """RGBA picture with premultiplied colour channels in 0..255."""

    def __init__(self, width, height, color=(0, 0, 0), alpha=0.0):
        self.w, self.h = width, height
        n = width * height
        self.r = [color[0] * alpha] * n
        self.g = [color[1] * alpha] * n
        self.b = [color[2] * alpha] * n
        self.a = [alpha] * n

    def copy(self):
        other = Canvas(self.w, self.h)
        other.r, other.g, other.b, other.a = self.r[:], self.g[:], self.b[:], self.a[:]
        return other

    def blend(self, x, y, color, alpha):
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        i = y * self.w + x
        keep = 1.0 - alpha
        self.r[i] = color[0] * alpha + self.r[i] * keep
        self.g[i] = color[1] * alpha + self.g[i] * keep
        self.b[i] = color[2] * alpha + self.b[i] * keep
        self.a[i] = alpha + self.a[i] * keep

    def draw_mask(self, mask, color, alpha=1.0, dx=0, dy=0):
        for my in range(mask.h):
            for mx in range(mask.w):
                v = mask.values[my * mask.w + mx]
                if v > 0:
                    self.blend(mask.x0 + mx + dx, mask.y0 + my + dy, color, v * alpha)

    def fill(self, pieces, color, alpha=1.0, ss=16):
        mask = coverage(pieces, self.w, self.h, ss)
        self.draw_mask(mask, color, alpha)
        return mask

    def fill_gradient(self, pieces, top_color, bottom_color, y_top, y_bottom, ss=16):
        """Fills a shape with a vertical gradient between y_top and y_bottom."""
        mask = coverage(pieces, self.w, self.h, ss)
        span = max(1e-6, y_bottom - y_top)
        for my in range(mask.h):
            y = mask.y0 + my
            t = min(1.0, max(0.0, (y + 0.5 - y_top) / span))
            color = mix(top_color, bottom_color, t)
            for mx in range(mask.w):
                v = mask.values[my * mask.w + mx]
                if v > 0:
                    self.blend(mask.x0 + mx, y, color, v)
        return mask

    def draw_text(self, text, size, color, x=None, y=0, font="DejaVuSans-Bold.ttf", alpha=1.0,
                  center_x=None, kerning=None):
        """Draws text with its trimmed top-left corner at (x, y), or centred on center_x."""
        mask = text_mask(text, size, font, kerning)
        if center_x is not None:
            x = int(round(center_x - mask.w / 2.0))
        self.draw_mask(mask, color, alpha, x, y)
        return mask

    def composite(self, other, dx=0, dy=0):
        """Draws another canvas of premultiplied pixels over this one."""
        for y in range(other.h):
            for x in range(other.w):
                j = y * other.w + x
                a = other.a[j]
                tx, ty = x + dx, y + dy
                if a <= 0 or not (0 <= tx < self.w and 0 <= ty < self.h):
                    continue
                i = ty * self.w + tx
                keep = 1.0 - a
                self.r[i] = other.r[j] + self.r[i] * keep
                self.g[i] = other.g[j] + self.g[i] * keep
                self.b[i] = other.b[j] + self.b[i] * keep
                self.a[i] = a + self.a[i] * keep

    def cut(self, pieces, ss=16):
        """Makes a shape transparent again, for holes across several fills."""
        mask = coverage(pieces, self.w, self.h, ss)
        for my in range(mask.h):
            for mx in range(mask.w):
                v = mask.values[my * mask.w + mx]
                if v > 0:
                    i = (mask.y0 + my) * self.w + mask.x0 + mx
                    keep = 1.0 - v
                    self.r[i] *= keep
                    self.g[i] *= keep
                    self.b[i] *= keep
                    self.a[i] *= keep

    def alpha_mask(self):
        return Mask(0, 0, self.w, self.h, self.a[:])

    def rgb(self, x, y):
        i = y * self.w + x
        a = self.a[i]
        if a <= 0:
            return (0, 0, 0)
        return tuple(min(255, max(0, int(round(c[i] / a)))) for c in (self.r, self.g, self.b))

    def rgba8(self, x, y):
        """Straight (not premultiplied) 8-bit colour and alpha."""
        i = y * self.w + x
        a = int(round(self.a[i] * 255))
        if a == 0:
            return (0, 0, 0, 0)
        return self.rgb(x, y) + (a,)


def blur(mask, radius):
    """Box blur applied twice, a cheap stand-in for a Gaussian."""
    w, h = mask.w, mask.h
    values = mask.values[:]
    for _ in range(2):
        out = [0.0] * (w * h)
        for y in range(h):
            for x in range(w):
                total = 0.0
                count = 0
                for xx in range(x - radius, x + radius + 1):
                    if 0 <= xx < w:
                        total += values[y * w + xx]
                    count += 1
                out[y * w + x] = total / count
        values = out
        out = [0.0] * (w * h)
        for y in range(h):
            for x in range(w):
                total = 0.0
                count = 0
                for yy in range(y - radius, y + radius + 1):
                    if 0 <= yy < h:
                        total += values[yy * w + x]
                    count += 1
                out[y * w + x] = total / count
        values = out
    return Mask(mask.x0, mask.y0, w, h, values)
