#!/usr/bin/env python3
"""Reads {"sizes": [n or null, ...]} and prints, for each, the size text and
the mobile-data label of a file card, worked out here from the written
rules: below 1024 bytes "<n> B", from 1 MiB "<n/2^20 rounded half up to one
decimal> MB", else "<n/1024 rounded half up> KB"; the label for an unknown or zero size
reads "On mobile data — tap to download"."""
import json
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 60


def size_text(n):
    if n is None:
        return ""
    if n < 1024:
        return "%d B" % n
    if n >= 1048576:
        tenths = (Decimal(n) / Decimal(1048576)).quantize(Decimal("0.1"), rounding=ROUND_HALF_UP)
        return "%s MB" % tenths
    whole = (Decimal(n) / Decimal(1024)).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    return "%d KB" % whole


def held(n):
    if n is None or n < 1:
        return "On mobile data — tap to download"
    return size_text(n) + " · on mobile data — tap to download"


with open(sys.argv[1], encoding="utf-8") as f:
    sizes = json.load(f)["sizes"]
print(json.dumps([{"size": size_text(n), "held": held(n)} for n in sizes], ensure_ascii=False))
