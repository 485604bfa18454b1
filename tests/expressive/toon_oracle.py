#!/usr/bin/env python3
"""Independent check of the toon look's outlines and shading.

Input: {"png": path of the picture}. Recomputes the outline map (grey of a
radius-1 blur against its radius-4 halo, Gaussian taps -r..r with sigma r/2,
edges clamped, rounded once after both passes) with numpy, and classifies
every pixel: "i" ink (an edge at the pixel, left of it or above it), "w" a
white pixel far from any change of colour (stays white), "s" a black pixel
far from any change (mixed towards shade), "." anything else. Answers
{"rows": [one string per row], "shade": [r, g, b]}."""

import json
import math
import sys

import numpy as np
from PIL import Image

INK_FREE_MARGIN = 7
SHADE = (90, 127, 19)


def round_half_up(a):
    return np.clip(np.floor(a + 0.5), 0, 255)


def blur(img, radius):
    sigma = radius / 2.0
    kernel = [math.exp(-(i * i) / (2 * sigma * sigma)) for i in range(-radius, radius + 1)]
    total = 0.0
    for k in kernel:
        total += k
    kernel = [k / total for k in kernel]
    h, w = img.shape[:2]
    src = img.astype(np.float64)
    rows = np.zeros_like(src)
    for i in range(-radius, radius + 1):
        idx = np.clip(np.arange(w) + i, 0, w - 1)
        rows = rows + kernel[i + radius] * src[:, idx]
    out = np.zeros_like(src)
    for i in range(-radius, radius + 1):
        idx = np.clip(np.arange(h) + i, 0, h - 1)
        out = out + kernel[i + radius] * rows[idx, :]
    return round_half_up(out)


def main():
    job = json.load(open(sys.argv[1]))
    rgb = np.array(Image.open(job["png"]).convert("RGB"))
    soft = blur(rgb, 1)
    grey = round_half_up(0.299 * soft[:, :, 0] + 0.587 * soft[:, :, 1] + 0.114 * soft[:, :, 2])
    halo = blur(np.stack([grey] * 3, axis=2), 4)[:, :, 0]
    edge = grey < halo - 9
    ink = edge.copy()
    ink[:, 1:] |= edge[:, :-1]
    ink[1:, :] |= edge[:-1, :]
    h, w = edge.shape
    rows = []
    m = INK_FREE_MARGIN
    for y in range(h):
        line = []
        for x in range(w):
            if ink[y, x]:
                line.append("i")
                continue
            patch = rgb[max(0, y - m):y + m + 1, max(0, x - m):x + m + 1].reshape(-1, 3)
            if (patch == patch[0]).all() and (patch[0] == 255).all():
                line.append("w")
            elif (patch == patch[0]).all() and (patch[0] == 0).all():
                line.append("s")
            else:
                line.append(".")
        rows.append("".join(line))
    # Black has luminance 0: mixed 0.35 of the way to shade.
    t = 0.35
    shade = [int(math.floor(c * t + 0.5)) for c in SHADE]
    print(json.dumps({"rows": rows, "shade": shade}))


main()
