#!/usr/bin/env python3
"""Writes a language-pack web origin for the store tests into argv[1].

Makes a throw-away Ed25519 signing key (python3-nacl), signed packs
"de.vlkpack" and "fr.vlkpack" (envelope "VLKPK1\\n", signature, payload; the
payload a 4-byte big-endian manifest length, the manifest and the data area)
and "index.json" listing them with their real sizes and SHA-256, plus a
repeated code and a malformed entry that a reader must skip; and
"de_v2.vlkpack", a newer German pack that the index does not list yet.
Prints {"public_key": hex}. The key lives only for this run.
"""
import hashlib
import json
import os
import struct
import sys

import nacl.signing

out_dir = sys.argv[1]
key = nacl.signing.SigningKey.generate()

PACKS = [
    ("de", "Deutsch", "German", {"Chats": "Unterhaltungen", "{0} members": "{0} Mitglieder"}),
    ("fr", "Français", "French", {"Chats": "Discussions"}),
]


def pack_file(code, name, english, strings):
    document = json.dumps({"code": code, "name": name, "english": english,
                           "strings": strings}, ensure_ascii=False).encode()
    readme = b"not read"
    manifest = json.dumps({"kind": "lang", "files": [
        {"n": "readme.txt", "o": 0, "l": len(readme)},
        {"n": "strings.json", "o": len(readme), "l": len(document)}]}).encode()
    payload = struct.pack(">I", len(manifest)) + manifest + readme + document
    return b"VLKPK1\n" + key.sign(payload).signature + payload


langs = []
for code, name, english, strings in PACKS:
    data = pack_file(code, name, english, strings)
    with open(os.path.join(out_dir, code + ".vlkpack"), "wb") as f:
        f.write(data)
    langs.append({"code": code, "name": name, "english": english, "file": code + ".vlkpack",
                  "bytes": len(data), "sha256": hashlib.sha256(data).hexdigest(), "rtl": False, "n": 2})

with open(os.path.join(out_dir, "de_v2.vlkpack"), "wb") as f:
    f.write(pack_file("de", "Deutsch", "German", {"Chats": "Gespräche"}))

first = langs[0]
langs.insert(1, dict(first, name="Zweites Deutsch"))          # repeated code: skipped
langs.insert(2, dict(first, code="es", file="es.pack"))       # bad file name: skipped
with open(os.path.join(out_dir, "index.json"), "w") as f:
    json.dump({"v": 1, "langs": langs}, f, ensure_ascii=False)
print(json.dumps({"public_key": key.verify_key.encode().hex()}))
