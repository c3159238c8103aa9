#!/usr/bin/env python3
"""Emulated tape volume images: a reader that checks every block and a
writer of fixture images.

A volume is a sequence of blocks, each a 4-byte little-endian length, that
many bytes and the length again; a zero length word is a tape mark; the end
of the file is the end of the data.

As a module: read_image(path) gives a list of items (bytes for a block,
None for a mark) and raises ImageError for a damaged image; write_image(path,
items) writes one (items as above, or Damaged(...) for a block meant to be
broken).

As a command:
  tape_images.py check IMAGE
      one line per item, "B <length> <hex>" or "M", then "END <blocks>
      <marks>"; a damaged image prints "ERROR <offset> <reason>" on the error
      output and exits 1.
  tape_images.py write IMAGE ITEM...
      items: M (a mark), H:<hex>, T:<text>, R:<count>:<hex byte> (a block of
      one byte repeated), CUT:<hex> (a block whose trailing length word is
      missing), BAD:<hex> (a trailing length word that differs), SHORT:<hex>
      (a block whose bytes end before its length says).
"""
import struct
import sys


class ImageError(Exception):
    def __init__(self, offset, reason):
        super().__init__(f"{offset} {reason}")
        self.offset = offset
        self.reason = reason


class Damaged:
    """A block written damaged: 'cut' (no trailing word), 'bad' (trailing
    word one more than the length) or 'short' (the image ends inside it)."""

    def __init__(self, kind, data):
        self.kind = kind
        self.data = data


def read_image(path):
    with open(path, "rb") as f:
        image = f.read()
    return parse(image)


def parse(image):
    items = []
    pos = 0
    while pos < len(image):
        if len(image) - pos < 4:
            raise ImageError(pos, "length word cut off")
        (n,) = struct.unpack_from("<I", image, pos)
        if n == 0:
            items.append(None)
            pos += 4
            continue
        if len(image) - pos - 4 < n + 4:
            raise ImageError(pos, f"block of {n} bytes cut off")
        (tail,) = struct.unpack_from("<I", image, pos + 4 + n)
        if tail != n:
            raise ImageError(pos, f"trailing length {tail} differs from {n}")
        items.append(image[pos + 4 : pos + 4 + n])
        pos += n + 8
    return items


def encode(items):
    out = bytearray()
    for item in items:
        if item is None:
            out += b"\0\0\0\0"
        elif isinstance(item, Damaged):
            n = len(item.data)
            out += struct.pack("<I", n)
            if item.kind == "short":
                out += item.data[: n // 2]
                continue
            out += item.data
            if item.kind == "bad":
                out += struct.pack("<I", n + 1)
        else:
            if not item:
                raise ValueError("a block holds at least one byte")
            out += struct.pack("<I", len(item)) + item + struct.pack("<I", len(item))
    return bytes(out)


def write_image(path, items):
    with open(path, "wb") as f:
        f.write(encode(items))


def parse_item(text):
    if text == "M":
        return None
    kind, _, rest = text.partition(":")
    if kind == "H":
        return bytes.fromhex(rest)
    if kind == "T":
        return rest.encode()
    if kind == "R":
        count, _, byte = rest.partition(":")
        return bytes.fromhex(byte) * int(count)
    if kind in ("CUT", "BAD", "SHORT"):
        return Damaged(kind.lower(), bytes.fromhex(rest))
    raise ValueError(f"unknown item {text!r}")


def main(argv):
    if len(argv) >= 2 and argv[0] == "check":
        try:
            items = read_image(argv[1])
        except ImageError as e:
            print(f"ERROR {e.offset} {e.reason}", file=sys.stderr)
            return 1
        for item in items:
            print("M" if item is None else f"B {len(item)} {item.hex()}")
        blocks = sum(1 for i in items if i is not None)
        print(f"END {blocks} {len(items) - blocks}")
        return 0
    if len(argv) >= 2 and argv[0] == "write":
        write_image(argv[1], [parse_item(a) for a in argv[2:]])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
