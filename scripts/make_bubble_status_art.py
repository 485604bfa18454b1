#!/usr/bin/env python3
"""Draws the bubble's delivery marks beside the chat list's read mark: the
sending clock, the sent tick and the delivered double tick, in a light ink
that reads on the outgoing bubble, on a transparent 24x24 canvas at base
density and at 3.0x. The read mark is the chat list's (make_status_art.py).

Same distance-field canvas and stroke as the read mark. Standard library
only; the output is deterministic. Run it again only to change a picture:

    scripts/make_bubble_status_art.py app/screens/conversation/assets/status
"""

import math
import os
import sys

from make_launch_art import capsule
from make_status_art import SIZE, STROKE_HALF, MarkCanvas

INK = (0xE8, 0xEE, 0xF2)


def ring(centre, radius):
    cx, cy = centre

    def dist(px, py):
        return abs(math.hypot(px - cx, py - cy) - radius)

    return dist


def mark(strokes, scale):
    canvas = MarkCanvas(scale)
    canvas.paint((0, 0, SIZE, SIZE), lambda x, y: min(f(x, y) for f in strokes), lambda _: INK,
                 half_width=STROKE_HALF)
    return canvas.png()


MARKS = {
    # A clock face with its two hands.
    "sending": [ring((12.0, 12.0), 7.5), capsule((12.0, 7.5), (12.0, 12.0)), capsule((12.0, 12.0), (15.0, 14.0))],
    # One tick.
    "sent": [capsule((5.0, 12.5), (9.5, 17.0)), capsule((9.5, 17.0), (19.0, 7.0))],
    # Two ticks, placed as the read mark's.
    "delivered": [
        capsule((2.5, 12.5), (7.0, 17.0)), capsule((7.0, 17.0), (15.5, 7.0)),
        capsule((11.5, 16.0), (12.5, 17.0)), capsule((12.5, 17.0), (21.5, 7.0)),
    ],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/screens/conversation/assets/status"
    for scale, folder in ((1, out), (3, os.path.join(out, "3.0x"))):
        os.makedirs(folder, exist_ok=True)
        for name, strokes in MARKS.items():
            path = os.path.join(folder, name + ".png")
            with open(path, "wb") as f:
                f.write(mark(strokes, scale))
            print(path)


if __name__ == "__main__":
    main()
