#!/usr/bin/env python3
"""Seals frames of a device-sync stream from the documented layout,
independently of the app, so a test can compare them byte for byte with
what the app sent.

Keys: HKDF-SHA-256 over the 32-byte sync key with the session id's UTF-8
bytes as salt; info "<label> listener->scanner" is the listener's sending
key. Frame n is a 12-byte nonce (4 zero bytes, then n as 64-bit big-endian),
then the AES-256-GCM ciphertext and tag of one kind byte and the payload,
without associated data.

Input (JSON file, the one argument): {"syncKey": hex, "sid": text, "label":
text, "frames": [{"kind": k, "hex": payload}]} in sending order.
Output: {"sealed": [hex of each sealed frame]}."""

import json
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        given = json.load(handle)
    info = (given["label"] + " listener->scanner").encode("utf-8")
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=given["sid"].encode("utf-8"), info=info).derive(
        bytes.fromhex(given["syncKey"])
    )
    cipher = AESGCM(key)
    sealed = []
    for sequence, frame in enumerate(given["frames"]):
        nonce = b"\0\0\0\0" + struct.pack(">Q", sequence)
        plain = bytes([frame["kind"]]) + bytes.fromhex(frame["hex"])
        sealed.append((nonce + cipher.encrypt(nonce, plain, None)).hex())
    print(json.dumps({"sealed": sealed}))


if __name__ == "__main__":
    main()
