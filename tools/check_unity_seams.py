#!/usr/bin/env python3
"""Checks that no routine a program wraps at link time lies in a unity batch.

Usage: check_unity_seams.py <nm> <wrapped names file> <archive> ...

A call between two files of one unity batch stays inside one object, where
the linker's --wrap never sees it, so the file that defines a wrapped
routine must be compiled alone (cmake/ZynUnityExclusions.cmake keeps it
out). The names file holds one routine name a line. Every strong global
definition of such a name in a batch member (unity_<n>_cxx.cxx.o) of one of
the archives is listed, and the exit status is then 1.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from archive_symbols import archive_symbols  # noqa: E402


def batched_definitions(nm, archives, wrapped):
    """(archive, member, name) of each strong definition of a wrapped name
    in a batch member, from one run of nm over all the archives."""
    found = []
    for archive, member, parts in archive_symbols(nm, archives, "-g", "--defined-only"):
        if len(parts) < 2 or member is None or not member.startswith("unity_"):
            continue
        kind, name = parts[-2], parts[-1]
        if kind in "TDBRW" and name in wrapped:
            found.append((archive, member, name))
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, names_file, archives = argv[0], argv[1], argv[2:]
    with open(names_file, encoding="utf-8") as f:
        wrapped = {line.strip() for line in f if line.strip()}
    faults = []
    for archive, member, name in batched_definitions(nm, archives, wrapped):
        faults.append(f"{os.path.basename(archive)}: {member} defines {name}, which a program wraps")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(wrapped)} wrapped routines, none in a batch of {len(archives)} archives")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
