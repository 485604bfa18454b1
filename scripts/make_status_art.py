#!/usr/bin/env python3
"""Draws the status marks of the chat list: the read mark (two ticks in the
brand colour) on a transparent 24x24 canvas, at base density and at 3.0x.

It paints with the launch picture's distance-field canvas, so the edges are
anti-aliased the same way. Standard library only; the output is
deterministic. Run it again only to change the picture:

    scripts/make_status_art.py app/screens/chats/assets/status
"""

import os
import sys

from make_launch_art import BRAND_BOTTOM, Canvas, capsule

SIZE = 24
STROKE_HALF = 1.1


class MarkCanvas(Canvas):
    """The launch canvas at the mark's size."""

    def __init__(self, scale):
        self.scale = scale
        self.w = self.h = SIZE * scale
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]


def read_mark(scale):
    canvas = MarkCanvas(scale)
    ticks = [
        # The first tick, then the second one beside it, sharing its slope.
        capsule((2.5, 12.5), (7.0, 17.0)), capsule((7.0, 17.0), (15.5, 7.0)),
        capsule((11.5, 16.0), (12.5, 17.0)), capsule((12.5, 17.0), (21.5, 7.0)),
    ]
    canvas.paint((0, 0, SIZE, SIZE), lambda x, y: min(f(x, y) for f in ticks), lambda _: BRAND_BOTTOM,
                 half_width=STROKE_HALF)
    return canvas.png()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/screens/chats/assets/status"
    for scale, folder in ((1, out), (3, os.path.join(out, "3.0x"))):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "read.png")
        with open(path, "wb") as f:
            f.write(read_mark(scale))
        print(path)


if __name__ == "__main__":
    main()
