#!/usr/bin/env python3
"""Writes a minimal message library: MSGDIR and one message file holding
set 14, the supervisor's own texts (the 64 built-in texts), as plain
records.

Usage: write_boot_message_library.py <source of the built-in texts> <output directory>

The texts are read from the C++ table `bootmsgs` so that the library and
the built-in texts never differ. The message-library compiler replaces this
writer once the project's own message texts exist.
"""
import os
import re
import struct
import sys

RECORD = 512


def read_boot_texts(path):
    text = open(path, encoding="utf-8").read()
    body = text[text.index("bootmsgs[kBootMessages] = {"):]
    body = body[:body.index("};")]
    texts = [bytes(m, "latin-1").decode("unicode_escape") for m in re.findall(r'"((?:[^"\\]|\\.)*)"', body)]
    if len(texts) != 64:
        sys.exit(f"{path}: {len(texts)} built-in texts, not 64")
    return texts


def set_region(texts, highest):
    """Offset table and text records of one set, in 512-byte records."""
    table_bytes = 4 * (highest + 1)
    offsets = [-1] * (highest + 1)
    body = bytearray()
    for n in range(1, highest + 1):
        if n not in texts:
            continue
        data = texts[n].encode("latin-1")
        record = struct.pack(">h", -len(data)) + data
        at = table_bytes + len(body)
        room = RECORD - at % RECORD
        if len(record) > room:
            body += bytes(room)
        offsets[n] = len(body)
        body += record
    region = b"".join(struct.pack(">i", v) for v in offsets) + bytes(body)
    return region + bytes(-len(region) % RECORD)


def write_library(directory, files):
    """files: [(member name, flags, {set: (encoding, {number: text})})]"""
    os.makedirs(directory, exist_ok=True)
    set_map = [0] * 1024
    entries = [(b"MSGDIR  ", 0, 7)] + [(b" " * 8, 0, 0)] * 96
    for index, (name, flags, sets) in enumerate(files, start=1):
        entries[index] = (name.upper().ljust(8).encode("ascii"), flags, 7)
        for s in sets:
            set_map[s] = index
        index_entries = []
        regions = bytearray()
        count = len(sets)
        index_records = 1 if count <= 20 else 1 + (count - 20 + 20) // 21
        for s, (encoding, texts) in sorted(sets.items()):
            highest = max(texts) if texts else 0
            first = index_records + len(regions) // RECORD
            index_entries.append(struct.pack(">hhiii8x", s, 0, first, highest, encoding))
            regions += set_region(texts, highest)
        head = struct.pack(">iii", 0x4D534702, 0, count)
        records = bytearray(head + b"".join(index_entries[:20]))
        records += bytes(RECORD - len(records))
        rest = index_entries[20:]
        while rest:
            chunk = b"".join(rest[:21])
            records += chunk + bytes(RECORD - len(chunk))
            rest = rest[21:]
        with open(os.path.join(directory, name.lower() + ".msg"), "wb") as f:
            f.write(bytes(records) + bytes(regions))
    directory_bytes = b"".join(struct.pack(">h", v) for v in set_map)
    directory_bytes += b"".join(n + struct.pack(">hh", fl, v) for n, fl, v in entries)
    assert len(directory_bytes) == 3212
    with open(os.path.join(directory, "msgdir.msg"), "wb") as f:
        f.write(directory_bytes + bytes(-len(directory_bytes) % RECORD))


def main():
    source, directory = sys.argv[1:3]
    texts = read_boot_texts(source)
    write_library(directory, [("zynmsg", 1, {14: (28, {n: t for n, t in enumerate(texts) if n > 0})})])


if __name__ == "__main__":
    main()
