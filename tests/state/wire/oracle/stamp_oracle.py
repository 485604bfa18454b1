"""Independent check of the franking stamp, from the format description.

The commitment is HMAC-SHA256 under the stamp's "k" over the payload bytes as
they were before stamping; the binding key is HKDF-SHA256 (salt = key id,
info "velkani/frank/v2") of X25519 between the board's private key and the
sender's identity public key, the side the app never holds.

Input (JSON file): {"cases": [{"payload", "stamped", "board_priv",
"sender_pub", "sender", "recipient"}]}, keys in standard base64. Output on
stdout: {"cases": [{"t", "s"}]}, "s" null when the stamp names no key id.
Uses python3-cryptography.
"""
import base64
import hashlib
import hmac
import json
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = b"velkani/frank/v2"


def b64e(data):
    return base64.b64encode(data).decode()


def check(case):
    fr = json.loads(case["stamped"])["fr"]
    t = hmac.new(base64.b64decode(fr["k"]), case["payload"].encode("utf-8"), hashlib.sha256).digest()
    out = {"t": b64e(t), "s": None}
    if "b" in fr:
        board = X25519PrivateKey.from_private_bytes(base64.b64decode(case["board_priv"]))
        shared = board.exchange(X25519PublicKey.from_public_bytes(base64.b64decode(case["sender_pub"])))
        bind = HKDF(algorithm=hashes.SHA256(), length=32, salt=fr["b"].encode(), info=LABEL).derive(shared)
        message = LABEL + ("|%s|%s|%s|" % (fr["b"], case["sender"], case["recipient"])).encode()
        out["s"] = b64e(hmac.new(bind, message + t, hashlib.sha256).digest())
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    print(json.dumps({"cases": [check(c) for c in request["cases"]]}))


if __name__ == "__main__":
    main()
