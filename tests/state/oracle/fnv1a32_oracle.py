#!/usr/bin/env python3
"""Independent 32-bit FNV-1a (offset basis 2166136261, prime 16777619,
modulo 2**32) as 8 lower-case hex digits.

Input (JSON file, argv[1]): a list of items, each {"b64": bytes in standard
base64} or {"file": path}. Output: their hashes in order.
"""
import base64
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    items = json.load(f)
out = []
for item in items:
    if "file" in item:
        with open(item["file"], "rb") as data:
            raw = data.read()
    else:
        raw = base64.b64decode(item["b64"])
    h = 2166136261
    for byte in raw:
        h = ((h ^ byte) * 16777619) % (1 << 32)
    out.append("%08x" % h)
print(json.dumps(out))
