#!/usr/bin/env python3
"""Independent safety numbers, written from the documented format with hashlib.

Each party's 30 digits: h = SHA-512(label + identity key [+ post-quantum
key] + UTF-8 account id), then 1023 more rounds of h = SHA-512(h + identity
key [+ post-quantum key]); the first 30 bytes of the last h, read as six
big-endian 5-byte numbers, each give five digits (mod 100000, zero-padded).
The label is "velkani/safety-number/v2" when both parties have a
post-quantum key (and only then are those keys used), "velkani/safety-number/v1"
otherwise. The number is the smaller half followed by the larger.

  safety_number_oracle.py INPUT.json
      {"cases": [{"own_id", "own_ik", "own_pq", "peer_id", "peer_ik", "peer_pq"}]}
      (keys in hex, pq keys may be null); prints {"digits": [...]}
  safety_number_oracle.py --write
      writes ../data/safety_number_vectors.json from the fixed inputs below.
"""
import hashlib
import json
import os
import sys

ORACLE = "identity/oracle/safety_number_oracle.py with Python hashlib " + sys.version.split()[0]


def half(identity_key, account_id, pq_key, label, rounds=1024):
    material = identity_key + (pq_key or b"")
    h = hashlib.sha512(label + material + account_id.encode("utf-8")).digest()
    for _ in range(rounds - 1):
        h = hashlib.sha512(h + material).digest()
    return "".join("%05d" % (int.from_bytes(h[i:i + 5], "big") % 100000) for i in range(0, 30, 5))


def safety_number(case, label=None, rounds=1024):
    def key(name):
        return bytes.fromhex(case[name]) if case.get(name) else None

    with_pq = key("own_pq") is not None and key("peer_pq") is not None
    label = label or (b"velkani/safety-number/v2" if with_pq else b"velkani/safety-number/v1")
    halves = sorted(half(key(side + "_ik"), case[side + "_id"], key(side + "_pq") if with_pq else None, label, rounds)
                    for side in ("own", "peer"))
    return halves[0] + halves[1]


def fixed(name, length):
    """Reproducible input bytes named after their use."""
    return hashlib.shake_256(("velkani test vector " + name).encode()).digest(length).hex()


def rows():
    alice, bob = fixed("safety alice ik", 32), fixed("safety bob ik", 32)
    alice_pq, bob_pq = fixed("safety alice pq", 1952), fixed("safety bob pq", 1952)
    cases = [
        ("classic", dict(own_id="acct-alice", own_ik=alice, own_pq=None, peer_id="acct-bob", peer_ik=bob, peer_pq=None)),
        ("both post-quantum", dict(own_id="acct-alice", own_ik=alice, own_pq=alice_pq, peer_id="acct-bob", peer_ik=bob,
                                   peer_pq=bob_pq)),
        ("post-quantum key on one side only is ignored",
         dict(own_id="acct-alice", own_ik=alice, own_pq=alice_pq, peer_id="acct-bob", peer_ik=bob, peer_pq=None)),
        ("non-ASCII account id", dict(own_id="acct-zo\u00eb", own_ik=alice, own_pq=None, peer_id="acct-\u00e5sa",
                                      peer_ik=bob, peer_pq=None)),
    ]
    out = [dict(case, name=name, valid=True, digits=safety_number(case), oracle=ORACLE) for name, case in cases]
    pq_case = cases[1][1]
    out.append(dict(pq_case, name="v1 label with both post-quantum keys must differ", valid=False,
                    digits=safety_number(pq_case, label=b"velkani/safety-number/v1"), oracle=ORACLE))
    out.append(dict(cases[0][1], name="one round more must differ", valid=False,
                    digits=safety_number(cases[0][1], rounds=1025), oracle=ORACLE))
    return out


def main():
    if sys.argv[1:] == ["--write"]:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "safety_number_vectors.json")
        with open(path, "w") as f:
            json.dump({"_source": "Written by tests/crypto/identity/oracle/safety_number_oracle.py --write from the "
                                  "fixed inputs in that script. Rows with \"valid\": false use a wrong label or "
                                  "round count and must not match the app.",
                       "safety_number": rows()}, f, indent=1, ensure_ascii=False)
            f.write("\n")
        return 0
    with open(sys.argv[1]) as f:
        request = json.load(f)
    print(json.dumps({"digits": [safety_number(c) for c in request["cases"]]}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
