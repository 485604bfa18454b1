#!/usr/bin/env python3
"""Independent poll-vote arithmetic, written from the rules alone.

A poll is a JSON object {"q", "o": options, "a"?: anonymous, "v"|"t": tally}.
A vote ctl {"opt"?: number, "tok"?: text} from a voter: the option is "opt"
truncated to an integer (-1 when absent; any other type refuses); it must be
below the number of options, a negative one withdraws. Visible polls tally
voter -> option in "v" (voter at most 64 UTF-16 units); anonymous polls tally
token -> option in "t" (token 1 to 32 UTF-16 units) and keep voter -> token in
"tk": a member's new token replaces the earlier one, and a token another
member holds is refused. Refusals and parse errors give null.

Input (JSON file, argv[1]): a list of {"poll": text, "voter": text, "ctl":
object}. Output: the list of resulting poll texts or nulls.
"""
import json
import math
import sys


def utf16_len(text):
    return len(text.encode("utf-16-le")) // 2


def vote(poll_text, voter, ctl):
    try:
        poll = json.loads(poll_text)
    except ValueError:
        return None
    if not isinstance(poll, dict):
        return None
    options = poll.get("o", [])
    if not isinstance(options, list):
        return None
    if "opt" in ctl:
        raw = ctl["opt"]
        if isinstance(raw, bool) or not isinstance(raw, (int, float)):
            return None
        option = math.trunc(raw)
    else:
        option = -1
    if option >= len(options):
        return None
    anonymous = poll.get("a") is True
    if anonymous:
        key = ctl.get("tok") if isinstance(ctl.get("tok"), str) else ""
        limit = 32
    else:
        key = voter
        limit = 64
    if key == "" or utf16_len(key) > limit:
        return None
    name = "t" if anonymous else "v"
    tally = poll.get(name, {})
    if not isinstance(tally, dict):
        return None
    tally = dict(tally)
    if anonymous:
        holders = poll.get("tk", {})
        if not isinstance(holders, dict) or voter == "":
            return None
        if any(held == key and member != voter for member, held in holders.items()):
            return None
        holders = dict(holders)
        earlier = holders.get(voter)
        if isinstance(earlier, str):
            tally.pop(earlier, None)
        if option >= 0:
            tally[key] = option
            holders[voter] = key
        else:
            tally.pop(key, None)
            holders.pop(voter, None)
        poll["tk"] = holders
    elif option < 0:
        tally.pop(key, None)
    else:
        tally[key] = option
    poll[name] = tally
    return json.dumps(poll, ensure_ascii=False, separators=(",", ":"))


with open(sys.argv[1], encoding="utf-8") as f:
    jobs = json.load(f)
print(json.dumps([vote(j["poll"], j["voter"], j["ctl"]) for j in jobs], ensure_ascii=False))
