#!/usr/bin/env python3
"""Checks that the program's libraries call only downward.

Usage: check_layers.py <nm> <name>=<rank>=<archive> ...

Ranks are the layers of docs/ARCHITECTURE.md (0 = base, the bottom). For
each library, every undefined symbol that some library of ours defines must
be defined by the library itself or by one of a rank not above its own;
a symbol that only libraries above it define is a call upward, which must go
through a hook table instead. Exit status 1 lists each such call.
"""
import subprocess
import sys


def symbols(nm, archive):
    out = subprocess.run([nm, "-g", archive], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1])
        elif len(parts) == 3 and parts[1] not in ("U", "w", "v"):
            defined.add(parts[2])
    return defined, undefined


def main():
    nm = sys.argv[1]
    libs = []
    for arg in sys.argv[2:]:
        name, rank, archive = arg.split("=", 2)
        defined, undefined = symbols(nm, archive)
        libs.append((name, int(rank), defined, undefined))
    faults = []
    for name, rank, defined, undefined in libs:
        for sym in sorted(undefined - defined):
            owners = [(n, r) for n, r, d, _ in libs if n != name and sym in d]
            if owners and all(r > rank for _, r in owners):
                faults.append(f"{name} (layer {rank}) calls {sym}, defined only above it in "
                              + ", ".join(f"{n} (layer {r})" for n, r in owners))
    for f in faults:
        print(f)
    if not libs:
        print("no libraries given")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
