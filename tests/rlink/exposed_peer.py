# Hostile partners of a serving session that faces the network, one case a
# line on standard input, each answered by one line of outcome:
#   exposed_peer.py <port>
#   flood <seconds> [user.password]
#       greets (with the credentials in the clear, when given), then sends
#       pings and reads none of their echoes until the server severs the
#       link; again and again for the seconds given. "flood severed=<n>
#       stuck=<m>": links severed, and sends that stood still for 10 s.
#   stall <pings>
#       greets, sends that many pings at once, then reads nothing and
#       waits for the server to sever the link: "stall severed after <s>".
#   idle <count>
#       opens that many connections and sends nothing: "idle opened <n>".
#   idle-wait
#       waits (60 s at most) until the server closed every idle connection:
#       "idle-wait closed=<n> of <m>".
#   trickle
#       sends a hello one byte a second: "trickle closed after <n> bytes".
#   wrong <count> <user.password>
#       that many connections in turn, each with a hello whose clear
#       credentials the server refuses: "wrong refused=<n> least=<ms>
#       at=<monotonic ms of the last answer>".
# Every wait is bounded; loopback only.
import resource
import selectors
import socket
import struct
import sys
import time

from hello_peer import FRAME, HELLO, MAGIC, TAG, identity, xvec
from peer_wire import fail, read_exactly

PORT = int(sys.argv[1])
PING = FRAME.pack(0x1BAA2BAD, 0, 0, 1026, 0, b"keyabcde", b"target  ", 1, 2, 3, 4)
idle = []


def hello(credentials=b""):
    return HELLO.pack(MAGIC, TAG, 3, 48, 0, 1000, identity(b"9.4"), 0x401, 0, credentials.ljust(36, b" "),
                      0, 0, 0, bytes(20), bytes(8), b" " * 16)


def greeted(credentials=b"", rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(30)
    s.connect(("127.0.0.1", PORT))
    s.sendall(hello(credentials))
    answer = HELLO.unpack(read_exactly(s, 184))
    if answer[4] != 0:
        fail("status %d" % answer[4])
    s.sendall(xvec(120, 2))
    read_exactly(s, 120)
    return s


def closed_by_server(s, limit):
    """Reads what is there until the server's end, within `limit` seconds."""
    s.settimeout(limit)
    try:
        while s.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except OSError:
        return True


def flood(seconds, credentials):
    severed = stuck = 0
    end = time.monotonic() + seconds
    batch = PING * 256
    while time.monotonic() < end:
        s = greeted(credentials, rcvbuf=4096)
        s.settimeout(10)
        with s:
            try:
                while True:
                    s.sendall(batch)
            except socket.timeout:
                stuck += 1
            except OSError:
                severed += 1
    return "flood severed=%d stuck=%d" % (severed, stuck)


def stall(pings):
    s = greeted(rcvbuf=4096)
    with s:
        s.sendall(PING * pings)
        start = time.monotonic()
        # Reads nothing: only a send tells whether the server has gone (a
        # ping now and then adds an echo to what waits there).
        s.settimeout(1)
        while time.monotonic() - start < 60:
            time.sleep(0.2)
            try:
                s.send(PING)
            except socket.timeout:
                continue
            except OSError:
                break
        return "stall severed after %.1f" % (time.monotonic() - start)


def open_idle(count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    for _ in range(count):
        s = socket.socket()
        s.settimeout(30)
        s.connect(("127.0.0.1", PORT))
        idle.append(s)
    return "idle opened %d" % len(idle)


def wait_idle():
    chooser = selectors.DefaultSelector()
    for s in idle:
        s.setblocking(False)
        chooser.register(s, selectors.EVENT_READ)
    left = len(idle)
    end = time.monotonic() + 60
    while left and time.monotonic() < end:
        for key, _ in chooser.select(timeout=1):
            try:
                data = key.fileobj.recv(16)
            except OSError:
                data = b""
            if not data:
                chooser.unregister(key.fileobj)
                left -= 1
    total = len(idle)
    for s in idle:
        s.close()
    idle.clear()
    return "idle-wait closed=%d of %d" % (total - left, total)


def trickle():
    with socket.create_connection(("127.0.0.1", PORT), timeout=30) as s:
        sent = 0
        for byte in hello():
            try:
                s.sendall(bytes([byte]))
            except OSError:
                break
            sent += 1
            if closed_by_server(s, 1):
                break
        return "trickle closed after %d bytes" % sent


def wrong(count, credentials):
    refused, least, at = 0, None, 0
    for _ in range(count):
        with socket.create_connection(("127.0.0.1", PORT), timeout=90) as s:
            start = time.monotonic()
            s.sendall(hello(credentials))
            answer = HELLO.unpack(read_exactly(s, 184))
            at = time.monotonic()
            took = int((at - start) * 1000)
            least = took if least is None else min(least, took)
            if answer[4] == 60 and closed_by_server(s, 30):
                refused += 1
    return "wrong refused=%d least=%d at=%d" % (refused, least or 0, int(at * 1000))


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        name, args = words[0], words[1:]
        if name == "flood":
            out = flood(float(args[0]), args[1].encode() if len(args) > 1 else b"")
        elif name == "stall":
            out = stall(int(args[0]))
        elif name == "idle":
            out = open_idle(int(args[0]))
        elif name == "idle-wait":
            out = wait_idle()
        elif name == "trickle":
            out = trickle()
        elif name == "wrong":
            out = wrong(int(args[0]), args[1].encode())
        else:
            fail("no case " + name)
        print(out, flush=True)


main()
