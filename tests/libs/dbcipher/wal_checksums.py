#!/usr/bin/env python3
"""Reports what the frame checksums of an encrypted database's -wal cover.

Follows the published WAL format: a 32-byte header whose checksum covers its
first 24 bytes, then frames of a 24-byte header and a page; each frame's
checksum continues the previous one (the header's for the first frame) over
the frame header's first 8 bytes and the page, in 32-bit words, big-endian
when the magic is 0x377f0683, else little-endian.

For every frame of the current log (salts equal to the header's) it checks
whether the stored checksum continues the stored chain over the stored,
encrypted page, and whether it equals the checksum over the decrypted page
(continuing the chain over decrypted pages from the header). Prints one JSON
object: {"frames", "over_stored", "over_plain"}. Exit status 0, or 2 when a
frame's page does not decrypt, 1 on usage errors.
"""

import argparse
import json
import struct
import sys

from sqlcipher4_check import PAGE_SIZE, SALT_SIZE, add_key_arguments, decrypt_page, keys_from_args

WAL_HEADER = 32
FRAME_HEADER = 24
MASK = 0xFFFFFFFF


def checksum(data, sums, big_endian):
    s1, s2 = sums
    words = struct.unpack((">" if big_endian else "<") + "%dI" % (len(data) // 4), data)
    for i in range(0, len(words), 2):
        s1 = (s1 + words[i] + s2) & MASK
        s2 = (s2 + words[i + 1] + s1) & MASK
    return s1, s2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_key_arguments(parser)
    parser.add_argument("database")
    args = parser.parse_args()

    with open(args.database, "rb") as f:
        salt = f.read(SALT_SIZE)
    with open(args.database + "-wal", "rb") as f:
        wal = f.read()
    key, hmac_key = keys_from_args(args, salt)
    if key is None or len(wal) < WAL_HEADER:
        return 1
    big_endian = struct.unpack(">I", wal[:4])[0] & 1 == 1
    salts = wal[16:24]
    start = struct.unpack(">2I", wal[24:32])
    stored_chain = plain_chain = start
    report = {"frames": 0, "over_stored": 0, "over_plain": 0}
    frame_size = FRAME_HEADER + PAGE_SIZE
    for at in range(WAL_HEADER, len(wal) - frame_size + 1, frame_size):
        header = wal[at:at + FRAME_HEADER]
        page = wal[at + FRAME_HEADER:at + frame_size]
        if header[8:16] != salts:
            break
        recorded = struct.unpack(">2I", header[16:24])
        try:
            plain = decrypt_page(page, struct.unpack(">I", header[:4])[0], key, hmac_key)
        except ValueError as error:
            print(str(error), file=sys.stderr)
            return 2
        report["frames"] += 1
        if checksum(header[:8] + page, stored_chain, big_endian) == recorded:
            report["over_stored"] += 1
        plain_chain = checksum(header[:8] + plain, plain_chain, big_endian)
        if plain_chain == recorded:
            report["over_plain"] += 1
        stored_chain = recorded
    print(json.dumps(report))
    return 0


if __name__ == "__main__":
    sys.exit(main())
