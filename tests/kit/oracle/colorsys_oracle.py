#!/usr/bin/env python3
"""Independent HSV conversions with Python's colorsys (hue as a fraction of
a turn, channels in 0..1, nothing rounded).

  colorsys_oracle.py INPUT.json
      {"rgb": [[r, g, b], ...] (0..255), "hsv": [[h, s, v], ...] (h in degrees)}
      prints {"hsv": [[h, s, v], ...] (h in 0..1), "rgb": [[r, g, b], ...] (0..1)}
"""
import colorsys
import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    hsv = [list(colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)) for r, g, b in given["rgb"]]
    rgb = [list(colorsys.hsv_to_rgb(h / 360, s, v)) for h, s, v in given["hsv"]]
    json.dump({"hsv": hsv, "rgb": rgb}, sys.stdout)


if __name__ == "__main__":
    main()
