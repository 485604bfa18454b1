#!/usr/bin/env python3
"""Independent check of the identity's labelled derivations.

Reads a JSON file written by crypto_test: a phrase (and a PIN, an account id,
a backup share) with the values the app derived from it. Every value is
recomputed here from the label table with hashlib/hmac, python3-cryptography,
python3-argon2 and python3-mnemonic, and compared. Prints each disagreement on
stderr and exits 1 when there is any."""

import base64
import hashlib
import hmac
import json
import sys

import argon2.low_level
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from mnemonic import Mnemonic

RAW = dict(encoding=serialization.Encoding.Raw, format=serialization.PublicFormat.Raw)


def derive(ikm: bytes, label: str, n: int = 32) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=n, salt=None, info=label.encode()).derive(ikm)


def x25519_pub(priv: bytes) -> bytes:
    return X25519PrivateKey.from_private_bytes(priv).public_key().public_bytes(**RAW)


def ed25519_pub(seed: bytes) -> bytes:
    return Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(**RAW)


def b64(b: bytes) -> str:
    return base64.b64encode(b).decode()


def canonical(code: str) -> str:
    return "".join(c for c in code.upper() if c in "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567")


def tag(b: bytes) -> str:
    return "".join(chr(ord("A") + b[i] % 26) for i in range(4)) + str(b[4] & 7)


def main() -> int:
    data = json.load(open(sys.argv[1]))
    phrase = data["phrase"].strip()
    seed = Mnemonic.to_seed(phrase, passphrase="")
    assert seed == hashlib.pbkdf2_hmac("sha512", phrase.encode(), b"mnemonic", 2048)
    app = data["app"]
    expected = {}

    identity = x25519_pub(derive(seed, "velkani/identity/v1"))
    expected["identity_key"] = b64(identity)
    expected["signing_key"] = b64(ed25519_pub(derive(seed, "velkani/signing/v1")))
    r = derive(seed, "velkani/regid/v1", 2)
    expected["registration_id"] = ((r[0] << 8) | r[1]) & 0x3FFF
    fp = base64.urlsafe_b64encode(hashlib.sha256(identity).digest()).decode().rstrip("=")
    expected["fingerprint"] = "velkani:" + fp[:4] + "\u2026" + fp[-3:]
    expected["signed_prekey"] = b64(x25519_pub(derive(seed, "velkani/spk/1/v1")))
    expected["otk_7"] = b64(x25519_pub(derive(seed, "velkani/otk/7/v1")))
    expected["pq_prekey_seed_3"] = derive(seed, "velkani/pq-spk/3/v1", 64).hex()
    expected["pq_signing_seed"] = derive(seed, "velkani/pq-signing/v1").hex()
    expected["knock_key"] = b64(x25519_pub(derive(seed, "velkani/discovery-knock/v1")))
    echo_key = derive(seed, "velkani/echo/v1")
    expected["echo_key"] = echo_key.hex()
    ballot_key = derive(seed, "velkani/ballot/v1")
    expected["ballot_key"] = ballot_key.hex()
    expected["db_key"] = derive(seed, "velkani/db/v1").hex()
    backup_v1 = derive(seed, "velkani/backup/v1")
    expected["backup_key"] = b64(backup_v1)
    share = base64.b64decode(data["backup_share"])
    expected["backup_key_v2"] = b64(derive(backup_v1 + share, "velkani/backup/v2"))
    expected["sync_key"] = derive(seed, "velkani/lan-sync/v1").hex()
    expected["cloud_seed"] = derive(seed, "velkani/cloud/sign/v1").hex()
    expected["device_spk"] = b64(x25519_pub(derive(bytes.fromhex(data["device_seed"]), "velkani/dev-spk/1/v1")))

    salt = derive(seed, "velkani/pin-salt/v1", 16)
    pin_key = derive(seed, "velkani/pin-key/v1")
    stretched = argon2.low_level.hash_secret_raw(data["pin"].encode(), salt, time_cost=2, memory_cost=19456,
                                                 parallelism=1, hash_len=32, type=argon2.low_level.Type.ID)
    expected["pin_verifier"] = b64(derive(stretched + pin_key, "velkani/pin-verifier/v1"))

    lost = derive(seed, "velkani/lost-device/v1", 15)
    code = base64.b32encode(lost).decode()
    assert len(code) == 24 and "=" not in code
    expected["lost_code"] = "-".join(code[i:i + 4] for i in range(0, 24, 4))
    canon = canonical(app["lost_code"])
    expected["lost_verifier"] = hashlib.sha256(("velkani-lost-v1:" + canon).encode()).hexdigest()
    expected["lost_proof"] = hmac.new(canon.encode(), ("velkani-lost-erase-v1:" + data["account_id"].lower()).encode(),
                                      hashlib.sha256).hexdigest()

    echo_mac = hmac.new(echo_key, ("velkani-echo-v1:" + data["echo_name"]).encode(), hashlib.sha256).digest()
    expected["echo_tag"] = tag(echo_mac)
    expected["echo_pseudonym"] = b64(ed25519_pub(derive(echo_key, "velkani/echo-pn/v1:" + data["echo_id"])))
    ballot = hmac.new(ballot_key, data["ballot_text"].encode(), hashlib.sha256).digest()
    expected["ballot_token"] = base64.urlsafe_b64encode(ballot).decode().rstrip("=")[:22]

    failures = [f"{k}: app {app.get(k)!r} oracle {v!r}" for k, v in expected.items() if app.get(k) != v]

    # The registration bundle: key order, 50 one-time prekeys with ids 1..50,
    # and the signed prekey's signature by the signing key.
    bundle = data["bundle"]
    if list(bundle.keys()) != ["identity_key", "signing_key", "registration_id", "signed_prekey", "one_time_prekeys"]:
        failures.append(f"bundle keys {list(bundle.keys())}")
    if bundle["identity_key"] != expected["identity_key"] or bundle["signing_key"] != expected["signing_key"]:
        failures.append("bundle public keys")
    if bundle["registration_id"] != expected["registration_id"]:
        failures.append("bundle registration id")
    spk = bundle["signed_prekey"]
    if list(spk.keys()) != ["key_id", "public_key", "signature"] or spk["key_id"] != 1:
        failures.append(f"signed prekey fields {list(spk.keys())}")
    if spk["public_key"] != expected["signed_prekey"]:
        failures.append("signed prekey public key")
    try:
        Ed25519PublicKey.from_public_bytes(base64.b64decode(bundle["signing_key"])).verify(
            base64.b64decode(spk["signature"]), base64.b64decode(spk["public_key"]))
    except Exception:  # noqa: BLE001 - any failure is a failed check
        failures.append("signed prekey signature does not verify")
    otks = bundle["one_time_prekeys"]
    if [o["key_id"] for o in otks] != list(range(1, 51)):
        failures.append("one-time prekey ids")
    for o in otks:
        if o["public_key"] != b64(x25519_pub(derive(seed, f"velkani/otk/{o['key_id']}/v1"))):
            failures.append(f"one-time prekey {o['key_id']}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
