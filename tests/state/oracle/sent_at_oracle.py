#!/usr/bin/env python3
"""The sent time of a received message, computed again: the claim when it is
a number from 2020-01-01T00:00:00Z on (its integer part), else the relay
time; never after now, nor more than 120 s after the relay time; none
without either.

Input (JSON file, argv[1]): {"now": ms, "rows": [{"claimed": any JSON value
or absent, "relay": ms or null}]}. Output: the sent time of each row in
order, null for none.
"""
import json
import math
import sys

FIRST_CLAIM_MS = 1577836800000
RELAY_SLACK_MS = 120000

with open(sys.argv[1], encoding="utf-8") as f:
    task = json.load(f)
now = task["now"]
out = []
for row in task["rows"]:
    claimed = row.get("claimed")
    relay = row.get("relay")
    limit = now if relay is None else min(now, relay + RELAY_SLACK_MS)
    is_number = isinstance(claimed, (int, float)) and not isinstance(claimed, bool)
    if is_number and claimed >= FIRST_CLAIM_MS:
        chosen = math.trunc(claimed)
    elif relay is not None:
        chosen = relay
    else:
        out.append(None)
        continue
    out.append(min(limit, chosen))
print(json.dumps(out))
