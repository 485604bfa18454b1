#!/usr/bin/env python3
"""Reads {"cases": [[count, maxTile or null, width, height], ...]} and prints,
for each, [columns, size] worked out here from the written rule: square
tiles with 10 px gaps; for each column count c from 1 to count the tile is
the smaller of the width and height shares (never below 0, never above the
cap); the answer is the most columns whose tile is at least 0.92 of the
largest. Nothing to place, or no room, is 1 column of size 0. Fractions are
exact until the last step."""
import json
import math
import sys
from fractions import Fraction


def fit(count, cap, width, height):
    if count <= 0 or width <= 0 or height <= 0:
        return [1, 0.0]
    width, height = Fraction(width), Fraction(height)
    sizes = {}
    for c in range(1, count + 1):
        rows = math.ceil(count / c)
        s = min((width - (c - 1) * 10) / c, (height - (rows - 1) * 10) / rows)
        s = max(s, Fraction(0))
        if cap is not None and s > Fraction(cap):
            s = Fraction(cap)
        sizes[c] = s
    best = max(sizes.values())
    chosen = max(c for c, s in sizes.items() if s >= Fraction(92, 100) * best)
    return [chosen, float(sizes[chosen])]


with open(sys.argv[1], encoding="utf-8") as f:
    cases = json.load(f)["cases"]
print(json.dumps([fit(*case) for case in cases]))
