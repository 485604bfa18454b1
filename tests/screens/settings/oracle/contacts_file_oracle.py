#!/usr/bin/env python3
"""Independent rendering of a Velkani contacts file.

Input (a JSON file named on the command line):
  {"now_ms": <milliseconds since the epoch>, "contacts": [[name, handle, acct], ...]}
Output on stdout:
  {"text": <the file's text>}

The file is one JSON object with "velkani_contacts" 1, "exported" (UTC ISO
8601 with milliseconds and a final "Z") and "contacts" (objects with
"name", "handle", "acct" in that order), indented by one blank per level.
"""
import datetime
import json
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        given = json.load(handle)
    now_ms = given["now_ms"]
    moment = datetime.datetime.fromtimestamp(now_ms // 1000, tz=datetime.timezone.utc)
    exported = moment.strftime("%Y-%m-%dT%H:%M:%S") + ".%03dZ" % (now_ms % 1000)
    document = {
        "velkani_contacts": 1,
        "exported": exported,
        "contacts": [{"name": n, "handle": h, "acct": a} for n, h, a in given["contacts"]],
    }
    print(json.dumps({"text": json.dumps(document, indent=1, ensure_ascii=False)}))


if __name__ == "__main__":
    main()
