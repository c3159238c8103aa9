#!/usr/bin/env python3
"""Generates the single-byte code pages of the transcoder stand-ins from
glibc's iconv, ICU, Python's codecs and OpenJDK's charsets
(outside/extensions/sbcs_pages/generated/code_pages.cpp).

Source: outside/extensions/sbcs_pages/code_pages.txt ("<ids> | <codec>
[| <change>...]", the changes of nls_codec_oracles.apply_changes).
Each page is written as the code point of every byte (0xFFFF: the byte is
undefined), the list of its one-way bytes (bytes whose code point the codec
writes as another byte) and its fallbacks (code points of the BMP that no
byte decodes to but that the codec writes as a byte), so that the reverse
mapping built from the table agrees with the codec.

Usage: gen_nls_code_pages.py [source] [output]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nls_codec_oracles  # noqa: E402
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read_source(path):
    pages = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split("|")]
            pages.append(([int(i) for i in fields[0].split(",")], fields[1], fields[2:]))
    return pages


# The code points a fallback can be: the BMP less the surrogates.
BMP = [cp for cp in range(0xFFFE) if not 0xD800 <= cp <= 0xDFFF]


def build_page(codec_name, changes):
    c = nls_codec_oracles.changed(codec_name, changes)
    table, one_way = [], []
    for b in range(256):
        cps = c.decode(bytes([b]))
        cp = cps[0] if cps and len(cps) == 1 and cps[0] < 0xFFFF else None
        table.append(0xFFFF if cp is None else cp)
    for b, cp in enumerate(table):
        if cp == 0xFFFF:
            continue
        back = c.encode(cp)
        if back != bytes([b]):
            one_way.append(b)
    fallbacks = []
    for cp, out in zip(BMP, c.encode_each(BMP)):
        if out is not None and len(out) == 1 and table[out[0]] != cp:
            fallbacks.append(cp << 8 | out[0])
    return table, one_way, fallbacks


def ident(codec_name):
    return "k" + re.sub(r"[^A-Za-z0-9]", "_", codec_name)


def main():
    check, args = generated_output.split_check(sys.argv)
    src = args[0] if len(args) > 0 else os.path.join(ROOT, "outside/extensions/sbcs_pages/code_pages.txt")
    out = args[1] if len(args) > 1 else os.path.join(ROOT, "outside/extensions/sbcs_pages/generated/code_pages.cpp")
    pages = read_source(src)
    lines = generated_output.head("gen_nls_code_pages.py",
                                  "outside/extensions/sbcs_pages/code_pages.txt, glibc's iconv, ICU, Python's codecs and OpenJDK's charsets",
                                  [generated_output.glibc_version(), generated_output.icu_version(),
                                   "Python " + sys.version.split()[0], nls_codec_oracles.java_version()])
    lines += ['#include "code_pages.h"', "", "namespace {", ""]
    index = {}
    for ids, codec_name, changes in pages:
        table, one_way, fallbacks = build_page(codec_name, changes)
        described = " | ".join([codec_name] + changes)
        name = ident(described)
        lines.append(f"// {described}")
        lines.append(f"const char16_t {name}[256] = {{")
        for i in range(0, 256, 12):
            lines.append("    " + ", ".join(f"0x{v:04X}" for v in table[i:i + 12]) + ",")
        lines.append("};")
        ow = ", ".join(f"0x{b:02X}" for b in one_way) or "0"
        lines.append(f"const uint8_t {name}_one_way[] = {{{ow}}};")
        fb = ", ".join(f"0x{v:X}" for v in fallbacks) or "0"
        lines.append(f"const uint32_t {name}_fallbacks[] = {{{fb}}};")
        lines.append(f"const SbcsPage {name}_page = {{{name}, {name}_one_way, {len(one_way)}, {name}_fallbacks, "
                     f"{len(fallbacks)}, \"{described}\"}};")
        lines.append("")
        for i in ids:
            if i in index:
                sys.exit(f"id {i} has two pages")
            index[i] = name
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const SbcsPage *const kSbcsPages[kSbcsIds] = {")
    row = []
    for i in range(208):
        row.append(f"&{index[i]}_page" if i in index else "nullptr")
    for i in range(0, 208, 4):
        lines.append("    " + ", ".join(row[i:i + 4]) + ",")
    lines.append("};")
    return generated_output.finish(out, "\n".join(lines) + "\n", check, "gen_nls_code_pages.py")


if __name__ == "__main__":
    sys.exit(nls_codec_oracles.run_generator(main))
