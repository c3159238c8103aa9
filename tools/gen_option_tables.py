#!/usr/bin/env python3
"""Generates the option tables from options/option_tables.txt.

Output: options/generated/option_tables.cpp with the three option tables
(box_opt_table, pkt_opt_table, cortable), their fixed-number maps, the X
toolkit option descriptions zynOptionTable and the engine's shipped defaults
vyr_defaults; and boot/generated/option_callbacks.cpp with the callback
tables box_cb_routines and pkt_cb_routines. The callback tables name
routines of every layer, so they live with the supervisor, which hands them
to the option engine at start-up.

The generator checks what the lookup relies on: every table sorted in the
lookup's order, every row named once, alias targets that exist and are not
aliases themselves, fixed numbers unique and inside their map, one type per
row, and the published row, type and callback counts.

Usage: gen_option_tables.py [--source FILE] [--output FILE] [--callbacks FILE] [--check]
  --check compares the generated texts with the output files and exits 1
  when one differs.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCE = os.path.join(ROOT, "options", "option_tables.txt")
OUTPUT = os.path.join(ROOT, "options", "generated", "option_tables.cpp")
CALLBACKS = os.path.join(ROOT, "boot", "generated", "option_callbacks.cpp")

CHAR, INT, BOOL, LONG = 1, 2, 4, 8
F_ALIAS, F_ENUM, F_RANGE = 0x10, 0x20, 0x40
F_IGNORE, F_UNLISTED, F_PASSWORD = 0x1000, 0x20000, 0x40000
F_NO_FORM, F_QUOTE, F_NORMALISE, F_PASS, F_EXPAND = 0x100000, 0x200000, 0x400000, 0x2000000, 0x8000000
NO_LIMIT = 9007199254740992  # 2^53

BEHAVIOUR = {
    "quote": F_QUOTE, "normalise": F_NORMALISE, "pass": F_PASS, "noform": F_NO_FORM,
    "expand": F_EXPAND, "unlisted": F_UNLISTED, "password": F_PASSWORD, "ignored": F_IGNORE,
}
EXPECTED = {
    # rows, (character, integer, boolean, long), aliases, callback rows
    "host": (102, (72, 11, 18, 1), 0, 58),
    "portable": (55, (36, 1, 13, 5), 1, 38),
    "core": (357, (146, 61, 138, 12), 53, 0),
}
C_NAMES = {"host": ("box_opt_table", "box_f2vtable", "box_cb_routines"),
           "portable": ("pkt_opt_table", "pkt_f2vtable", "pkt_cb_routines"),
           "core": ("cortable", "cor_f2vtable", None)}
# Routines whose own argument is the option's value field, reached through an
# adapter that takes the callback record.
ADAPTED = {"vmo_size", "vmo_realmemsize", "vmo_query", "vmo_procleave", "vmo_sysleave", "vmo_wmdebug"}


def fail(message):
    sys.exit("gen_option_tables: " + message)


def read_source(path):
    sections = {}
    current = None
    with open(path, encoding="ascii") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                sections[current] = []
                continue
            if current is None or ":" not in line:
                fail(f"{path}:{n}: not a 'key: words' line")
            key, _, rest = line.partition(":")
            sections[current].append((key.strip(), rest.strip(), n))
    return sections


def lookup_key(name):
    # The binary search compares bytes over the shorter length, then lengths.
    return name.encode("ascii")


class Table:
    def __init__(self, kind, lines):
        self.kind = kind
        self.tag = 0
        self.group = 0
        self.mapsize = 0
        self.module = None
        self.rows = []
        self.types = {}
        self.alias = {}
        self.flags = {}
        self.maxlen = {}
        self.on = set()
        self.range = {}
        self.default = {}
        self.text = {}
        self.enum = {}
        self.fixed = {}
        self.fieldnumber = {}
        self.callbacks = {}
        for key, rest, n in lines:
            words = rest.split()
            if key == "tag":
                self.tag = int(rest, 0)
            elif key == "group":
                self.group = int(rest, 0)
            elif key == "mapsize":
                self.mapsize = int(rest)
            elif key == "module":
                self.module = rest
            elif key == "rows":
                self.rows = words
            elif key in ("integer", "long", "boolean"):
                t = {"integer": INT, "long": LONG, "boolean": BOOL}[key]
                for w in words:
                    if w in self.types:
                        fail(f"line {n}: {w} has two types")
                    self.types[w] = t
            elif key == "alias":
                for w in words:
                    a, _, target = w.partition("=")
                    self.alias[a] = target
            elif key in BEHAVIOUR:
                for w in words:
                    self.flags[w] = self.flags.get(w, 0) | BEHAVIOUR[key]
            elif key.startswith("maxlen "):
                for w in words:
                    self.maxlen[w] = int(key.split()[1])
            elif key == "on":
                self.on.update(words)
            elif key.startswith("range "):
                self.range[key.split()[1]] = (int(words[0]), int(words[1]))
            elif key.startswith("default "):
                self.default[key.split()[1]] = int(rest)
            elif key.startswith("text "):
                self.text[key.split()[1]] = rest
            elif key.startswith("enum "):
                self.enum[key.split()[1]] = words
            elif key == "fixed":
                for w in words:
                    a, _, num = w.partition("=")
                    self.fixed[a] = int(num)
            elif key == "fieldnumber":
                for w in words:
                    a, _, num = w.partition("=")
                    t, _, v = num.partition("|")
                    self.fieldnumber[a] = int(t, 0) | int(v)
            elif key.startswith("callbacks "):
                routines = [None if r == "-" else r for r in words]
                if len(routines) != 3:
                    fail(f"line {n}: callbacks need parse, validate and notify")
                for row in key.split()[1:]:
                    if row in self.callbacks:
                        fail(f"line {n}: {row} has two callback rows")
                    self.callbacks[row] = routines
            else:
                fail(f"line {n}: unknown key {key!r}")
        self.validate()

    def index(self, name):
        return self.rows.index(name)

    def validate(self):
        rows = self.rows
        if len(set(rows)) != len(rows):
            fail(f"{self.kind}: a row is listed twice")
        keys = [lookup_key(r) for r in rows]
        if keys != sorted(keys):
            for a, b in zip(rows, rows[1:]):
                if lookup_key(a) > lookup_key(b):
                    fail(f"{self.kind}: {a} sorts after {b}")
        known = set(rows)
        for group in (self.types, self.alias, self.flags, self.maxlen, self.range, self.default, self.text,
                      self.enum, self.fixed, self.fieldnumber, self.callbacks):
            for name in group:
                if name not in known:
                    fail(f"{self.kind}: {name} is not a row")
        for name in self.on:
            if name not in known:
                fail(f"{self.kind}: {name} is not a row")
        for a, target in self.alias.items():
            if target not in known or target in self.alias:
                fail(f"{self.kind}: alias {a} stands for {target}, which is no real row")
            if a in self.types:
                fail(f"{self.kind}: alias {a} takes its target's type")
        if self.kind == "core":
            self.assign_core_numbers()
        numbers = list(self.fixed.values())
        if len(set(numbers)) != len(numbers):
            fail(f"{self.kind}: a fixed number is used twice")
        if any(not 0 <= v < self.mapsize for v in numbers):
            fail(f"{self.kind}: a fixed number lies outside the map")
        expected_rows, expected_types, expected_aliases, expected_callbacks = EXPECTED[self.kind]
        counts = [0, 0, 0, 0]
        for r in rows:
            counts[[CHAR, INT, BOOL, LONG].index(self.type_of(r))] += 1
        if len(rows) != expected_rows or tuple(counts) != expected_types or len(self.alias) != expected_aliases \
                or len(self.callbacks) != expected_callbacks:
            fail(f"{self.kind}: {len(rows)} rows, types {counts}, {len(self.alias)} aliases, "
                 f"{len(self.callbacks)} callback rows; expected {EXPECTED[self.kind]}")

    def assign_core_numbers(self):
        # Numbers fixed in the option source are kept; the other rows take the next free
        # number in table order.
        taken = set(self.fixed.values())
        number = 0
        for r in self.rows:
            if r in self.fixed:
                continue
            while number in taken:
                number += 1
            self.fixed[r] = number
            taken.add(number)

    def type_of(self, name):
        name = self.alias.get(name, name)
        return self.types.get(name, CHAR)

    def row_flags(self, name):
        f = self.type_of(name) | self.flags.get(name, 0)
        if name in self.alias:
            f |= F_ALIAS
        if name in self.enum:
            f |= F_ENUM
        if name in self.range or (self.type_of(name) in (INT, LONG) and name not in self.alias
                                  and self.kind != "core"):
            f |= F_RANGE
        return f


def c_string(text):
    if text is None:
        return "nullptr"
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_table(out, t, cb_out):
    var, mapvar, cbvar = C_NAMES[t.kind]
    prefix = f"k{t.kind.capitalize()}Enum_"
    for name in t.rows:
        if name in t.enum:
            words = t.enum[name]
            entries = ", ".join(f"{{{len(w)}, {c_string(w)}}}" for w in words)
            out.append(f"const OptionEnum {prefix}{name}[] = {{{entries}}};")
    out.append("}  // namespace")
    out.append("")
    out.append(f"extern \"C\" const OptionRow {var}[{len(t.rows)}] = {{")
    pair = 1
    for i, name in enumerate(t.rows):
        ty = t.type_of(name)
        flags = t.row_flags(name)
        alias = 0
        if name in t.alias:
            alias = t.index(t.alias[name])
        if name in t.alias:
            numbers = "{0, 0}"
        else:
            numbers = f"{{{pair}, {pair + 1}}}"
            pair += 2
        enum_count = len(t.enum.get(name, []))
        enum_list = f"{prefix}{name}" if name in t.enum else "nullptr"
        module = c_string(t.module) if t.module else "nullptr"
        maxlen = t.maxlen.get(name, 0)
        lo, hi = t.range.get(name, (0, NO_LIMIT))
        if ty == CHAR:
            lo, hi = 0, 0
            text = t.text.get(name)
            default = len(text) if text is not None else 0
        elif ty == BOOL:
            lo, hi = 0, 0
            text = None
            default = 1 if name in t.on else 0
        else:
            text = None
            default = t.default.get(name, 0)
        fixed = t.fieldnumber.get(name, t.tag | t.fixed[name]) if name in t.fixed or name in t.fieldnumber else 0
        out.append(f"    {{{c_string(name)}, {len(name)}, 0x{flags:X}u, {alias}u, 0, {t.group}u, 0, {numbers}, "
                   f"{enum_count}, 0, {enum_list}, {{{module}, nullptr, nullptr, nullptr}}, {maxlen}, "
                   f"{lo}LL, {hi}LL, {default}LL, {c_string(text)}, 0x{fixed:X}u, 0}},  // {i}")
    out.append("};")
    out.append("")
    entries = [0] * t.mapsize
    for name in t.rows:
        if name in t.fixed:
            entries[t.fixed[name]] = t.tag | t.index(name)
    out.append(f"extern \"C\" const uint32_t {mapvar}[{t.mapsize}] = {{")
    for k in range(0, t.mapsize, 8):
        out.append("    " + " ".join(f"0x{v:04X}u," for v in entries[k:k + 8]))
    out.append("};")
    out.append("")
    if cbvar:
        cb_out.append(f"extern \"C\" const OptionCallbackRow {cbvar}[{len(t.callbacks)}] = {{")
        for name in t.rows:
            if name not in t.callbacks:
                continue
            routines = ", ".join(routine_ref(r) for r in t.callbacks[name] + [None])
            cb_out.append(f"    {{{t.index(name)}, 0, {routines}}},  // {name}")
        cb_out.append("};")
        cb_out.append("")


def routine_ref(name):
    if name is None:
        return "nullptr"
    if name in ADAPTED:
        return f"zyn::options::adapted_{name}"
    return name


def generate(sections):
    tables = {kind: Table(kind, sections[kind]) for kind in ("host", "portable", "core")}
    # The portable rows the core table also has carry the core's number.
    core = tables["core"]
    for name, number in tables["portable"].fieldnumber.items():
        if core.tag | core.fixed.get(name, -1) != number:
            fail(f"portable {name} carries 0x{number:X}, the core row has another number")
    routines = sorted({r for t in tables.values() for cb in t.callbacks.values() for r in cb if r})
    out = [*generated_output.head("gen_option_tables.py", "options/option_tables.txt"),
           "// The option tables, their fixed-number maps, the X toolkit option descriptions and the",
           "// option engine's shipped defaults.",
           "#include <cstdint>",
           "",
           "#include \"options_services.h\"",
           ""]
    cb_out = [*generated_output.head("gen_option_tables.py", "options/option_tables.txt"),
              "// The host and portable callback tables: the parse, validate and notify routines of the",
              "// options that have them, in every layer of the supervisor.",
              "#include <cstdint>",
              "",
              "#include \"options_services.h\"",
              "",
              "extern \"C\" {"]
    for r in routines:
        if r not in ADAPTED:
            cb_out.append(f"int32_t {r}(WYR_CALLBACK *record);")
    cb_out.append("}")
    cb_out.append("")
    for kind in ("host", "portable", "core"):
        out.append("namespace {")
        emit_table(out, tables[kind], cb_out)
    defaults = [rest for key, rest, _ in sections["defaults"] if key == "string"]
    if len(defaults) != 3:
        fail("three default strings expected")
    out.append("extern \"C\" const char *const vyr_defaults[3] = {")
    out.extend(f"    {c_string(d)}," for d in defaults)
    out.append("};")
    out.append("")
    xt = [rest.split() for key, rest, _ in sections["xtoolkit"] if key == "row"]
    if len(xt) != 24:
        fail("24 X toolkit rows expected")
    out.append("extern \"C\" const XtOptionDesc zynOptionTable[24] = {")
    for option, resource, kind, value in xt:
        out.append(f"    {{{c_string(option)}, {c_string(None if resource == '-' else resource)}, {kind}, "
                   f"{c_string(None if value == '-' else value)}}},")
    out.append("};")
    return "\n".join(out) + "\n", "\n".join(cb_out).rstrip("\n") + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=SOURCE)
    parser.add_argument("--output", default=OUTPUT)
    parser.add_argument("--callbacks", default=CALLBACKS)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    texts = dict(zip((args.output, args.callbacks), generate(read_source(args.source))))
    status = 0
    for path, text in texts.items():
        status = max(status, generated_output.finish(path, text, args.check, "gen_option_tables.py"))
    return status


if __name__ == "__main__":
    sys.exit(main())
