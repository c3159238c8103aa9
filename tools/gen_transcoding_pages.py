#!/usr/bin/env python3
"""Generates the supervisor's per-encoding Unicode tables
(util/generated/unicode_pages.cpp) from util/data/unicode_pages.txt and the
code pages of glibc's iconv, ICU and Python's codecs.

Each page is written as its to-Unicode table (256 big-endian UCS-2 values,
two bytes each) and, unless the page has none, its from-Unicode pages: one
256-byte page per high byte that any code point of the page uses, giving the
page's byte for each low byte (0: not representable, except U+0000).

Usage: gen_transcoding_pages.py [--check]
"""
import codecs
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nls_codec_oracles  # noqa: E402
import generated_output  # noqa: E402

ROOT = generated_output.ROOT
SOURCE = os.path.join(ROOT, "util", "data", "unicode_pages.txt")
OUTPUT = os.path.join(ROOT, "util", "generated", "unicode_pages.cpp")
ROWS = 208
UNDEFINED = 0xFFFD

# The system's own mainframe Latin-1 page: bytes 00-63 are U+0000-U+0063,
# 64 is U+00B7, 65-80 are U+0064-U+007F, 81-9F are U+0080-U+009E, A0-FE the
# list below (each U+00xx) and FF is U+009F.
ZYN1047_HIGH = bytes.fromhex(
    "F7A0E2E4E0E1E3E5E7F1E9EAEBE8EDEEEFECDFC2C4C0C1C3C5C7D1F8C9CACBC8CDCECFCCD8ABBBF0FDFEB1B0AABAE6B8C6A4B5A1"
    "BFD0A2DEAEACA3A5A9A7B6BCBDBEDDA8AFA6B4D7ADF4D6F6F2F3F5B9FBFCF9FAFFB2D4D2D3D5B3DBDCD9DA")


def zyn1047():
    t = list(range(0x64)) + [0xB7] + list(range(0x64, 0x80)) + list(range(0x80, 0x9F)) + list(ZYN1047_HIGH) + [0x9F]
    assert len(t) == 256
    return t


def read_source(path=SOURCE):
    pages = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split("|")]
            pages.append(([int(i) for i in fields[0].split(",")], fields[1], fields[2:]))
    return pages


def decode_table(codec_name):
    if codec_name == "zyn1047":
        return zyn1047()
    if codec_name.startswith("python:"):
        name = codec_name.split(":", 1)[1]
        table = []
        for b in range(256):
            try:
                s = codecs.decode(bytes([b]), name)
            except UnicodeDecodeError:
                s = ""
            table.append(ord(s) if len(s) == 1 and ord(s) < 0xFFFF else UNDEFINED)
        return table
    c = nls_codec_oracles.codec(codec_name)
    table = []
    for b in range(256):
        cps = c.decode(bytes([b]))
        table.append(cps[0] if cps and len(cps) == 1 and cps[0] < 0xFFFF else UNDEFINED)
    return table


def build_page(codec_name, changes):
    """(to-Unicode table, has a from-Unicode table)"""
    table = decode_table(codec_name)
    has_from = True
    for change in changes:
        if change == "open":
            table[0x15], table[0x25] = table[0x25], table[0x15]
        elif change == "ascii":
            table = list(range(0xA0)) + [UNDEFINED] * 0x60
        elif change == "no-from":
            has_from = False
        else:
            b, cp = change.split("=")
            table[int(b, 16)] = int(cp, 16)
    return table, has_from


def pages_by_id():
    """{id: (to-Unicode table, has from, codec name)}"""
    out = {}
    for ids, codec_name, changes in read_source():
        table, has_from = build_page(codec_name, changes)
        for i in ids:
            if i in out:
                sys.exit(f"id {i} has two pages")
            out[i] = (table, has_from, codec_name)
    return out


def inverse(table):
    pages = {}
    for b, cp in enumerate(table):
        if cp == UNDEFINED or (cp == 0 and b != 0):
            continue
        page = pages.setdefault(cp >> 8, [0] * 256)
        if page[cp & 0xFF] == 0 and not (cp == 0):
            page[cp & 0xFF] = b
    return pages


def main():
    check, _ = generated_output.split_check(sys.argv)
    by_id = pages_by_id()
    lines = generated_output.head("gen_transcoding_pages.py", "util/data/unicode_pages.txt, glibc's iconv, ICU and "
                                  "Python's codecs", [generated_output.glibc_version(), generated_output.icu_version(),
                                                      "Python " + sys.version.split()[0]])
    lines += ['#include "util_transcoding.h"', "", "namespace {", ""]
    done = {}
    for i in sorted(by_id):
        table, has_from, codec_name = by_id[i]
        key = (tuple(table), has_from)
        if key in done:
            continue
        name = f"k{i}"
        done[key] = name
        lines.append(f"// {codec_name} (encoding {i})")
        lines.append(f"const uint8_t {name}_to[512] = {{")
        flat = []
        for cp in table:
            flat += [cp >> 8, cp & 0xFF]
        for j in range(0, 512, 16):
            lines.append("    " + ", ".join(f"0x{v:02X}" for v in flat[j:j + 16]) + ",")
        lines.append("};")
        if has_from:
            inv = inverse(table)
            for hi in sorted(inv):
                lines.append(f"const uint8_t {name}_from_{hi:02X}[256] = {{")
                for j in range(0, 256, 16):
                    lines.append("    " + ", ".join(f"0x{v:02X}" for v in inv[hi][j:j + 16]) + ",")
                lines.append("};")
            lines.append(f"const uint8_t *const {name}_from[256] = {{")
            ptrs = [f"{name}_from_{hi:02X}" if hi in inv else "nullptr" for hi in range(256)]
            for j in range(0, 256, 4):
                lines.append("    " + ", ".join(ptrs[j:j + 4]) + ",")
            lines.append("};")
        lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("extern const UnicodePage kUnicodePages[kEncodingRows] = {")
    for i in range(ROWS):
        if i in by_id:
            table, has_from, _ = by_id[i]
            name = done[(tuple(table), has_from)]
            lines.append(f"    {{{name}_to, {name + '_from' if has_from else 'nullptr'}}},  // {i}")
        else:
            lines.append(f"    {{nullptr, nullptr}},  // {i}")
    lines.append("};")
    return generated_output.finish(OUTPUT, "\n".join(lines) + "\n", check, "gen_transcoding_pages.py")


if __name__ == "__main__":
    sys.exit(main())
