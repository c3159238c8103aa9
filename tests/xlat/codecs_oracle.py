#!/usr/bin/env python3
"""Test oracle: the module's pairs and UTF-8 by Python's codecs, on random
text from a fixed seed. Prints one case a line:

  pair <8-bit form> <8-bit hex> <ISO-2022 hex>  the same text in both forms
                                                 (euc_jp or shift_jis with
                                                 iso2022_jp, euc_kr with
                                                 iso2022_kr)
  utf8 <UCS-2 hex> <UTF-8 hex>                   a text, pairs for the
                                                 characters above U+FFFF
  utf8check <UTF-8 hex> <UCS-2 hex or ->         damaged UTF-8 and what the
                                                 strict decoder makes of it
                                                 ("-": it refuses)

The double-byte characters are those of the 94 x 94 square that both codecs
of a pair write, ISO-2022-JP with JIS X 0208 (ESC $ B); the single-byte ones
ASCII without backslash and tilde, which Shift_JIS peers read otherwise.

Usage: codecs_oracle.py
"""
import random

PAIRS = (("euc_jp", "euc_jp", "iso2022_jp", b"\x1b$B"), ("shift_jis", "euc_jp", "iso2022_jp", b"\x1b$B"),
         ("euc_kr", "euc_kr", "iso2022_kr", b"\x0e"))
NARROW = "ABCXYZabcxyz0189 .,;:!?()-+=*/#\n"


def repertoire(eight, square, iso, wide_mark):
    chars = []
    for a in range(0xA1, 0xFF):
        for b in range(0xA1, 0xFF):
            try:
                ch = bytes([a, b]).decode(square)
                if len(ch) != 1 or len(ch.encode(eight)) != 2 or wide_mark not in ch.encode(iso):
                    continue
            except UnicodeError:
                continue
            chars.append(ch)
    return chars


def text(rng, wide, runs):
    out = []
    for r in range(runs):
        pool = wide if r % 2 == 0 else NARROW
        out.extend(rng.choice(pool) for _ in range(rng.randint(1, 6)))
    return "".join(out)


def main():
    rng = random.Random(8282)
    for eight, square, iso, mark in PAIRS:
        wide = repertoire(eight, square, iso, mark)
        assert len(wide) > 2000, (eight, len(wide))
        for t in range(150):
            s = text(rng, wide, 1 + t % 9)
            print("pair", eight, s.encode(eight).hex(), s.encode(iso).hex())
    pools = [(0x20, 0x7E), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFD), (0x10000, 0x10FFFF)]
    for _ in range(300):
        s = "".join(chr(rng.randint(*rng.choice(pools))) for _ in range(rng.randint(0, 20)))
        print("utf8", s.encode("utf-16-be").hex() or "-", s.encode("utf-8").hex() or "-")
        data = bytearray(s.encode("utf-8"))
        for _ in range(rng.randint(1, 3)):
            kind = rng.randint(0, 2)
            if kind == 0 and data:
                data[rng.randrange(len(data))] = rng.randint(0x80, 0xFF)
            elif kind == 1 and data:
                del data[rng.randrange(len(data)):]
            else:
                data.insert(rng.randint(0, len(data)), rng.choice([0x80, 0xBF, 0xC0, 0xC1, 0xE0, 0xED, 0xF0, 0xF4,
                                                                  0xF5, 0xFF, rng.randint(0x80, 0xFF)]))
        try:
            back = bytes(data).decode("utf-8").encode("utf-16-be").hex()
        except UnicodeError:
            back = "-"
        if data:
            print("utf8check", bytes(data).hex(), back)


if __name__ == "__main__":
    main()
