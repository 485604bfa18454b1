#!/usr/bin/env python3
"""Independent evaluation of the call compositor's formulas, standard
library only.

Input (a JSON file named by the one argument):
  {"grid": [elapsed ms, ...]}: the time stamps of frames made that long
      after the start, each g = round(ms * 1000 / 200000) * 200000, taken
      when greater than the last stamp, else the last plus 200000.
  {"inset": [[width, height], ...]}: the inset's [x, y, w, h]: width 0.26 of
      the frame's, height 4/3 of that, right edge 0.04 of the width from
      the right, top 0.04 of the height from the top.
Output: {"grid": [stamps], "inset": [[x, y, w, h], ...]}.
"""

import json
import sys


def grid(elapsed):
    out, last = [], -1
    for ms in elapsed:
        # Python rounds halves to even; the formula rounds them away from zero.
        q = ms * 1000 / 200000
        g = int(q + 0.5) * 200000
        last = g if g > last else last + 200000
        out.append(last)
    return out


def inset(width, height):
    w = 0.26 * width
    h = w * 4 / 3
    return [width - 0.04 * width - w, 0.04 * height, w, h]


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    answer = {}
    if "grid" in request:
        answer["grid"] = grid(request["grid"])
    if "inset" in request:
        answer["inset"] = [inset(w, h) for w, h in request["inset"]]
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
