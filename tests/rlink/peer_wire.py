# What the remote link's Python partners share: the way they give up, and
# exact reads from a socket, or up to its end.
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


def recv_or_end(s, n):
    """What s.recv(n) gives, or b"" when the connection failed: a failure
    (a reset, a time-out) ends it as a close does."""
    try:
        return s.recv(n)
    except OSError:
        return b""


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


def case_per_connection(port, run):
    """Reads case names from standard input, one a line, until it ends; for
    each, connects to 127.0.0.1:port (30-second waits), calls run(socket,
    name) and prints "<name> <what it returned>"."""
    import socket
    for line in sys.stdin:
        name = line.strip()
        if not name:
            continue
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            result = run(s, name)
        print(name, result, flush=True)
