#!/usr/bin/env python3
"""Checks the signatures of captured cloud requests independently of the
app, with PyNaCl, and the names the app gives chain members.

Input (JSON file, the one argument): {"requests": [{"op", "body": the body
text as sent, "sig": the "x-vlk-sig" header}]}. Each signature must be the
Ed25519 signature, by the key in the body's "pub" (base64url without
padding), of b"velkani/cloud/v1|/v1/" + op + b"|" + body; the same request
with one byte of the body changed must not verify. Prints {"checked": the
number of requests, "first": [the body's first two member names per
request], "bad": [reasons]}.

Optional input "names": [{"at": an ISO 8601 time with its offset, "chain",
"name": the app's member name}]; each name must be the UTC time as
YYYYMMDDHHMMSS, "-", the chain and ".vlkb". Mismatches go to "bad".
"""
import base64
import datetime
import json
import sys

from nacl.exceptions import BadSignatureError
from nacl.signing import VerifyKey


def b64url(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def verifies(key: VerifyKey, op: str, body: bytes, sig: bytes) -> bool:
    try:
        key.verify(b"velkani/cloud/v1|/v1/" + op.encode() + b"|" + body, sig)
        return True
    except BadSignatureError:
        return False


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    bad = []
    first = []
    for i, request in enumerate(given["requests"]):
        body = request["body"].encode("utf-8")
        parsed = json.loads(body)
        first.append(list(parsed.keys())[:2])
        key = VerifyKey(b64url(parsed["pub"]))
        sig = b64url(request["sig"])
        if len(sig) != 64:
            bad.append(f"{i}: signature of {len(sig)} bytes")
        if not verifies(key, request["op"], body, sig):
            bad.append(f"{i} {request['op']}: does not verify")
        changed = bytearray(body)
        changed[len(changed) // 2] ^= 0x01
        if verifies(key, request["op"], bytes(changed), sig):
            bad.append(f"{i} {request['op']}: a changed body verifies")
    for row in given.get("names", []):
        at = datetime.datetime.fromisoformat(row["at"]).astimezone(datetime.timezone.utc)
        expected = at.strftime("%Y%m%d%H%M%S") + "-" + row["chain"] + ".vlkb"
        if row["name"] != expected:
            bad.append(f"name for {row['at']}: {row['name']} is not {expected}")
    print(json.dumps({"checked": len(given["requests"]), "first": first, "bad": bad}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
