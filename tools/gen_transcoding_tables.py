#!/usr/bin/env python3
"""Generates the supervisor's encoding, locale and platform tables and its
fixed byte tables (util/generated/transcoding_tables.cpp).

Sources: nls/data/encodings.txt (the names of every row, as lxloc reads them,
and the sections [supervisor] and [supervisor-short]), util/data/transcoding.txt
(the locale rows, platform table, kta2e and kte2a) and the code pages of
tools/gen_transcoding_pages.py (euro characters; ascii2ebcdic and
ebcdic2ascii, the conversion between Latin-1 and encoding 110).

It also writes the transcoding module's locale tables
(xlat/generated/locale_tables.cpp): the locale list ([locale names]), each
locale's Windows facts (its Windows locale id, the code page of its kind-6
default encoding and that page's character set, [character sets], where
[windows locales] says nothing else) and the Windows defaults of encodings
([windows defaults]).

Usage: gen_transcoding_tables.py [--check]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import nls_codec_oracles  # noqa: E402
import gen_nls_encoding_table as enc  # noqa: E402
import gen_transcoding_pages as pages  # noqa: E402

ROOT = generated_output.ROOT
ENCODINGS = os.path.join(ROOT, "nls", "data", "encodings.txt")
TABLES = os.path.join(ROOT, "util", "data", "transcoding.txt")
OUTPUT = os.path.join(ROOT, "util", "generated", "transcoding_tables.cpp")
XLAT_OUTPUT = os.path.join(ROOT, "xlat", "generated", "locale_tables.cpp")

# Capacities of the descriptor's name fields: (lxloc field, width).
NAMES = [("short_name", 8), ("name", 16), ("description", 36), ("ce_name", 20), ("long_description", 44),
         ("iana_name", 32), (None, 32), ("java_name", 32), ("ccsid", 8), ("windows_cp", 8)]


def descriptors():
    sections = enc.read_source(ENCODINGS)
    rows = enc.build(sections, enc.Icu())
    out = [None] * enc.ROWS
    for f in sections["supervisor"]:
        ret, ent = enc.hex_bytes(f[7]), enc.hex_bytes(f[8])
        if len(ret) != len(ent):
            sys.exit(f"{f[0]}: shift sequences differ in length")
        for r in enc.row_list(f[0]):
            if out[r] is not None:
                sys.exit(f"row {r} has two supervisor lines")
            out[r] = dict(family=int(f[1]), klass=int(f[2]), flags=int(f[3]), blank=int(f[4], 0),
                          subst=int(f[5], 0), max=int(f[6]), ret=ret, ent=ent)
    missing = [r for r in range(enc.ROWS) if out[r] is None]
    if missing:
        sys.exit(f"rows without a supervisor line: {missing}")
    short = {int(f[0]): f[1].strip('"') for f in sections["supervisor-short"]}
    numbers = {int(f[0]): (f[1], f[2]) for f in sections["supervisor-numbers"]}
    for r in range(enc.ROWS):
        names = dict(rows[r]["names"])
        if r in short:
            names["short_name"] = short[r]
        if r in numbers:
            names["ccsid"], names["windows_cp"] = numbers[r]
        out[r]["names"] = [names[k] if k else "" for k, _ in NAMES]
    return out


def read_tables():
    sections, current = {}, None
    with open(TABLES, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if line.startswith("["):
                current = sections.setdefault(line.strip()[1:-1], [])
                continue
            current.append([x.strip() for x in line.split("|")])
    return sections


def ids(text):
    out = []
    for part in text.split(","):
        part = part.strip()
        if part.startswith("-") and part[1:].isdigit():
            out.append(int(part))
        elif "-" in part[1:]:
            a, b = part.split("-")
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(part))
    return out


def byte_rows(rows):
    out = []
    for r in rows:
        out += [int(x, 16) for x in r[0].split()]
    if len(out) != 256:
        sys.exit("a byte table does not have 256 values")
    return out


def euro_of(encoding, desc, page_tables):
    if encoding == 0:
        return 0
    if encoding == 126:  # Windows Simplified Chinese: its single byte 0x80
        return 0x80
    page = page_tables.get(encoding)
    if page:
        if 0x20AC in page[0]:
            return page[0].index(0x20AC)
    return 0xC5 if desc[encoding]["flags"] & 8 else 0x45


def locale_rows(desc, page_tables):
    s = read_tables()
    platform = {}
    for f in s["platform"]:
        platform[int(f[0])] = [int(x) for x in f[1].split()]
    short = [d["names"][0] for d in desc]
    rows = {}
    for f in s["rows"]:
        for lid in ids(f[0]):
            if lid in rows:
                sys.exit(f"locale {lid} twice")
            rows[lid] = dict(lang=f[1], date=f[2], paper=f[3], units=f[4], k0=int(f[5]), k8names=f[6].split("/"),
                             k8=int(f[7]), k8euro=0x45 if f[8] == "E" else int(f[8], 0), k1=int(f[9]), k3=int(f[10]),
                             k6name=f[11], k6=int(f[12]))
    if sorted(rows) != list(range(-1, 92)):
        sys.exit("the locale rows are not -1 to 91")
    table = []
    for lid in range(-1, 92):
        r = rows[lid]
        fam1 = desc[r["k1"]]["family"]
        if lid in (-1, 34):
            family = 43
        elif fam1 in (6, 16, 18, 20, 21, 22, 23, 25, 43) and r["k1"] >= 183:
            family = fam1
        else:
            family = desc[r["k8"]]["family"]
        plat = platform[family]
        entries = []
        for kind in range(14):
            d = plat[kind]
            names = [short[d]] if d else []
            if kind == 0:
                d = r["k0"]
                names = [short[d]] + ([r["k6name"]] if r["k6name"] != short[d] else [])
            elif kind in (1, 2):
                d = r["k1"]
                names = [short[d]]
            elif kind == 3:
                d = r["k3"]
                names = [short[d]]
            elif kind == 6:
                d = r["k6"]
                names = [r["k6name"]] + ([short[plat[7]]] if plat[7] and short[plat[7]] != r["k6name"] else [])
            elif kind == 8:
                d = r["k8"]
                names = r["k8names"]
            elif kind == 10:
                d = 20
                names = [r["k8names"][0], "utf8", r["k6name"]]
            entries.append([names, d, euro_of(d, desc, page_tables)])
        # The kind-8 euro is the published one (ISO 8859-7 gained a euro at
        # 0xA4 in 2003, but the Greek row keeps "E").
        entries[8][2] = r["k8euro"]
        table.append(dict(id=lid, entries=entries, **{k: r[k] for k in ("lang", "date", "paper", "units")}))
    for f in s["entries"]:
        for lid in ids(f[0]):
            for kind in ids(f[1]):
                d = int(f[3])
                names = [n for n in f[2].split("/") if n]
                euro = euro_of(d, desc, page_tables) if f[4] == "-" else (0x45 if f[4] == "E" else int(f[4], 0))
                table[lid + 1]["entries"][kind] = [names, d, euro]
    plat_rows = [(int(f[0]), [int(x) for x in f[1].split()]) for f in s["platform"]]
    return table, plat_rows, byte_rows(s["kta2e"]), byte_rows(s["kte2a"])


def c_chars(text, width):
    if len(text) > width:
        sys.exit(f"{text!r} is longer than {width}")
    if len(text) < width:
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return "{" + ", ".join(f"'{c}'" if c not in "'\\" else f"'\\{c}'" for c in text) + "}"


def c_bytes(values):
    return "{" + ", ".join(f"0x{v:02X}" for v in values) + "}"


def byte_table(name, values):
    lines = [f"const uint8_t {name}[256] = {{"]
    for i in range(0, 256, 16):
        lines.append("    " + ", ".join(f"0x{v:02X}" for v in values[i:i + 16]) + ",")
    lines.append("};")
    return lines


def main():
    check, _ = generated_output.split_check(sys.argv)
    desc = descriptors()
    page_tables = pages.pages_by_id()
    locales, platforms, a2e, e2a = locale_rows(desc, page_tables)
    lines = generated_output.head("gen_transcoding_tables.py",
                                  "nls/data/encodings.txt, util/data/transcoding.txt, util/data/unicode_pages.txt "
                                  "and the converter data of ICU, glibc's iconv and Python",
                                  [generated_output.glibc_version(), generated_output.icu_version()])
    lines += ['#include "util_transcoding.h"', "", 'extern "C" {', "",
              "const EncodingDescriptor wztx_einfo[kEncodingRows] = {"]
    for r, d in enumerate(desc):
        names = ", ".join(f"{c_chars(v, w)}, {len(v)}" for v, (_, w) in zip(d["names"], NAMES))
        ret = d["ret"] + [0] * (3 - len(d["ret"]))
        ent = d["ent"] + [0] * (3 - len(d["ent"]))
        lines.append(f"    {{{r}, {d['family']}, {d['klass']}, {d['flags']}, {d['blank']}, 0x{d['subst']:X}, {d['max']}, "
                     f"{len(d['ret'])}, {c_bytes(ret)}, {c_bytes(ent)},")
        lines.append(f"     {names}}},")
    lines.append("};")
    lines.append("")
    lines.append("const LocaleRow wztx_loc2encode[kLocaleRows] = {")
    for row in locales:
        lines.append(f"    {{{row['id']},")
        ents = []
        for kind, (names, d, euro) in enumerate(row["entries"]):
            if d == 0 and not names:
                euro = 0
            ns = (names + ["", "", ""])[:3]
            cn = ", ".join(c_chars(n if n else "    ", 5) for n in ns)
            ents.append(f"{{{kind}, {{{cn}}}, {d}, 0x{euro:02X}}}")
        lines.append("     {" + ",\n      ".join(ents) + "},")
        lines.append(f"     {c_chars(row['lang'], 32)}, {len(row['lang'])}, {c_chars(row['date'], 3)}, "
                     f"{c_chars(row['paper'], 13)}, {len(row['paper'])}, {c_chars(row['units'], 2)}}},")
    lines.append("};")
    lines.append("")
    lines.append("const PlatformRow wztx_wu_plat[kPlatformRows] = {")
    for key, encs in platforms:
        lines.append(f"    {{{key}, {{{', '.join(str(e) for e in encs)}}}}},")
    lines.append("};")
    lines.append("")
    # Latin-1 against encoding 110: both are complete 256-byte pages.
    to110 = page_tables[110][0]
    e2l = [to110[b] for b in range(256)]
    if sorted(e2l) != list(range(256)):
        sys.exit("encoding 110 is not a permutation of Latin-1")
    l2e = [0] * 256
    for b, cp in enumerate(e2l):
        l2e[cp] = b
    lines += byte_table("kta2e", a2e) + [""] + byte_table("kte2a", e2a) + [""]
    lines += byte_table("ascii2ebcdic", l2e) + [""] + byte_table("ebcdic2ascii", e2l) + [""]
    lines.append("const EncodingTablesDescriptor vztx_encodings_tables = {wztx_einfo, sizeof wztx_einfo, wztx_loc2encode,")
    lines.append("                                                     sizeof wztx_loc2encode, wztx_wu_plat, "
                 "sizeof wztx_wu_plat};")
    lines.append("")
    lines.append('}  // extern "C"')
    status = generated_output.finish(OUTPUT, "\n".join(lines) + "\n", check, "gen_transcoding_tables.py")
    xlat = xlat_locale_tables(desc, locales, read_tables())
    return generated_output.finish(XLAT_OUTPUT, xlat, check, "gen_transcoding_tables.py") or status


def xlat_locale_tables(desc, locales, sections):
    """The transcoding module's locale list, Windows locale facts and Windows defaults."""
    names = [(int(f[0]), f[1], f[2], int(f[3])) for f in sections["locale names"]]
    if [n[0] for n in names] != list(range(len(names))):
        sys.exit("[locale names] must number its rows 0, 1, 2, ...")
    charset = {int(f[0]): int(f[1]) for f in sections["character sets"]}
    overrides = {}
    for f in sections["windows locales"]:
        for locale in ids(f[0]):
            overrides[locale] = f[1:]
    kind6 = {row["id"]: row["entries"][6][1] for row in locales}
    facts = []
    for number, _, _, lcid in names:
        page = desc[kind6[number]]["names"][9]
        code_page = int(page) if page.isdigit() else 0
        o = overrides.get(number, ["-", "-", "-"])
        code_page = code_page if o[0] == "-" else int(o[0])
        cs = charset.get(code_page, 0) if o[1] == "-" else int(o[1])
        facts.append((lcid if o[2] == "-" else int(o[2]), code_page, cs))
    defaults = []
    for f in sections["windows defaults"]:
        if f[0] == "none":
            continue
        for e in ids(f[3]):
            defaults.append((e, int(f[0]), int(f[1]), int(f[2])))
    defaults.sort()
    lines = generated_output.head("gen_transcoding_tables.py", "util/data/transcoding.txt and nls/data/encodings.txt")
    lines += ['#include "locale_tables.h"', "", "namespace zyn::xlat {", "",
              "const LocaleName localelist[kLocaleNames] = {"]
    for number, short, long, lcid in names:
        wide = ", ".join(f"U'{c}'" for c in short)
        lines.append(f"    {{{number}, {c_chars(short, 8)}, {len(short)}, {c_chars(long, 32)}, {len(long)}, {{{wide}}}, "
                     f"{len(short)}, {lcid}, 0}},")
    lines += ["};", "", "const WindowsFacts windows_locale_facts[kLocaleNames] = {"]
    for f in facts:
        lines.append(f"    {{{f[0]}, {f[1]}, {f[2]}}},")
    lines += ["};", "", f"const WindowsDefault windows_defaults[kWindowsDefaults] = {{"]
    for e, lang, cp, cs in defaults:
        lines.append(f"    {{{e}, {lang}, {cp}, {cs}}},")
    lines += ["};", "", f"static_assert(kLocaleNames == {len(names)} && kWindowsDefaults == {len(defaults)});", "",
              "}  // namespace zyn::xlat"]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(nls_codec_oracles.run_generator(main))
