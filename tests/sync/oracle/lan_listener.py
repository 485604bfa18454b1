#!/usr/bin/env python3
"""A listening device of a local-network sync, written independently of the
app from the documented layout, for the scanner's tests.

Keys: HKDF-SHA-256 over the 32-byte sync key with the code's 16 bytes of key
material as salt; info "velkani-lan-sync-v1 listener->scanner" is the
listener's sending key, "velkani-lan-sync-v1 scanner->listener" its
receiving key. Every unit on the stream is a 4-byte big-endian length L
(29 to 4,194,304), then a 12-byte nonce (4 zero bytes and the frame's
sequence number, 64-bit big-endian), then the AES-256-GCM ciphertext and tag
of one kind byte (0 text, 1 bytes, 2 handshake) and the payload, without
associated data. Each side's frame 0 is its handshake, payload one byte 1.

Input (JSON file, the one argument): {"syncKey": hex, "keyMaterial": hex,
"address": IPv4 text, "send": [{"kind": k, "hex": payload}], "expect": n}.
Prints {"code": the sync code, "port": n} once listening, then, after the
handshake, sending "send" and reading n frames, {"received": [{"kind": k,
"hex": payload}]}. Every disagreement goes to stderr and makes the exit
code 1."""

import base64
import json
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

LABEL = "velkani-lan-sync-v1"
PREFIX = "velkani-sync:1:"


def key_of(sync_key, salt, direction):
    info = (LABEL + " " + direction).encode("utf-8")
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(sync_key)


def nonce_of(sequence):
    return b"\0\0\0\0" + struct.pack(">Q", sequence)


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        more = conn.recv(count - len(data))
        if not more:
            raise ValueError(f"the stream ended with {len(data)} of {count} bytes")
        data += more
    return data


def read_frame(conn, cipher, sequence):
    (length,) = struct.unpack(">I", read_exact(conn, 4))
    if not 29 <= length <= 4194304:
        raise ValueError(f"frame {sequence}: length {length}")
    body = read_exact(conn, length)
    if body[:12] != nonce_of(sequence):
        raise ValueError(f"frame {sequence}: nonce is not its sequence")
    plain = cipher.decrypt(body[:12], body[12:], None)
    return plain[0], plain[1:]


def write_frame(conn, cipher, sequence, kind, payload):
    body = nonce_of(sequence) + cipher.encrypt(nonce_of(sequence), bytes([kind]) + payload, None)
    conn.sendall(struct.pack(">I", len(body)) + body)


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        given = json.load(handle)
    sync_key = bytes.fromhex(given["syncKey"])
    material = bytes.fromhex(given["keyMaterial"])
    sending = AESGCM(key_of(sync_key, material, "listener->scanner"))
    receiving = AESGCM(key_of(sync_key, material, "scanner->listener"))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind((given["address"], 0))
    server.listen(1)
    server.settimeout(30)
    port = server.getsockname()[1]
    code = PREFIX + given["address"] + ":" + str(port) + ":" + base64.urlsafe_b64encode(material).decode().rstrip("=")
    print(json.dumps({"code": code, "port": port}), flush=True)
    try:
        conn, _ = server.accept()
        conn.settimeout(30)
        write_frame(conn, sending, 0, 2, b"\1")
        kind, payload = read_frame(conn, receiving, 0)
        if (kind, payload) != (2, b"\1"):
            raise ValueError(f"frame 0 is kind {kind}, not the handshake")
        for sequence, frame in enumerate(given["send"], start=1):
            write_frame(conn, sending, sequence, frame["kind"], bytes.fromhex(frame["hex"]))
        received = []
        for sequence in range(1, given["expect"] + 1):
            kind, payload = read_frame(conn, receiving, sequence)
            received.append({"kind": kind, "hex": payload.hex()})
        conn.close()
    except Exception as error:  # every disagreement is reported the same way
        print(f"{type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
    print(json.dumps({"received": received}), flush=True)


if __name__ == "__main__":
    main()
