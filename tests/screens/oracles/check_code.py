#!/usr/bin/env python3
"""Prints the four-character check code of the recovery code given as the
first argument, worked out here from the written rule: FNV-1a over the
trimmed text's UTF-16 code units (offset 2166136261, prime 16777619, 64-bit
wrapping), the top bit cleared, then four digits base 31 from the lowest, in
the alphabet 2-9 and A-Z without I, L and O."""
import sys

ALPHABET = "23456789ABCDEFGHJKMNPQRSTUVWXYZ"


def check_code(text):
    h = 2166136261
    units = text.strip().encode("utf-16-le")
    for k in range(0, len(units), 2):
        h ^= units[k] | (units[k + 1] << 8)
        h = (h * 16777619) % (1 << 64)
    h &= (1 << 63) - 1
    out = ""
    for _ in range(4):
        out += ALPHABET[h % 31]
        h //= 31
    return out


print(check_code(sys.argv[1]))
