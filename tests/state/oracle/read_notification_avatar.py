#!/usr/bin/env python3
"""Reads a notification avatar independently with python3-PIL.

Input (JSON file, the one argument): {"png": the image (base64), "points":
{name: [x, y]}}. Prints {"format", "size": [w, h], "mode", "pixels": {name:
[r, g, b, a]}} of the image converted to RGBA.
"""
import base64
import io
import json
import sys

from PIL import Image


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    image = Image.open(io.BytesIO(base64.b64decode(given["png"])))
    image.load()
    rgba = image.convert("RGBA")
    pixels = {name: list(rgba.getpixel(tuple(xy))) for name, xy in given["points"].items()}
    print(json.dumps({"format": image.format, "size": list(image.size), "mode": image.mode, "pixels": pixels}))


if __name__ == "__main__":
    sys.exit(main())
