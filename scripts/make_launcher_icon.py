#!/usr/bin/env python3
"""Draws the round launcher icon: the brand mark's V on a round brand disc,
192x192, transparent outside the disc. It is also the official account's
profile picture. Uses the shapes and PNG writer of make_launch_art.py;
standard library only, deterministic. Run it again only to change the icon:

    scripts/make_launcher_icon.py app/state/assets/launcher
"""

import math
import os
import sys

import make_launch_art as art

SIZE = 192


class IconCanvas(art.Canvas):
    """A square canvas of its own size at base density."""

    def __init__(self, size):
        self.scale = 1
        self.w = self.h = size
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]


def draw():
    canvas = IconCanvas(SIZE)
    c = SIZE / 2

    def brand(y):
        t = max(0.0, min(1.0, y / SIZE))
        return tuple(a + (b - a) * t for a, b in zip(art.BRAND_TOP, art.BRAND_BOTTOM))

    canvas.paint((0, 0, SIZE, SIZE), lambda x, y: math.hypot(x - c, y - c) - (c - 2), brand)
    v_strokes = [art.capsule((c - 38, c - 32), (c, c + 40)), art.capsule((c, c + 40), (c + 38, c - 32))]
    canvas.paint((c - 56, c - 50, c + 56, c + 58), lambda x, y: min(f(x, y) for f in v_strokes),
                 lambda _: art.ON_BRAND, half_width=11.0)
    return canvas.png()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/state/assets/launcher"
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "ic_launcher_round_beta.png")
    with open(path, "wb") as f:
        f.write(draw())
    print(path)


if __name__ == "__main__":
    main()
