# Both ends of the message a locally started session sends its starter,
# written from the record layout: a 32-bit length (8 + text length) and a
# 32-bit client number, big-endian, then the text.
#   daemon_peer.py send <port> <client number> <announced length|-|half> <text> [cut]
#     connects to the starter, sends the message (the announced length in
#     place of the true one when given; "half": only the first 4 bytes of
#     the prefix; with "cut" the connection is shut
#     for writing after the bytes), then waits for the starter to close;
#     prints "closed", or "open" when it did not within 30 seconds.
#   daemon_peer.py listen
#     listens on 127.0.0.1 (port printed), reads one message and prints
#     "<length> <client number> <text>".
# Every wait is bounded; any surprise exits non-zero with a reason.
import socket
import struct
import sys

from peer_wire import accept_one, fail, read_exactly

PREFIX = struct.Struct(">Ii")


def send(port, number, announced, text, cut):
    body = text.encode("ascii")
    length = 8 + len(body) if announced in ("-", "half") else int(announced, 0) & 0xFFFFFFFF
    message = struct.pack(">Ii", length, number) + body
    if announced == "half":
        message = message[0:4]
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(message)
        if cut:
            s.shutdown(socket.SHUT_WR)
        try:
            while s.recv(4096):
                pass
        except socket.timeout:
            print("open", flush=True)
            return
        except OSError:
            pass
    print("closed", flush=True)


def listen():
    with accept_one() as s:
        length, number = PREFIX.unpack(read_exactly(s, 8))
        if not 8 <= length <= 8 + 4096:
            fail("length %d" % length)
        text = read_exactly(s, length - 8).decode("ascii")
    print("%d %d %s" % (length, number, text), flush=True)


if sys.argv[1] == "send":
    send(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], len(sys.argv) > 6)
else:
    listen()
