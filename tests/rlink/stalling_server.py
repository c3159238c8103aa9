# A server of the remote link that never finishes the client's hello:
#   stalling_server.py <mode>
# listens on 127.0.0.1 (the port printed), takes one client, reads its
# hello, prints "hello" and then, by mode:
#   silent   answers nothing;
#   trickle  answers an accepted hello one byte every quarter second;
#   xvec     answers an accepted hello and nothing after the client's
#            exchange vector;
#   offer    offers the cipher TLS12-CHACHA20-POLY1305 (status 80) and
#            answers nothing after the client's choice and first token;
#   gone     requires a cipher (status 81), offers the same, reads the
#            client's choice and its first context token (behind its
#            8-byte length prefix) and closes the connection.
# Then it waits for the client to close (at most LIMIT seconds) and prints
# "closed <bytes of the answer sent>" or "kept <bytes>" when the client
# still held the connection at the limit. Any surprise exits non-zero.
import select
import socket
import struct
import sys
import time

from hello_peer import HELLO, identity
from peer_wire import fail, read_exactly

LIMIT = 90
CIPHER = b"TLS12-CHACHA20-POLY1305"
OFFER = CIPHER + b"\0"


def answer(hello, status):
    f = list(HELLO.unpack(hello))
    f[4] = status
    f[6] = identity(b"9.4")
    f[8] = 0x401 | (0x002 if status in (80, 81) else 0)
    return HELLO.pack(*f)


def closed_by_client(s, wait):
    """True when the client closed within `wait` seconds; what it sends
    meanwhile is read and dropped."""
    end = time.monotonic() + wait
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([s], [], [], left)
        if not ready:
            return False
        try:
            if not s.recv(4096):
                return True
        except OSError:
            return True


def serve(mode):
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(LIMIT)
        print(listener.getsockname()[1], flush=True)
        s, _ = listener.accept()
    with s:
        s.settimeout(LIMIT)
        hello = read_exactly(s, 184)
        print("hello", flush=True)
        sent = 0
        if mode == "trickle":
            whole = answer(hello, 0)
            while sent < len(whole):
                s.sendall(whole[sent:sent + 1])
                sent += 1
                if closed_by_client(s, 0.25):
                    print("closed %d" % sent, flush=True)
                    return
        elif mode == "xvec":
            s.sendall(answer(hello, 0))
            sent = 184
        elif mode in ("offer", "gone"):
            s.sendall(answer(hello, 80 if mode == "offer" else 81) + struct.pack(">I", len(OFFER)) + OFFER)
            sent = 184
            if mode == "gone":
                if read_exactly(s, 32)[:len(OFFER)] != OFFER:
                    fail("the client chose another cipher")
                (n,) = struct.unpack(">I", read_exactly(s, 8)[:4])
                if not 0 < n <= 65536:
                    fail("a token of %d bytes" % n)
                read_exactly(s, n)
                print("closed %d" % sent, flush=True)
                return
        elif mode != "silent":
            fail("no mode " + mode)
        print(("closed %d" if closed_by_client(s, LIMIT) else "kept %d") % sent, flush=True)


serve(sys.argv[1])
