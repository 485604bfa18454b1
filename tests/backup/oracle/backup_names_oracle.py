#!/usr/bin/env python3
"""Reads backup names in a folder independently of the app.

Input (JSON file, the one argument): {"folder": a path, "make": [{"ms":
milliseconds since the epoch, "chain": 8 hex characters or null}]}. A whole
archive's name is "velkani-backup-" + the UTC time as yyyyMMddHHmmss (12
digits without seconds are read too) + optionally "-" and a lower-case
8-hex chain id + ".velkani". Prints {"times": each file name of the folder to
its UTC time "YYYY-MM-DDTHH:MM:SS" or null, "listing": [[name, size]] of the
backups newest first (by modification time, ties by name descending),
"made": the names of "make"}.
"""
import datetime
import json
import os
import re
import sys

PATTERN = re.compile(r"^velkani-backup-(\d{12}|\d{14})(?:-[0-9a-f]{8})?\.velkani$")


def time_of(name):
    m = PATTERN.match(name)
    if not m:
        return None
    d = m.group(1)
    second = int(d[12:14]) if len(d) == 14 else 0
    t = datetime.datetime(int(d[0:4]), int(d[4:6]), int(d[6:8]), int(d[8:10]), int(d[10:12]), second)
    return t.strftime("%Y-%m-%dT%H:%M:%S")


def made(ms, chain):
    t = datetime.datetime.fromtimestamp(ms / 1000, tz=datetime.timezone.utc)
    return "velkani-backup-" + t.strftime("%Y%m%d%H%M%S") + ("-" + chain if chain else "") + ".velkani"


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    folder = given["folder"]
    names = sorted(os.listdir(folder))
    ours = [n for n in names if PATTERN.match(n) and os.path.isfile(os.path.join(folder, n))]
    stats = {n: os.stat(os.path.join(folder, n)) for n in ours}
    # Modification times at the millisecond the app reads.
    ours.sort(key=lambda n: n, reverse=True)
    ours.sort(key=lambda n: stats[n].st_mtime_ns // 1000000, reverse=True)
    print(json.dumps({
        "times": {n: time_of(n) for n in names},
        "listing": [[n, stats[n].st_size] for n in ours],
        "made": [made(m["ms"], m.get("chain")) for m in given["make"]],
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
