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


def accept_one():
    """Listens on 127.0.0.1, prints the port, and answers the first
    connection (30-second waits on it)."""
    import socket
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        print(listener.getsockname()[1], flush=True)
        s, _ = listener.accept()
    s.settimeout(30)
    return s
