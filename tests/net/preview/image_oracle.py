#!/usr/bin/env python3
"""Images for the link-preview tests, and an independent reader of the
thumbnails the fetcher makes (python3-PIL).

Input (JSON file, argv[1]):
  {"make": true}      -> {"<name>": base64 of the image, ...}
  {"inspect": [b64]}  -> [{"format", "width", "height", "bytes"}, ...]
Images are made from a fixed seed, so every run serves the same bytes.
"""
import base64
import io
import json
import random
import struct
import sys
import zlib

from PIL import Image


def noise(mode, size, seed):
    rnd = random.Random(seed)
    channels = len(mode)
    return Image.frombytes(mode, size, rnd.randbytes(size[0] * size[1] * channels))


def jpeg(image, quality):
    out = io.BytesIO()
    image.save(out, "JPEG", quality=quality)
    return out.getvalue()


def png(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def declared_png(width, height):
    """A complete one-bit PNG of width x height black pixels: a few kilobytes
    of file for a huge canvas."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" * (1 + (width + 7) // 8)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def make():
    # About 1 MiB of JPEG: a gradient under fine noise.
    base = Image.linear_gradient("L").resize((1100, 1100)).convert("RGB")
    photo = Image.blend(base, noise("RGB", (1100, 1100), 1), 0.5)
    images = {
        "photo_jpeg": jpeg(photo, 95),
        # Incompressible 144 x 144 RGBA: its 144 PNG is over 64 KiB, the 96 one is not.
        "alpha_noise_png": png(noise("RGBA", (144, 144), 2)),
        "over_cap_jpeg": jpeg(noise("RGB", (1900, 1900), 3), 95),
        "declared_30000": declared_png(30000, 30000),
        "declared_5000": declared_png(5000, 5000),
        "plain_4000x3000": png(Image.new("L", (4000, 3000), 128)),
    }
    return {name: base64.b64encode(data).decode() for name, data in images.items()}


def inspect(items):
    answers = []
    for item in items:
        data = base64.b64decode(item)
        image = Image.open(io.BytesIO(data))
        answers.append({"format": image.format, "width": image.width, "height": image.height, "bytes": len(data)})
    return answers


with open(sys.argv[1]) as f:
    request = json.load(f)
print(json.dumps(make() if "make" in request else inspect(request["inspect"])))
