#!/usr/bin/env python3
"""Draws the launch picture: a rounded brand mark over the word "Velkani" on a
transparent 240x400 canvas, at base density and at 3.0x.

Shapes are signed distance fields (capsules, arcs, a rounded square), so the
edges come out anti-aliased without a drawing library. Standard library only;
the output is deterministic. Run it again only to change the picture:

    scripts/make_launch_art.py app/screens/onboarding/assets/launch
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 240, 400

BRAND_TOP = (0xA6, 0xCC, 0x47)
BRAND_BOTTOM = (0x86, 0xAE, 0x2B)
ON_BRAND = (0x14, 0x1B, 0x0C)
# Mid olive: readable on the light and on the dark surfaces.
WORDMARK = (0x6F, 0x8A, 0x2E)

MARK_CENTRE = (120.0, 168.0)
MARK_SIZE = 128.0
MARK_RADIUS = 36.0

TEXT_SCALE = 1.25
STROKE = 4.2
X_HEIGHT = 20.0
ASCENT = 28.0
LETTER_GAP = 3.2
BASELINE = 306.0


def capsule(a, b):
    """Distance to the segment a-b (the stroke's centre line)."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def dist(px, py):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
        return math.hypot(px - ax - t * dx, py - ay - t * dy)

    return dist


def arc(centre, radius, start_deg, end_deg):
    """Distance to a circular arc, counter-clockwise from start to end
    (angles as on paper: 0 is right, 90 is up)."""
    cx, cy = centre
    start = math.radians(start_deg)
    sweep = math.radians(end_deg - start_deg)
    ends = [(cx + radius * math.cos(a), cy - radius * math.sin(a)) for a in (start, start + sweep)]

    def dist(px, py):
        angle = (math.atan2(cy - py, px - cx) - start) % (2 * math.pi)
        if angle <= sweep:
            return abs(math.hypot(px - cx, py - cy) - radius)
        return min(math.hypot(px - ex, py - ey) for ex, ey in ends)

    return dist


def glyphs():
    """Centre lines of the letters in em units: x from the glyph's left edge,
    y up from the baseline negative. Each entry is (advance, strokes)."""
    h, a, w = X_HEIGHT, ASCENT, STROKE
    half = w / 2
    r = h / 2 - half
    top, bottom = -h + half, -half
    return [
        (22.0, [capsule((half, -a + half), (11.0, bottom)), capsule((11.0, bottom), (22.0 - half, -a + half))]),
        (20.0, [arc((10.0, -10.0), r, 0, 320), capsule((10.0 - r, -10.0), (10.0 + r, -10.0))]),
        (w, [capsule((half, -a + half), (half, bottom))]),
        (17.6, [capsule((half, -a + half), (half, bottom)),
                capsule((half, -7.0), (15.0, top)),
                capsule((7.3, -11.4), (15.5, bottom))]),
        (20.0, [arc((10.0, -10.0), r, 0, 360), capsule((10.0 + r, top), (10.0 + r, bottom))]),
        (20.0, [capsule((half, top), (half, bottom)), arc((10.0, -10.0), r, 0, 180),
                capsule((10.0 + r, -10.0), (10.0 + r, bottom))]),
        (w, [capsule((half, top), (half, bottom)), capsule((half, -h - 6.0), (half, -h - 6.0))]),
    ]


class Canvas:
    """Premultiplied RGBA floats, painted layer over layer."""

    def __init__(self, scale):
        self.scale = scale
        self.w, self.h = WIDTH * scale, HEIGHT * scale
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]

    def paint(self, box, distance, colour_at, half_width=0.0):
        """Covers the pixels of `box` (base units) whose centre lies within
        `half_width` of the shape; `distance` takes base-unit points."""
        s = self.scale
        x0, y0, x1, y1 = (int(math.floor(v * s)) for v in box)
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            by = (y + 0.5) / s
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                bx = (x + 0.5) / s
                d = (distance(bx, by) - half_width) * s
                cover = max(0.0, min(1.0, 0.5 - d))
                if cover <= 0.0:
                    continue
                r, g, b = colour_at(by)
                p = self.px[y * self.w + x]
                keep = 1.0 - cover
                p[0] = r / 255 * cover + p[0] * keep
                p[1] = g / 255 * cover + p[1] * keep
                p[2] = b / 255 * cover + p[2] * keep
                p[3] = cover + p[3] * keep

    def png(self):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for p in self.px[y * self.w:(y + 1) * self.w]:
                alpha = p[3]
                if alpha <= 0.0:
                    rows += b"\0\0\0\0"
                    continue
                rows += bytes(min(255, round(c / alpha * 255)) for c in p[:3])
                rows.append(round(alpha * 255))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def rounded_square(centre, size, radius):
    cx, cy = centre
    inner = size / 2 - radius

    def dist(px, py):
        qx, qy = abs(px - cx) - inner, abs(py - cy) - inner
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return dist


def draw(scale):
    canvas = Canvas(scale)
    cx, cy = MARK_CENTRE
    half = MARK_SIZE / 2
    top = cy - half

    def brand(y):
        t = max(0.0, min(1.0, (y - top) / MARK_SIZE))
        return tuple(a + (b - a) * t for a, b in zip(BRAND_TOP, BRAND_BOTTOM))

    canvas.paint((cx - half - 1, cy - half - 1, cx + half + 1, cy + half + 1),
                 rounded_square(MARK_CENTRE, MARK_SIZE, MARK_RADIUS), brand)

    # The mark's V: one stroke, round caps.
    v_left, v_bottom, v_right = (cx - 27, cy - 24), (cx, cy + 30), (cx + 27, cy - 24)
    v_strokes = [capsule(v_left, v_bottom), capsule(v_bottom, v_right)]
    canvas.paint((cx - 40, cy - 36, cx + 40, cy + 42),
                 lambda x, y: min(f(x, y) for f in v_strokes), lambda _: ON_BRAND, half_width=8.0)

    letters = glyphs()
    advance = sum(a for a, _ in letters) + LETTER_GAP * (len(letters) - 1)
    x = cx - advance * TEXT_SCALE / 2
    for width, strokes in letters:
        ox = x

        def local(px, py, ox=ox, strokes=strokes):
            return min(f((px - ox) / TEXT_SCALE, (py - BASELINE) / TEXT_SCALE) for f in strokes) * TEXT_SCALE

        pad = STROKE * TEXT_SCALE
        canvas.paint((ox - pad, BASELINE - (ASCENT + 2) * TEXT_SCALE, ox + width * TEXT_SCALE + pad, BASELINE + pad),
                     local, lambda _: WORDMARK, half_width=STROKE * TEXT_SCALE / 2)
        x += (width + LETTER_GAP) * TEXT_SCALE
    return canvas.png()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/screens/onboarding/assets/launch"
    for scale, folder in ((1, out), (3, os.path.join(out, "3.0x"))):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "launch-beta.png")
        with open(path, "wb") as f:
            f.write(draw(scale))
        print(path)


if __name__ == "__main__":
    main()
