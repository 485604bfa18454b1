#!/usr/bin/env python3
"""Independent voice-wave rings with NumPy: for a box width, phase and level,
the two rings (17 lobes at base + 4, amplitude 5·level + 1.5; 13 lobes at
base + 9, amplitude 7·level + 1, phase -0.7·phase), base = width/2 - 14, the
level clamped to 0..1, each through 181 points.

  voice_wave_oracle.py INPUT.json
      {"waves": [{"width", "phase", "level"}, ...]}
      prints {"waves": [[[[x, y], ...], [[x, y], ...]], ...]}
"""
import json
import sys

import numpy as np


def ring(cx, cy, lobes, radius, amplitude, phase):
    t = 2 * np.pi * np.arange(181) / 180
    rho = radius + amplitude * np.sin(lobes * t + 2 * np.pi * phase)
    return np.stack([cx + rho * np.cos(t), cy + rho * np.sin(t)], axis=1).tolist()


def rings(width, phase, level):
    level = min(max(level, 0.0), 1.0)
    c = width / 2
    base = width / 2 - 14
    return [
        ring(c, c, 17, base + 4, 5 * level + 1.5, phase),
        ring(c, c, 13, base + 9, 7 * level + 1, -0.7 * phase),
    ]


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    print(json.dumps({"waves": [rings(w["width"], w["phase"], w["level"]) for w in spec["waves"]]}))


if __name__ == "__main__":
    main()
