#!/usr/bin/env python3
"""WCAG 2 contrast ratios written from the definition alone: sRGB channels
linearised (c/12.92 up to 0.04045, else ((c+0.055)/1.055)^2.4), relative
luminance 0.2126 R + 0.7152 G + 0.0722 B, ratio (lighter + 0.05) / (darker +
0.05). Input: {"pairs": [["RRGGBB", "RRGGBB"]...]}; output: {"ratios":
[ratio...], "figures": ["2.3"...]} with the figures to one decimal."""
import json
import sys


def linear(channel):
    c = channel / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def luminance(hex_colour):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)


def ratio(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    ratios = [ratio(a, b) for a, b in given["pairs"]]
    json.dump({"ratios": ratios, "figures": [f"{r:.1f}" for r in ratios]}, sys.stdout)


if __name__ == "__main__":
    main()
