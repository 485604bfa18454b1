#!/usr/bin/env python3
"""Writes face cards and face sets from their byte layout, independently of
the app: magic, big-endian u32 lengths (struct) and compact JSON headers
(json with separators and no spaces).

Input (a JSON file named by the one argument): {"photo": hex, "edge": int,
"mask": hex or null, "rig": [174 numbers] or null, "moods": [names],
"style": text}. Output on stdout: {"card": hex, "set": hex}, the set
holding the same card under every mood named.
"""
import json
import struct
import sys


def block(data):
    return struct.pack(">I", len(data)) + data


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def card(photo, edge, mask, rig):
    header = {"v": 2, "edge": edge}
    if rig is not None:
        header["rig"] = [float(x) for x in rig]
    return b"VLKFC2\n" + block(compact(header)) + block(photo) + block(mask or b"")


def face_set(card_bytes, moods, style):
    header = {"v": 1, "style": style, "moods": moods}
    return b"VLKFS1\n" + block(compact(header)) + b"".join(block(card_bytes) for _ in moods)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    mask = bytes.fromhex(job["mask"]) if job.get("mask") else None
    one = card(bytes.fromhex(job["photo"]), job["edge"], mask, job.get("rig"))
    print(json.dumps({"card": one.hex(), "set": face_set(one, job["moods"], job["style"]).hex()}))


if __name__ == "__main__":
    main()
