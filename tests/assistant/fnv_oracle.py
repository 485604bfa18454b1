#!/usr/bin/env python3
"""Independent 64-bit FNV-1a over UTF-8 (offset basis 0xcbf29ce484222325,
prime 0x100000001b3, modulo 2**64), as 16 lower-case hex digits.

Input (JSON file, argv[1]): a list of texts. Output: their hashes in order.
"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    texts = json.load(f)
out = []
for text in texts:
    h = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        h = ((h ^ byte) * 0x100000001b3) % (1 << 64)
    out.append("%016x" % h)
print(json.dumps(out))
