#!/usr/bin/env python3
"""Generates the supervisor's per-encoding Unicode tables
(util/generated/unicode_pages.cpp) from util/data/unicode_pages.txt and the
code pages of glibc's iconv, ICU, Python's codecs and OpenJDK's charsets.

Each page is written as its to-Unicode table (256 big-endian UCS-2 values,
two bytes each) and, unless the page has none, its from-Unicode pages: one
256-byte page per high byte that any code point of the page uses, giving the
page's byte for each low byte (0: not representable, except U+0000).

Usage: gen_transcoding_pages.py [--check]
"""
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


def build_page(codec_name, changes):
    """(to-Unicode table, has a from-Unicode table): the codec's page with the
    changes the list states (nls_codec_oracles.apply_changes); a byte the
    codec leaves undefined decodes to U+FFFD."""
    table = nls_codec_oracles.apply_changes(nls_codec_oracles.single_byte_table(nls_codec_oracles.codec(codec_name)),
                                            changes)
    return [UNDEFINED if cp is None else cp for cp in table], "no-from" not in changes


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
    lines = generated_output.head("gen_transcoding_pages.py", "util/data/unicode_pages.txt, glibc's iconv, ICU, "
                                  "Python's codecs and OpenJDK's charsets",
                                  [generated_output.glibc_version(), generated_output.icu_version(),
                                   "Python " + sys.version.split()[0], nls_codec_oracles.java_version()])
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
    sys.exit(nls_codec_oracles.run_generator(main))
