#!/usr/bin/env python3
"""Independent checks of the call family, standard library only.

Input (a JSON file named by the one argument):
  {"stun": [TURN URIs]}: the STUN URLs derived from them, re-implemented
      from the rule: plain or secure TURN scheme, host without ':', '?' or
      '/', optional port (3478 when absent), port 443 yields nothing,
      duplicates once, first-seen order.
  {"allocate": {"host", "port", "username", "credential"}}: a TURN
      allocation (RFC 5766) over UDP with long-term credentials; answers
      {"ok": true} or {"ok": false, "code": the error code}.
  {"cid": [call ids]}: the ring key of each, the first 8 bytes of SHA-256
      of the call id as hexadecimal.
"""

import hashlib
import hmac
import json
import os
import re
import socket
import struct
import sys

MAGIC = 0x2112A442
ALLOCATE = 0x0003
ALLOCATE_OK = 0x0103
ALLOCATE_ERROR = 0x0113
USERNAME, MESSAGE_INTEGRITY, ERROR_CODE, REALM, NONCE, REQUESTED_TRANSPORT = (
    0x0006, 0x0008, 0x0009, 0x0014, 0x0015, 0x0019)


def stun_from_turn(uris):
    out = []
    for uri in uris:
        m = re.match(r"^turns?:([^:?/]+)(?::(\d+))?", uri.strip())
        if not m:
            continue
        port = m.group(2) or "3478"
        if port == "443":
            continue
        url = "stun:%s:%s" % (m.group(1), port)
        if url not in out:
            out.append(url)
    return out


def attribute(kind, value):
    padding = b"\0" * ((4 - len(value) % 4) % 4)
    return struct.pack("!HH", kind, len(value)) + value + padding


def message(kind, tx, attributes, key=None):
    body = b"".join(attributes)
    if key is not None:
        # The integrity covers the header with its length counting the
        # integrity attribute itself (24 bytes).
        header = struct.pack("!HHI", kind, len(body) + 24, MAGIC) + tx
        digest = hmac.new(key, header + body, hashlib.sha1).digest()
        body += attribute(MESSAGE_INTEGRITY, digest)
    return struct.pack("!HHI", kind, len(body), MAGIC) + tx + body


def parse(data):
    kind, length, _ = struct.unpack("!HHI", data[:8])
    attrs = {}
    at = 20
    while at < 20 + length:
        a_kind, a_len = struct.unpack("!HH", data[at:at + 4])
        attrs[a_kind] = data[at + 4:at + 4 + a_len]
        at += 4 + a_len + (4 - a_len % 4) % 4
    return kind, attrs


def error_code(attrs):
    raw = attrs.get(ERROR_CODE, b"\0\0\0\0")
    return (raw[2] & 0x7) * 100 + raw[3]


def allocate(host, port, username, credential):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(5)
    transport = attribute(REQUESTED_TRANSPORT, bytes([17, 0, 0, 0]))
    sock.sendto(message(ALLOCATE, os.urandom(12), [transport]), (host, port))
    kind, attrs = parse(sock.recv(2048))
    if kind != ALLOCATE_ERROR or error_code(attrs) != 401:
        return {"ok": False, "code": error_code(attrs), "step": "challenge"}
    realm, nonce = attrs[REALM], attrs[NONCE]
    key = hashlib.md5(b"%s:%s:%s" % (username.encode(), realm, credential.encode())).digest()
    request = message(ALLOCATE, os.urandom(12), [
        attribute(USERNAME, username.encode()), attribute(REALM, realm), attribute(NONCE, nonce), transport], key)
    sock.sendto(request, (host, port))
    kind, attrs = parse(sock.recv(2048))
    if kind == ALLOCATE_OK:
        return {"ok": True}
    return {"ok": False, "code": error_code(attrs)}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    if "stun" in request:
        answer = stun_from_turn(request["stun"])
    elif "allocate" in request:
        a = request["allocate"]
        answer = allocate(a["host"], int(a["port"]), a["username"], a["credential"])
    else:
        answer = [hashlib.sha256(c.encode()).digest()[:8].hex() for c in request["cid"]]
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
