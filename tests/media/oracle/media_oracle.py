#!/usr/bin/env python3
"""Independent checks of the sealed media formats with python3-cryptography.

Input: a JSON file (argv[1]) holding a list of jobs; output: one JSON list of
results on stdout. Jobs:
  {"op": "v1_open", "box": b64, "key": b64}            -> {"plain": b64} or {"error": text}
  {"op": "v1_seal", "plain": b64}                       -> {"box": b64, "key": b64}
  {"op": "v2_open", "sealed": path, "key": text, "out": path}
      decrypts every chunk with its own nonce and associated data, checks the
      root over the sealed chunks, writes the plaintext to "out"
      -> {"chunks": n, "root_ok": bool} or {"error": text}
  {"op": "link_seal", "to": b64 X25519 public key, "request": text, "plain": b64}
      -> {"blob": b64}: sender key, then a v1 box under the link key
  {"op": "passkey", "prf": b64, "credential": b64, "salt_text": text}
      -> {"salt": b64, "pin": text, "owner": text, "blob": text}
"""
import base64
import hashlib
import json
import os
import struct
import sys

from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

CHUNK = 1048576
TAG = 16


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def v1_open(job):
    box = base64.b64decode(job["box"])
    key = base64.b64decode(job["key"])
    if len(box) < 28:
        return {"error": "short"}
    try:
        plain = AESGCM(key).decrypt(box[:12], box[12:], None)
    except Exception:
        return {"error": "auth"}
    return {"plain": base64.b64encode(plain).decode()}


def v1_seal(job):
    key = AESGCM.generate_key(bit_length=256)
    nonce = os.urandom(12)
    box = nonce + AESGCM(key).encrypt(nonce, base64.b64decode(job["plain"]), None)
    return {"box": base64.b64encode(box).decode(), "key": base64.b64encode(key).decode()}


def v2_open(job):
    text = job["key"]
    if not text.startswith("v2:"):
        return {"error": "not v2"}
    f = text[3:].split(":")
    key, np_, n, size, root = b64url(f[0]), b64url(f[1]), int(f[2]), int(f[3]), b64url(f[4])
    if n != -(-size // CHUNK):
        return {"error": "count"}
    aes = AESGCM(key)
    digests = b""
    with open(job["sealed"], "rb") as sealed, open(job["out"], "wb") as out:
        if os.fstat(sealed.fileno()).st_size != size + TAG * n:
            return {"error": "length"}
        for i in range(n):
            plain_len = CHUNK if i < n - 1 else size - (n - 1) * CHUNK
            box = sealed.read(plain_len + TAG)
            digests += hashlib.sha256(box).digest()
            nonce = np_ + struct.pack(">I", i)
            aad = b"vlk-media-v2" + struct.pack(">II", i, n) + bytes([1 if i == n - 1 else 0])
            try:
                out.write(aes.decrypt(nonce, box, aad))
            except Exception:
                return {"error": "auth chunk %d" % i}
    return {"chunks": n, "root_ok": hashlib.sha256(digests).digest() == root}


def hkdf(ikm, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def nopad(raw):
    return base64.urlsafe_b64encode(raw).decode().rstrip("=")


def link_seal(job):
    sender = X25519PrivateKey.generate()
    shared = sender.exchange(X25519PublicKey.from_public_bytes(base64.b64decode(job["to"])))
    key = hkdf(shared, job["request"].encode(), b"velkani/link/v2")
    nonce = os.urandom(12)
    box = nonce + AESGCM(key).encrypt(nonce, base64.b64decode(job["plain"]), None)
    pub = sender.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return {"blob": base64.b64encode(pub + box).decode()}


def passkey(job):
    prf = base64.b64decode(job["prf"])
    mac = hmac.HMAC(hkdf(prf, None, b"velkani door D owner v1"), hashes.SHA256())
    mac.update(b"own")
    return {
        "salt": base64.b64encode(hashlib.sha256(job["salt_text"].encode()).digest()).decode(),
        "pin": base64.b64encode(hkdf(prf, None, b"velkani door D pin-recovery v1")).decode(),
        "owner": nopad(mac.finalize()),
        "blob": nopad(hashlib.sha256(base64.b64decode(job["credential"])).digest()),
    }


OPS = {"link_seal": link_seal, "passkey": passkey, "v1_open": v1_open, "v1_seal": v1_seal, "v2_open": v2_open}

with open(sys.argv[1]) as f:
    jobs = json.load(f)
print(json.dumps([OPS[j["op"]](j) for j in jobs]))
