#!/usr/bin/env python3
"""Opens a chat archive independently of the app.

Input (JSON file, the one argument): {"phrase", "share": base64 text or
null, "file": base64 of the archive's bytes}. The backup key is derived here
from the phrase (BIP39 seed, HKDF-SHA-256 "velkani/backup/v1") and, with a
share, mixed with it (HKDF-SHA-256 over key + share, "velkani/backup/v2").
The archive must begin "VLKC1\\n"; the rest is a 12-byte nonce, the
AES-256-GCM ciphertext and the 16-byte tag. Prints {"document": the opened
JSON, "phrase_only_opens": whether the phrase-only key opens it too}; exits 1
with the reason on stderr when the archive does not open.
"""
import base64
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from mnemonic import Mnemonic

MAGIC = b"VLKC1\n"


def derive(ikm: bytes, label: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=label).derive(ikm)


def opened(box: bytes, key: bytes):
    try:
        return AESGCM(key).decrypt(box[:12], box[12:], None)
    except InvalidTag:
        return None


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    data = base64.b64decode(given["file"])
    if not data.startswith(MAGIC):
        print("no VLKC1 magic", file=sys.stderr)
        return 1
    box = data[len(MAGIC):]
    phrase_key = derive(Mnemonic.to_seed(given["phrase"].strip(), passphrase=""), b"velkani/backup/v1")
    key = phrase_key
    if given.get("share"):
        key = derive(phrase_key + base64.b64decode(given["share"]), b"velkani/backup/v2")
    plain = opened(box, key)
    if plain is None:
        print("the tag does not verify under the backup key", file=sys.stderr)
        return 1
    print(json.dumps({"document": json.loads(plain.decode("utf-8")),
                      "phrase_only_opens": key != phrase_key and opened(box, phrase_key) is not None}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
