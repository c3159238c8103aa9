#!/usr/bin/env python3
"""Generates nls/generated/unidata.cpp: the Unicode character records of
lxloc (NLSGetUnidata, NLSToUpper, NLSToLower).

Sources (nothing is fetched):
  - Python's unicodedata.ucd_3_2_0: general category, bidirectional class,
    canonical combining class and canonical decomposition;
  - /usr/share/unicode/DerivedAge.txt and UnicodeData.txt (Debian package
    unicode-data): the age of each code point and the simple case mappings.

The repertoire is that of Unicode 3.0: a code point of the Basic
Multilingual Plane up to U+FFFD whose DerivedAge is 3.0 or older and which
is assigned in the 3.2 data. The five large blocks (CJK Extension A, CJK
Unified Ideographs, Hangul syllables, surrogates, private use) are left out
of the record table and stand as block records. A case mapping is kept only
when its target is in the repertoire too (mappings added by later versions
towards later characters drop out). The record count must be 10,603.

Usage: gen_nls_unidata.py [--output FILE] [--check]
  --check compares the generated text with FILE and exits 1 when it differs.
"""

import argparse
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

UNICODE_DIR = "/usr/share/unicode"
AGE = (3, 0)
UCD = unicodedata.ucd_3_2_0
EXPECTED_RECORDS = 10603

CATEGORIES = ["Lu", "Ll", "Lt", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf",
              "Cs", "Co", "Cn", "Lm", "Lo", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
              "Sk", "So"]
BIDI = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES", "ET", "AN", "CS", "NSM",
        "BN", "B", "S", "WS", "ON"]
# (first, last, category): the blocks whose first record stands for all of them.
BLOCKS = [(0x3400, 0x4DB5, "Lo"), (0x4E00, 0x9FA5, "Lo"), (0xAC00, 0xD7A3, "Lo"),
          (0xD800, 0xDFFF, "Cs"), (0xE000, 0xF8FF, "Co")]


def load_ages():
    ages = {}
    with open(os.path.join(UNICODE_DIR, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            if ".." in fields[0]:
                lo, hi = (int(x, 16) for x in fields[0].split(".."))
            else:
                lo = hi = int(fields[0], 16)
            age = tuple(int(x) for x in fields[1].split("."))
            for c in range(lo, hi + 1):
                ages[c] = age
    return ages


def load_case_mappings():
    """Simple mappings of UnicodeData.txt: {code point: (upper, lower)}."""
    maps = {}
    with open(os.path.join(UNICODE_DIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            upper = int(fields[12], 16) if fields[12] else 0
            lower = int(fields[13], 16) if fields[13] else 0
            if upper or lower:
                maps[int(fields[0], 16)] = (upper, lower)
    return maps


def in_block(c):
    return any(first <= c <= last for first, last, _ in BLOCKS)


def check(cond, message):
    if not cond:
        sys.exit("gen_nls_unidata: " + message)


def build():
    ages = load_ages()
    maps = load_case_mappings()
    repertoire = [c for c in range(0, 0xFFFE)
                  if ages.get(c, (99,)) <= AGE and UCD.category(chr(c)) != "Cn" and not in_block(c)]
    check(len(repertoire) == EXPECTED_RECORDS, "%d records, expected %d" % (len(repertoire), EXPECTED_RECORDS))
    check(repertoire[:256] == list(range(256)), "records 0-255 are not U+0000-U+00FF")
    known = set(repertoire)
    records = []
    for c in repertoire:
        ch = chr(c)
        upper, lower = maps.get(c, (0, 0))
        upper = upper if upper in known or (upper and in_block(upper)) else 0
        lower = lower if lower in known or (lower and in_block(lower)) else 0
        decomposition = UCD.decomposition(ch)
        decomp = [0, 0]
        if decomposition and not decomposition.startswith("<"):
            parts = [int(x, 16) for x in decomposition.split()]
            check(len(parts) <= 2 and all(p < 0x10000 for p in parts), "decomposition of %X" % c)
            decomp[:len(parts)] = parts
        records.append((c, 1 << CATEGORIES.index(UCD.category(ch)), BIDI.index(UCD.bidirectional(ch)),
                        UCD.combining(ch), upper, lower, decomp[0], decomp[1]))
    return records


def row(r):
    return "{0x%04X, 0x%X, %d, %d, 0x%X, 0x%X, {0x%X, 0x%X}}," % r


def render():
    records = build()
    out = generated_output.head("gen_nls_unidata.py",
                                "Python's unicodedata.ucd_3_2_0 and Debian's unicode-data (DerivedAge.txt, "
                                "UnicodeData.txt)",
                                [generated_output.debian_package_version("unicode-data")])
    out += ["//",
           "// The Unicode character records of lxloc: the Unicode 3.0 repertoire of the Basic Multilingual",
           "// Plane up to U+FFFD (age 3.0 or older, assigned in the 3.2 data) outside the five block records,",
           "// sorted by code point; category, bidirectional class, combining class and canonical decomposition",
           "// from the 3.2 data, simple case mappings whose target is in the repertoire.",
           "",
           '#include "unidata.h"',
           "",
           "namespace zyn::nls {",
           "",
           "extern const NLSUnidata kUnidata[%d] = {" % len(records)]
    out += ["    " + row(r) for r in records]
    out += ["};", "",
            "// (first, last) pairs; the first record stands for the whole block.",
            "extern const NLSUnidata kUnidataBlocks[%d][2] = {" % len(BLOCKS)]
    for first, last, cat in BLOCKS:
        bits = 1 << CATEGORIES.index(cat)
        out.append("    {{0x%04X, 0x%X, 0, 0, 0, 0, {0, 0}}, {0x%04X, 0x%X, 0, 0, 0, 0, {0, 0}}}," %
                   (first, bits, last, bits))
    out += ["};", "", "}  // namespace zyn::nls"]
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", default=os.path.join(here, "..", "nls", "generated", "unidata.cpp"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    return generated_output.finish(args.output, render(), args.check, "gen_nls_unidata.py")


if __name__ == "__main__":
    sys.exit(main())
