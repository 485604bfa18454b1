#!/usr/bin/env python3
"""Opens sealed call frames from their documented layout, independently of
the app: the frame key is PBKDF2-HMAC-SHA-256 over the call's media key with
the key provider's salt, and a sealed frame is a 12-byte IV followed by the
AES-256-GCM ciphertext and tag of the whole encoded frame.

Input (JSON file, the one argument): {"mediaKey": base64, "salt": text,
"iterations": n, "frames": [{"sealed": base64, "plain": base64}]}.
Output: {"opened": frames that authenticate, "equal": frames whose opened
bytes equal the encoder's frame, "ivs": distinct IVs}."""

import base64
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        given = json.load(handle)
    key = PBKDF2HMAC(
        algorithm=hashes.SHA256(),
        length=32,
        salt=given["salt"].encode("utf-8"),
        iterations=given["iterations"],
    ).derive(base64.b64decode(given["mediaKey"]))
    cipher = AESGCM(key)
    opened = equal = 0
    ivs = set()
    for frame in given["frames"]:
        sealed = base64.b64decode(frame["sealed"])
        iv, body = sealed[:12], sealed[12:]
        ivs.add(iv)
        try:
            plain = cipher.decrypt(iv, body, None)
        except InvalidTag:
            continue
        opened += 1
        if plain == base64.b64decode(frame["plain"]):
            equal += 1
    print(json.dumps({"opened": opened, "equal": equal, "ivs": len(ivs)}))


if __name__ == "__main__":
    main()
