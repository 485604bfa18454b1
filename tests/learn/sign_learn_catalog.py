#!/usr/bin/env python3
"""Signs learn catalogues with a test program's throw-away Ed25519 key (python3-nacl).

Input: a JSON file (argv[1]) {"seed": 64 hexadecimal digits, "catalogs":
[catalogue text]}. Each document is {"v": 1, "catalog": base64 of the text,
"sig": base64 of the signature over "VLKLEARN1\\n" + the text}; a catalogue
text of "tamper:" + text is signed as text and served with its first "e"
changed to "a". Prints {"documents": [document text]}.
"""
import base64
import json
import sys

import nacl.signing

with open(sys.argv[1]) as f:
    job = json.load(f)
key = nacl.signing.SigningKey(bytes.fromhex(job["seed"]))
documents = []
for text in job["catalogs"]:
    tamper = text.startswith("tamper:")
    data = (text[len("tamper:"):] if tamper else text).encode()
    signature = key.sign(b"VLKLEARN1\n" + data).signature
    served = data.replace(b"e", b"a", 1) if tamper else data
    documents.append(json.dumps({"v": 1, "catalog": base64.b64encode(served).decode(),
                                 "sig": base64.b64encode(signature).decode()}))
print(json.dumps({"documents": documents}))
