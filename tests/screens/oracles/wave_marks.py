#!/usr/bin/env python3
"""Prints, for each mark text of the input, the four letters, the glyph shape
and the palette index of its wave mark (-1: the short-text mark), worked out
here from the written rules, as one JSON document."""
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


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    print(json.dumps([mark(t) for t in request["texts"]]))


main()
