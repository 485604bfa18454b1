"""The board's proof of work, searched independently of the app.

Input: {"challenges": [{"challenge": text, "bits": n}, ...]}. For each, the
smallest nonce n counting from 0 for which SHA-256 of the UTF-8 text
challenge + "." + n (n in decimal) starts with at least `bits` zero bits.
Output: {"nonces": [decimal text, ...]} in input order.
"""

import hashlib
import json
import sys


def solve(challenge: str, bits: int) -> str:
    nonce = 0
    while True:
        digest = hashlib.sha256(f"{challenge}.{nonce}".encode("utf-8")).digest()
        if int.from_bytes(digest, "big") >> (256 - bits) == 0:
            return str(nonce)
        nonce += 1


def main() -> None:
    with open(sys.argv[1], encoding="utf-8") as handle:
        request = json.load(handle)
    nonces = [solve(c["challenge"], c["bits"]) for c in request["challenges"]]
    print(json.dumps({"nonces": nonces}))


if __name__ == "__main__":
    main()
