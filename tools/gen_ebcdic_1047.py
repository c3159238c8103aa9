#!/usr/bin/env python3
"""Generates the text tables of the ZYNKOB stand-in's data-representation
converter from glibc's iconv (outside/modules/zynkob/generated/ebcdic_1047.cpp):
the EBCDIC 1047 byte of every ISO 8859-1 byte and the way back. EBCDIC
1047 and ISO 8859-1 hold the same 256 characters, so both tables are
permutations.

Usage: gen_ebcdic_1047.py [--check] [output]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import nls_codec_oracles  # noqa: E402

OUTPUT = os.path.join(generated_output.ROOT, "outside/modules/zynkob/generated/ebcdic_1047.cpp")


def tables():
    ebcdic = nls_codec_oracles.codec("glibc:IBM1047")
    to_latin1 = []
    for b in range(256):
        cps = ebcdic.decode(bytes([b]))
        if not cps or len(cps) != 1 or cps[0] > 0xFF:
            sys.exit(f"IBM1047 byte {b:#04x} is not one ISO 8859-1 character")
        to_latin1.append(cps[0])
    if sorted(to_latin1) != list(range(256)):
        sys.exit("IBM1047 is not a permutation of ISO 8859-1 in this glibc")
    to_ebcdic = [0] * 256
    for b, cp in enumerate(to_latin1):
        to_ebcdic[cp] = b
    return to_ebcdic, to_latin1


def rows(name, table):
    out = [f"const uint8_t {name}[256] = {{"]
    for i in range(0, 256, 16):
        out.append("    " + ", ".join(f"0x{v:02X}" for v in table[i:i + 16]) + ",")
    out.append("};")
    return out


def render():
    to_ebcdic, to_latin1 = tables()
    lines = generated_output.head("gen_ebcdic_1047.py", "glibc's iconv (IBM1047)", [generated_output.glibc_version()])
    lines += ['#include "ebcdic_1047.h"', ""]
    lines += rows("kLatin1ToEbcdic1047", to_ebcdic) + [""] + rows("kEbcdic1047ToLatin1", to_latin1)
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, OUTPUT, render, "gen_ebcdic_1047.py"))
