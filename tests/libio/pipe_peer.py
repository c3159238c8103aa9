"""The other end of a pipe library: reads a member's stream and describes
it, or writes one.

  pipe_peer.py read  PATH          reads the stream from a FIFO and prints
                                   "<header length> <page size> <pages> <padding zero> <page marks>"
  pipe_peer.py write PATH HL PS N  writes a 512-byte header in big-endian
                                   order with header length HL and page size
                                   PS, its zero padding, then N pages, page n
                                   filled with the letter 'a' + n - 1
"""
import struct
import sys


def describe(data):
    # The header's own byte order: byte 1 of its data representation.
    order = '>' if data[52 + 1] == 1 else '<'
    hl, ps = struct.unpack(order + 'ii', data[200:208])
    padding = data[512:hl]
    body = data[hl:]
    pages = len(body) // ps if ps > 0 else 0
    marks = [chr(body[n * ps]) + chr(body[(n + 1) * ps - 1]) for n in range(pages)]
    whole = len(body) == pages * ps
    print(hl, ps, pages, padding == bytes(len(padding)) and whole, ' '.join(marks))


def header(hl, ps, pages):
    h = bytearray(512)
    h[52] = 24          # data representation: its length,
    h[53] = 1           # big-endian,
    h[54] = 1           # ASCII
    h[84:92] = b'ZYNMEMBR'
    h[200:216] = struct.pack('>iiq', hl, ps, pages)
    h[320:328] = b' ' * 8
    return bytes(h)


def main():
    if sys.argv[1] == 'read':
        with open(sys.argv[2], 'rb') as f:
            describe(f.read())
    else:
        hl, ps, pages = (int(v) for v in sys.argv[3:6])
        with open(sys.argv[2], 'wb') as f:
            f.write(header(hl, ps, pages))
            f.write(bytes(hl - 512))
            for n in range(pages):
                f.write(bytes([ord('a') + n]) * ps)


main()
