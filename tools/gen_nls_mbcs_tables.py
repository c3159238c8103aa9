#!/usr/bin/env python3
"""Generates the multi-byte code pages of the multi-byte transcoder stand-in
from glibc's iconv (outside/extensions/pomtrax/generated/mbcs_tables.cpp).

Source: outside/extensions/pomtrax/mbcs_tables.txt ("<ids> | <codec>").
A page is decoded byte sequence by byte sequence: every single byte, every
lead byte followed by every trail byte 0x40-0xFF, and for EUC-JP the
three-byte sequences 0x8F xx yy. Sequences that decode to one BMP code point
are kept. Codes that the codec writes differently from the way it reads
them are listed as one-way, and code points of the BMP that no code decodes
to but that the codec writes are listed as fallbacks, so that reverse maps
agree with the codec.

Usage: gen_nls_mbcs_tables.py [source] [output]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nls_codec_oracles  # noqa: E402
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LEAD, UNDEFINED = 0xFFFE, 0xFFFF


def one_cp(cps):
    return cps[0] if cps and len(cps) == 1 and cps[0] < 0xFFFE else None


def build(codec_name):
    c = nls_codec_oracles.codec(codec_name)
    single = [UNDEFINED] * 256
    rows, lead_row = [], [0] * 256
    codes = {}  # code (as an integer of its bytes) -> code point
    for b in range(256):
        cp = one_cp(c.decode(bytes([b])))
        if cp is not None:
            single[b] = cp
            codes[b] = cp
            continue
        row = [UNDEFINED] * 192
        for t in range(0x40, 0x100):
            cp = one_cp(c.decode(bytes([b, t])))
            if cp is not None:
                row[t - 0x40] = cp
                codes[b << 8 | t] = cp
        if any(v != UNDEFINED for v in row):
            single[b] = LEAD
            rows.append(row)
            lead_row[b] = len(rows)
    three = None
    # EUC-JP: JIS X 0212 behind SS3 (0x8F), three bytes to a character.
    if one_cp(c.decode(bytes([0x8F, 0xB0, 0xA1]))) is not None and c.decode(bytes([0x8F, 0xB0])) is None:
        three = [UNDEFINED] * (94 * 94)
        for t1 in range(0xA1, 0xFF):
            for t2 in range(0xA1, 0xFF):
                cp = one_cp(c.decode(bytes([0x8F, t1, t2])))
                if cp is not None:
                    three[(t1 - 0xA1) * 94 + (t2 - 0xA1)] = cp
                    codes[0x8F0000 | t1 << 8 | t2] = cp
        single[0x8F] = LEAD
    one_way = []
    for code, cp in sorted(codes.items()):
        n = 3 if code > 0xFFFF else 2 if code > 0xFF else 1
        if c.encode(cp) != code.to_bytes(n, "big"):
            one_way.append(code)
    decoded = set(codes.values())
    fallbacks = []
    for cp in range(0xFFFE):
        if 0xD800 <= cp <= 0xDFFF or cp in decoded:
            continue
        out = c.encode(cp)
        if out is not None and 1 <= len(out) <= 3:
            fallbacks += [cp, len(out) << 24 | int.from_bytes(out, "big")]
    return single, lead_row, rows, three, one_way, fallbacks


def ident(codec_name):
    return "k" + re.sub(r"[^A-Za-z0-9]", "_", codec_name)


def u16_lines(values, per=12):
    return ["    " + ", ".join(f"0x{v:04X}" for v in values[i:i + per]) + "," for i in range(0, len(values), per)]


def main():
    check, args = generated_output.split_check(sys.argv)
    src = args[0] if len(args) > 0 else os.path.join(ROOT, "outside/extensions/pomtrax/mbcs_tables.txt")
    out = args[1] if len(args) > 1 else os.path.join(ROOT, "outside/extensions/pomtrax/generated/mbcs_tables.cpp")
    pages = []
    with open(src, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                ids, codec_name = [x.strip() for x in line.split("|")]
                pages.append(([int(i) for i in ids.split(",")], codec_name))
    lines = generated_output.head("gen_nls_mbcs_tables.py", "outside/extensions/pomtrax/mbcs_tables.txt and glibc's iconv",
                                  [generated_output.glibc_version()])
    lines += ['#include "mbcs_tables.h"', "", "namespace {", ""]
    index = {}
    for ids, codec_name in pages:
        single, lead_row, rows, three, one_way, fallbacks = build(codec_name)
        name = ident(codec_name)
        lines.append(f"// {codec_name}: {len(rows)} lead bytes" + (", three-byte codes" if three else ""))
        lines.append(f"const char16_t {name}_single[256] = {{")
        lines += u16_lines(single)
        lines.append("};")
        lines.append(f"const uint16_t {name}_lead_row[256] = {{")
        lines += ["    " + ", ".join(str(v) for v in lead_row[i:i + 16]) + "," for i in range(0, 256, 16)]
        lines.append("};")
        lines.append(f"const char16_t {name}_rows[{len(rows)} * 192] = {{")
        for r in rows:
            lines += u16_lines(r)
        lines.append("};")
        if three:
            lines.append(f"const char16_t {name}_three[94 * 94] = {{")
            lines += u16_lines(three)
            lines.append("};")
        ow = ", ".join(f"0x{c:X}" for c in one_way) or "0"
        lines.append(f"const uint32_t {name}_one_way[] = {{{ow}}};")
        fb = ", ".join(f"0x{v:X}" for v in fallbacks) or "0"
        lines.append(f"const uint32_t {name}_fallbacks[] = {{{fb}}};")
        lines.append(f"const MbcsTable {name}_table = {{{name}_single, {name}_lead_row, {name}_rows, "
                     f"{name + '_three' if three else 'nullptr'}, {name}_one_way, {len(one_way)}, "
                     f"{name}_fallbacks, {len(fallbacks) // 2}, \"{codec_name}\"}};")
        lines.append("")
        for i in ids:
            index[i] = name
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const MbcsTable *mbcs_table(int32_t id) {")
    lines.append("  switch (id) {")
    for i in sorted(index):
        lines.append(f"    case {i}: return &{index[i]}_table;")
    lines.append("    default: return nullptr;")
    lines.append("  }")
    lines.append("}")
    return generated_output.finish(out, "\n".join(lines) + "\n", check, "gen_nls_mbcs_tables.py")


if __name__ == "__main__":
    sys.exit(main())
