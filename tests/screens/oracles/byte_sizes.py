"""The byte-size wording of the screens, evaluated from its table.

Input: {"sizes": [n, ...]}. Output: {"labels": [text, ...]}: empty below 1,
n / 1024 with no decimals and " KB" below 1,048,576, n / 1,048,576 with one
decimal and " MB" below 1,073,741,824, else n / 1,073,741,824 with two
decimals and " GB".
"""
import json
import sys
from decimal import Decimal, ROUND_HALF_EVEN


def label(n):
    if n < 1:
        return ""
    for limit, unit, divisor, places in ((1048576, "KB", 1024, "1"), (1073741824, "MB", 1048576, "0.1")):
        if n < limit:
            return f"{(Decimal(n) / divisor).quantize(Decimal(places), ROUND_HALF_EVEN)} {unit}"
    return f"{(Decimal(n) / 1073741824).quantize(Decimal('0.01'), ROUND_HALF_EVEN)} GB"


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        sizes = json.load(handle)["sizes"]
    print(json.dumps({"labels": [label(n) for n in sizes]}))


main()
