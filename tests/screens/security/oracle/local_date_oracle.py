#!/usr/bin/env python3
"""The local date of a time as the recovery code page writes it.

Reads {"ms": milliseconds since 1970} and prints {"date": "DD/MM/YYYY"} for
the time in the local zone, day and month with a leading zero."""

import json
import sys
import time


def main() -> int:
    data = json.load(open(sys.argv[1]))
    print(json.dumps({"date": time.strftime("%d/%m/%Y", time.localtime(data["ms"] / 1000))}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
