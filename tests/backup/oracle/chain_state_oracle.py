#!/usr/bin/env python3
"""Reads a place's sealed chain state and the archive it was made from,
independently of the app.

Input (JSON file, the one argument): {"phrase", "share": base64 text or
null, "state": the state file's path, "archive": the base archive's path,
"now": [milliseconds]}. The state file is a 12-byte nonce, the AES-256-GCM
ciphertext of the state's JSON and the tag, under the backup key derived as
backup_archive_oracle.py derives it. Recomputed here from the archive's
document: each message's fingerprint (SHA-256 of its compact JSON, first 24
hex digits), the meta hash (every member but "messages", "media", "pad",
"chain", "gone" and "created" as [key, value] pairs sorted by key, compact
JSON, SHA-256, first 24 hex digits) and the media file keys ("cat/n/len",
"/k" when "k" is not null). For each "now" the closing verdict of the
opened state: 30 deltas or more, a base 30 days old or more, or deltas
whose double reaches the base. Prints {"state", "msgs", "meta", "files",
"closes": [bool per now]}; exits 1 with the reason on stderr.
"""
import base64
import hashlib
import json
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from mnemonic import Mnemonic

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backup_archive_oracle import derive  # noqa: E402

DAYS_30_MS = 30 * 86400 * 1000


def compact(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def short_hash(value) -> str:
    return hashlib.sha256(compact(value)).hexdigest()[:24]


def text(value) -> str:
    return value if isinstance(value, str) else json.dumps(value)


def file_key(entry) -> str:
    key = "/".join(text(entry.get(k)) if k in entry else "null" for k in ("cat", "n", "len"))
    if entry.get("k") is not None:
        key += "/" + text(entry["k"])
    return key


def main() -> int:
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    key = derive(Mnemonic.to_seed(given["phrase"].strip(), passphrase=""), b"velkani/backup/v1")
    if given.get("share"):
        key = derive(key + base64.b64decode(given["share"]), b"velkani/backup/v2")
    try:
        with open(given["state"], "rb") as f:
            box = f.read()
        state = json.loads(AESGCM(key).decrypt(box[:12], box[12:], None).decode("utf-8"))
        with open(given["archive"], "rb") as f:
            data = f.read()
        length = int.from_bytes(data[6:10], "big")
        sealed = data[10:10 + length]
        doc = json.loads(AESGCM(key).decrypt(sealed[:12], sealed[12:], None).decode("utf-8"))
    except (OSError, InvalidTag, ValueError) as error:
        print(f"does not open: {error}", file=sys.stderr)
        return 1
    msgs = {}
    for chat, items in doc.get("messages", {}).items():
        if isinstance(items, list):
            msgs[chat] = {text(m["id"]): short_hash(m) for m in items if isinstance(m, dict) and "id" in m}
    skipped = {"messages", "media", "pad", "chain", "gone", "created"}
    meta = short_hash(sorted([k, v] for k, v in doc.items() if k not in skipped))
    files = []
    for entry in doc.get("media", []):
        if isinstance(entry, dict) and file_key(entry) not in files:
            files.append(file_key(entry))
    closes = [state["seq"] >= 30 or now - state["base_at"] >= DAYS_30_MS
              or (state["seq"] > 0 and 2 * state["delta_bytes"] >= state["base_bytes"])
              for now in given["now"]]
    print(json.dumps({"state": state, "msgs": msgs, "meta": meta, "files": files, "closes": closes}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
