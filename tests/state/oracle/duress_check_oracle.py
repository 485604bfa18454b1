#!/usr/bin/env python3
"""Computes a tap pattern's secret and its duress check value independently.

Input (JSON file, the one argument): {"salt": 32 hex characters, "steps":
[[surface, column, row, taps], ...]}. Prints {"secret", "check"}: the secret
is "seq:" followed by surface + "/" + column + "," + row + "*" + taps for each
step, joined by "|"; the check is the lower-case hex of HMAC-SHA-256 under
HKDF-SHA-256(secret, salt bytes, info "velkani.duress.v1", 32 bytes) over
"velkani.duress.v1".
"""
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = b"velkani.duress.v1"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    secret = "seq:" + "|".join(f"{s}/{c},{r}*{t}" for s, c, r, t in given["steps"])
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=bytes.fromhex(given["salt"]), info=LABEL).derive(
        secret.encode("utf-8"))
    check = hmac.new(key, LABEL, hashlib.sha256).hexdigest()
    print(json.dumps({"secret": secret, "check": check}))


if __name__ == "__main__":
    main()
