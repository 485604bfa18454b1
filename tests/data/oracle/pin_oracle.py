#!/usr/bin/env python3
"""Independent checks of app PIN records and duress check values.

Input (a JSON file named on the command line):
  {"records": [{"pin": ..., "record": <record text>}, ...],
   "duress":  [{"salt": <hex>, "secret": <text>} or
               {"salt": <hex>, "steps": [[surface, col, row, taps], ...]}, ...]}
Output on stdout:
  {"records": [{"verifies": bool, "problems": [text, ...]}, ...],
   "duress":  [{"secret": <text hashed>, "check": <64 hex>}, ...]}

Records are verified with hashlib's PBKDF2-HMAC-SHA-256 and checked for their
exact form (key order, integer fields, base64 lengths). Duress checks are
HKDF-SHA-256 (RFC 5869, written out with hmac) and then HMAC-SHA-256.
"""
import base64
import binascii
import hashlib
import hmac
import json
import sys

LABEL = b"velkani.duress.v1"
KEYS = ["v", "kdf", "it", "salt", "h", "d"]


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def check_record(pin, text):
    problems = []
    pairs = json.loads(text, object_pairs_hook=lambda items: items)
    keys = [k for k, _ in pairs]
    if keys != KEYS:
        problems.append("keys %r" % keys)
    record = dict(pairs)
    if not (is_int(record.get("v")) and record["v"] == 1):
        problems.append("v")
    if record.get("kdf") != "pbkdf2-sha256":
        problems.append("kdf")
    if not is_int(record.get("it")) or record["it"] < 1:
        problems.append("it is not a positive integer")
    if not (is_int(record.get("d")) and record["d"] == len(pin)):
        problems.append("d")
    salt_text, hash_text = record.get("salt", ""), record.get("h", "")
    if len(salt_text) != 24 or not salt_text.endswith("=="):
        problems.append("salt text")
    if len(hash_text) != 44 or not hash_text.endswith("="):
        problems.append("h text")
    try:
        salt = base64.b64decode(salt_text, validate=True)
        stored = base64.b64decode(hash_text, validate=True)
    except binascii.Error:
        problems.append("base64")
        return {"verifies": False, "problems": problems}
    if len(salt) != 16 or len(stored) != 32:
        problems.append("lengths")
    verifies = False
    if is_int(record.get("it")) and record["it"] >= 1:
        derived = hashlib.pbkdf2_hmac("sha256", pin.encode("utf-8"), salt, record["it"], 32)
        verifies = hmac.compare_digest(derived, stored)
    return {"verifies": verifies, "problems": problems}


def hkdf_sha256(ikm, salt, info, length):
    prk = hmac.new(salt if salt else bytes(32), ikm, hashlib.sha256).digest()
    out, block, counter = b"", b"", 1
    while len(out) < length:
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha256).digest()
        out += block
        counter += 1
    return out[:length]


def duress_check(case):
    if "steps" in case:
        secret = "seq:" + "|".join("%s/%d,%d*%d" % tuple(step) for step in case["steps"])
    else:
        secret = case["secret"]
    key = hkdf_sha256(secret.encode("utf-8"), bytes.fromhex(case["salt"]), LABEL, 32)
    return {"secret": secret, "check": hmac.new(key, LABEL, hashlib.sha256).hexdigest()}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    result = {
        "records": [check_record(c["pin"], c["record"]) for c in cases.get("records", [])],
        "duress": [duress_check(c) for c in cases.get("duress", [])],
    }
    print(json.dumps(result))


if __name__ == "__main__":
    main()
