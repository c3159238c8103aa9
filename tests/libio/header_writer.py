#!/usr/bin/env python3
"""Writes a 512-byte version-7 member header with Python's struct, as a
host of another representation would store it, for the header tests.

    header_writer.py <representation> <fields as JSON>

representation: be, le (ASCII, natural alignment), ebcdic (big-endian,
EBCDIC 1047 text), be4 (big-endian, at most 4-byte alignment), or
old-<host order> for the older packed 328-byte form (old-le, old-be; the
password words of a "WIN" or "OS2" host are stored byte-reversed).
Fields: texts as strings, byte fields as hex strings. Prints the bytes in
hex. EBCDIC text is made by iconv, and the magic is read back with
`iconv -f IBM1047` before anything is printed.
"""
import json
import struct
import subprocess
import sys

# (field, kind, count): b bytes, t text, d 8-byte float, i int32, q int64.
FIELDS = [
    ("reserved0", "b", 8), ("cap0", "b", 1), ("cap1", "b", 1), ("cap2", "b", 1), ("cap3", "b", 1),
    ("guid", "b", 16), ("rep_old", "b", 24), ("rep", "b", 24), ("reserved76", "b", 8),
    ("magic", "t", 8), ("name", "t", 32), ("spare", "t", 32), ("type", "t", 8),
    ("create", "d", 1), ("modify", "d", 1), ("create_tz", "d", 1), ("modify_tz", "d", 1),
    ("header_length", "i", 1), ("page_size", "i", 1), ("page_count", "q", 1), ("flags", "i", 1), ("flags2", "i", 1),
    ("release", "t", 8), ("host0", "t", 16), ("host1", "t", 16), ("host2", "t", 16), ("host3", "t", 16),
    ("salt", "b", 4), ("pw0", "b", 4), ("pw1", "b", 4), ("pw2", "b", 4),
    ("attr1", "i", 1), ("attr2", "i", 1), ("marker", "t", 8), ("attr3", "i", 1), ("attr4", "i", 1),
    ("raw", "b", 8),
]
SIZES = {"b": 1, "t": 1, "d": 8, "i": 4, "q": 8}
# The older packed form: (old offset, field names in order), packed.
OLD = [(2, ["guid"]), (18, ["rep"]), (42, ["reserved76"]), (74, ["magic", "name", "spare", "type"]),
       (160, ["create", "modify", "create_tz", "modify_tz", "header_length", "page_size", "page_count", "flags",
              "flags2", "release", "host0", "host1", "host2", "host3", "salt", "pw0", "pw1", "pw2", "attr1", "attr2",
              "marker", "attr3", "attr4"])]


def iconv(data, source, target):
    return subprocess.run(["iconv", "-f", source, "-t", target], input=data, capture_output=True, check=True).stdout


def field_bytes(kind, count, value, order, ebcdic):
    if kind == "b":
        data = bytes.fromhex(value) if value else bytes(count)
    elif kind == "t":
        data = value.encode("latin-1")
        if ebcdic:
            data = iconv(data, "ISO-8859-1", "IBM1047")
    elif kind == "d":
        data = struct.pack(order + "d", value)
    elif kind == "i":
        data = struct.pack(order + "i", value)
    else:
        data = struct.pack(order + "q", value)
    assert len(data) == count * SIZES[kind], (kind, value)
    return data


def main():
    rep_name, fields = sys.argv[1], json.loads(sys.argv[2])
    old = rep_name.startswith("old-")
    order = ">" if rep_name.endswith("be") or rep_name.endswith("be4") or rep_name == "ebcdic" else "<"
    ebcdic = rep_name == "ebcdic"
    alignment = 4 if rep_name == "be4" else 8
    out = bytearray(512)
    if old:
        stored = dict(fields)
        if stored["host0"][:3] in ("WIN", "OS2"):
            for w in ("salt", "pw0", "pw1", "pw2"):
                stored[w] = bytes(reversed(bytes.fromhex(stored[w]))).hex()
        kinds = {f: (k, c) for f, k, c in FIELDS}
        for at, names in OLD:
            for name in names:
                kind, count = kinds[name]
                data = field_bytes(kind, count, stored[name], order, False)
                out[at:at + len(data)] = data
                at += len(data)
        print(out.hex())
        return
    at = 0
    for name, kind, count in FIELDS:
        size = SIZES[kind]
        step = min(size, alignment)
        at = (at + step - 1) // step * step
        data = field_bytes(kind, count, fields[name], order, ebcdic)
        out[at:at + len(data)] = data
        at += len(data)
    if ebcdic and iconv(bytes(out[84:92]), "IBM1047", "ISO-8859-1") != b"ZYN FILE":
        sys.exit("the EBCDIC magic does not read back as ZYN FILE")
    print(out.hex())


main()
