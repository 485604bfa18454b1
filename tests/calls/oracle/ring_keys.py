#!/usr/bin/env python3
"""Ring keys of call ids, computed independently: the first 8 bytes of the
SHA-256 of the id's UTF-8 bytes as lower-case hexadecimal.

Input: {"ids": [text]}. Output: {"keys": [text]}."""

import hashlib
import json
import sys

with open(sys.argv[1], encoding="utf-8") as source:
    request = json.load(source)
keys = [hashlib.sha256(call_id.encode("utf-8")).digest()[:8].hex() for call_id in request["ids"]]
print(json.dumps({"keys": keys}))
