#!/usr/bin/env python3
"""Prints cases of bubble thumbnail sizes and album tiles, each with the
answer worked out here from the written rules, as one JSON document."""
import json


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def photo(rw, rh, given):
    w = 260.0 if given is None else float(given)
    if rw < 1 or rh < 1:
        return [w, 200.0]
    aspect = rw / rh
    h = w / aspect
    if h > 320:
        h = 320.0
        if given is None:
            w = 320 * aspect
    if h < 140:
        h = 140.0
        if given is None:
            w = 140 * aspect
    if given is None:
        w = clamp(w, 140, 260)
    return [w, h]


def video(width, fixed, rw, rh):
    if fixed is not None:
        return fixed
    h = clamp(width * 9 / 16, 140, 320)
    if rw > 0 and rh > 0:
        h = clamp(width * rh / rw, 140, 320)
    return h


def album(announced, present, side):
    n = max(announced, len(present))
    h = (side - 2) / 2
    if n == 1:
        rects = [(0, 0, side, side)]
    elif n == 2:
        rects = [(0, 0, h, side), (h + 2, 0, h, side)]
    elif n == 3:
        rects = [(0, 0, h, h), (0, h + 2, h, h), (h + 2, 0, h, side)]
    else:
        rects = [(0, 0, h, h), (h + 2, 0, h, h), (0, h + 2, h, h), (h + 2, h + 2, h, h)]
    at = {}
    for ident, idx in present:
        at[0 if idx is None else idx] = ident
    tiles = []
    for i, (x, y, w, hh) in enumerate(rects):
        tiles.append({"x": x, "y": y, "w": w, "h": hh, "id": at.get(i, ""),
                      "overflow": n - 4 if i == 3 and n > 4 else 0})
    return tiles


photos = [(rw, rh, given) for rw, rh in [(0, 0), (4000, 1000), (1000, 4000), (100, 100), (100, 75),
                                         (1600, 900), (900, 1600), (0.5, 10), (300, 5000), (5000, 300)]
          for given in [None, 260, 200, 280]]
videos = [(width, fixed, rw, rh) for width in [280, 200, 260, 120] for fixed in [None, 96.0]
          for rw, rh in [(0, 0), (1920, 1080), (1080, 1920), (100, 100)]]
albums = [
    (7, [("a", 0), ("b", 1), ("c", 2), ("e", 4), ("f", 5)], 280),
    (3, [("a", 0), ("b", 1), ("c", 2)], 280),
    (2, [("a", 1)], 200),
    (0, [("a", None)], 260),
    (4, [("a", 0), ("b", 0), ("d", 3)], 250),
    (30, [("a", 0), ("b", 1), ("c", 2), ("d", 3)], 280),
    (5, [("x", 3), ("y", 2)], 230.4),
]
print(json.dumps({
    "photos": [{"rw": rw, "rh": rh, "given": given, "size": photo(rw, rh, given)} for rw, rh, given in photos],
    "videos": [{"width": w, "fixed": f, "rw": rw, "rh": rh, "height": video(w, f, rw, rh)}
               for w, f, rw, rh in videos],
    "albums": [{"announced": n, "present": [[i, -1 if x is None else x] for i, x in p], "side": s,
                "tiles": album(n, p, s)} for n, p, s in albums],
}))
