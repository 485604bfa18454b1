#!/usr/bin/env python3
"""Independent franking tags with Python's hmac and json.

A received envelope's tag is HMAC-SHA256, under the base64-decoded key, of
the envelope without its "v" and "fr" members encoded again as compact JSON
(members in the order received, UTF-8, no insignificant white space),
written in standard base64.

Input (JSON file, argv[1]): a list of {"key": base64 key, "envelope": the
envelope's JSON text}. Output: the tags in order.
"""
import base64
import hashlib
import hmac
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    cases = json.load(f)
tags = []
for case in cases:
    envelope = json.loads(case["envelope"])
    envelope.pop("v", None)
    envelope.pop("fr", None)
    text = json.dumps(envelope, separators=(",", ":"), ensure_ascii=False)
    tag = hmac.new(base64.b64decode(case["key"]), text.encode("utf-8"), hashlib.sha256).digest()
    tags.append(base64.b64encode(tag).decode("ascii"))
print(json.dumps(tags))
