#!/usr/bin/env python3
"""Opens a backup archive independently of the app.

Input (JSON file, the one argument): {"phrase", "share": base64 text or
null, "file": the archive's path}. The backup key is derived here from the
phrase (BIP39 seed, HKDF-SHA-256 "velkani/backup/v1") and, with a share,
mixed with it (HKDF-SHA-256 over key + share, "velkani/backup/v2"). The
archive is "VLKB2\\n", L as 4 bytes big-endian, L bytes of sealed document
(12-byte nonce, AES-256-GCM ciphertext, 16-byte tag), the media files of
the document's "media" list back to back, then filler. The sizes are
recomputed here from the document without its "pad": the first sealing is
its compact JSON + 28 bytes, padding re-seals at most three times toward
the size step, and the file is rounded to the step of 10 + L + media.
Prints {"document", "sealed", "expected_sealed", "file", "expected_file",
"media": [sha256 hex of each listed file's bytes], "filler"}; exits 1 with
the reason on stderr when the archive does not open.
"""
import base64
import hashlib
import json
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from mnemonic import Mnemonic

MAGIC = b"VLKB2\n"
MIB16 = 16 * 1024 * 1024


def derive(ikm: bytes, label: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=label).derive(ikm)


def step(x: int) -> int:
    if x >= MIB16:
        return -(-x // MIB16) * MIB16
    s = 65536
    while s < x:
        s *= 2
    return s


def compact(doc) -> int:
    return len(json.dumps(doc, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))


def padded_length(doc) -> int:
    doc = {k: v for k, v in doc.items() if k != "pad"}
    b = compact(doc) + 28
    c = step(b)
    count = c - b
    tries = 0
    while tries < 3 and count > 0:
        doc["pad"] = "x" * count
        b = compact(doc) + 28
        if b == c:
            break
        tries += 1
        count += c - b
        if count < 0:
            break
    return b


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    with open(given["file"], "rb") as f:
        data = f.read()
    if not data.startswith(MAGIC):
        print("no VLKB2 magic", file=sys.stderr)
        return 1
    sealed_len = int.from_bytes(data[6:10], "big")
    box = data[10:10 + sealed_len]
    key = derive(Mnemonic.to_seed(given["phrase"].strip(), passphrase=""), b"velkani/backup/v1")
    if given.get("share"):
        key = derive(key + base64.b64decode(given["share"]), b"velkani/backup/v2")
    try:
        plain = AESGCM(key).decrypt(box[:12], box[12:], None)
    except InvalidTag:
        print("the tag does not verify under the backup key", file=sys.stderr)
        return 1
    doc = json.loads(plain.decode("utf-8"))
    at = 10 + sealed_len
    media = []
    for entry in doc["media"]:
        media.append(hashlib.sha256(data[at:at + entry["len"]]).hexdigest())
        at += entry["len"]
    print(json.dumps({
        "document": doc,
        "sealed": sealed_len,
        "expected_sealed": padded_length(doc),
        "file": len(data),
        "expected_file": step(at),
        "media": media,
        "filler": len(data) - at,
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main())
