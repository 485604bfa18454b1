#!/usr/bin/env python3
"""Signs pack payloads with a throw-away Ed25519 key (python3-nacl).

Input: a JSON file (argv[1]) {"packs": [{"payload": path, "out": path}]}.
Each output file is "VLKPK1\\n", the signature over the payload, and the
payload. Prints {"public_key": hex}. The key lives only for this run, unless
the job names a "seed" (64 hexadecimal digits) that a test program made for
its own run and signs several jobs with.
"""
import json
import sys

import nacl.signing

with open(sys.argv[1]) as f:
    job = json.load(f)
seed = job.get("seed")
key = nacl.signing.SigningKey(bytes.fromhex(seed)) if seed else nacl.signing.SigningKey.generate()
for pack in job["packs"]:
    with open(pack["payload"], "rb") as f:
        payload = f.read()
    signature = key.sign(payload).signature
    with open(pack["out"], "wb") as f:
        f.write(b"VLKPK1\n" + signature + payload)
print(json.dumps({"public_key": key.verify_key.encode().hex()}))
