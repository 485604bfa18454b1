#!/usr/bin/env python3
"""Reads {"zone", "now": local ISO time, "dues": [[local ISO time, chat id], ...],
"offsets_ms": [ms, ...], "editor_nows": [local ISO time, ...]} and prints
{"now_ms", "dues_ms", "rows": [{"day", "week", "when"}], "distances": [text],
"groups": {grouping: [{"key", "label", "chat", "items": [index]}]},
"editor": [{"now_ms", "default_ms", "hour_ms", "evening_ms", "morning_ms"}]},
worked out here from the written rules with calendar dates in the zone:
day labels by the difference of local dates ("Today", "Tomorrow",
"Yesterday", else "March 5, 2027"), week labels by the difference of the
weeks' Mondays ("This week", "Next week", "Last week", else "Week of" and
that Monday), the due time as "Today, 9:05 AM" or "Fri 3 Jan, 9:05 AM" with
the year when it is not this year, the distance from whole seconds ahead
("Due", "in N min", "in N h", "in N days" with halves away from zero); the
editor's default (an hour ahead, minutes rounded up to five), "In 1 hour"
(minutes rounded down to five), "This evening" (18:00 today, or on the next
date once past) and "Tomorrow 9 AM" (09:00 on the next date)."""
import json
import sys
from datetime import datetime, time, timedelta, timezone
from zoneinfo import ZoneInfo

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]


def long_date(d):
    return "%s %d, %d" % (MONTHS[d.month - 1], d.day, d.year)


def monday(d):
    return d - timedelta(days=d.weekday())


def day_label(due, now):
    n = (due.date() - now.date()).days
    return {0: "Today", 1: "Tomorrow", -1: "Yesterday"}.get(n, long_date(due.date()))


def week_label(due, now):
    n = (monday(due.date()) - monday(now.date())).days
    return {0: "This week", 7: "Next week", -7: "Last week"}.get(n, "Week of " + long_date(monday(due.date())))


def clock(t):
    return "%d:%02d %s" % (t.hour % 12 or 12, t.minute, "AM" if t.hour < 12 else "PM")


def when(due, now):
    n = (due.date() - now.date()).days
    if n in (0, 1, -1):
        return {0: "Today", 1: "Tomorrow", -1: "Yesterday"}[n] + ", " + clock(due)
    year = "" if due.year == now.year else " %d" % due.year
    return "%s %d %s%s, %s" % (WEEKDAYS[due.weekday()], due.day, MONTHS[due.month - 1][:3], year, clock(due))


def distance(ms):
    seconds = int(ms / 1000)
    if seconds <= 0:
        return "Due"
    minutes = seconds // 60
    if minutes < 60:
        return "in %d min" % max(1, minutes)
    hours = minutes // 60
    if hours < 24:
        return "in %d h" % hours
    days = int(hours / 24 + 0.5)
    return "in 1 day" if days == 1 else "in %d days" % days


def group_of(grouping, due, now, chat):
    d = due.date()
    if grouping == "date":
        return "%d-%d-%d" % (d.year, d.month, d.day), day_label(due, now)
    if grouping == "week":
        m = monday(d)
        return "w%d-%d-%d" % (m.year, m.month, m.day), week_label(due, now)
    if grouping == "month":
        return "%d-%d" % (d.year, d.month), "%s %d" % (MONTHS[d.month - 1], d.year)
    if grouping == "year":
        return str(d.year), str(d.year)
    return chat, ""


def ms(t):
    return int(t.timestamp() * 1000)


def editor(now, zone):
    # An hour ahead on the clock of the world, read again in the zone.
    later = (now.astimezone(timezone.utc) + timedelta(hours=1)).astimezone(zone)
    top = later.replace(minute=0, second=0, microsecond=0)
    up = (later.minute + 4) // 5 * 5
    default = (top.astimezone(timezone.utc) + timedelta(minutes=up)).astimezone(zone)
    hour = later.replace(minute=later.minute // 5 * 5, second=0, microsecond=0)
    evening = datetime.combine(now.date(), time(18, 0), tzinfo=zone)
    if evening <= now:
        evening = datetime.combine(now.date() + timedelta(days=1), time(18, 0), tzinfo=zone)
    morning = datetime.combine(now.date() + timedelta(days=1), time(9, 0), tzinfo=zone)
    return {"now_ms": ms(now), "default_ms": ms(default), "hour_ms": ms(hour), "evening_ms": ms(evening),
            "morning_ms": ms(morning)}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    zone = ZoneInfo(request["zone"])
    now = datetime.fromisoformat(request["now"]).replace(tzinfo=zone)
    dues = [(datetime.fromisoformat(t).replace(tzinfo=zone), chat) for t, chat in request["dues"]]
    out = {"now_ms": ms(now), "dues_ms": [ms(t) for t, _ in dues],
           "rows": [{"day": day_label(t, now), "week": week_label(t, now), "when": when(t, now)} for t, _ in dues],
           "distances": [distance(o) for o in request["offsets_ms"]], "groups": {},
           "editor": [editor(datetime.fromisoformat(t).replace(tzinfo=zone), zone) for t in request["editor_nows"]]}
    for grouping in ["date", "week", "month", "year", "handle"]:
        groups, by_key = [], {}
        for index, (t, chat) in enumerate(dues):
            key, label = group_of(grouping, t, now, chat)
            if key not in by_key:
                by_key[key] = len(groups)
                groups.append({"key": key, "label": label, "chat": chat if grouping == "handle" else "", "items": []})
            groups[by_key[key]]["items"].append(index)
        out["groups"][grouping] = groups
    print(json.dumps(out))


main()
