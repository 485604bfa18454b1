#!/usr/bin/env python3
"""Independent discovery computations, written from the rules as stated.

Reads a JSON file with an "op" and answers on stdout with JSON; any
disagreement with what the app made goes to stderr with exit status 1.

- "normalize": {"cases": [[text, region], ...]} -> {"numbers": [E.164 or null]}
  by python3-phonenumbers.
- "numbers": {"numbers": [text, ...], "regions": [code, ...]} ->
  {"regions": [region or null], "shown": [international form or null],
  "known": [bool]}: each text read as an international number, its region
  (none for "ZZ") and its international form; each code a supported region.
- "tokens": {"n", "e", "rows": [{"number", "sig", "token", "boxKey"}]}: each
  signature verifies as RSASSA-PSS with SHA-384, MGF1-SHA-384 and salt length
  0 over "velkani-discovery-v1:" + number; token and box key are recomputed.
- "open_box": {"boxKey", "box", "account"} -> {"knockKey"}: the box opened
  from its byte layout, its commitment checked against the account id.
- "knock": {"receiverKey", "senderPrivate", "account", "k", "ts", "tags",
  "h"?, "pa"?, "codeBytes"?, "count"?} -> {"text", "id"}: a knock sealed to
  the receiver's knock key with the sender's code; "codeBytes" cuts the
  code; with "count", {"texts"}: that many knocks of the same content.
"""

import base64
import hashlib
import hmac
import json
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa, x25519
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def b64u(b: bytes) -> str:
    return base64.urlsafe_b64encode(b).decode().rstrip("=")


def unb64u(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def hkdf(ikm: bytes, salt, info: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


errors = []


def normalize(data):
    import phonenumbers

    out = []
    for text, region in data["cases"]:
        try:
            number = phonenumbers.parse(text, region)
            ok = phonenumbers.is_valid_number(number)
        except phonenumbers.NumberParseException:
            ok = False
        out.append(phonenumbers.format_number(number, phonenumbers.PhoneNumberFormat.E164) if ok else None)
    return {"numbers": out}


def numbers(data):
    import phonenumbers

    regions, shown = [], []
    for text in data["numbers"]:
        try:
            number = phonenumbers.parse(text, None)
        except phonenumbers.NumberParseException:
            regions.append(None)
            shown.append(None)
            continue
        region = phonenumbers.region_code_for_number(number)
        regions.append(region if region and region != "ZZ" else None)
        shown.append(phonenumbers.format_number(number, phonenumbers.PhoneNumberFormat.INTERNATIONAL))
    known = [code in phonenumbers.SUPPORTED_REGIONS for code in data["regions"]]
    return {"regions": regions, "shown": shown, "known": known}


def tokens(data):
    n = int.from_bytes(unb64u(data["n"]), "big")
    key = rsa.RSAPublicNumbers(int(data["e"]), n).public_key()
    for row in data["rows"]:
        sig = unb64u(row["sig"])
        message = ("velkani-discovery-v1:" + row["number"]).encode()
        try:
            key.verify(sig, message, padding.PSS(mgf=padding.MGF1(hashes.SHA384()), salt_length=0), hashes.SHA384())
        except Exception:
            errors.append("signature of %s does not verify" % row["number"][:4])
        if b64u(hashlib.sha256(sig).digest()) != row["token"]:
            errors.append("token differs")
        if b64u(hkdf(sig, None, b"velkani-discovery-box-v2")) != row["boxKey"]:
            errors.append("box key differs")
    return {}


def open_box(data):
    box = unb64u(data["box"])
    if len(box) != 110 or box[:2] != b"b3":
        errors.append("box layout: %d bytes" % len(box))
        return {}
    plain = AESGCM(unb64u(data["boxKey"])).decrypt(box[2:14], box[14:], None)
    knock_key, salt, commit = plain[:32], plain[32:48], plain[48:80]
    if hashlib.sha256(salt + data["account"].encode()).digest() != commit:
        errors.append("commitment does not match the account")
    return {"knockKey": b64u(knock_key)}


def knock(data):
    if "count" in data:
        one = dict(data)
        del one["count"]
        return {"texts": [knock(one)["text"] for _ in range(data["count"])]}
    receiver = x25519.X25519PublicKey.from_public_bytes(unb64u(data["receiverKey"]))
    sender = x25519.X25519PrivateKey.from_private_bytes(unb64u(data["senderPrivate"]))
    k = unb64u(data["k"])
    auth_key = hkdf(sender.exchange(receiver), None, b"velkani-knock-auth-v1")
    signed = "|".join(["velkani-knock-auth-v1", data["account"], b64u(k), str(data["ts"])]).encode()
    code = hmac.new(auth_key, signed, hashlib.sha256).digest()[: data.get("codeBytes", 32)]
    payload = {"a": data["account"], "k": b64u(k), "m": b64u(code), "t": data["tags"], "ts": data["ts"]}
    for extra in ("h", "pa"):
        if extra in data:
            payload[extra] = data[extra]
    ephemeral = x25519.X25519PrivateKey.generate()
    ephemeral_pub = ephemeral.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    seal_key = hkdf(ephemeral.exchange(receiver), ephemeral_pub, b"velkani-knock-v1")
    nonce = os.urandom(12)
    sealed = AESGCM(seal_key).encrypt(nonce, json.dumps(payload).encode(), None)
    text = "kn1." + b64u(ephemeral_pub + nonce + sealed)
    return {"text": text, "id": b64u(hashlib.sha256(text.encode()).digest()[:12])}


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    answer = {"normalize": normalize, "numbers": numbers, "tokens": tokens, "open_box": open_box, "knock": knock}[data["op"]](data)
    print(json.dumps(answer))
    for error in errors:
        print(error, file=sys.stderr)
    sys.exit(1 if errors else 0)


main()
