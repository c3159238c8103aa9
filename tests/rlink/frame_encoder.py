#!/usr/bin/env python3
"""An independent encoder of the remote link's request frames.

Prints, for each case of CASES, one line "<name> <hex>": the 48-byte
header, the message description and the data with its alignment padding,
as they cross the link. Written from the frame tables: every integer
big-endian; the description's count, param1, param2, two reserved bytes,
flag8 to flag10, the block type, the return code, two u32 lengths per
element and the 32-byte block encoded by its type. The tests build the
same cases in memory and compare the bytes that come out on the wire.
"""
import struct
import sys

MAGIC = 0x1BAA2BAD

# Return codes as release-600 partners take them.
def v7tov6(code):
    if code & 0x380700:
        out = (code & 0x80000000) | 0x5836
    else:
        out = (code & 0x80000000) | (((code >> 11) & 0x7F) << 8) | (code & 0xFF)
    for frm, to in ((23, 16), (24, 17), (22, 18), (27, 30)):
        out |= ((code >> frm) & 1) << to
    return out


def target_bytes(name):
    body = name[2:] if name.startswith("__") else name
    stripped = body.rstrip(" ")
    if stripped.isdigit() and int(stripped) < 2**32:
        return struct.pack(">I", int(stripped)) + b"\0" * 4
    return name.encode("ascii")


def block_bytes(kind, values):
    if kind == 0:
        return bytes(values)
    if kind in (1, 4):
        return struct.pack(">8i", *values)
    if kind == 2:
        return struct.pack(">16h", *values)
    if kind == 5:
        return struct.pack(">16H", *values)
    return b"\0" * 32


def encode(c):
    mask = c.get("mask", 0)
    reply = c.get("reply", 0)
    elements = c["elements"]  # (message bytes or length, answer bytes or length)
    half = [e[1] if reply else e[0] for e in elements]
    if c["type"] in (8, 9, 10):
        first = half[0] if half else b""
        count = 1 if isinstance(first, bytes) and len(first) >= 1 else 0
    else:
        count = len(elements)
    data = b""
    for i in range(count):
        piece = half[i]
        if isinstance(piece, bytes) and piece:
            data += piece
            if mask:
                data += b"\0" * (-len(piece) & mask)
    retcode = c.get("retcode", 0)
    if c.get("release") == 600 and retcode:
        retcode = v7tov6(retcode)
    minfo = struct.pack(">hhh2s3sBI", count, c.get("param1", 0), c.get("param2", 0), b"\0\0",
                        bytes(c.get("flags", (0, 0, 0))), c.get("blocktype", 0), retcode)
    for i in range(count):
        m, a = elements[i]
        minfo += struct.pack(">II", len(m) if isinstance(m, bytes) else m, len(a) if isinstance(a, bytes) else a)
    minfo += block_bytes(c.get("blocktype", 0), c.get("block", [0] * 32))
    header = struct.pack(">IIIHH8s8sIIII", MAGIC, len(minfo), len(data), c["type"], count, c["key"].encode("ascii"),
                         target_bytes(c["target"]), *c["words"])
    return header + minfo + data


CASES = [
    dict(name="start_with_empty_first", type=8, key="KEY00001", target="ECHO    ", words=(5, 7, 0, 0),
         param1=3, param2=-2, flags=(1, 2, 3), blocktype=0, block=list(range(32)), elements=[(b"", 100)]),
    dict(name="start_unassigned_first", type=8, key="KEY00001", target="__2345  ", words=(4, 8, 0, 0),
         elements=[(20, 30)]),
    dict(name="send_thirteen_padded", type=12, key="K2345678", target="12345678", words=(3, 9, 11, 12), mask=7,
         blocktype=1, block=[1, -1, 2, -2, 0x7FFFFFFF, -0x80000000, 7, 8], elements=[(b"A" * 13, 64)]),
    dict(name="send_three_elements", type=12, key="KEY00003", target="abcdefgh", words=(0, 1, 2, 3), mask=3,
         blocktype=2, block=[-1, 2, -3, 4, -5, 6, -7, 8, 0x7FFF, -0x8000, 0, 1, 2, 3, 4, 5],
         elements=[(b"hello", 1), (0, 2), (b"12345678", 3)]),
    dict(name="reply_to_old_release", type=14, reply=1, key="KEY00004", target="        ", words=(6, 10, 2, 99),
         release=600, retcode=0x80005820, blocktype=5, block=[0xFFFF, 1, 0x8000, 2] + [0] * 12,
         elements=[(7, b"abcd"), (8, b"efghij")]),
    dict(name="reject_old_release_unconvertible", type=15, reply=1, key="KEY00005", target="        ",
         words=(1, 2, 3, 4), release=600, retcode=0x8000592C, blocktype=7, block=[9] * 32,
         elements=[(5, 0)]),
    dict(name="send_block_type_four", type=12, key="KEY00006", target="__23A5  ", words=(0, 0, 0, 0),
         blocktype=4, block=[-8, -7, -6, -5, -4, -3, -2, -1], retcode=0x80805820, release=600, elements=[]),
    dict(name="send_converted_words", type=12, key="KEY00007", target="        ", words=(0, 5, 0, 0), mask=7,
         elements=[(struct.pack(">ii", 0x01020304, -2), 0)]),
]

if __name__ == "__main__":
    wanted = set(sys.argv[1:])
    for case in CASES:
        if not wanted or case["name"] in wanted:
            print(case["name"], encode(case).hex())
