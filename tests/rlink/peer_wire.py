# What the remote link's Python partners share: the way they give up, and
# exact reads from a socket.
import sys


def fail(reason):
    print("fail: " + reason, flush=True)
    sys.exit(1)


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            fail("closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data
