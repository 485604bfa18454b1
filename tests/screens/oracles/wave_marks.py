#!/usr/bin/env python3
"""Prints, for each mark text of the input, the four letters, the glyph shape
and the palette index of its wave mark (-1: the short-text mark), and for
each poster key (base64url) the tag a post shows for it, worked out here from
the written rules, as one JSON document."""
import base64
import binascii
import json
import re
import sys

INT64 = 2 ** 63


def units(text):
    data = text.encode("utf-16-le")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def from_units(us):
    return b"".join(u.to_bytes(2, "little") for u in us).decode("utf-16-le", errors="surrogatepass")


def tail_number(tail):
    if not re.fullmatch(r"[+-]?[0-9]+", tail, flags=re.ASCII):
        return 0
    n = int(tail)
    return n if -INT64 <= n < INT64 else 0


def mark(text):
    us = units(text)
    if len(us) < 5:
        return {"text4": "????", "shape": 0, "index": -1}
    h = 0
    for u in us[:4]:
        h = ((31 * h) % 2 ** 32 + u) % 2 ** 31
    tail = from_units(us[4:])
    return {"text4": from_units(us[:4]), "shape": tail_number(tail) & 7, "index": h % 8}


def tag(key):
    """Four letters A-Z from the key's first four bytes (mod 26) and a digit
    from the fifth (& 7); "????0" when the key is no base64url of five bytes."""
    if not re.fullmatch(r"[A-Za-z0-9_-]*=*", key, flags=re.ASCII) or len(key) % 4 == 1:
        return "????0"
    try:
        raw = base64.b64decode(key + "=" * (-len(key) % 4), altchars=b"-_", validate=True)
    except (binascii.Error, ValueError):
        return "????0"
    if len(raw) < 5:
        return "????0"
    return "".join(chr(ord("A") + b % 26) for b in raw[:4]) + str(raw[4] & 7)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    tags = [tag(k) for k in request.get("keys", [])]
    print(json.dumps({"marks": [mark(t) for t in request["texts"]], "tags": tags,
                      "tagMarks": [mark(t) for t in tags]}))


main()
