"""Independent checks of sealed sender, franking and preview sealing.

X25519, HKDF-SHA256, HMAC-SHA256 and AES-256-GCM come from
python3-cryptography; ML-KEM-1024 from @noble/post-quantum through
mlkem1024_oracle.mjs. The compact unpacking is written here from the format
description, separately from the app's code.

Input (JSON file): {"node_modules": dir or null, "sealed_open": [...],
"sealed_make": [...], "frank": [...], "preview": [...]}. Output: the results
of each list on stdout as JSON; disagreements go to stderr.
"""
import base64
import hashlib
import hmac
import json
import os
import struct
import subprocess
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

b64d = base64.b64decode


def b64e(data):
    return base64.b64encode(data).decode()


def hkdf(ikm, salt, info, length=32):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt or None, info=info).derive(ikm)


def x25519(priv, pub):
    return X25519PrivateKey.from_private_bytes(priv).exchange(X25519PublicKey.from_public_bytes(pub))


def kem(ops, node_modules):
    here = os.path.dirname(os.path.abspath(__file__))
    run = subprocess.run(["node", os.path.join(here, "mlkem1024_oracle.mjs")],
                         input=json.dumps({"noble": node_modules, "ops": ops}).encode(),
                         capture_output=True, check=True, timeout=60)
    return json.loads(run.stdout)


# --- compact unpacking ------------------------------------------------------

class Unpacker:
    def __init__(self, data):
        self.d, self.p = data, 0

    def byte(self):
        if self.p >= len(self.d):
            raise ValueError("truncated")
        self.p += 1
        return self.d[self.p - 1]

    def varint(self):
        v = 0
        for shift in range(0, 63, 7):
            b = self.byte()
            v |= (b & 0x7F) << shift
            if b < 0x80:
                return v
        raise ValueError("varint")

    def raw(self):
        n = self.varint()
        if n > len(self.d) - self.p:
            raise ValueError("truncated")
        self.p += n
        return self.d[self.p - n:self.p]

    def value(self):
        tag = self.byte()
        if tag == 1:
            return self.raw().decode("utf-8")
        if tag == 2:
            return b64e(self.raw())
        if tag in (3, 4):
            if self.byte() != 16:
                raise ValueError("object expected")
            text = json.dumps(self.map(), separators=(",", ":"), ensure_ascii=False)
            return text if tag == 3 else b64e(text.encode())
        if tag == 16:
            return self.map()
        if tag == 17:
            return [self.value() for _ in range(self.varint())]
        if tag in (32, 33, 34):
            return {32: None, 33: True, 34: False}[tag]
        if tag == 35:
            z = self.varint()
            return (z >> 1) ^ -(z & 1)
        if tag == 36:
            self.p += 8
            return struct.unpack(">d", self.d[self.p - 8:self.p])[0]
        raise ValueError("tag %d" % tag)

    def map(self):
        out = {}
        for _ in range(self.varint()):
            key = self.raw().decode("utf-8")
            out[key] = self.value()
        return out


def unpack(data):
    if not data or data[0] != 1:
        raise ValueError("unknown version")
    u = Unpacker(data)
    u.p = 1
    text = u.value()
    if not isinstance(text, str) or u.p != len(data):
        raise ValueError("bad packing")
    return text


# --- sealed sender ----------------------------------------------------------

def label(version):
    return b"velkani/sealed/v2" if version == 2 else b"velkani/sealed/v1"


def open_sealed(case, node_modules):
    text = case["text"].split("~", 1)[0]
    version = 2 if text.startswith("ss2.") else 1
    body = b64d(text[4:])
    epk, ct, nonce, sealed = body[:32], body[32:1600], body[1600:1612], body[1612:]
    ss = b64d(kem([{"op": "decaps", "ct": b64e(ct), "dk": case["dk"]}], node_modules)[0]["ss"])
    recipient = case["recipient"].encode()
    key = hkdf(x25519(b64d(case["ik_priv"]), epk) + ss, b"", label(version) + recipient + epk + ct)
    plain = AESGCM(key).decrypt(nonce, sealed, label(version) + recipient)
    if version == 1:
        obj = json.loads(plain.decode("utf-8"))
        return {"from": obj["f"], "inner": obj["c"]}
    assert plain[0] == 2
    length, shift, pos = 0, 0, 1
    while True:
        b = plain[pos]
        pos += 1
        length |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            break
    return {"from": plain[pos:pos + length].decode("utf-8"), "inner": unpack(plain[pos + length:]),
            "length_bytes": pos - 1}


def make_sealed(case, node_modules):
    version = case["version"]
    eph = X25519PrivateKey.generate()
    epk = eph.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    enc = kem([{"op": "encaps", "ek": case["ek"]}], node_modules)[0]
    ct, ss = b64d(enc["ct"]), b64d(enc["ss"])
    recipient = case["recipient"].encode()
    key = hkdf(eph.exchange(X25519PublicKey.from_public_bytes(b64d(case["ik"]))) + ss, b"",
               label(version) + recipient + epk + ct)
    if version == 1:
        plain = json.dumps({"f": case["sender"], "c": case["content"]}, separators=(",", ":")).encode()
    else:
        sender, content = case["sender"].encode(), case["content"].encode()
        # The plain packed form: version 1, tag 1, varint length, UTF-8.
        n, varint = len(content), b""
        while n >= 0x80:
            varint += bytes([(n & 0x7F) | 0x80])
            n >>= 7
        varint += bytes([n])
        assert len(sender) < 128
        plain = bytes([2, len(sender)]) + sender + b"\x01\x01" + varint + content
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, plain, label(version) + recipient)
    return ("ss2." if version == 2 else "ss1.") + b64e(epk + ct + nonce + sealed)


# --- franking and previews --------------------------------------------------

def frank(case):
    shared = x25519(b64d(case["ik_priv"]), b64d(case["abuse_pub"]))
    bind = hkdf(shared, case["id"].encode(), b"velkani/frank/v2")
    message = ("velkani/frank/v2|%s|%s|%s|" % (case["id"], case["sender"], case["recipient"])).encode()
    tag = hmac.new(bind, message + b64d(case["commitment"]), hashlib.sha256).digest()
    out = {"bind_key": b64e(bind), "tag": b64e(tag)}
    if "payload_text" in case:
        out["t"] = b64e(hmac.new(b64d(case["k"]), case["payload_text"].encode(), hashlib.sha256).digest())
    return out


def preview(case):
    pair = hmac.new(b64d(case["own_key"]), ("velkani/npk/pair/v1|" + case["peer"]).encode(), hashlib.sha256).digest()
    out = {"pairwise": b64e(pair)}
    if "box" in case:
        box = b64d(case["box"])
        aad = None
        if case.get("envelope") is not None:
            aad = b"velkani/pv3" + hashlib.sha256(case["envelope"].encode()).digest()
        try:
            out["text"] = AESGCM(pair).decrypt(box[:12], box[12:], aad).decode("utf-8")
        except Exception:
            out["text"] = None
    return out


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    node_modules = request.get("node_modules")
    result = {
        "sealed_open": [open_sealed(c, node_modules) for c in request.get("sealed_open", [])],
        "sealed_make": [make_sealed(c, node_modules) for c in request.get("sealed_make", [])],
        "frank": [frank(c) for c in request.get("frank", [])],
        "preview": [preview(c) for c in request.get("preview", [])],
    }
    print(json.dumps(result))


if __name__ == "__main__":
    main()
