#!/usr/bin/env python3
"""Writes tape library volume images for the tests: header blocks in every
layout a reader meets (both byte orders, the 32-bit layout, the layout
with 32-bit volume numbers, version-6 header blocks of both forms), page
blocks, tape marks and damaged blocks.

Usage: tape_headers.py IMAGE ITEM...
  mark
  data:<size>:<char>                 a page block of one character
  thdr:<order>:<layout>:<kind>:<name>:<type>:<volume>:<file>:<pages>:<size>
      order le or be; layout cur, old32 or vol32; the block is <size> bytes
      (the header cut there when smaller than 136); a name "~<n>" writes a
      name length of n over a name of x's
  v6:<release>:<b104>:<kind>:<name>:<type>:<volume>:<file>:<pages>:<size>
      a version-6 header block: kind ZYN or END; release text padded to 8;
      <b104> the byte at offset 104; the old form (release before 6.07.03
      and byte 104 zero) keeps its numbers in 32-bit words at 132
  cut:<size> / bad:<size>            a block of <size> x's damaged as
                                     tape_images.py damages it
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tape_images  # noqa: E402

EXTENSIONS = {"DATA    ": b"zyn7sdat", "CATALOG ": b"zyn7scat", "PROGRAM ": b"zyn7spgm"}
HOST = b"Sun Sparc 64bit".ljust(40)


def pad(text, n):
    data = text.encode() if isinstance(text, str) else text
    return data[:n].ljust(n)


def thdr(order, layout, kind, name, mtype, volume, file_no, pages, size):
    e = "<" if order == "le" else ">"
    mtype = mtype.replace("_", " ").ljust(8)
    if name.startswith("~"):
        name_len, name_text = int(name[1:]), "x" * 32
    else:
        name_len, name_text = len(name), name
    ext = EXTENSIONS.get(mtype, b"        ")
    head = b"THDR" + pad(kind, 4) + struct.pack(e + "I", 1) + struct.pack(e + "I", 0)
    if layout == "old32":
        body = (struct.pack(e + "iiH", volume, file_no, name_len) + pad(name_text, 32) + pad(mtype, 8) + ext + HOST)
        block = head + body
        block = block.ljust(116, b"\0") + struct.pack(e + "i", pages)
    else:
        if layout == "vol32":
            type_field, ext_field = ext, pad(mtype, 8)
        else:
            type_field, ext_field = pad(mtype, 8), ext
        body = (struct.pack(e + "qqH", volume, file_no, name_len) + pad(name_text, 32) + type_field + ext_field +
                HOST + b"\0" * 6 + struct.pack(e + "q", pages))
        block = head + body
    block = block.ljust(136, b"\0")
    return block[:size].ljust(size, b"\0")


def v6(release, b104, kind, name, mtype, volume, file_no, pages, size):
    h = bytearray(176)
    h[0:8] = pad("END" if kind == "END" else "ZYN", 8)
    if kind == "END":
        h[3] = 0
    h[8:16] = pad(release.replace("_", " "), 8)
    h[16:24] = pad(name, 8)
    h[24:32] = pad(mtype.replace("_", " "), 8)
    h[64:96] = pad("Sun Sparc 64bit", 32)
    h[104] = b104
    if release.replace("_", " ").ljust(8) < "6.07.03 " and b104 == 0:
        h[132:144] = struct.pack(">iii", volume, file_no, pages)
        h[144:152] = struct.pack(">Q", 0x40)  # flags in the low half
    else:
        h[144:172] = struct.pack(">qqqI", volume, file_no, pages, 0x40)
    return bytes(h).ljust(size, b"\0")[:size]


def item(text):
    parts = text.split(":")
    if parts[0] == "mark":
        return None
    if parts[0] == "data":
        return parts[2].encode() * int(parts[1])
    if parts[0] == "thdr":
        return thdr(parts[1], parts[2], parts[3], parts[4], parts[5], int(parts[6]), int(parts[7]), int(parts[8]),
                    int(parts[9]))
    if parts[0] == "v6":
        return v6(parts[1], int(parts[2]), parts[3], parts[4], parts[5], int(parts[6]), int(parts[7]), int(parts[8]),
                  int(parts[9]))
    if parts[0] in ("cut", "bad"):
        return tape_images.Damaged(parts[0], b"x" * int(parts[1]))
    raise SystemExit("unknown item " + text)


if __name__ == "__main__":
    tape_images.write_image(sys.argv[1], [item(a) for a in sys.argv[2:]])
