#!/usr/bin/env python3
"""Independent chat-list and last-seen labels, written from the documented
rules with Python's datetime and zoneinfo.

  time_labels_oracle.py INPUT.json
      {"zone": "<IANA zone>", "cases": [{"time": ms, "now": ms}]}
      prints {"time": [...], "last_seen": [...]}
"""
import json
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

DAY_US = 86_400_000_000
HOUR_MS = 3_600_000
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def local(ms, zone):
    return datetime.fromtimestamp(ms / 1000, tz=timezone.utc).astimezone(zone)


def clock(t):
    hour = t.hour % 12 or 12
    return "%d:%02d %s" % (hour, t.minute, "AM" if t.hour < 12 else "PM")


def format_time(time_ms, now_ms, zone):
    t, now = local(time_ms, zone), local(now_ms, zone)
    if t.date() == now.date():
        return clock(t)
    elapsed_us = (now_ms - time_ms) * 1000
    days = int(elapsed_us / DAY_US)  # truncated towards zero
    if days == 1:
        return "Yesterday"
    if days < 7:
        return WEEKDAYS[t.weekday()]
    return "%d/%d" % (t.day, t.month)


def format_last_seen(time_ms, now_ms, zone):
    time_ms = min(time_ms, now_ms)
    elapsed = now_ms - time_ms
    t, now = local(time_ms, zone), local(now_ms, zone)
    if elapsed < 12 * HOUR_MS:
        return "last seen " + clock(t)
    if elapsed < 24 * HOUR_MS:
        return "last seen %d hours ago" % (elapsed // HOUR_MS)
    year = "" if t.year == now.year else " %d" % t.year
    return "last seen %d %s%s, %s" % (t.day, MONTHS[t.month - 1], year, clock(t))


def main():
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    zone = ZoneInfo(spec["zone"])
    cases = spec["cases"]
    print(json.dumps({
        "time": [format_time(c["time"], c["now"], zone) for c in cases],
        "last_seen": [format_last_seen(c["time"], c["now"], zone) for c in cases],
    }))


if __name__ == "__main__":
    main()
