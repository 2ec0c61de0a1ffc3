#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the seven pictures of the start page and the playlist.

Writes background.gif, connecting.gif, connecting_failed.gif, mp1.gif,
mp2.gif, rp1.gif and rp2.gif into src/core/startfiles/files/. The program
embeds those files byte for byte, so run this script only to change the
pictures, and commit its output.

Each file has a fixed size in bytes, because the program promises the same
files as earlier releases. The encoder therefore tries palettes from large to
small until the picture fits, and fills the remaining bytes with a GIF
comment before the trailer.

Needs Python 3 and ImageMagick's ``convert`` with the DejaVu fonts (text only).
Usage: tools/make_startfiles.py [output folder]
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from raster import (Canvas, Mask, blur, circle, coverage, hex_rgb, mix, polygon, rect, ring,  # noqa: E402
                    round_rect, text_mask)

TITLE = "Tavrin's Telvoran"
COPYRIGHT = "(c) 2026 Tavrin's Software"

TARGET_SIZES = {
    "background.gif": 1025,
    "connecting.gif": 36088,
    "connecting_failed.gif": 8395,
    "mp1.gif": 2340,
    "mp2.gif": 2214,
    "rp1.gif": 2341,
    "rp2.gif": 2273,
}


# --- palette ----------------------------------------------------------------

def median_cut(histogram, max_colors):
    """Palette of at most max_colors from {(r, g, b): count}."""
    boxes = [list(histogram.items())]
    while len(boxes) < max_colors:
        best, best_score = None, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            spread = max(max(c[k] for c, _ in box) - min(c[k] for c, _ in box) for k in range(3))
            population = sum(n for _, n in box)
            score = spread * (population ** 0.5)
            if score > best_score:
                best, best_score = i, score
        if best is None:
            break
        box = boxes.pop(best)
        channel = max(range(3), key=lambda k: max(c[k] for c, _ in box) - min(c[k] for c, _ in box))
        box.sort(key=lambda item: item[0][channel])
        half = sum(n for _, n in box) / 2.0
        running = 0
        cut = 1
        for i, (_, n) in enumerate(box):
            running += n
            if running >= half:
                cut = min(max(1, i + 1), len(box) - 1)
                break
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(int(round(sum(c[k] * n for c, n in box) / total)) for k in range(3)))
    return palette


def quantize(frames, max_colors):
    """One palette for all frames (lists of RGB tuples) and the index frames."""
    histogram = {}
    for pixels in frames:
        for c in pixels:
            histogram[c] = histogram.get(c, 0) + 1
    if len(histogram) <= max_colors:
        palette = sorted(histogram)
    else:
        palette = median_cut(histogram, max_colors)
    cache = {}

    def nearest(c):
        found = cache.get(c)
        if found is None:
            found = min(range(len(palette)),
                        key=lambda i: (palette[i][0] - c[0]) ** 2 * 3 + (palette[i][1] - c[1]) ** 2 * 4
                        + (palette[i][2] - c[2]) ** 2 * 2)
            cache[c] = found
        return found

    return palette, [[nearest(c) for c in pixels] for pixels in frames]


# --- GIF encoding -----------------------------------------------------------

def lzw_encode(indices, min_code_size):
    """GIF flavour of LZW: variable code width, clear code when the table is full."""
    clear_code = 1 << min_code_size
    eoi_code = clear_code + 1
    out = bytearray()
    state = {"acc": 0, "bits": 0, "width": min_code_size + 1, "next": eoi_code + 1, "reset": False}

    def emit(code):
        state["acc"] |= code << state["bits"]
        state["bits"] += state["width"]
        while state["bits"] >= 8:
            out.append(state["acc"] & 0xFF)
            state["acc"] >>= 8
            state["bits"] -= 8
        # The decoder widens its codes one entry later than the encoder adds
        # them, hence the comparison with the highest code of the width.
        if state["reset"]:
            state["width"] = min_code_size + 1
            state["reset"] = False
        elif state["next"] > (1 << state["width"]) - 1 and state["width"] < 12:
            state["width"] += 1

    table = {}
    emit(clear_code)
    prefix = indices[0]
    for k in indices[1:]:
        key = (prefix << 8) | k
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        prefix = k
        if state["next"] < 4096:
            table[key] = state["next"]
            state["next"] += 1
        else:
            table = {}
            state["next"] = eoi_code + 1
            state["reset"] = True
            emit(clear_code)
    emit(prefix)
    emit(eoi_code)
    if state["bits"] > 0:
        out.append(state["acc"] & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size, count):
    """Reference decoder, used to prove every written picture reads back."""
    clear_code = 1 << min_code_size
    eoi_code = clear_code + 1
    pos_bits = 0
    width = min_code_size + 1
    table = None
    previous = None
    result = []
    total_bits = len(data) * 8
    while pos_bits + width <= total_bits:
        code = 0
        for i in range(width):
            bit = (data[(pos_bits + i) >> 3] >> ((pos_bits + i) & 7)) & 1
            code |= bit << i
        pos_bits += width
        if code == clear_code:
            table = [[i] for i in range(clear_code)] + [None, None]
            width = min_code_size + 1
            previous = None
            continue
        if code == eoi_code:
            break
        if previous is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else previous + [previous[0]]
            if len(table) < 4096:
                table.append(previous + [entry[0]])
            if len(table) == (1 << width) and width < 12:
                width += 1
        result += entry
        previous = entry
    assert len(result) == count, (len(result), count)
    return result


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def comment_padding(size):
    """A comment extension of exactly size bytes (0, 3 or at least 5)."""
    if size == 0:
        return b""
    if size == 3:
        return b"\x21\xfe\x00"
    if size < 5:
        return None
    payload = size - 3  # bytes of the sub-blocks, length bytes included
    text = b"Tavrin's Telvoran "
    out = bytearray(b"\x21\xfe")
    while payload > 0:
        block = min(payload, 256)
        if payload - block == 1:  # a lone length byte cannot stand alone
            block -= 2
        data_len = block - 1
        out.append(data_len)
        out += (text * (data_len // len(text) + 1))[:data_len]
        payload -= block
    out.append(0)
    assert len(out) == size
    return bytes(out)


def encode_gif(width, height, palette, frames, delay_cs=None):
    """frames: list of (x, y, w, h, indices). With delay_cs every frame gets it."""
    bits = 1
    while (1 << bits) < len(palette):
        bits += 1
    min_code_size = max(2, bits)
    table_size = 1 << bits
    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out.append(0x80 | ((bits - 1) << 4) | (bits - 1))
    out += b"\x00\x00"
    for i in range(table_size):
        out += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    for x, y, w, h, indices in frames:
        if delay_cs is not None:
            # Disposal "do not dispose", so partial frames draw over the last one.
            out += b"\x21\xf9\x04\x04" + delay_cs.to_bytes(2, "little") + b"\x00\x00"
        out += b"\x2c" + b"".join(v.to_bytes(2, "little") for v in (x, y, w, h)) + b"\x00"
        data = lzw_encode(indices, min_code_size)
        assert lzw_decode(data, min_code_size, len(indices)) == indices
        out.append(min_code_size)
        out += sub_blocks(data)
    return bytes(out)


def fit_gif(name, width, height, rgb_frames, regions=None, delay_cs=None, color_counts=(256,)):
    """Encodes with the largest palette that leaves room for exact padding."""
    target = TARGET_SIZES[name]
    for max_colors in color_counts:
        palette, index_frames = quantize(rgb_frames, max_colors)
        frames = []
        for i, indices in enumerate(index_frames):
            x, y, w, h = regions[i] if regions else (0, 0, width, height)
            frames.append((x, y, w, h, [indices[(y + r) * width + x + c] for r in range(h) for c in range(w)]))
        body = encode_gif(width, height, palette, frames, delay_cs)
        padding = comment_padding(target - 1 - len(body))
        if padding is not None:
            print(f"{name}: {len(palette)} colours, {len(body) + 1} bytes of picture, "
                  f"{len(padding)} bytes of padding")
            return body + padding + b"\x3b"
    raise SystemExit(f"{name}: no palette makes the picture fit in {target} bytes")


def canvas_pixels(canvas):
    return [canvas.rgb(x, y) for y in range(canvas.h) for x in range(canvas.w)]


# --- pictures ---------------------------------------------------------------

def background_gif():
    top, bottom = hex_rgb("#002AAD"), hex_rgb("#0C0626")
    pixels = [tuple(int(round(v)) for v in mix(top, bottom, y / 198.0)) for y in range(199)]
    return fit_gif("background.gif", 1, 199, [pixels], color_counts=(256, 128, 64))


def gradient_backdrop(width, height):
    canvas = Canvas(width, height)
    top, bottom = hex_rgb("#0A2C8E"), hex_rgb("#0C0626")
    for y in range(height):
        color = mix(top, bottom, y / (height - 1.0))
        for x in range(width):
            canvas.blend(x, y, color, 1.0)
    return canvas


def draw_tv(canvas, screen):
    """A flat TV set centred at x 160; screen(canvas, x0, y0, x1, y1) paints the picture."""
    shadow = coverage(round_rect(88, 50, 236, 146, 7) + rect(154, 146, 170, 156)
                      + round_rect(124, 154, 200, 162, 3), canvas.w, canvas.h)
    soft = blur(Mask(shadow.x0 - 4, shadow.y0 - 4, shadow.w + 8, shadow.h + 8,
                     [shadow.get(x, y) for y in range(shadow.y0 - 4, shadow.y0 + shadow.h + 4)
                      for x in range(shadow.x0 - 4, shadow.x0 + shadow.w + 4)]), 2)
    canvas.draw_mask(soft, (0, 0, 0), 0.55, 2, 3)
    # stand
    canvas.fill_gradient(rect(153, 140, 167, 153), hex_rgb("#4A4F5C"), hex_rgb("#262932"), 140, 153)
    canvas.fill_gradient(round_rect(122, 151, 198, 159, 3), hex_rgb("#5D6272"), hex_rgb("#23262E"), 151, 159)
    # cabinet and bezel
    canvas.fill_gradient(round_rect(86, 46, 234, 143, 7), hex_rgb("#6B7080"), hex_rgb("#2B2E37"), 46, 143)
    canvas.fill_gradient(round_rect(88, 48, 232, 141, 6), hex_rgb("#3B3F4B"), hex_rgb("#1C1E25"), 48, 141)
    canvas.fill(round_rect(95, 54, 225, 130, 2), hex_rgb("#0B0C10"))
    screen(canvas, 97, 56, 223, 128)
    # power light and a brand strip on the chin
    canvas.fill(circle(218, 135.5, 2.2), hex_rgb("#3CE36B"))
    canvas.fill(round_rect(146, 134, 174, 137, 1.5), hex_rgb("#5A5F6E"))


def blank_screen(canvas, x0, y0, x1, y1):
    canvas.fill_gradient(rect(x0, y0, x1, y1), hex_rgb("#1E2633"), hex_rgb("#07090D"), y0, y1)
    canvas.fill(polygon([(x0, y0), (x0 + 70, y0), (x0 + 30, y1), (x0, y1)]), (255, 255, 255), 0.05)


def colour_bars(canvas, x0, y0, x1, y1):
    bars = ["#C0C0C0", "#C0C000", "#00C0C0", "#00C000", "#C000C0", "#C00000", "#0000C0"]
    lower = ["#0000C0", "#101010", "#C000C0", "#101010", "#00C0C0", "#101010", "#C0C0C0"]
    width = (x1 - x0) / 7.0
    split = y0 + (y1 - y0) * 0.72
    for i in range(7):
        left = int(round(x0 + i * width))
        right = int(round(x0 + (i + 1) * width))
        canvas.fill(rect(left, y0, right, split), hex_rgb(bars[i]))
        canvas.fill(rect(left, split, right, split + 5), hex_rgb(lower[i]))
    bottom = ["#00214C", "#FFFFFF", "#32006A", "#101010", "#101010", "#101010", "#101010"]
    for i in range(7):
        left = int(round(x0 + i * width))
        right = int(round(x0 + (i + 1) * width))
        canvas.fill(rect(left, split + 5, right, y1), hex_rgb(bottom[i]))


def connecting_layout(screen, patient):
    canvas = gradient_backdrop(320, 240)
    canvas.draw_text(TITLE, 20, (0, 0, 0), y=13, center_x=161, alpha=0.6)
    canvas.draw_text(TITLE, 20, hex_rgb("#3586FF"), y=12, center_x=160)
    draw_tv(canvas, screen)
    if patient:
        canvas.draw_text("(please be patient)", 11, hex_rgb("#8FA6E0"), y=196, center_x=160,
                         font="DejaVuSans.ttf")
    canvas.draw_text(COPYRIGHT, 9, hex_rgb("#5468A8"), y=226, center_x=160, font="DejaVuSans.ttf")
    return canvas


def connecting_gif():
    base = connecting_layout(blank_screen, True)
    # The caption grows by dots from a fixed left edge, so it does not jump.
    full = "Connecting to stream..."
    left = int(round(160 - text_mask(full, 14).w / 2.0))
    frames = []
    for dots in range(4):
        frame = base.copy()
        frame.draw_text("Connecting to stream" + "." * dots, 14, hex_rgb("#E4EBFF"), x=left, y=174)
        frames.append(canvas_pixels(frame))
    return fit_gif("connecting.gif", 320, 240, frames, delay_cs=40, color_counts=(128, 96, 64, 48, 32))


def connecting_failed_gif():
    canvas = connecting_layout(colour_bars, False)
    canvas.draw_text("Connection failed...", 14, hex_rgb("#FF7A6B"), y=174, center_x=160)
    return fit_gif("connecting_failed.gif", 320, 240, [canvas_pixels(canvas)],
                   color_counts=(128, 96, 64, 48, 32))


def player_button(name, emblem, caption, highlighted):
    canvas = Canvas(88, 65, (0, 0, 0), 1.0)
    emblem(canvas, highlighted)
    color = hex_rgb("#FFFFFF") if highlighted else hex_rgb("#B8BDC8")
    canvas.draw_text(caption, 10, color, y=50, center_x=44)
    return fit_gif(name, 88, 65, [canvas_pixels(canvas)], color_counts=(64, 48, 40, 32, 24, 16))


def glow(canvas, pieces, color, strength):
    mask = coverage(pieces, canvas.w, canvas.h)
    grown = Mask(mask.x0 - 5, mask.y0 - 5, mask.w + 10, mask.h + 10,
                 [mask.get(x, y) for y in range(mask.y0 - 5, mask.y0 + mask.h + 5)
                  for x in range(mask.x0 - 5, mask.x0 + mask.w + 5)])
    canvas.draw_mask(blur(grown, 2), color, strength)


def play_emblem(canvas, highlighted):
    """A rounded tile with a play triangle and a soft gloss."""
    tile = round_rect(26, 4, 62, 40, 8)
    if highlighted:
        glow(canvas, tile, hex_rgb("#4DA3FF"), 0.9)
        canvas.fill_gradient(tile, hex_rgb("#8FD0FF"), hex_rgb("#1C6CE0"), 4, 40)
    else:
        canvas.fill_gradient(tile, hex_rgb("#4C98E8"), hex_rgb("#0D3F96"), 4, 40)
    canvas.fill(round_rect(28, 6, 60, 20, 6), (255, 255, 255), 0.18 if highlighted else 0.12)
    canvas.fill(polygon([(39, 13), (39, 31), (54, 22)]), (0, 0, 0), 0.3)
    canvas.fill(polygon([(38, 12), (38, 30), (53, 21)]), (255, 255, 255))


def reel_emblem(canvas, highlighted):
    """A film reel: a disc with five windows around the hub."""
    holes = []
    for i in range(5):
        a = math.radians(-90 + 72 * i)
        holes.append(circle(44 + 10.5 * math.cos(a), 22 + 10.5 * math.sin(a), 4.6))
    if highlighted:
        glow(canvas, circle(44, 22, 18.5), hex_rgb("#FFB347"), 0.8)
        canvas.fill_gradient(circle(44, 22, 18.5), hex_rgb("#FFE08A"), hex_rgb("#E07A12"), 4, 41)
    else:
        canvas.fill_gradient(circle(44, 22, 18.5), hex_rgb("#F2B548"), hex_rgb("#A8520A"), 4, 41)
    canvas.fill(ring(44, 22, 17, 15.8), (0, 0, 0), 0.25)
    for hole in holes:
        canvas.fill(hole, (0, 0, 0))
    canvas.fill(circle(44, 22, 2.6), (0, 0, 0))
    canvas.fill(circle(44, 22, 1.2), hex_rgb("#FFF1C8") if highlighted else hex_rgb("#E8C27A"))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "core", "startfiles", "files")
    os.makedirs(folder, exist_ok=True)
    makers = {
        "background.gif": background_gif,
        "connecting.gif": connecting_gif,
        "connecting_failed.gif": connecting_failed_gif,
        "mp1.gif": lambda: player_button("mp1.gif", play_emblem, "Media Player", False),
        "mp2.gif": lambda: player_button("mp2.gif", play_emblem, "Media Player", True),
        "rp1.gif": lambda: player_button("rp1.gif", reel_emblem, "Real Player", False),
        "rp2.gif": lambda: player_button("rp2.gif", reel_emblem, "Real Player", True),
    }
    only = set(sys.argv[2:])
    for name, make in makers.items():
        if only and name not in only:
            continue
        data = make()
        assert len(data) == TARGET_SIZES[name], (name, len(data))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
