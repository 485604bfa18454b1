#!/usr/bin/env python3
"""Independent check of recovery codes ("VLKQ1.").

Opens the code the app sealed (base64url, CRC-32 big-endian, header, Argon2id
from python3-argon2, AES-256-GCM from python3-cryptography) and compares the
phrase; then seals the same phrase itself and prints {"code": ...} on stdout
for the app to open. Exits 1 with the reason on stderr on any mismatch."""

import base64
import json
import os
import re
import struct
import sys
import zlib

import argon2.low_level
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def normalise(text: str) -> str:
    return " ".join(p for p in re.split(r"[^a-z]+", text.lower()) if p)


def key_of(code_key: str, salt: bytes, memory: int, passes: int, lanes: int) -> bytes:
    return argon2.low_level.hash_secret_raw(normalise(code_key).encode(), salt, time_cost=passes, memory_cost=memory,
                                            parallelism=lanes, hash_len=32, type=argon2.low_level.Type.ID)


def main() -> int:
    data = json.load(open(sys.argv[1]))
    code = data["code"].strip()
    if not code.startswith("VLKQ1."):
        print("prefix", file=sys.stderr)
        return 1
    body = code[6:]
    if "=" in body:
        print("code text carries padding", file=sys.stderr)
        return 1
    raw = base64.urlsafe_b64decode(body + "=" * (-len(body) % 4))
    if struct.unpack(">I", raw[-4:])[0] != zlib.crc32(raw[:-4]):
        print("crc", file=sys.stderr)
        return 1
    magic, version, alg, memory, passes, lanes = struct.unpack(">4sBBIBB", raw[:12])
    if (magic, version, alg, memory, passes, lanes) != (b"VLKQ", 1, 1, 19456, 2, 1):
        print(f"header {magic, version, alg, memory, passes, lanes}", file=sys.stderr)
        return 1
    salt, nonce, sealed = raw[12:28], raw[28:40], raw[40:-4]
    phrase = AESGCM(key_of(data["code_key"], salt, memory, passes, lanes)).decrypt(nonce, sealed, None).decode()
    if phrase != normalise(data["phrase"]):
        print("phrase differs", file=sys.stderr)
        return 1
    expected_len = 6 + -(-4 * len(raw) // 3)
    if len(code) != expected_len:
        print(f"text length {len(code)} != {expected_len}", file=sys.stderr)
        return 1

    salt, nonce = os.urandom(16), os.urandom(12)
    header = b"VLKQ" + bytes([1, 1]) + struct.pack(">I", 19456) + bytes([2, 1])
    sealed = AESGCM(key_of(data["code_key"], salt, 19456, 2, 1)).encrypt(nonce, normalise(data["phrase"]).encode(), None)
    out = header + salt + nonce + sealed
    out += struct.pack(">I", zlib.crc32(out))
    print(json.dumps({"code": "VLKQ1." + base64.urlsafe_b64encode(out).decode().rstrip("=")}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
