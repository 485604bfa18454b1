#!/usr/bin/env python3
"""Reads {"zone", "now": local ISO time, "items": [[local ISO time, contact id], ...],
"sizes": [bytes, ...]} and prints {"now_ms", "times_ms", "groups": {sort: [{id,
label, contact, items: [index]}]}, "sizes": [text]} worked out here from the
written rules: local dates in the zone; date groups per day ("Today",
"Yesterday", else "March 5, 2026"), week groups per Monday ("w" and its date;
"This week", "Last week", else "Week of March 2, 2026"), month groups
("2026-3", "March 2026"), year groups, handle groups per contact (empty
label); groups in the order of their first items. Sizes: under 1,000,000
bytes the thousands rounded half up and " KB", else the millions to one
decimal rounded half up and " MB"."""
import json
import sys
from datetime import datetime, timedelta
from decimal import Decimal, ROUND_HALF_UP
from zoneinfo import ZoneInfo

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]


def long_date(d):
    return "%s %d, %d" % (MONTHS[d.month - 1], d.day, d.year)


def week_start(d):
    return d - timedelta(days=d.weekday())


def key(sort, d, today, contact):
    if sort == "date":
        n = (today - d).days
        label = "Today" if n == 0 else "Yesterday" if n == 1 else long_date(d)
        return "%d-%d-%d" % (d.year, d.month, d.day), label
    if sort == "week":
        ws = week_start(d)
        n = (week_start(today) - ws).days
        label = "This week" if n == 0 else "Last week" if n == 7 else "Week of " + long_date(ws)
        return "w%d-%d-%d" % (ws.year, ws.month, ws.day), label
    if sort == "month":
        return "%d-%d" % (d.year, d.month), "%s %d" % (MONTHS[d.month - 1], d.year)
    if sort == "year":
        return str(d.year), str(d.year)
    return contact, ""


def size_text(n):
    if n < 1000000:
        return "%s KB" % (Decimal(n) / Decimal(1000)).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    return "%s MB" % (Decimal(n) / Decimal(1000000)).quantize(Decimal("0.1"), rounding=ROUND_HALF_UP)


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    zone = ZoneInfo(request["zone"])
    now = datetime.fromisoformat(request["now"]).replace(tzinfo=zone)
    today = now.date()
    times = [datetime.fromisoformat(t).replace(tzinfo=zone) for t, _ in request["items"]]
    out = {"now_ms": int(now.timestamp() * 1000), "times_ms": [int(t.timestamp() * 1000) for t in times],
           "groups": {}, "sizes": [size_text(n) for n in request.get("sizes", [])]}
    for sort in ["date", "week", "month", "year", "handle"]:
        groups = []
        by_id = {}
        for index, (t, (_, contact)) in enumerate(zip(times, request["items"])):
            gid, label = key(sort, t.date(), today, contact)
            if gid not in by_id:
                by_id[gid] = len(groups)
                groups.append({"id": gid, "label": label, "contact": contact if sort == "handle" else "",
                               "items": []})
            groups[by_id[gid]]["items"].append(index)
        out["groups"][sort] = groups
    print(json.dumps(out))


main()
