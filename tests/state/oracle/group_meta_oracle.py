#!/usr/bin/env python3
"""Independent canonical JSON of group metadata, and Ed25519 signatures over
it made with python3-cryptography.

The canonical form works on UTF-16 code units, as the metadata's format
defines it: keys sorted by code units, no white space, only the escapes
\\" \\\\ \\b \\t \\n \\f \\r, \\u00xx below U+0020, \\uxxxx for a lone surrogate.

Input (JSON file, argv[1]): a list of jobs, each {"tree": value} or
{"tree": value, "seed": 32-byte Ed25519 seed in hex}. A value is written
with its texts as hex of their generalised UTF-8 bytes (so lone surrogates
survive the trip): {"s": hex} a text, {"o": [[key hex, value], ...]} an
object, {"a": [values]} an array; numbers, booleans and null as they are.
Output: per job {"canonical": hex of the canonical UTF-8 bytes} and, with a
seed, "public_key" and "signature" in standard base64.
"""
import base64
import json
import sys

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives import serialization

ESCAPES = {0x22: '\\"', 0x5C: "\\\\", 0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r"}


def text_of(hex_text):
    return bytes.fromhex(hex_text).decode("utf-8", "surrogatepass")


def units(text):
    raw = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)]


def write_text(code_units):
    out = ['"']
    i = 0
    while i < len(code_units):
        c = code_units[i]
        nxt = code_units[i + 1] if i + 1 < len(code_units) else None
        if c in ESCAPES:
            out.append(ESCAPES[c])
        elif c < 0x20:
            out.append("\\u%04x" % c)
        elif 0xD800 <= c <= 0xDBFF and nxt is not None and 0xDC00 <= nxt <= 0xDFFF:
            out.append(chr(0x10000 + ((c - 0xD800) << 10) + (nxt - 0xDC00)))
            i += 1
        elif 0xD800 <= c <= 0xDFFF:
            out.append("\\u%04x" % c)
        else:
            out.append(chr(c))
        i += 1
    out.append('"')
    return "".join(out)


def canonical(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value)
    if "s" in value:
        return write_text(units(text_of(value["s"])))
    if "a" in value:
        return "[" + ",".join(canonical(item) for item in value["a"]) + "]"
    members = sorted(((units(text_of(k)), v) for k, v in value["o"]), key=lambda m: m[0])
    return "{" + ",".join(write_text(k) + ":" + canonical(v) for k, v in members) + "}"


with open(sys.argv[1], encoding="utf-8") as f:
    jobs = json.load(f)
out = []
for job in jobs:
    text = canonical(job["tree"]).encode("utf-8")
    answer = {"canonical": text.hex()}
    if "seed" in job:
        key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(job["seed"]))
        public = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        answer["public_key"] = base64.b64encode(public).decode()
        answer["signature"] = base64.b64encode(key.sign(text)).decode()
    out.append(answer)
print(json.dumps(out))
