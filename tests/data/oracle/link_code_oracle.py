#!/usr/bin/env python3
"""Independent device-link confirmation codes.

Input (JSON file, argv[1]): [{"id": text, "key": text}, ...]
Output: the six-digit code of each, in order. The text
"velkani-link|<id>|<key>" is mixed one UTF-16 code unit at a time:
h ^= unit, h *= 0x01000193, modulo 2**64, starting at 0x811C9DC5; then
the top bit is cleared and the code is h mod 1,000,000 in six digits.
"""
import json
import struct
import sys

MASK = (1 << 64) - 1

with open(sys.argv[1], encoding="utf-8") as f:
    rows = json.load(f)
codes = []
for row in rows:
    text = "velkani-link|" + row["id"] + "|" + row["key"]
    data = text.encode("utf-16-le")
    h = 0x811C9DC5
    for (unit,) in struct.iter_unpack("<H", data):
        h = ((h ^ unit) * 0x01000193) & MASK
    codes.append("%06d" % ((h & 0x7FFFFFFFFFFFFFFF) % 1000000))
print(json.dumps(codes))
