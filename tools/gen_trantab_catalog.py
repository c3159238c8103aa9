#!/usr/bin/env python3
"""Generates the TRANTAB catalog of the stand-in main image ZYNCORVA
(outside/modules/zyncorva/generated/trantab.txt, installed as
misc/trantab.txt in the installation root).

Made from the supervisor's single-byte Unicode pages
(util/data/unicode_pages.txt, through gen_transcoding_pages.py) and the
encodings' short names (nls/data/encodings.txt, through
gen_transcoding_tables.py). One line an entry, "<name> TRANTAB <record 1>
<record 2>", each record 256 bytes in hexadecimal:
  - "<short>UNIC" for every single-byte encoding with a to-Unicode table:
    the high bytes of its bytes' code points, then the low bytes;
  - "<from><to>" for every single-byte encoding and the Windows page of its
    script (both ways): the forward table, then the backward one, matched
    through the code points as the supervisor's table builder matches them
    (the first byte with the same code point; bytes left over take the
    first bytes not yet taken, in order).

Usage: gen_trantab_catalog.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import nls_codec_oracles  # noqa: E402
import gen_transcoding_pages as pages  # noqa: E402
import gen_transcoding_tables as tables  # noqa: E402

ROOT = generated_output.ROOT
OUTPUT = os.path.join(ROOT, "outside", "modules", "zyncorva", "generated", "trantab.txt")

# The Windows page of each script family, by the families of the encoding
# descriptors: the Western families (including the euro-enabled EBCDIC
# pages' country families and ASCII) pair with Windows Latin-1.
WESTERN = {1, 5, 6, 16, 18, 20, 21, 22, 23, 25, 43}
WINDOWS_BY_FAMILY = {38: 60, 10: 61, 9: 63, 33: 64, 34: 65, 35: 66, 36: 67, 39: 68}
WINDOWS_LATIN1 = 62


def maketran(a, b):
    """The table from page a to page b (lists of code points)."""
    table = [0] * 256
    matched_a, matched_b = [False] * 256, [False] * 256
    for j in range(256):
        for k in range(256):
            if a[j] == b[k]:
                table[j] = k
                matched_a[j] = matched_b[k] = True
                break
    for j in range(256):
        if matched_a[j]:
            continue
        for k in range(256):
            if not matched_b[k]:
                table[j] = k
                matched_a[j] = matched_b[k] = True
                break
    return table


def hex_bytes(values):
    return "".join(f"{v:02X}" for v in values)


def main():
    check, _ = generated_output.split_check(sys.argv)
    desc = tables.descriptors()
    by_id = pages.pages_by_id()
    short = {i: desc[i]["names"][0].strip() for i in range(len(desc))}
    single = sorted(i for i in by_id if desc[i]["klass"] == 0 and len(short[i]) == 4)

    lines = generated_output.head("gen_trantab_catalog.py",
                                  "util/data/unicode_pages.txt and nls/data/encodings.txt",
                                  [generated_output.glibc_version(), generated_output.icu_version()])
    lines.append("// One entry a line: name, type, two records of 256 bytes in hexadecimal.")
    seen = set()
    for i in single:
        name = short[i] + "UNIC"
        if name.upper() in seen:
            continue
        seen.add(name.upper())
        table = by_id[i][0]
        lines.append(f"{name} TRANTAB {hex_bytes(cp >> 8 for cp in table)} {hex_bytes(cp & 0xFF for cp in table)}")
    for i in single:
        family = desc[i]["family"]
        w = WINDOWS_LATIN1 if family in WESTERN else WINDOWS_BY_FAMILY.get(family)
        if w is None or w == i or w not in by_id:
            continue
        for f, t in ((i, w), (w, i)):
            name = short[f] + short[t]
            if name.upper() in seen:
                continue
            seen.add(name.upper())
            a, b = by_id[f][0], by_id[t][0]
            lines.append(f"{name} TRANTAB {hex_bytes(maketran(a, b))} {hex_bytes(maketran(b, a))}")
    return generated_output.finish(OUTPUT, "\n".join(lines) + "\n", check, "gen_trantab_catalog.py")


if __name__ == "__main__":
    sys.exit(nls_codec_oracles.run_generator(main))
