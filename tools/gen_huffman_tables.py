#!/usr/bin/env python3
"""Generates the code tables of the message-text coder
(util/generated/huffman_tables.cpp) from the code in huffman_code.py:

- lookup: per character 0-127 the pair (code, length), length 0 when the
  character has no code (the encoder's table);
- lens: per character the code length, 9 also for 0x7F, which stands for
  the escape in the decoder's 9-bit table;
- look1: per 7-bit prefix the character whose code of 3 to 7 bits begins
  it, 0 when the prefix begins with three zero bits;
- look2: per 9-bit code value (its low six bits) the character, 0x7F for
  the escape, 0 for the two unassigned values;
- decode9: look1 and look2 folded into one table indexed by the next nine
  bits of the stream, each entry the code length << 8 | the character, so
  the decoder needs one look-up per code.

Usage: gen_huffman_tables.py [--check] [output]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import huffman_code  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "util", "generated", "huffman_tables.cpp")
ESCAPE_CHAR = 0x7F


def tables():
    codes = huffman_code.CODES
    lookup = [codes.get(c, (0, 0)) for c in range(128)]
    lens = [codes.get(c, (0, 0))[1] for c in range(128)]
    lens[ESCAPE_CHAR] = 9
    look1 = [0] * 128
    look2 = [0] * 64
    for c, (value, length) in codes.items():
        if length == 9:
            look2[value] = c
        else:
            first = value << (7 - length)
            for p in range(first, first + (1 << (7 - length))):
                if look1[p]:
                    raise SystemExit(f"prefix {p:07b} has two characters")
                look1[p] = c
    look2[huffman_code.ESCAPE_VALUE] = ESCAPE_CHAR
    for p in range(128):
        if (look1[p] == 0) != (p < 16):
            raise SystemExit(f"prefix {p:07b}: a short code begins with 000, or a prefix is uncovered")
    decode9 = []
    for p in range(512):
        c = look1[p >> 2]
        decode9.append((lens[c] << 8 | c) if c else (9 << 8 | look2[p & 0x3F]))
    return lookup, lens, look1, look2, decode9


def rows(values, per_line, fmt):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + " ".join(fmt(v) + "," for v in values[i:i + per_line]))
    return out


def render():
    lookup, lens, look1, look2, decode9 = tables()
    lines = generated_output.head(SCRIPT, "tools/huffman_code.py")
    lines += [
        "// The fixed prefix code of message texts: the encoder's table, the code",
        "// lengths and the decoder's two tables.",
        '#include "util_huffman.h"',
        "",
        "namespace zyn::util {",
        "",
        "const HuffmanCode lookup[128] = {",
    ]
    lines += rows(lookup, 8, lambda p: f"{{0x{p[0]:03X}, {p[1]}}}")
    lines += ["};", "", "const uint8_t lens[128] = {"]
    lines += rows(lens, 16, str)
    lines += ["};", "", "const uint8_t look1[128] = {"]
    lines += rows(look1, 16, lambda v: f"0x{v:02X}")
    lines += ["};", "", "const uint8_t look2[64] = {"]
    lines += rows(look2, 16, lambda v: f"0x{v:02X}")
    lines += ["};", "", "const uint16_t decode9[512] = {"]
    lines += rows(decode9, 12, lambda v: f"0x{v:03X}")
    lines += ["};", "", "}  // namespace zyn::util", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, DEFAULT_OUTPUT, render, SCRIPT))
