#!/usr/bin/env python3
"""Generates the routine vectors, their placeholders and the stub table from
boot/stubs/vector_slots.txt.

Outputs:
- boot/generated/routine_vectors.cpp: the vectors the supervisor exports
  (wtbl, vtbl), every slot filled with its routine's address or 0;
- <folder>/generated/pending_vector_routines.cpp: for every routine marked
  "pending", a placeholder of that name that answers RC_NOT_AVAILABLE;
- include/pending.h: the placeholders listed between its generated markers;
- boot/stubs/generated/stub_table.inc: one ZYN_STUB line per named slot,
  which the stub sources of each processor expand.

The generator checks what the vectors rely on: slots numbered from 0 without
gaps, the word count of each vector (3 header words and its slots), slot 0
empty, one folder per routine, destinations below 522 and slots that fit the
call tag (below 2048).

Usage: gen_routine_vectors.py [--check]
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

ROOT = generated_output.ROOT
SCRIPT = "gen_routine_vectors.py"
SOURCE = os.path.join(ROOT, "boot", "stubs", "vector_slots.txt")
VECTORS = os.path.join(ROOT, "boot", "generated", "routine_vectors.cpp")
STUBS = os.path.join(ROOT, "boot", "stubs", "generated", "stub_table.inc")
PENDING_H = os.path.join(ROOT, "include", "pending.h")
BEGIN = "  /* generated: vector routines not built yet (tools/gen_routine_vectors.py) */ \\"
END = "  /* end of generated vector routines */"
DESTINATIONS = 522
SLOT_LIMIT = 2048  # slots travel in 11 bits of the call tag
FOLDERS = ("boot", "options", "memory", "tasks", "extio", "libio", "util", "sort", "codegen", "programs", "children")
NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class Vector:
    def __init__(self, name, destination, words):
        self.name, self.destination, self.words = name, destination, words
        self.slots = []  # (routine or None, folder, pending)


def fail(line_no, text):
    sys.exit(f"vector_slots.txt:{line_no}: {text}")


def parse(path):
    vectors, layouts, current = [], [], None
    with open(path, encoding="utf-8") as f:
        for no, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            if line[0] == "vector":
                if len(line) != 4:
                    fail(no, "vector <name> <destination> <words>")
                current = Vector(line[1], int(line[2]), int(line[3]))
                vectors.append(current)
                continue
            if line[0] == "layout":
                if len(line) != 2:
                    fail(no, "layout <destination>")
                current = (int(line[1]), [])
                layouts.append(current)
                continue
            if current is None:
                fail(no, "a slot row before any vector or layout")
            slot = int(line[0])
            if isinstance(current, Vector):
                if slot != len(current.slots):
                    fail(no, f"slot {slot} where slot {len(current.slots)} belongs")
                if line[1:] == ["-"]:
                    current.slots.append((None, None, False))
                    continue
                if len(line) not in (3, 4) or (len(line) == 4 and line[3] != "pending"):
                    fail(no, "<slot> <routine> <folder> [pending]")
                if line[2] not in FOLDERS or not NAME.match(line[1]):
                    fail(no, f"unknown folder or bad name: {' '.join(line[1:3])}")
                current.slots.append((line[1], line[2], len(line) == 4))
            else:
                if len(line) != 2 or not NAME.match(line[1]):
                    fail(no, "<slot> <routine>")
                current[1].append((slot, line[1]))
    return vectors, layouts


def validate(vectors, layouts):
    owner = {}
    for v in vectors:
        if v.words != len(v.slots) + 3:
            sys.exit(f"vector {v.name}: {len(v.slots)} slots do not make {v.words} words")
        if v.slots and v.slots[0][0] is not None:
            sys.exit(f"vector {v.name}: slot 0 must be empty")
        for routine, folder, pending in v.slots:
            if routine is None:
                continue
            if owner.setdefault(routine, (folder, pending)) != (folder, pending):
                sys.exit(f"{routine} is named with two folders or pending marks")
    for d in [v.destination for v in vectors] + [d for d, _ in layouts]:
        if not 0 <= d < DESTINATIONS:
            sys.exit(f"destination {d} is outside 0..{DESTINATIONS - 1}")
    for v in vectors:
        if len(v.slots) > SLOT_LIMIT:
            sys.exit(f"vector {v.name} has more slots than a call tag can carry")
    for d, rows in layouts:
        for slot, _ in rows:
            if not 0 < slot < SLOT_LIMIT:
                sys.exit(f"layout {d}: slot {slot} cannot be called")
    return owner


def vectors_cpp(vectors, owner):
    lines = generated_output.head(SCRIPT, "boot/stubs/vector_slots.txt")
    lines += [
        "// The vectors the supervisor exports: 3 header words (set to 0 when the",
        "// vector is installed), then the routine of each slot. Routines are",
        "// declared here only as addresses: their types live with their services.",
        "#include <cstdint>",
        "",
        'extern "C" {',
    ]
    names = sorted({r for v in vectors for r, _, _ in v.slots if r})
    lines += [f"void {n}(void);" for n in names]
    lines.append("")
    for v in vectors:
        lines.append(f"// Destination {v.destination}: {len(v.slots)} slots.")
        lines.append(f"void *{v.name}[{v.words}] = {{")
        lines.append("    nullptr, nullptr, nullptr,  // header")
        for slot, (routine, _, _) in enumerate(v.slots):
            value = f"reinterpret_cast<void *>(&{routine})" if routine else "nullptr"
            lines.append(f"    {value},  // {slot}")
        lines.append("};")
        lines.append("")
    lines.append('}  // extern "C"')
    return "\n".join(lines) + "\n"


def placeholders_cpp(folder, routines):
    lines = generated_output.head(SCRIPT, "boot/stubs/vector_slots.txt")
    lines += [
        f"// Routines of this subsystem that the routine vectors name but that are",
        f"// not built yet: each answers RC_NOT_AVAILABLE whatever it is passed.",
        f"// Listed in include/pending.h; building one removes it here.",
        '#include "rc_common.h"',
        "",
        'extern "C" {',
    ]
    lines += [f"int32_t {r}(void) {{ return RC_NOT_AVAILABLE; }}" for r in routines]
    lines.append("}")
    return "\n".join(lines) + "\n"


def stub_table(vectors, layouts):
    lines = [
        f"/* Regenerate: python3 tools/{SCRIPT} */",
        "/* Made from boot/stubs/vector_slots.txt; do not edit. */",
        "/* ZYN_STUB routine, destination, slot, plain: one vector-call stub; plain 1 */",
        "/* gives it the routine's own name beside routine_DEST_destination_slot. */",
    ]
    seen = set()
    entries = [(v.destination, s, r) for v in vectors for s, (r, _, _) in enumerate(v.slots) if r]
    entries += [(d, s, r) for d, rows in layouts for s, r in rows]
    for d, s, r in entries:
        plain = 0 if r in seen else 1
        seen.add(r)
        lines.append(f"ZYN_STUB {r}, {d}, {s}, {plain}")
    return "\n".join(lines) + "\n"


def pending_h(text, pending):
    try:
        start = text.index(BEGIN)
        stop = text.index(END, start)
    except ValueError:
        sys.exit("include/pending.h has lost its generated markers")
    body = [BEGIN] + [f"  X({folder}, {routine}) \\" for folder, routine in pending]
    return text[:start] + "\n".join(body) + "\n" + text[stop:]


def main():
    check, _ = generated_output.split_check(sys.argv)
    vectors, layouts = parse(SOURCE)
    owner = validate(vectors, layouts)
    outputs = [(VECTORS, vectors_cpp(vectors, owner)), (STUBS, stub_table(vectors, layouts))]
    pending = sorted(((f, r) for r, (f, p) in owner.items() if p), key=lambda e: (FOLDERS.index(e[0]), e[1]))
    for folder in FOLDERS:
        routines = [r for f, r in pending if f == folder]
        path = os.path.join(ROOT, folder, "generated", "pending_vector_routines.cpp")
        if routines:
            outputs.append((path, placeholders_cpp(folder, routines)))
        elif os.path.exists(path):
            print(f"{os.path.relpath(path, ROOT)} names nothing any more: remove it and its line in the CMakeLists")
            return 1
    with open(PENDING_H, encoding="utf-8") as f:
        outputs.append((PENDING_H, pending_h(f.read(), pending)))
    status = 0
    for path, text in outputs:
        status = max(status, generated_output.finish(path, text, check, SCRIPT))
    return status


if __name__ == "__main__":
    sys.exit(main())
