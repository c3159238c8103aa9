#!/usr/bin/env python3
"""Test reference: UTF-EBCDIC written from its definition, independently of
the product's generated tables.

A character becomes an I8 sequence: below U+00A0 the single byte of its
value; otherwise a lead byte (110xxxxx, 1110xxxx, 11110xxx or 1111100x for
1 to 4 trailing bytes) and trailing bytes 101xxxxx of five bits each, in the
shortest form. Each I8 byte is then mapped to a byte: I8 0x00-0x9F (ASCII,
the C0 and C1 controls) to the byte the EBCDIC code page 1047 gives that
character, except that LF goes to 0x15 and NEL to 0x25; I8 0xA0-0xFF take
the 96 bytes left over, in ascending order. Code page 1047 is read here from
Python's code page 037 and the three ASCII characters where 1047 differs
from it ('[' 0xAD, ']' 0xBD, '^' 0x5F).

Prints one case a line, "<UCS-2 hex> <UTF-EBCDIC hex>": every character
below U+0800, the boundaries of every sequence length, and random texts from
a fixed seed (surrogate pairs for the characters above U+FFFF).

Usage: utfe_reference.py
"""
import random

PUBLISHED = {0x41: "c1", 0x0A: "15", 0x85: "25", 0xA0: "8041", 0xFEFF: "dd736673"}


def i8_to_byte_table():
    table = [None] * 256
    for v in range(0xA0):
        b = chr(v).encode("cp037")[0]
        table[v] = b
    table[ord("[")] = 0xAD
    table[ord("]")] = 0xBD
    table[ord("^")] = 0x5F
    table[0x0A], table[0x85] = 0x15, 0x25
    assert len(set(table[:0xA0])) == 0xA0
    rest = sorted(set(range(256)) - set(table[:0xA0]))
    for v, b in zip(range(0xA0, 0x100), rest):
        table[v] = b
    return table


def i8_sequence(cp):
    if cp < 0xA0:
        return [cp]
    for trailing, limit, lead in ((1, 0x400, 0xC0), (2, 0x4000, 0xE0), (3, 0x40000, 0xF0), (4, 0x400000, 0xF8)):
        if cp < limit:
            tail = []
            for _ in range(trailing):
                tail.insert(0, 0xA0 | (cp & 0x1F))
                cp >>= 5
            return [lead | cp] + tail
    raise ValueError(cp)


def ucs2(text):
    return text.encode("utf-16-be").hex()


def main():
    table = i8_to_byte_table()

    def utfe(text):
        return bytes(table[b] for ch in text for b in i8_sequence(ord(ch))).hex()

    for cp, expected in PUBLISHED.items():
        assert utfe(chr(cp)) == expected, (hex(cp), utfe(chr(cp)))
    chars = list(range(0x800))
    chars += [0x3FFF, 0x4000, 0x4E00, 0xAC00, 0xD7FF, 0xE000, 0xFEFF, 0xFFFD, 0x10000, 0x3FFFF, 0x40000, 0x10FFFF]
    for cp in chars:
        print(ucs2(chr(cp)), utfe(chr(cp)))
    rng = random.Random(16)
    pools = [(0x20, 0x7E), (0x00, 0x9F), (0xA0, 0x3FF), (0x400, 0x3FFF), (0x4000, 0xD7FF), (0xE000, 0xFFFD),
             (0x10000, 0x3FFFF), (0x40000, 0x10FFFF)]
    for _ in range(400):
        text = "".join(chr(rng.randint(*rng.choice(pools))) for _ in range(rng.randint(1, 12)))
        print(ucs2(text), utfe(text))


if __name__ == "__main__":
    main()
