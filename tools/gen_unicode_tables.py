#!/usr/bin/env python3
"""Generates kernelhelp/generated/unicode_tables.cpp: the case-mapping and
character-class tables of the kernel helper routines.

Sources (nothing is fetched):
  - /usr/share/unicode/DerivedAge.txt and UnicodeData.txt (Debian package
    unicode-data): the age of each code point and the simple case mappings;
  - Python's unicodedata.ucd_3_2_0: the general categories.

The tables describe the Unicode 3.1 repertoire: a code point is in it when
DerivedAge gives it version 3.1 or older and it is not unassigned (Cn) in
the 3.2 data. Case mappings are taken only when both ends are in that
repertoire.

Fixed data, not derived: the 19 blocks that carry case deltas, the two pair
tables (mappings whose distance does not fit a signed byte), and the digit
and space range tables. The generator checks the derived digit table against
the fixed one and the anchors of the four long tables.

Usage: gen_unicode_tables.py [--output FILE] [--check]
  --check compares the generated text with FILE and exits 1 when it differs.
"""

import argparse
import os
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

UNICODE_DIR = "/usr/share/unicode"
REPERTOIRE_AGE = (3, 1)
UCD = unicodedata.ucd_3_2_0

# Blocks of 128 characters that carry case deltas, in table order.
CASE_BLOCKS = [0x0000, 0x0080, 0x0100, 0x0180, 0x0200, 0x0280, 0x0380, 0x0400, 0x0480, 0x0500,
               0x0580, 0x1080, 0x1E00, 0x1E80, 0x1F00, 0x1F80, 0x2100, 0x2480, 0xFF00]

# Lower-casing pairs; upper-casing uses the reverse of these plus 0x17F -> 0x53.
LOWER_PAIRS = [(0x181, 0x253), (0x186, 0x254), (0x18A, 0x257), (0x18E, 0x258), (0x18F, 0x259),
               (0x190, 0x25B), (0x193, 0x260), (0x194, 0x263), (0x196, 0x269), (0x197, 0x268),
               (0x19C, 0x26F), (0x19D, 0x272), (0x1A9, 0x283), (0x1AE, 0x288), (0x1B1, 0x28A),
               (0x1B2, 0x28B), (0x1B7, 0x292), (0x1FF8, 0x1F78), (0x1FF9, 0x1F79)]
UPPER_PAIRS = [(m, c) for c, m in LOWER_PAIRS] + [(0x17F, 0x53)]

DIGIT_TABLE = [(0x30, 0x39), (0xB2, 0xB3), (0x660, 0x669), (0x6F0, 0x6F9), (0x966, 0x96F),
               (0x9E6, 0x9EF), (0xA66, 0xA6F), (0xAE6, 0xAEF), (0xB66, 0xB6F), (0xBE7, 0xBEF),
               (0xC66, 0xC6F), (0xCE6, 0xCEF), (0xD66, 0xD6F), (0xE50, 0xE59), (0xED0, 0xED9),
               (0xF20, 0xF29), (0x1040, 0x1049), (0x1369, 0x1371), (0x17E0, 0x17E9), (0x1810, 0x1819),
               (0xFF10, 0xFF19), (0x1D7CE, 0x1D7FF)]
SPACE_TABLE = [(0x9, 0xD), (0x20, 0x20), (0x85, 0x85), (0xA0, 0xA0), (0x1680, 0x1680),
               (0x2000, 0x200A), (0x2028, 0x2028), (0x2029, 0x2029), (0x202F, 0x202F), (0x3000, 0x3000)]

# The counts of the original tables; the derived ones are reported beside them.
ORIGINAL_COUNTS = {"lower": 411, "upper": 405, "alpha": 428, "print": 357}

# Anchors: (index, first, last) that each derived table must show.
ANCHORS = {
    "lower": [(0, 0x61, 0x7A), (-1, 0x1D7C4, 0x1D7C9)],
    "upper": [(0, 0x41, 0x5A)],
    "alpha": [(0, 0x41, 0x5A), (1, 0x61, 0x7A), (-2, 0x20000, 0x2A6D6), (-1, 0x2F800, 0x2FA1D)],
    "print": [(0, 0x20, 0x7E), (1, 0xA0, 0x21F), (-1, 0xFFFC, 0xFFFD)],
}


def parse_ranges(path):
    """Yields (first, last, fields) for each data line of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            if ".." in fields[0]:
                lo, hi = (int(x, 16) for x in fields[0].split(".."))
            else:
                lo = hi = int(fields[0], 16)
            yield lo, hi, fields


def load_ages():
    ages = {}
    for lo, hi, fields in parse_ranges(os.path.join(UNICODE_DIR, "DerivedAge.txt")):
        age = tuple(int(x) for x in fields[1].split("."))
        for c in range(lo, hi + 1):
            ages[c] = age
    return ages


def load_case_mappings():
    """Simple mappings of UnicodeData.txt: {code point: (lower, upper)}."""
    maps = {}
    with open(os.path.join(UNICODE_DIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            upper = int(fields[12], 16) if fields[12] else None
            lower = int(fields[13], 16) if fields[13] else None
            if upper is not None or lower is not None:
                maps[int(fields[0], 16)] = (lower, upper)
    return maps


def to_ranges(members):
    out = []
    for c in sorted(members):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return [tuple(r) for r in out]


def check(cond, message):
    if not cond:
        sys.exit("gen_unicode_tables: " + message)


def build():
    ages = load_ages()
    maps = load_case_mappings()

    def category(c):
        return UCD.category(chr(c))

    repertoire = [c for c in range(0x110000)
                  if ages.get(c, (99,)) <= REPERTOIRE_AGE and category(c) != "Cn"]
    known = set(repertoire)

    def mapping(c, which):
        m = maps.get(c, (None, None))[which]
        return m if m is not None and m in known and c in known else None

    lower_of = lambda c: mapping(c, 0)
    upper_of = lambda c: mapping(c, 1)

    classes = {
        # Cased by category, or by having a mapping to the other case.
        "lower": to_ranges(c for c in repertoire
                           if category(c) == "Ll" or (category(c) != "Lt" and upper_of(c) is not None)),
        "upper": to_ranges(c for c in repertoire
                           if category(c) == "Lu" or (category(c) != "Lt" and lower_of(c) is not None)),
        "alpha": to_ranges(c for c in repertoire if category(c).startswith("L")),
        "print": to_ranges(c for c in repertoire if c < 0x10000 and not category(c).startswith("C")),
    }
    derived_digits = to_ranges(c for c in repertoire if category(c) == "Nd" or c in (0xB2, 0xB3))
    check(derived_digits == DIGIT_TABLE, "derived digit table differs from the fixed one")
    for name, anchors in ANCHORS.items():
        for index, first, last in anchors:
            check(classes[name][index] == (first, last),
                  "%s table: range %d is %s, expected (%#x, %#x)" % (name, index, classes[name][index], first, last))

    # Case deltas. Mappings that neither fit a signed byte nor appear in the
    # pair tables, and mappings outside the 19 blocks, are left out.
    index = [-1] * 512
    for n, base in enumerate(CASE_BLOCKS):
        index[base // 128] = n * 128
    lower_pairs = dict(LOWER_PAIRS)
    upper_pairs = dict(UPPER_PAIRS)
    deltas = {"lower": [], "upper": []}
    left_out = {"lower": [], "upper": []}
    overridden = {"lower": [], "upper": []}
    for kind, of, pairs in (("lower", lower_of, lower_pairs), ("upper", upper_of, upper_pairs)):
        for base in CASE_BLOCKS:
            for c in range(base, base + 128):
                if c in pairs:
                    if of(c) != pairs[c]:
                        overridden[kind].append((c, pairs[c], of(c)))
                    deltas[kind].append(-128)
                    continue
                m = of(c)
                d = 0 if m is None else m - c
                if d != 0 and not -127 <= d <= 127:
                    left_out[kind].append((c, m))
                    d = 0
                deltas[kind].append(d)
        for c in repertoire:
            if c < 0x10000 and index[c // 128] < 0 and of(c) is not None:
                left_out[kind].append((c, of(c)))
    return classes, index, deltas, left_out, overridden


# Bits of the class mask, one per class, as unicode_tables.h declares them.
CLASS_BITS = [("digit", 0x01), ("space", 0x02), ("lower", 0x04), ("upper", 0x08), ("alpha", 0x10),
              ("print", 0x20)]
CLASS_BLOCK = 256


def class_masks(tables):
    """The two-level class table: an index of one entry per block of 256
    code points holding the offset of its 256 masks; equal blocks are
    shared. Offsets rather than block numbers spare the lookup a multiply."""
    masks = bytearray(0x110000)
    for name, bit in CLASS_BITS:
        for first, last in tables[name]:
            for c in range(first, last + 1):
                masks[c] |= bit
    index, blocks, seen = [], [], {}
    for base in range(0, 0x110000, CLASS_BLOCK):
        block = bytes(masks[base:base + CLASS_BLOCK])
        if block not in seen:
            seen[block] = len(blocks)
            blocks.append(block)
        index.append(seen[block] * CLASS_BLOCK)
    check(len(blocks) * CLASS_BLOCK <= 0x10000, "class block offsets do not fit a 16-bit index")
    return index, b"".join(blocks)


def c_ranges(name, ranges):
    lines = ["extern const TKZRange %s[] = {" % name]
    row = []
    for first, last in ranges:
        row.append("{0x%X, 0x%X}," % (first, last))
        if len(row) == 6:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    lines.append("extern const uint32_t %sCount = %d;" % (name, len(ranges)))
    return lines


def c_bytes(name, ctype, values, per_line=16):
    lines = ["extern const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + " ".join("%d," % v for v in values[i:i + per_line]))
    lines.append("};")
    return lines


def c_pairs(name, pairs):
    lines = ["extern const TKZCasePair %s[%d] = {" % (name, len(pairs) + 1)]
    for c, m in pairs:
        lines.append("    {0x%X, 0x%X}," % (c, m))
    lines.append("    {0, 0},")
    lines.append("};")
    return lines


def render():
    classes, index, deltas, left_out, overridden = build()

    def mapping_list(items):
        return ", ".join("%X->%X" % (c, m) for c, m in items) or "none"

    out = generated_output.head("gen_unicode_tables.py",
                                "Debian's unicode-data files and Python's unicodedata.ucd_3_2_0",
                                [generated_output.debian_package_version("unicode-data")])
    out += ["//",
           "// Case-mapping and character-class tables of the kernel helper routines, for the Unicode 3.1",
           "// repertoire (DerivedAge 3.1 or older, assigned in the 3.2 data), categories from the 3.2 data,",
           "// simple case mappings from UnicodeData.txt where both ends are in the repertoire.",
           "//",
           "// The block list, the pair tables and the digit and space tables are fixed data. The four long",
           "// tables are derived; their range counts may differ from those of the original tables, whose source",
           "// data is not available here, while their anchors (first and last ranges) match:",
           ]
    for name in ("lower", "upper", "alpha", "print"):
        out.append("//   %-5s %d ranges (original %d)" % (name, len(classes[name]), ORIGINAL_COUNTS[name]))
    out += ["// Mappings left out (no delta fits, not in the pair tables, or outside the 19 blocks):",
            "//   lower-casing: " + mapping_list(left_out["lower"]),
            "//   upper-casing: " + mapping_list(left_out["upper"]),
            "// Pairs that differ from the data (pair, data's mapping):",
            "//   " + ", ".join("%X->%X (%s)" % (c, m, "none" if d is None else "%X" % d)
                               for kind in ("lower", "upper") for c, m, d in overridden[kind]),
            "",
            '#include "unicode_tables.h"',
            "",
            "namespace zyn::kernelhelp {",
            ""]
    out += c_bytes("caseBlockIndex", "int16_t", index)
    out.append("")
    out += c_bytes("lowerCaseDeltas", "int8_t", deltas["lower"])
    out.append("")
    out += c_bytes("upperCaseDeltas", "int8_t", deltas["upper"])
    out.append("")
    out += c_pairs("lowerCasePairs", LOWER_PAIRS)
    out.append("")
    out += c_pairs("upperCasePairs", UPPER_PAIRS)
    out.append("")
    tables = dict(classes, digit=DIGIT_TABLE, space=SPACE_TABLE)
    class_index, class_blocks = class_masks(tables)
    out += ["// Class masks of every code point below 0x110000: classBlockIndex holds, per block of 256",
            "// code points, the offset in classBlockMasks of their masks; equal blocks are shared",
            "// (%d distinct blocks). The masks are the range tables below, bit for bit." % (len(class_blocks) // CLASS_BLOCK)]
    out += c_bytes("classBlockIndex", "uint16_t", class_index)
    out.append("")
    out += c_bytes("classBlockMasks", "uint8_t", list(class_blocks), per_line=32)
    out.append("")
    for name, table in (("digitRanges", DIGIT_TABLE), ("spaceRanges", SPACE_TABLE),
                        ("lowerRanges", classes["lower"]), ("upperRanges", classes["upper"]),
                        ("alphaRanges", classes["alpha"]), ("printRanges", classes["print"])):
        out += c_ranges(name, table)
        out.append("")
    out.append("}  // namespace zyn::kernelhelp")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", default=os.path.join(here, "..", "kernelhelp", "generated", "unicode_tables.cpp"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    return generated_output.finish(args.output, render(), args.check, "gen_unicode_tables.py")


if __name__ == "__main__":
    sys.exit(main())
