#!/usr/bin/env python3
"""Installer step: copy the zyn program and overwrite its install-time areas.

zyn carries three fixed 1044-byte areas in its initialised data, each a
NUL-terminated environment assignment ("Install_TKPATH=0/dir", ...) followed
by NUL fill. This tool finds each named area in the program file and writes
a new value into it, keeping the area's size, so that no relinking is needed.

    patch-install-areas.py IN OUT --set Install_TKPATH=1/opt/zyn [--set ...]
"""
import argparse
import mmap
import os
import shutil
import sys

AREA_BYTES = 1044


def find_area(data, name: str) -> int:
    """Offset of the one area that starts with NAME=, or exit with an error."""
    key = name.encode() + b"="
    hits = []
    start = data.find(key)
    while start >= 0:
        area = data[start:start + AREA_BYTES]
        end = area.find(b"\0")
        # An area is a text followed by nothing but NUL fill up to its end.
        if len(area) == AREA_BYTES and end > 0 and area[end:] == b"\0" * (AREA_BYTES - end):
            hits.append(start)
        start = data.find(key, start + 1)
    if len(hits) != 1:
        sys.exit(f"patch-install-areas: expected one {name} area, found {len(hits)}")
    return hits[0]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()

    changes = []
    for assignment in args.set:
        name, sep, value = assignment.partition("=")
        if not sep:
            sys.exit(f"patch-install-areas: --set needs NAME=VALUE, got {assignment!r}")
        text = f"{name}={value}".encode()
        if len(text) >= AREA_BYTES:
            sys.exit(f"patch-install-areas: {name} value longer than {AREA_BYTES - 1} bytes")
        changes.append((name, text))

    # The copy is made by the kernel and patched where it lies: a program is
    # megabytes, the areas a few kilobytes (the tests patch dozens of copies).
    tmp = args.output + ".tmp"
    try:
        shutil.copyfile(args.input, tmp)
        with open(tmp, "r+b") as f, mmap.mmap(f.fileno(), 0) as data:
            for name, text in changes:
                at = find_area(data, name)
                data[at:at + AREA_BYTES] = text + b"\0" * (AREA_BYTES - len(text))
            data.flush()
        shutil.copymode(args.input, tmp)
        os.replace(tmp, args.output)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


if __name__ == "__main__":
    main()
