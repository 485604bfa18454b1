#!/usr/bin/env python3
"""The storage sheet's byte texts and compact hint, written from the rules
alone: decimal units, whole kilobytes rounded half up, one decimal for MB,
two for GB; compacting is worth it above 2,000,000 free bytes that are more
than a fifth of a non-empty file. Input: {"bytes": [n...], "compact":
[[free, db]...]}; output: the same lists as texts and booleans."""
import json
import sys


def text(n):
    if n >= 1_000_000_000:
        return f"{n / 10**9:.2f} GB"
    if n >= 1_000_000:
        return f"{n / 10**6:.1f} MB"
    if n < 1000:
        return f"{n} B"
    return f"{(n + 500) // 1000} KB"


def worth(free, db):
    return free > 2_000_000 and db > 0 and 5 * free > db


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    json.dump({"bytes": [text(n) for n in given["bytes"]],
               "compact": [worth(free, db) for free, db in given["compact"]]}, sys.stdout)


main()
