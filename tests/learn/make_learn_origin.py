#!/usr/bin/env python3
"""Writes a learn-video web origin for the store tests into argv[1].

Makes a throw-away Ed25519 signing key (python3-nacl), one video file, and
catalogue documents signed over "VLKLEARN1\\n" + the catalogue bytes:
"index.json" (edition "beta", with entries a reader must skip),
"index_prod.json" (edition "prod"), "index_sig63.json" (a 63-byte
signature) and "index_tampered.json" (catalogue changed after signing).
Prints {"public_key": hex, "video": {"file", "bytes", "sha256"}}. The key
lives only for this run.
"""
import base64
import hashlib
import json
import os
import sys

import nacl.signing

out_dir = sys.argv[1]
key = nacl.signing.SigningKey.generate()

video = bytes((i * 7 + 3) % 251 for i in range(40000))
with open(os.path.join(out_dir, "intro-v1.mp4"), "wb") as f:
    f.write(video)
sha = hashlib.sha256(video).hexdigest()


def rendition(**changes):
    entry = {"file": "intro-v1.mp4", "bytes": len(video), "sha256": sha, "poster": "intro-v1.webp",
             "poster_bytes": 10, "poster_sha256": "0" * 64, "dur": 65}
    entry.update(changes)
    return entry


def video_entry(vid, title, section=None, light=None):
    entry = {"id": vid, "title": title, "summary": "How " + title.lower() + " works",
             "files": {"dark": rendition(), "light": light or rendition()}}
    if section is not None:
        entry["section"] = section
    return entry


def catalog(env):
    return {"v": 1, "env": env,
            "sections": {"start": "Getting started", "long": "x" * 41, "num": 7},
            "videos": [
                video_entry("intro", "Intro", "start"),
                video_entry("zero-length", "Zero", light=rendition(dur=0)),
                video_entry("too-long", "Too long", light=rendition(dur=600.5)),
                video_entry("png-poster", "Png poster", light=rendition(poster="intro-v1.png")),
                video_entry("long-section", "Long section", "long"),
                video_entry("intro", "Second intro", "start"),
                "not an object",
                video_entry("ten-minutes", "Ten minutes", "nowhere", light=rendition(dur=600)),
            ]}


def document(catalog_bytes, signature):
    return json.dumps({"v": 1, "catalog": base64.b64encode(catalog_bytes).decode(),
                       "sig": base64.b64encode(signature).decode()})


def signed(env):
    data = json.dumps(catalog(env)).encode()
    return data, key.sign(b"VLKLEARN1\n" + data).signature


documents = {}
data, sig = signed("beta")
documents["index.json"] = document(data, sig)
documents["index_sig63.json"] = document(data, sig[:63])
documents["index_tampered.json"] = document(data.replace(b"Intro", b"Intra"), sig)
documents["index_prod.json"] = document(*signed("prod"))
for name, text in documents.items():
    with open(os.path.join(out_dir, name), "w") as f:
        f.write(text)
print(json.dumps({"public_key": key.verify_key.encode().hex(),
                  "video": {"file": "intro-v1.mp4", "bytes": len(video), "sha256": sha}}))
