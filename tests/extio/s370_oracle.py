"""Variable-length records with big-endian block and record descriptor
words, written and read independently of the system under test.

  s370_oracle.py write PATH FORMAT BLKSIZE HEX...   FORMAT: v, vb or vbs
  s370_oracle.py read PATH                          one record per line, hex
  s370_oracle.py segments PATH                      per block: its length,
                                                    then control:length of
                                                    each record or segment
"""
import struct
import sys


def write(path, fmt, blksize, records):
    blocks = []
    block = bytearray()

    def put(data, control):
        block.extend(struct.pack(">HBB", len(data) + 4, control, 0))
        block.extend(data)

    def flush():
        nonlocal block
        if block:
            blocks.append(struct.pack(">HH", len(block) + 4, 0) + bytes(block))
        block = bytearray()

    for data in records:
        used = len(block) + 4
        if fmt != "vbs":
            if used + 4 + len(data) > blksize and block:
                flush()
            put(data, 0)
            continue
        if used + 4 + len(data) <= blksize:
            put(data, 0)
            continue
        if blksize - used < 5:
            flush()
            used = 4
            if len(data) < blksize - 8:
                put(data, 0)
                continue
        first = blksize - used - 4
        put(data[:first], 1)
        data = data[first:]
        flush()
        while len(data) > blksize - 8:
            put(data[: blksize - 8], 3)
            data = data[blksize - 8:]
            flush()
        put(data, 2)
    flush()
    with open(path, "wb") as f:
        f.write(b"".join(blocks))


def blocks_of(raw):
    at = 0
    while at < len(raw):
        (length,) = struct.unpack(">H", raw[at:at + 2])
        assert length >= 8 and at + length <= len(raw), "damaged block"
        body = raw[at + 4:at + length]
        items = []
        p = 0
        while p < len(body):
            rlen, control = struct.unpack(">HB", body[p:p + 3])
            assert rlen >= 4 and p + rlen <= len(body), "damaged record"
            items.append((control, body[p + 4:p + rlen]))
            p += rlen
        yield length, items
        at += length


def read(path):
    raw = open(path, "rb").read()
    current = None
    for _, items in blocks_of(raw):
        for control, data in items:
            if control == 0:
                print(data.hex())
            elif control == 1:
                current = bytearray(data)
            elif control == 3:
                current.extend(data)
            else:
                current.extend(data)
                print(bytes(current).hex())
                current = None


def segments(path):
    raw = open(path, "rb").read()
    for length, items in blocks_of(raw):
        print(" ".join([str(length)] + ["%d:%d" % (c, len(d)) for c, d in items]))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], int(sys.argv[4]), [bytes.fromhex(h) for h in sys.argv[5:]])
    elif sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        segments(sys.argv[2])
