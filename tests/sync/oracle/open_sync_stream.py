#!/usr/bin/env python3
"""Opens one direction of a sealed device-sync stream from its documented
layout, independently of the app, and checks the opened frames against the
session's frame table.

Keys: HKDF-SHA-256 over the 32-byte sync key with the session id's UTF-8
bytes as salt; info "<label> listener->scanner" is the listener's sending
key. A sealed frame is a 12-byte nonce (4 zero bytes, then the frame's
counter as 64-bit big-endian), then AES-256-GCM ciphertext and tag of one
kind byte (0 text, 1 binary) and the payload, without associated data.

Input (JSON file, the one argument): {"syncKey": hex, "sid": text, "label":
text, "frames": [hex of each sealed frame, in order]}.
Output: {"frames": opened frames, "blobs": {kind: length}, "done": count}.
Every disagreement goes to stderr and makes the exit code 1."""

import hashlib
import json
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

CHUNK = 32768


def key_of(sync_key, sid, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=sid.encode("utf-8"), info=info.encode("utf-8")).derive(
        sync_key
    )


def open_all(given):
    key = key_of(bytes.fromhex(given["syncKey"]), given["sid"], given["label"] + " listener->scanner")
    cipher = AESGCM(key)
    opened = []
    for counter, sealed_hex in enumerate(given["frames"]):
        sealed = bytes.fromhex(sealed_hex)
        nonce = b"\0\0\0\0" + struct.pack(">Q", counter)
        if sealed[:12] != nonce:
            raise ValueError(f"frame {counter}: nonce is not its counter")
        plain = cipher.decrypt(nonce, sealed[12:], None)
        if plain[0] == 0:
            opened.append(("text", plain[1:].decode("utf-8")))
        elif plain[0] == 1:
            opened.append(("bytes", plain[1:]))
        else:
            raise ValueError(f"frame {counter}: kind byte {plain[0]}")
    return opened


def check_order(opened):
    """Each device sends blob "man", blob "delta", then "done"."""
    expected_kinds = ["man", "delta"]
    blobs = {}
    done = None
    state = "header"
    current = None
    for index, (kind, payload) in enumerate(opened):
        where = f"frame {index}"
        if state == "after-done":
            raise ValueError(f"{where}: a frame after done")
        if kind == "bytes":
            if state != "bytes":
                raise ValueError(f"{where}: bytes outside a blob")
            if not 0 < len(payload) <= CHUNK:
                raise ValueError(f"{where}: a chunk of {len(payload)} bytes")
            current["seen"] += len(payload)
            current["sha"].update(payload)
            if current["seen"] > current["len"]:
                raise ValueError(f"{where}: more bytes than announced")
            continue
        frame = json.loads(payload, object_pairs_hook=list)
        keys = [key for key, _ in frame]
        frame = dict(frame)
        if state == "header" and expected_kinds:
            if keys != ["t", "k", "len"] or frame["t"] != "blob" or frame["k"] != expected_kinds[0]:
                raise ValueError(f"{where}: expected the {expected_kinds[0]} header, got {payload}")
            current = {"kind": frame["k"], "len": frame["len"], "seen": 0, "sha": hashlib.sha256()}
            state = "bytes"
        elif state == "bytes":
            if keys != ["t", "k", "sha"] or frame["t"] != "end" or frame["k"] != current["kind"]:
                raise ValueError(f"{where}: expected the end of {current['kind']}, got {payload}")
            if current["seen"] != current["len"] or frame["sha"] != current["sha"].hexdigest():
                raise ValueError(f"{where}: {current['kind']} does not match its end")
            blobs[current["kind"]] = current["len"]
            expected_kinds.pop(0)
            state = "header"
        elif state == "header":
            if keys != ["t", "n"] or frame["t"] != "done" or not isinstance(frame["n"], int):
                raise ValueError(f"{where}: expected done, got {payload}")
            done = frame["n"]
            state = "after-done"
    if state != "after-done":
        raise ValueError("the stream ends before done")
    return blobs, done


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        given = json.load(handle)
    try:
        opened = open_all(given)
        blobs, done = check_order(opened)
    except Exception as error:  # every disagreement is reported the same way
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
    print(json.dumps({"frames": len(opened), "blobs": blobs, "done": done}))


if __name__ == "__main__":
    main()
