#!/usr/bin/env python3
"""Independent check of what a public-Echo poster derives, signs and ranks.

Reads a JSON file written by echo_public_test: a recovery phrase, an Echo id,
and what the app made of them: the poster key, the signed texts of a table
of posts and other requests (each with the app's signature), the vote and
view tokens, and a table of Amplitude and tag inputs with the app's results.
Every value is recomputed here from the rules as written, with hashlib/hmac,
python3-cryptography, python3-nacl and python3-mnemonic. Prints each
disagreement on stderr and exits 1 when there is any."""

import base64
import hashlib
import hmac
import json
import math
import sys

import nacl.exceptions
import nacl.signing
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from mnemonic import Mnemonic


def derive(ikm: bytes, label: str) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=label.encode()).derive(ikm)


def b64u(b: bytes) -> str:
    return base64.urlsafe_b64encode(b).decode().rstrip("=")


def unb64u(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def sha(text: str) -> str:
    return hashlib.sha256(text.encode()).hexdigest()


def post_text(echo: str, case: dict) -> str:
    parent = case.get("parent") or ""
    title = (case.get("title") or "").strip()
    media = case.get("media") or []
    # The second form: a top-level post with a title or pictures.
    if not parent and (title or media):
        return "|".join(["velkani-echo-post-v2", echo, case["post"], "", sha(case["body"]), sha(title),
                         ",".join(media)])
    return "|".join(["velkani-echo-post-v1", echo, case["post"], parent, sha(case["body"])])


def other_text(echo: str, case: dict) -> str:
    kind = case["kind"]
    if kind == "mod":
        return "velkani-echo-mod-v1|" + echo + "|" + case["op"] + "|" + (case.get("target") or "") + "|"
    if kind == "pending":
        return "velkani-echo-pending-v1|" + echo + "|" + case["day"]
    if kind == "media":
        return "velkani-echo-media-v1|" + echo + "|" + hashlib.sha256(bytes.fromhex(case["bytes"])).hexdigest()
    if kind == "avatar":
        return "velkani-echo-avatar-v1|" + echo + "|" + hashlib.sha256(bytes.fromhex(case["bytes"])).hexdigest()
    if kind == "pn_avatar":
        return "velkani-echo-pn-avatar-v1|" + echo + "|" + case["code"]
    raise ValueError(kind)


def tag(pn: str) -> str:
    try:
        b = base64.urlsafe_b64decode(pn + "=" * (-len(pn) % 4))
    except Exception:  # noqa: BLE001 - not base64url
        return "????0"
    if len(b) < 5:
        return "????0"
    return "".join(chr(ord("A") + b[i] % 26) for i in range(4)) + str(b[4] & 7)


def amplitude(row: dict) -> float:
    minutes = int((row["now"] - row["created"]) / 60000)  # whole minutes, toward zero
    age = minutes / 1440.0
    half = max(row["half_life"], 1)
    return row["amp"] * math.pow(2.0, -age / half)


def main() -> int:
    data = json.load(open(sys.argv[1]))
    failures = []
    seed = Mnemonic.to_seed(data["phrase"].strip(), passphrase="")
    echo = data["echo"]
    poster_seed = derive(derive(seed, "velkani/echo/v1"), "velkani/echo-pn/v1:" + echo)
    signer = nacl.signing.SigningKey(poster_seed)
    pn = b64u(bytes(signer.verify_key))
    if data["pn"] != pn:
        failures.append(f"poster key: app {data['pn']} expected {pn}")
    verifier = nacl.signing.VerifyKey(unb64u(data["pn"]))

    def check_signed(name: str, expected: str, case: dict) -> None:
        if case["text"] != expected:
            failures.append(f"{name}: text {case['text']!r} expected {expected!r}")
        try:
            verifier.verify(expected.encode(), unb64u(case["sig"]))
        except nacl.exceptions.BadSignatureError:
            failures.append(f"{name}: signature does not verify against pn")
        if len(case["sig"]) != 86 or "=" in case["sig"]:
            failures.append(f"{name}: signature text form")

    for case in data["posts"]:
        check_signed(case["name"], post_text(echo, case), case)
    for case in data["others"]:
        check_signed(case["name"], other_text(echo, case), case)
    for case in data["tokens"]:
        text = case["post"] if case["kind"] == "vote" else "view:" + case["post"] + ":" + case["day"]
        expected = b64u(hmac.new(poster_seed, text.encode(), hashlib.sha256).digest())
        if case["token"] != expected:
            failures.append(f"{case['kind']} token of {case['post']}: app {case['token']} expected {expected}")
    for row in data["amplitude"]:
        expected = amplitude(row)
        if not math.isclose(row["app"], expected, rel_tol=1e-12, abs_tol=1e-12):
            failures.append(f"amplitude {row}: expected {expected}")
    for row in data["tags"]:
        if row["app"] != tag(row["pn"]):
            failures.append(f"tag of {row['pn']!r}: app {row['app']} expected {tag(row['pn'])}")
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
