#!/usr/bin/env python3
"""Generates the lxloc encoding table (208 rows) from nls/data/encodings.txt.

The source gives each row's properties, DBCS data, associated id and names.
Names written "@alias" are looked up in ICU's converter alias data when this
script runs (through the installed libicuuc, with ctypes): the IANA field
takes the converter's MIME name, else its IANA name; the Java field takes its
JAVA name. Nothing of ICU is needed at build or run time: the output is
committed.

Usage: gen_nls_encoding_table.py [source] [output]
"""
import ctypes
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROWS = 208

# Capacities of the name fields, in characters (include/nls.h).
NAME_FIELDS = [
    ("short_name", 5), ("name", 13), ("description", 33), ("ce_name", 18),
    ("long_description", 41), ("iana_name", 32), ("java_name", 32),
    ("ccsid", 5), ("windows_cp", 6),
]


class Icu:
    """The few alias queries of ICU's converter API."""

    def __init__(self):
        libs = sorted(glob.glob("/usr/lib/*/libicuuc.so.[0-9]*") + glob.glob("/usr/lib/libicuuc.so.[0-9]*"))
        libs = [p for p in libs if re.search(r"libicuuc\.so\.\d+$", p)]
        if not libs:
            sys.exit("ICU (libicuuc) is not installed: apt-get install libicu-dev")
        path = libs[-1]
        self.version = path.rsplit(".", 1)[1]
        lib = ctypes.CDLL(path)
        self._std = getattr(lib, "ucnv_getStandardName_" + self.version)
        self._std.restype = ctypes.c_char_p
        self._std.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        self._count = getattr(lib, "ucnv_countAliases_" + self.version)
        self._count.restype = ctypes.c_uint16
        self._count.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]

    def known(self, alias):
        err = ctypes.c_int(0)
        return self._count(alias.encode(), ctypes.byref(err)) > 0 and err.value <= 0

    def standard(self, alias, standard):
        err = ctypes.c_int(0)
        name = self._std(alias.encode(), standard.encode(), ctypes.byref(err))
        return name.decode() if name and err.value <= 0 else ""


def row_list(text):
    rows = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        if "-" in part:
            a, b = part.split("-")
            rows.extend(range(int(a), int(b) + 1))
        else:
            rows.append(int(part))
    for r in rows:
        if not 0 <= r < ROWS:
            sys.exit(f"row {r} out of range")
    return rows


def hex_bytes(text):
    text = text.strip()
    if len(text) % 2:
        sys.exit(f"odd hex byte string {text!r}")
    return [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]


def ranges(text, slots):
    out = []
    for part in text.split(","):
        part = part.strip()
        if not part:
            continue
        a, _, b = part.partition("-")
        out += [int(a, 16), int(b or a, 16)]
    if len(out) > slots:
        sys.exit(f"too many byte ranges in {text!r}")
    return out + [0] * (slots - len(out))


def read_source(path):
    sections = {}
    current = None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            m = re.fullmatch(r"\[([a-z-]+)\]", line.strip())
            if m:
                current = sections.setdefault(m.group(1), [])
                continue
            if current is None:
                sys.exit(f"{path}: data before the first section")
            current.append([field.strip() for field in line.split("|")])
    return sections


def build(sections, icu):
    rows = [dict(id=r, kind=0, family=0, blank=0, subst=0, max=0, names={k: "" for k, _ in NAME_FIELDS},
                 method=0, table=0, dbcs_class=0, so=[], si=[], dbcs_blank=0, lead=[0] * 8, trail=[0] * 12,
                 assoc=62) for r in range(ROWS)]
    seen = set()
    for f in sections["properties"]:
        for r in row_list(f[0]):
            if r in seen:
                sys.exit(f"row {r} has two property lines")
            seen.add(r)
            rows[r].update(kind=int(f[1]), family=int(f[2]), blank=int(f[3], 0), subst=int(f[4], 0), max=int(f[5]))
    for f in sections["dbcs"]:
        for r in row_list(f[0]):
            rows[r].update(method=int(f[1]), table=int(f[2]), dbcs_class=int(f[3]))
    for f in sections["dbcs-bytes"]:
        so, si = hex_bytes(f[1]), hex_bytes(f[2])
        if len(so) != len(si) or len(so) > 3:
            sys.exit(f"shift sequences of {f[0]} differ in length or are too long")
        for r in row_list(f[0]):
            rows[r].update(so=so, si=si, dbcs_blank=int(f[3] or "0", 16), lead=ranges(f[4], 8), trail=ranges(f[5], 12))
    for f in sections["associated"]:
        for r in row_list(f[1]):
            rows[r]["assoc"] = r if f[0] == "self" else int(f[0])
    for f in sections["names"]:
        r = int(f[0])
        values = f[1:] + [""] * (len(NAME_FIELDS) - len(f) + 1)
        for (field, cap), value in zip(NAME_FIELDS, values):
            if value.startswith("@"):
                alias = value[1:]
                if not icu.known(alias):
                    sys.exit(f"row {r}: ICU does not know the converter {alias!r}")
                if field == "iana_name":
                    value = icu.standard(alias, "MIME") or icu.standard(alias, "IANA")
                elif field == "java_name":
                    value = icu.standard(alias, "JAVA")
                else:
                    sys.exit(f"row {r}: only IANA and Java names come from ICU")
            if len(value) > cap:
                sys.exit(f"row {r}: {field} {value!r} is longer than {cap} characters")
            if not all(0x20 <= ord(c) < 0x7F for c in value):
                sys.exit(f"row {r}: {field} {value!r} is not printable ASCII")
            rows[r]["names"][field] = value
    return rows


def c_name(value, cap):
    chars = ", ".join("U'\\''" if c == "'" else "U'\\\\'" if c == "\\" else f"U'{c}'" for c in value)
    return f"{{{{{chars}}}, {len(value)}}}"


def c_bytes(values):
    return "{" + ", ".join(f"0x{v:02X}" for v in values) + "}"


def emit(rows, out, icu_version):
    lines = [
        *generated_output.head("gen_nls_encoding_table.py",
                               "nls/data/encodings.txt and the converter aliases of ICU",
                               [generated_output.icu_version()]),
        '#include "encoding_table.h"',
        "",
        "extern const EncodingInfo lxloc_einfo[NLS_CEI_ROWS] = {",
    ]
    for r in rows:
        so = r["so"] + [0] * (3 - len(r["so"]))
        si = r["si"] + [0] * (3 - len(r["si"]))
        names = ",\n     ".join(c_name(r["names"][field], cap) for field, cap in NAME_FIELDS)
        lines.append(f"    // {r['id']} {r['names']['name'] or r['names']['short_name'] or '(unnamed)'}")
        lines.append(f"    {{{r['id']}, {r['kind']}, {r['family']}, 0x{r['blank']:X}, 0x{r['subst']:X}, {r['max']}, {{0, 0, 0}},")
        lines.append(f"     {names},")
        lines.append(f"     {{0, {r['method']}, {r['table']}, 0, {r['dbcs_class']}, {len(r['so'])}, {c_bytes(so)}, 0, "
                     f"{c_bytes(si)}, 0, 0x{r['dbcs_blank']:04X}, {c_bytes(r['lead'])},")
        lines.append(f"      {c_bytes(r['trail'])}, {r['assoc']}, 0}}}},")
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    check, args = generated_output.split_check(sys.argv)
    src = args[0] if len(args) > 0 else os.path.join(ROOT, "nls/data/encodings.txt")
    out = args[1] if len(args) > 1 else os.path.join(ROOT, "nls/generated/encoding_table.cpp")
    icu = Icu()
    rows = build(read_source(src), icu)
    return generated_output.finish(out, emit(rows, out, icu.version), check, "gen_nls_encoding_table.py")


if __name__ == "__main__":
    sys.exit(main())
