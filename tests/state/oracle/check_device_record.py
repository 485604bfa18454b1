#!/usr/bin/env python3
"""Checks a device registration independently with python3-cryptography.

Input (JSON file, the one argument): {"signing_key": account identity's
Ed25519 key (base64), "account_id": text, "body": the POST /api/devices body}.
Prints {"ok": true} when the device id, the record signature, the device
proof and the signed prekey all check out; otherwise names the failures on
stderr and exits 1.
"""
import base64
import hashlib
import json
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey


def verifies(public_b64, signature_b64, text):
    try:
        key = Ed25519PublicKey.from_public_bytes(base64.b64decode(public_b64))
        key.verify(base64.b64decode(signature_b64), text.encode("utf-8"))
        return True
    except (InvalidSignature, ValueError):
        return False


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    body = given["body"]
    device_id = body["device_id"]
    pub = body["device_pub"]
    failures = []

    expected_id = base64.urlsafe_b64encode(hashlib.sha256(base64.b64decode(pub)).digest()[:9]).decode().rstrip("=")
    if device_id != expected_id or len(device_id) != 12:
        failures.append("device id")
    record = "velkani.device.v1|" + device_id + "|" + pub + "|" + body["label"]
    if not verifies(given["signing_key"], body["signature"], record):
        failures.append("record signature")
    proof = "velkani.device-auth.v1|" + given["account_id"].lower() + "|" + device_id + "|" + str(body["device_ts"])
    if not verifies(pub, body["device_proof"], proof):
        failures.append("device proof")
    if "spk" in body:
        spk_text = "velkani.device-spk.v1|" + device_id + "|" + body["spk"]
        if not verifies(given["signing_key"], body.get("spk_sig", ""), spk_text):
            failures.append("signed prekey")
    else:
        failures.append("no signed prekey")

    if failures:
        print("failed: " + ", ".join(failures), file=sys.stderr)
        sys.exit(1)
    print(json.dumps({"ok": True}))


if __name__ == "__main__":
    main()
