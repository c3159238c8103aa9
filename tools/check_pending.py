#!/usr/bin/env python3
"""Checks include/pending.h against the pending.cpp files, both ways.

Usage: check_pending.py <c++ compiler> <include dir> <nm> <folder>=<archive> ...

The list ZYN_PENDING_ENTRY_POINTS is expanded by the compiler's
preprocessor, so what is checked is what the code sees. Every entry
(folder, name) must be defined by <folder>/pending.cpp (the pending.cpp.o
member of that folder's archive), and every global symbol that a pending.cpp
defines must be listed under its folder. Exit status 1 lists each mismatch.
"""
import subprocess
import sys

EXPANSION = '#include "pending.h"\n#define ZYN_LIST_ONE(folder, name) @@ folder name @@\nZYN_PENDING_ENTRY_POINTS(ZYN_LIST_ONE)\n'


def listed(cxx, include):
    out = subprocess.run([cxx, "-E", "-P", "-x", "c++", "-I", include, "-"], input=EXPANSION,
                         capture_output=True, text=True, check=True).stdout
    entries = set()
    for chunk in out.split("@@"):
        parts = chunk.split()
        if len(parts) == 2:
            entries.add((parts[0], parts[1]))
    return entries


PENDING_MEMBERS = ("pending.cpp.o", "pending_vector_routines.cpp.o")


def defined(nm, folder, archive):
    """(pending definitions, {name: member} of every other strong definition)."""
    out = subprocess.run([nm, "-g", "--defined-only", archive], capture_output=True, text=True, check=True).stdout
    symbols, others, member = set(), {}, None
    for line in out.splitlines():
        if line.endswith(":"):
            member = line[:-1]
            continue
        parts = line.split()
        # Names with two leading underscores are the compiler's (PIC thunks).
        if len(parts) != 3 or parts[2].startswith("__"):
            continue
        if member in PENDING_MEMBERS:
            symbols.add((folder, parts[2]))
        elif parts[1] not in "VvWw":
            others[parts[2]] = f"{folder}: {member}"
    return symbols, others


def main():
    cxx, include, nm = sys.argv[1:4]
    archives = dict(arg.split("=", 1) for arg in sys.argv[4:])
    wanted = listed(cxx, include)
    have, elsewhere = set(), {}
    for folder, archive in archives.items():
        symbols, others = defined(nm, folder, archive)
        have |= symbols
        elsewhere.update(others)
    faults = []
    if not wanted:
        faults.append("ZYN_PENDING_ENTRY_POINTS expands to nothing")
    for folder, name in sorted(wanted - have):
        where = f"{folder}/pending.cpp" if folder in archives else f"a folder without a checked pending.cpp ({folder})"
        faults.append(f"pending.h lists {name} under {folder}, but {where} does not define it")
    for folder, name in sorted(have - wanted):
        faults.append(f"{folder}/pending.cpp defines {name}, which pending.h does not list under {folder}")
    for folder, name in sorted(have & wanted):
        if name in elsewhere:
            faults.append(f"{name} is pending under {folder} but {elsewhere[name]} defines it too")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
