#!/usr/bin/env python3
"""Computes the lost-device proof and verifier independently with hashlib and hmac.

Input (JSON file, the one argument): {"code": the lost-device code as shown,
"account_id": text}. Prints {"canonical", "proof", "verifier"}: the code
upper-cased with everything but A-Z and 2-7 dropped; lower-case hex of
HMAC-SHA-256(canonical, "velkani-lost-erase-v1:" + account id in lower case);
lower-case hex of SHA-256("velkani-lost-v1:" + canonical).
"""
import hashlib
import hmac
import json
import re
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    canonical = re.sub("[^A-Z2-7]", "", given["code"].upper())
    message = ("velkani-lost-erase-v1:" + given["account_id"].lower()).encode("utf-8")
    proof = hmac.new(canonical.encode("utf-8"), message, hashlib.sha256).hexdigest()
    verifier = hashlib.sha256(("velkani-lost-v1:" + canonical).encode("utf-8")).hexdigest()
    print(json.dumps({"canonical": canonical, "proof": proof, "verifier": verifier}))


if __name__ == "__main__":
    main()
