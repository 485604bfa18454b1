#!/usr/bin/env python3
"""Independent reader of SQLCipher 4 database files.

Decrypts a database written in the SQLCipher 4 default format, verifies the
HMAC of every page and writes the plain SQLite file. It follows the published
format description only:

  * pages of 4096 bytes, each ending in 80 reserved bytes: a 16-byte IV, then
    a 64-byte HMAC-SHA512;
  * the first 16 bytes of the file are a random salt; page 1 is encrypted from
    byte 16 on (the salt takes the place of "SQLite format 3\\0");
  * encryption key = PBKDF2-HMAC-SHA512(passphrase, salt, 256000, 32 bytes),
    or a raw key given as x'<64 hex digits>';
  * HMAC key = PBKDF2-HMAC-SHA512(encryption key, salt XOR 0x3a, 2, 32 bytes);
  * each page's HMAC covers its ciphertext, its IV and its page number
    (counted from 1, 4 bytes little-endian); the ciphertext is AES-256-CBC
    without padding under the page's IV.

Exit status 0 when every page verified and the copy was written, 2 when a page
failed (the message names it), 1 on usage errors.
"""

import argparse
import struct
import sys

from cryptography.hazmat.primitives import hashes, hmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

PAGE_SIZE = 4096
SALT_SIZE = 16
IV_SIZE = 16
HMAC_SIZE = 64
RESERVE = IV_SIZE + HMAC_SIZE
KDF_ITER = 256000
HMAC_KDF_ITER = 2
HMAC_SALT_MASK = 0x3A
SQLITE_HEADER = b"SQLite format 3\x00"


def pbkdf2_sha512(secret, salt, iterations):
    return PBKDF2HMAC(algorithm=hashes.SHA512(), length=32, salt=salt,
                      iterations=iterations).derive(secret)


def derive_keys(salt, passphrase=None, raw_key=None):
    key = raw_key if raw_key is not None else pbkdf2_sha512(passphrase, salt, KDF_ITER)
    hmac_salt = bytes(b ^ HMAC_SALT_MASK for b in salt)
    return key, pbkdf2_sha512(key, hmac_salt, HMAC_KDF_ITER)


def decrypt_page(page, pgno, key, hmac_key):
    """The plaintext of one stored page (reserved tail zeroed), or ValueError."""
    start = SALT_SIZE if pgno == 1 else 0
    end = PAGE_SIZE - RESERVE
    ciphertext = page[start:end]
    iv = page[end:end + IV_SIZE]
    tag = page[end + IV_SIZE:end + IV_SIZE + HMAC_SIZE]
    mac = hmac.HMAC(hmac_key, hashes.SHA512())
    mac.update(ciphertext + iv + struct.pack("<I", pgno))
    try:
        mac.verify(tag)
    except Exception:
        raise ValueError("page %d: HMAC mismatch" % pgno)
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    plain = decryptor.update(ciphertext) + decryptor.finalize()
    if pgno == 1:
        plain = SQLITE_HEADER + plain
    return plain + bytes(RESERVE)


def decrypt_file(blob, key, hmac_key):
    if len(blob) == 0 or len(blob) % PAGE_SIZE != 0:
        raise ValueError("file size %d is not a multiple of %d" % (len(blob), PAGE_SIZE))
    out = bytearray()
    for index in range(len(blob) // PAGE_SIZE):
        out += decrypt_page(blob[index * PAGE_SIZE:(index + 1) * PAGE_SIZE], index + 1, key, hmac_key)
    header = bytes(out[:100])
    page_size = struct.unpack(">H", header[16:18])[0]
    if page_size != PAGE_SIZE or header[20] != RESERVE:
        raise ValueError("page 1: header says page size %d, reserve %d" % (page_size, header[20]))
    return bytes(out)


def add_key_arguments(parser):
    key_group = parser.add_mutually_exclusive_group(required=True)
    key_group.add_argument("--passphrase", help="the key text given to the key pragma")
    key_group.add_argument("--raw-key", help="64 hex digits of a raw key")


def keys_from_args(args, salt):
    """(key, hmac key) from the parsed key arguments; (None, None) on a bad raw key."""
    if args.raw_key is not None:
        raw = bytes.fromhex(args.raw_key)
        if len(raw) != 32:
            print("raw key must be 32 bytes", file=sys.stderr)
            return None, None
        return derive_keys(salt, raw_key=raw)
    return derive_keys(salt, passphrase=args.passphrase.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_key_arguments(parser)
    parser.add_argument("database")
    parser.add_argument("plain_copy")
    args = parser.parse_args()

    with open(args.database, "rb") as f:
        blob = f.read()
    if len(blob) < PAGE_SIZE:
        print("file too short", file=sys.stderr)
        return 2
    key, hmac_key = keys_from_args(args, blob[:SALT_SIZE])
    if key is None:
        return 1
    try:
        plain = decrypt_file(blob, key, hmac_key)
    except ValueError as error:
        print(str(error), file=sys.stderr)
        return 2
    with open(args.plain_copy, "wb") as f:
        f.write(plain)
    print("pages %d" % (len(plain) // PAGE_SIZE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
