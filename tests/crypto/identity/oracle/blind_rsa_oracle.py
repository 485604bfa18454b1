#!/usr/bin/env python3
"""Independent check of finalized blind signatures.

Each case carries an RSA public key (n, e as hex), a message, a salt length
and the finalized signature (base64url, no padding) the app produced; each
must verify as RSASSA-PSS with SHA-384 and MGF1-SHA-384 in
python3-cryptography. Exits 1 with the failing case on stderr."""

import base64
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa


def b64url(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def main() -> int:
    data = json.load(open(sys.argv[1]))
    failures = []
    for case in data["cases"]:
        key = rsa.RSAPublicNumbers(int(case["e"], 16), int(case["n"], 16)).public_key()
        signature = b64url(case["signature"])
        if "=" in case["signature"] or len(signature) != (key.key_size + 7) // 8:
            failures.append(f"{case['name']}: signature text form")
        try:
            key.verify(signature, bytes.fromhex(case["message"]),
                       padding.PSS(mgf=padding.MGF1(hashes.SHA384()), salt_length=case["salt_length"]), hashes.SHA384())
        except Exception:  # noqa: BLE001 - any failure is a failed check
            failures.append(f"{case['name']}: does not verify")
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
