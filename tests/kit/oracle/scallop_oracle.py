#!/usr/bin/env python3
"""Independent avatar geometry with NumPy: the scalloped outline (17 lobes,
depth 0.028, 721 points), the outline stroke and its box, and the online dot.

  scallop_oracle.py INPUT.json
      {"sizes": [size, ...]}
      prints {"avatars": [{"points": [[x, y], ...], "stroke", "outline_box": [x, y, w, h],
                           "dot": [x, y, w, h]}]}
"""
import json
import sys

import numpy as np


def outline(width, height, lobes=17, depth=0.028, steps=720):
    r = min(width, height) / 2
    cx, cy = width / 2, height / 2
    t = 2 * np.pi * np.arange(steps + 1) / steps
    rho = r * ((1 - depth) + depth * np.cos(lobes * t))
    return np.stack([cx + rho * np.cos(t), cy + rho * np.sin(t)], axis=1)


def avatar(size):
    stroke = float(np.clip(0.02625 * size, 0.75, 1.2))
    box = [stroke / 2, stroke / 2, size - stroke, size - stroke]
    d = 0.28 * size
    return {
        "points": outline(size, size).tolist(),
        "outline_points": (outline(box[2], box[3]) + np.array([box[0], box[1]])).tolist(),
        "stroke": stroke,
        "outline_box": box,
        "dot": [size + 1 - d, size + 1 - d, d, d],
    }


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    print(json.dumps({"avatars": [avatar(s) for s in spec["sizes"]]}))


if __name__ == "__main__":
    main()
