#!/usr/bin/env python3
"""Prints message kinds and texts with the text each shares as (null for
none), worked out here from the written rules, as one JSON document."""
import json


def location(text):
    pieces = text.split(",")
    if len(pieces) < 2:
        return None
    try:
        lat, lon = float(pieces[0].strip()), float(pieces[1].strip())
    except ValueError:
        return None
    return "https://www.google.com/maps/search/?api=1&query=" + repr(lat) + "," + repr(lon)


def value_text(v):
    if isinstance(v, str):
        return v
    if isinstance(v, float):
        return repr(v)
    return json.dumps(v)


def pay(text):
    try:
        m = json.loads(text)
    except ValueError:
        return None
    if not isinstance(m, dict) or "am" not in m:
        return None
    note = m.get("note")
    note = note.strip() if isinstance(note, str) else ""
    out = "Payment request · ₹" + value_text(m["am"])
    return out + " · " + note if note else out


def poll(text):
    try:
        m = json.loads(text)
    except ValueError:
        return None
    if not isinstance(m, dict) or not isinstance(m.get("q"), str):
        return None
    options = m.get("o")
    if options is None:
        options = []
    if not isinstance(options, list):
        return None
    return "\n".join([m["q"]] + ["• " + value_text(o) for o in options])


def contact(text):
    try:
        m = json.loads(text)
    except ValueError:
        return None
    if not isinstance(m, dict) or not isinstance(m.get("acc"), str) or not m["acc"]:
        return None
    label = m.get("label")
    label = label.strip() if isinstance(label, str) else ""
    return label + " on Velkani" if label else None


def plain(text):
    return text if text.strip() else None


rules = {"none": plain, "location": location, "pay": pay, "poll": poll, "contact": contact,
         "image": lambda t: None, "file": lambda t: None}
cases = [
    ("none", "  hello there  "), ("none", "   "), ("none", "line one\nline two"),
    ("location", "52.52,13.4"), ("location", "13,77"), ("location", "-33.8688, 151.2093,live,1700000000000"),
    ("location", "52.52"), ("location", "north,south"),
    ("pay", json.dumps({"am": 250, "note": "  lunch  "})), ("pay", json.dumps({"am": "99.50", "note": ""})),
    ("pay", json.dumps({"am": 12.5})), ("pay", json.dumps({"note": "no amount"})), ("pay", "{not json"),
    ("poll", json.dumps({"q": "Lunch?", "o": ["A", "B"]})), ("poll", json.dumps({"q": "Empty?"})),
    ("poll", json.dumps({"q": "Bad", "o": "A"})), ("poll", json.dumps({"o": ["A"]})), ("poll", "[1,2]"),
    ("contact", json.dumps({"acc": "acct-ada", "label": "  Ada  "})),
    ("contact", json.dumps({"acc": "acct-ada", "label": "   "})), ("contact", json.dumps({"label": "Ada"})),
    ("image", "a caption"), ("file", "report.pdf"),
]
print(json.dumps([{"kind": k, "text": t, "shared": rules[k](t)} for k, t in cases], ensure_ascii=False))
