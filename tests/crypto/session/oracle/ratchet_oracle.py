#!/usr/bin/env python3
"""Independent derivations of the session start and the double ratchet.

X25519, HKDF-SHA256, HMAC-SHA256 and AES-256-GCM come from
python3-cryptography; ML-KEM from @noble/post-quantum through
mlkem1024_oracle.mjs, needed only to write the post-quantum prekey rows.
Everything is written here from the formats the session code documents:

  root step     HKDF-SHA256(salt = root key, ikm = DH output [+ KEM secret],
                info "velkani/ratchet/rk/v1", or .../v2 in a ratchet with a
                KEM) -> 64 bytes: root key, chain key
  chain step    message key = HMAC-SHA256(ck, 01), next ck = HMAC-SHA256(ck, 02)
  message key   AES-256-GCM key = HKDF-SHA256(no salt, message key,
                "velkani/ratchet/aead/v1"); the associated data is
                b64(dh) "|" pn "|" n ["|" b64(pqk)] ["|" b64(pqct)]
  X3DH          HKDF-SHA256(salt = 32 zero bytes, ikm = 32 x FF + DH(IKa, SPKb)
                + DH(EKa, IKb) + DH(EKa, SPKb) [+ DH(EKa, OPKb)],
                "velkani/x3dh/v1")
  post-quantum  HKDF-SHA256(salt = 32 zero bytes, secret + KEM secret,
                "velkani/pqxdh/v1")
  identity keys HKDF-SHA256(no salt, BIP39 seed, "velkani/identity/v1",
                "velkani/spk/1/v1", "velkani/otk/<id>/v1"; 64 bytes of
                "velkani/pq-spk/2/v1" seed the ML-KEM-1024 prekey)

  ratchet_oracle.py INPUT.json
      computes the lists "root", "chain", "x3dh" and "pq_mix" of the input
      and prints the results as JSON (the tests' live check);
  ratchet_oracle.py --write NODE_MODULES
      writes ../data/ratchet_vectors.json from the fixed inputs below.
"""
import base64
import hashlib
import hmac
import json
import os
import sys

import cryptography
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

# The ML-KEM runs go through the same Node helper as the sealed-sender checks.
from session_oracle import kem

ORACLE = "session/oracle/ratchet_oracle.py with python3-cryptography " + cryptography.__version__
ZERO_SALT = bytes(32)


def b64(data):
    return base64.b64encode(data).decode()


def hkdf(ikm, salt, info, length=32):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt, info=info).derive(ikm)


def public_of(priv):
    return X25519PrivateKey.from_private_bytes(priv).public_key().public_bytes(
        serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def dh(priv, pub):
    return X25519PrivateKey.from_private_bytes(priv).exchange(X25519PublicKey.from_public_bytes(pub))


# --- the derivations --------------------------------------------------------

def root_step(root_key, dh_out, kem_secret, post_quantum, info=None):
    info = info or (b"velkani/ratchet/rk/v2" if post_quantum else b"velkani/ratchet/rk/v1")
    okm = hkdf(dh_out + (kem_secret or b""), root_key, info, 64)
    return okm[:32], okm[32:]


def chain_steps(chain_key, count, message_byte=1, chain_byte=2):
    steps = []
    for _ in range(count):
        message_key = hmac.new(chain_key, bytes([message_byte]), hashlib.sha256).digest()
        chain_key = hmac.new(chain_key, bytes([chain_byte]), hashlib.sha256).digest()
        steps.append({"message_key": message_key, "aead_key": aead_key(message_key), "chain_key": chain_key})
    return steps


def aead_key(message_key):
    return hkdf(message_key, None, b"velkani/ratchet/aead/v1")


def x3dh(ik_a, ek_a, ik_b_pub, spk_b_pub, opk_b_pub, info=b"velkani/x3dh/v1"):
    parts = [dh(ik_a, spk_b_pub), dh(ek_a, ik_b_pub), dh(ek_a, spk_b_pub)]
    if opk_b_pub:
        parts.append(dh(ek_a, opk_b_pub))
    return hkdf(b"\xff" * 32 + b"".join(parts), ZERO_SALT, info)


def pq_mix(secret, kem_secret, info=b"velkani/pqxdh/v1"):
    return hkdf(secret + kem_secret, ZERO_SALT, info)


# --- the live check: the test's random inputs, hex in and out --------------

def live(request):
    h = bytes.fromhex
    out = {"root": [], "chain": [], "x3dh": [], "pq_mix": []}
    for c in request.get("root", []):
        kem = h(c["kem_secret"]) if c.get("kem_secret") else None
        rk, ck = root_step(h(c["root_key"]), dh(h(c["priv"]), h(c["pub"])), kem, c["pq"])
        out["root"].append({"root_key": rk.hex(), "chain_key": ck.hex()})
    for c in request.get("chain", []):
        out["chain"].append([{k: v.hex() for k, v in s.items()} for s in chain_steps(h(c["chain_key"]), c["steps"])])
    for c in request.get("x3dh", []):
        opk = public_of(h(c["opk_b"])) if c.get("opk_b") else None
        secret = x3dh(h(c["ik_a"]), h(c["ek_a"]), public_of(h(c["ik_b"])), public_of(h(c["spk_b"])), opk)
        out["x3dh"].append({"secret": secret.hex()})
    for c in request.get("pq_mix", []):
        out["pq_mix"].append({"mixed": pq_mix(h(c["secret"]), h(c["kem_secret"])).hex()})
    return out


# --- the fixed vectors ------------------------------------------------------

def fixed(name, length=32):
    """Reproducible input bytes named after their use."""
    return hashlib.shake_256(("velkani test vector " + name).encode()).digest(length)


def noble_version(node_modules):
    with open(os.path.join(node_modules, "@noble/post-quantum/package.json")) as f:
        return json.load(f)["version"]


def seal(message_key, dh_pub, pn, n, plaintext, nonce, pqk=None):
    header = {"dh": b64(dh_pub), "pn": pn, "n": n}
    aad = "%s|%d|%d" % (header["dh"], pn, n)
    if pqk:
        header["pqk"] = b64(pqk)
        aad += "|" + header["pqk"]
    sealed = AESGCM(aead_key(message_key)).encrypt(nonce, plaintext, aad.encode())
    return {"h": header, "n": b64(nonce), "ct": b64(sealed[:-16]), "mac": b64(sealed[-16:])}


def root_rows():
    rows = []
    for name, pq, kem in [("classic step", False, None), ("KEM ratchet step without a KEM secret", True, None),
                          ("KEM ratchet step with a KEM secret", True, fixed("root kem secret"))]:
        rk, priv, peer = fixed("root key " + name), fixed("root own " + name), public_of(fixed("root peer " + name))
        new_rk, ck = root_step(rk, dh(priv, peer), kem, pq)
        rows.append({"name": name, "valid": True, "root_key": rk.hex(), "priv": priv.hex(), "pub": peer.hex(),
                     "kem_secret": kem.hex() if kem else None, "pq": pq,
                     "out_root_key": new_rk.hex(), "out_chain_key": ck.hex()})
    wrong = dict(rows[2], name="v1 label in a KEM ratchet must differ", valid=False)
    wrong["out_root_key"], wrong["out_chain_key"] = [x.hex() for x in root_step(
        bytes.fromhex(wrong["root_key"]), dh(bytes.fromhex(wrong["priv"]), bytes.fromhex(wrong["pub"])),
        bytes.fromhex(wrong["kem_secret"]), True, info=b"velkani/ratchet/rk/v1")]
    return rows + [wrong]


def chain_rows():
    ck = fixed("chain key")
    swapped = chain_steps(ck, 3, message_byte=2, chain_byte=1)
    return [{"name": "three steps", "valid": True, "chain_key": ck.hex(),
             "steps": [{k: v.hex() for k, v in s.items()} for s in chain_steps(ck, 3)]},
            {"name": "swapped step constants must differ", "valid": False, "chain_key": ck.hex(),
             "steps": [{k: v.hex() for k, v in s.items()} for s in swapped]}]


def x3dh_rows():
    rows = []
    keys = {k: fixed("x3dh " + k) for k in ("ik_a", "ek_a", "ik_b", "spk_b", "opk_b")}
    pub = {k: public_of(v) for k, v in keys.items()}
    for name, with_opk in [("without a one-time prekey", False), ("with a one-time prekey", True)]:
        secret = x3dh(keys["ik_a"], keys["ek_a"], pub["ik_b"], pub["spk_b"], pub["opk_b"] if with_opk else None)
        row = {"name": name, "valid": True}
        row.update({k: v.hex() for k, v in keys.items()})
        row["opk_b"] = row["opk_b"] if with_opk else None
        rows.append(dict(row, secret=secret.hex()))
    wrong = dict(rows[1], name="pqxdh label for the X3DH secret must differ", valid=False)
    wrong["secret"] = x3dh(keys["ik_a"], keys["ek_a"], pub["ik_b"], pub["spk_b"], pub["opk_b"],
                           info=b"velkani/pqxdh/v1").hex()
    return rows + [wrong]


def pq_mix_rows():
    secret, kem = fixed("pq mix secret"), fixed("pq mix kem secret")
    return [{"name": "ML-KEM secret mixed in", "valid": True, "secret": secret.hex(), "kem_secret": kem.hex(),
             "mixed": pq_mix(secret, kem).hex()},
            {"name": "x3dh label for the mix must differ", "valid": False, "secret": secret.hex(),
             "kem_secret": kem.hex(), "mixed": pq_mix(secret, kem, info=b"velkani/x3dh/v1").hex()}]


def stored_receive_rows():
    """A responder restored before its first ratchet step, and four messages
    of one chain from a peer ratchet key; message 2 comes first."""
    own, rk, peer = fixed("receive own ratchet key"), fixed("receive root key"), fixed("receive peer ratchet key")
    peer_pub = public_of(peer)
    _, ck = root_step(rk, dh(peer, public_of(own)), None, False)
    steps = chain_steps(ck, 4)
    plaintexts = ["message %d" % i for i in range(4)]
    messages = [seal(s["message_key"], peer_pub, 0, i, plaintexts[i].encode(), fixed("receive nonce %d" % i, 12))
                for i, s in enumerate(steps)]
    state = {"dhs_priv": b64(own), "dhs_pub": b64(public_of(own)), "dhr": None, "rk": b64(rk), "cks": None,
             "ckr": None, "ns": 0, "nr": 0, "pn": 0, "skipped": []}
    return [{"name": "classic responder, messages 2, 0, 3, 1", "state": state, "messages": messages,
             "order": [2, 0, 3, 1], "plaintexts": plaintexts,
             "skipped_after_first": [{"k": "%s|%d" % (b64(peer_pub), i), "mk": b64(steps[i]["message_key"])}
                                     for i in range(2)],
             "ckr_after_first": b64(steps[2]["chain_key"])}]


def stored_send_rows():
    own, peer = fixed("send own ratchet key"), public_of(fixed("send peer ratchet key"))
    ck = fixed("send chain key")
    steps = chain_steps(ck, 2)
    state = {"dhs_priv": b64(own), "dhs_pub": b64(public_of(own)), "dhr": b64(peer), "rk": b64(fixed("send root key")),
             "cks": b64(ck), "ckr": None, "ns": 0, "nr": 0, "pn": 0, "skipped": []}
    return [{"name": "classic sender, two messages", "state": state, "plaintexts": ["first", "second"],
             "aead_keys": [s["aead_key"].hex() for s in steps], "cks_after": b64(steps[1]["chain_key"])}]


def identity_keys(phrase):
    seed = hashlib.pbkdf2_hmac("sha512", phrase.encode(), b"mnemonic", 2048)
    return {"ik": hkdf(seed, None, b"velkani/identity/v1"), "spk": hkdf(seed, None, b"velkani/spk/1/v1"),
            "otk": lambda key_id: hkdf(seed, None, b"velkani/otk/%d/v1" % key_id),
            "pq_seed": hkdf(seed, None, b"velkani/pq-spk/2/v1", 64)}


def prekey_envelope_rows(node_modules):
    """First envelopes to the identity of a fixed phrase, made from fixed
    initiator keys; the responder's receiving chain key after the message."""
    phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow"
    bob = identity_keys(phrase)
    spk_pub, ik_pub = public_of(bob["spk"]), public_of(bob["ik"])
    rows = []
    for name, otk, pq in [("classic, no one-time prekey", None, False), ("classic, one-time prekey 7", 7, False),
                          ("ML-KEM-1024 prekey, KEM ratchet", None, True)]:
        ik_a, ek_a, ratchet = fixed("pkm ik " + name), fixed("pkm ek " + name), fixed("pkm ratchet " + name)
        secret = x3dh(ik_a, ek_a, ik_pub, spk_pub, public_of(bob["otk"](otk)) if otk else None)
        envelope = {"t": "pkm", "ik": b64(public_of(ik_a)), "ek": b64(public_of(ek_a)), "spk": 1, "otk": otk}
        pqk, oracle = None, ORACLE
        if pq:
            prekey, own_pq = kem([{"op": "keygen", "seed": b64(bob["pq_seed"])},
                                  {"op": "keygen", "kem": 768, "seed": b64(fixed("pkm pqk", 64))}], node_modules)
            enc = kem([{"op": "encaps", "ek": prekey["ek"], "m": b64(fixed("pkm kem message"))}], node_modules)[0]
            secret = pq_mix(secret, base64.b64decode(enc["ss"]))
            envelope["pqct"] = enc["ct"]
            pqk = base64.b64decode(own_pq["ek"])
            oracle += " and @noble/post-quantum " + noble_version(node_modules)
        _, ck = root_step(secret, dh(ratchet, spk_pub), None, pq)
        step = chain_steps(ck, 1)[0]
        plaintext = "first to " + name
        envelope["msg"] = seal(step["message_key"], public_of(ratchet), 0, 0, plaintext.encode(),
                               fixed("pkm nonce " + name, 12), pqk)
        text = base64.b64encode(json.dumps(envelope, separators=(",", ":")).encode()).decode()
        rows.append({"name": name, "oracle": oracle, "phrase": phrase, "envelope": text, "plaintext": plaintext,
                     "ckr_after": b64(step["chain_key"])})
    return rows


def write(node_modules):
    def tagged(rows):
        return [dict(r, oracle=r.get("oracle", ORACLE)) for r in rows]

    vectors = {
        "_source": "Written by tests/crypto/session/oracle/ratchet_oracle.py --write from the fixed inputs in "
                   "that script; each row names the oracle that made it. Rows with \"valid\": false use a wrong "
                   "label or constant and must not match the app.",
        "root": tagged(root_rows()),
        "chain": tagged(chain_rows()),
        "x3dh": tagged(x3dh_rows()),
        "pq_mix": tagged(pq_mix_rows()),
        "stored_receive": tagged(stored_receive_rows()),
        "stored_send": tagged(stored_send_rows()),
        "prekey_envelopes": tagged(prekey_envelope_rows(node_modules)),
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "ratchet_vectors.json")
    with open(path, "w") as f:
        json.dump(vectors, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--write":
        write(sys.argv[2])
        return 0
    with open(sys.argv[1]) as f:
        print(json.dumps(live(json.load(f))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
