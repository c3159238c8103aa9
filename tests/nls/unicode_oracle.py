#!/usr/bin/env python3
"""Test oracle: conversions between the Unicode encoding forms by Python's
codecs. Prints one case a line: "<from id> <to id> <input hex> <output hex>",
where the output is the input decoded with errors="replace" and encoded into
the target form. Inputs are well-formed text in the source form and damaged
copies of it (bytes changed, cut short, inserted), from a fixed seed. Pairs
of one form in its two byte orders are left out: those pipelines swap units
as they stand.

Usage: unicode_oracle.py [cases per pair]
"""
import random
import sys

FORMS = {20: "utf-8", 24: "utf-16-be", 25: "utf-16-le", 26: "utf-32-be", 27: "utf-32-le"}
POOLS = [(0x20, 0x7E), (0xA0, 0x2FF), (0x370, 0x52F), (0x3040, 0x30FF), (0x4E00, 0x9FA5), (0xAC00, 0xD7A3),
         (0xE000, 0xF8FF), (0xFF00, 0xFFFD), (0x10000, 0x1FFFF), (0x20000, 0x2FFFF), (0x100000, 0x10FFFF)]


def text(rng):
    out = []
    for _ in range(rng.randint(0, 24)):
        lo, hi = rng.choice(POOLS)
        out.append(chr(rng.randint(lo, hi)))
    return "".join(out)


def damage(rng, data):
    data = bytearray(data)
    kind = rng.randint(0, 3)
    if kind == 0 and data:
        for _ in range(rng.randint(1, 3)):
            data[rng.randrange(len(data))] = rng.randint(0, 255)
    elif kind == 1 and data:
        del data[rng.randrange(len(data)):]
    elif kind == 2:
        for _ in range(rng.randint(1, 4)):
            data.insert(rng.randint(0, len(data)), rng.choice([0x80, 0xBF, 0xC0, 0xED, 0xF4, 0xF8, 0xFF, 0xD8, 0xDC,
                                                             0x00, 0x11, rng.randint(0, 255)]))
    else:
        pass  # well formed
    return bytes(data)


def main():
    per_pair = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    rng = random.Random(20240614)
    out = []
    for src, src_name in FORMS.items():
        for dst, dst_name in FORMS.items():
            # Byte-order changes of one form are plain unit swaps, not conversions.
            if src == dst or {src, dst} in ({24, 25}, {26, 27}):
                continue
            for _ in range(per_pair):
                data = damage(rng, text(rng).encode(src_name))
                expected = data.decode(src_name, errors="replace").encode(dst_name)
                out.append(f"{src} {dst} {data.hex() or '-'} {expected.hex() or '-'}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
