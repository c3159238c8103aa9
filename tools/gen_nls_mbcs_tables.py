#!/usr/bin/env python3
"""Generates the multi-byte code pages of the multi-byte transcoder stand-in
from glibc's iconv and ICU (outside/extensions/pomtrax/generated/mbcs_tables.cpp).

Source: outside/extensions/pomtrax/mbcs_tables.txt ("<ids> | <codec> | <form>").
A page is read from its codec byte sequence by byte sequence, by its form:
  plain    every single byte, and every lead byte followed by every trail
           byte 0x40-0xFF; EUC pages also their prefixed planes of 94 x 94
           codes: EUC-JP's 0x8F xx yy (JIS X 0212), EUC-TW's 0x8E 0xA1-0xB0
           xx yy (CNS 11643's planes, up to the last the codec maps);
  shift    an EBCDIC page with shift-out (0x0E) and shift-in (0x0F): the
           single bytes, and every pair 0x40-0xFF x 0x40-0xFF between the two
           shifts;
  gb18030  the single and two-byte codes as plain, and the four-byte codes
           of the Basic Multilingual Plane as runs (linear index, code
           point, length); the codes beyond it follow their linear rule;
  scsu     no table: the Standard Compression Scheme for Unicode;
  iso2022-jp, iso2022-kr, iso2022-cn-gb, iso2022-cn-cns, jis7
           no table of its own: the converter reads the character sets from
           the EUC pages (JIS X 0208 and 0212 from EUC-JP, KS X 1001 from
           EUC-KR, GB 2312 from EUC-CN, CNS 11643 from EUC-TW).
Sequences that decode to one code point are kept. Codes that the codec
writes differently from the way it reads them are listed as one-way, and
code points of the Basic Multilingual Plane that the codec writes but no
code (or only a one-way code) decodes to are listed as fallbacks, so that
reverse maps agree with the codec.

Tables are written as packed text (a string literal per array, unpacked
once at run time), which the compiler reads in no time where the same
numbers as array initialisers would take seconds: each array is a list of
entries (code points, or the marks "undefined" and "lead byte") written as
runs. A run is a number in base-32 digits "a"-"z", "A"-"F" (5 bits each,
most significant first) closed by one of "0"-"9", "G"-"Z", "_", "." (the
last 5 bits),
whose low 2 bits say what it is and the rest its value v:
  0  one entry, the last code point plus the zigzag-coded difference v;
  1  v + 1 entries, each one above the last;
  2  v + 1 entries undefined;
  3  v + 1 lead-byte marks.
The last code point starts at 0 for each array.

Usage: gen_nls_mbcs_tables.py [--check] [source] [output]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nls_codec_oracles  # noqa: E402
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
UNDEFINED, LEAD = -1, -2
FORMS = {"plain": "kPlain", "shift": "kShift", "gb18030": "kGb18030", "scsu": "kScsu", "iso2022-jp": "kIso2022Jp",
         "iso2022-kr": "kIso2022Kr", "iso2022-cn-gb": "kIso2022CnGb", "iso2022-cn-cns": "kIso2022CnCns", "jis7": "kJis7"}
SO, SI = 0x0E, 0x0F
GB_BMP_FOUR_BYTE = 39420  # linear indexes 0..39419 are the four-byte codes of the BMP


# ---- Packed text --------------------------------------------------------------------
CONTINUE = "abcdefghijklmnopqrstuvwxyzABCDEF"
FINAL = "0123456789GHIJKLMNOPQRSTUVWXYZ_."


def number(v):
    digits = []
    while True:
        digits.append(v & 31)
        v >>= 5
        if not v:
            break
    digits.reverse()
    return "".join(CONTINUE[d] for d in digits[:-1]) + FINAL[digits[-1]]


def pack(entries):
    """Packed text of a list of entries (code points, UNDEFINED, LEAD)."""
    out, last, i, n = [], 0, 0, len(entries)
    while i < n:
        e = entries[i]
        j = i + 1
        if e < 0:
            while j < n and entries[j] == e:
                j += 1
            out.append(number(((j - i - 1) << 2) | (2 if e == UNDEFINED else 3)))
        else:
            d = e - last
            out.append(number((((d << 1) if d >= 0 else ((-d << 1) - 1)) << 2)))
            last = e
            while j < n and entries[j] == last + 1:
                last += 1
                j += 1
            if j > i + 1:
                out.append(number(((j - i - 2) << 2) | 1))
        i = j
    return "".join(out)


def literal(text, width=100):
    """A C++ string literal over several lines."""
    if not text:
        return ['    ""']
    return ['    "' + text[k:k + width] + '"' for k in range(0, len(text), width)]


# ---- Reading a page -------------------------------------------------------------------
def one_cp(cps, single=False):
    """The one code point a code decodes to, else None. A single byte's
    table entry is 16 bits wide and holds its marks at U+FFFE and U+FFFF, so
    those two are no single byte's; a longer code may be either (GB18030
    maps both)."""
    if not cps or len(cps) != 1 or cps[0] >= 0x110000 or (single and 0xFFFE <= cps[0] <= 0xFFFF):
        return None
    return cps[0]


class Page:
    def __init__(self, codec_name, form):
        self.codec_name, self.form = codec_name, form
        self.single = [UNDEFINED] * 256
        self.lead_row = [0] * 256
        self.rows = []
        self.plane_lead = 0       # 0x8F (EUC-JP) or 0x8E (EUC-TW)
        self.plane_first = 0      # the byte after the lead naming plane 1 (EUC-TW), 0 when none
        self.planes = []          # 94 * 94 entries each
        self.four_runs = []       # (linear index, code point, length)
        self.codes = {}           # code (integer of its bytes, without shifts) -> code point
        self.one_way, self.fallbacks = [], []


def read_pairs(page, c, lead, wrap):
    row = [UNDEFINED] * 192
    for t in range(0x40, 0x100):
        cp = one_cp(c.decode(wrap(bytes([lead, t]))))
        if cp is not None:
            row[t - 0x40] = cp
            page.codes[lead << 8 | t] = cp
    if any(v != UNDEFINED for v in row):
        page.rows.append(row)
        page.lead_row[lead] = len(page.rows)
        return True
    return False


def read_plane(page, c, prefix):
    plane = [UNDEFINED] * (94 * 94)
    for t1 in range(0xA1, 0xFF):
        for t2 in range(0xA1, 0xFF):
            code = prefix + bytes([t1, t2])
            cp = one_cp(c.decode(code))
            if cp is not None:
                plane[(t1 - 0xA1) * 94 + (t2 - 0xA1)] = cp
                page.codes[int.from_bytes(code, "big")] = cp
    return plane


def gb_four_bytes(linear):
    b4 = linear % 10
    linear //= 10
    b3 = linear % 126
    linear //= 126
    b2 = linear % 10
    b1 = linear // 10
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def read_page(codec_name, form):
    page = Page(codec_name, form)
    if form.startswith("iso2022") or form in ("scsu", "jis7"):
        return page
    c = nls_codec_oracles.codec(codec_name)
    shift = form == "shift"
    for b in range(256):
        if shift and b in (SO, SI):
            continue
        cp = one_cp(c.decode(bytes([b])), single=True)
        if cp is not None:
            page.single[b] = cp
            page.codes[b] = cp
    if shift:
        # The double-byte codes, between a shift-out and a shift-in.
        for lead in range(0x40, 0x100):
            read_pairs(page, c, lead, lambda code: bytes([SO]) + code + bytes([SI]))
        return finish_page(page, c)
    for b in range(256):
        if page.single[b] != UNDEFINED:
            continue
        if read_pairs(page, c, b, lambda code: code):
            page.single[b] = LEAD
    # EUC planes behind a prefix: EUC-JP's SS3 (0x8F) with two bytes,
    # EUC-TW's SS2 (0x8E) with a plane byte 0xA1-0xB0 (CNS 11643's sixteen
    # planes) and two bytes: every plane up to the last the codec maps,
    # empty ones between included.
    if one_cp(c.decode(bytes([0x8F, 0xB0, 0xA1]))) is not None and c.decode(bytes([0x8F, 0xB0])) is None:
        page.plane_lead = 0x8F
        page.planes.append(read_plane(page, c, bytes([0x8F])))
    elif one_cp(c.decode(bytes([0x8E, 0xA2, 0xA1, 0xA1]))) is not None:
        page.plane_lead, page.plane_first = 0x8E, 0xA1
        for plane in range(0xA1, 0xB1):
            page.planes.append(read_plane(page, c, bytes([0x8E, plane])))
        while all(v == UNDEFINED for v in page.planes[-1]):
            page.planes.pop()
    if page.plane_lead:
        page.single[page.plane_lead] = LEAD
    if form == "gb18030":
        run = None
        for linear in range(GB_BMP_FOUR_BYTE):
            code = gb_four_bytes(linear)
            cp = one_cp(c.decode(code))
            if cp is None:
                run = None
                continue
            page.codes[int.from_bytes(code, "big")] = cp
            if run and run[0] + run[2] == linear and run[1] + run[2] == cp:
                run[2] += 1
            else:
                run = [linear, cp, 1]
                page.four_runs.append(run)
    return finish_page(page, c)


def code_bytes(code):
    n = 4 if code > 0xFFFFFF else 3 if code > 0xFFFF else 2 if code > 0xFF else 1
    return code.to_bytes(n, "big")


def plain_encoding(page, out):
    """The code a codec's output stands for, without the shifts around a
    double-byte code of an EBCDIC page; None when it is no one code."""
    if out is None:
        return None
    if page.form == "shift" and len(out) == 4 and out[0] == SO and out[3] == SI:
        out = out[1:3]
    if not 1 <= len(out) <= 4:
        return None
    return int.from_bytes(out, "big")


def finish_page(page, c):
    written = set()
    codes = sorted(page.codes.items())
    for (code, cp), out in zip(codes, c.encode_each([cp for _, cp in codes])):
        if plain_encoding(page, out) != code:
            page.one_way.append(code)
        else:
            written.add(cp)
    # A code point no code decodes to, or only one-way codes, that the codec
    # writes all the same.
    rest = [cp for cp in range(0xFFFE) if not 0xD800 <= cp <= 0xDFFF and cp not in written]
    for cp, out in zip(rest, c.encode_each(rest)):
        code = plain_encoding(page, out)
        if code is not None:
            page.fallbacks += [cp, code]
    return page


# ---- Output ---------------------------------------------------------------------------
def ident(codec_name):
    return "k" + re.sub(r"[^A-Za-z0-9]", "_", codec_name)


def read_source(path):
    pages = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                ids, codec_name, form = [x.strip() for x in line.split("|")]
                if form not in FORMS:
                    sys.exit(f"gen_nls_mbcs_tables: unknown form {form!r}")
                pages.append(([int(i) for i in ids.split(",")], codec_name, form))
    return pages


def emit(page, lines):
    # Two forms may read one codec (glibc's ISO-2022-CN): the form is in the name.
    name = ident(page.codec_name) if page.form in ("plain", "shift", "gb18030") else ident(page.codec_name + " " + page.form)
    arrays = {
        "single": page.single,
        "lead_row": page.lead_row,
        "rows": [v for r in page.rows for v in r],
        "planes": [v for p in page.planes for v in p],
        "four_runs": [v for r in page.four_runs for v in r],
        "one_way": page.one_way,
        "fallbacks": page.fallbacks,
    }
    counts = {
        "rows": len(page.rows), "planes": len(page.planes), "four_runs": len(page.four_runs),
        "one_way": len(page.one_way), "fallbacks": len(page.fallbacks) // 2,
    }
    lines.append(f"// {page.codec_name} ({page.form}): {counts['rows']} lead bytes, {counts['planes']} planes, "
                 f"{counts['four_runs']} four-byte runs")
    for key, entries in arrays.items():
        if entries or key in ("single", "lead_row"):
            lines.append(f"const char {name}_{key}[] =")
            lines += literal(pack(entries))
            lines[-1] += ";"
    ref = lambda key: f"{name}_{key}" if arrays[key] or key in ("single", "lead_row") else "nullptr"  # noqa: E731
    lines.append(f"const MbcsPageSource {name}_source = {{\"{page.codec_name}\", MbcsForm::{FORMS[page.form]}, "
                 f"{ref('single')}, {ref('lead_row')}, {ref('rows')}, {counts['rows']}, "
                 f"0x{page.plane_lead:02X}, 0x{page.plane_first:02X}, {ref('planes')}, {counts['planes']}, "
                 f"{ref('four_runs')}, {counts['four_runs']}, {ref('one_way')}, {counts['one_way']}, "
                 f"{ref('fallbacks')}, {counts['fallbacks']}}};")
    lines.append("")
    return name


def main():
    check, args = generated_output.split_check(sys.argv)
    src = args[0] if len(args) > 0 else os.path.join(ROOT, "outside/extensions/pomtrax/mbcs_tables.txt")
    out = args[1] if len(args) > 1 else os.path.join(ROOT, "outside/extensions/pomtrax/generated/mbcs_tables.cpp")
    pages = read_source(src)
    lines = generated_output.head("gen_nls_mbcs_tables.py", "outside/extensions/pomtrax/mbcs_tables.txt, glibc's iconv "
                                  "and ICU", [generated_output.glibc_version(), generated_output.icu_version()])
    lines += ['#include "mbcs_tables.h"', "", "namespace {", ""]
    index = {}
    for ids, codec_name, form in pages:
        name = emit(read_page(codec_name, form), lines)
        for i in ids:
            if i in index:
                sys.exit(f"gen_nls_mbcs_tables: id {i} has two pages")
            index[i] = name
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const MbcsPageSource *mbcs_page_source(int32_t id) {")
    lines.append("  switch (id) {")
    for i in sorted(index):
        lines.append(f"    case {i}: return &{index[i]}_source;")
    lines.append("    default: return nullptr;")
    lines.append("  }")
    lines.append("}")
    return generated_output.finish(out, "\n".join(lines) + "\n", check, "gen_nls_mbcs_tables.py")


if __name__ == "__main__":
    sys.exit(main())
