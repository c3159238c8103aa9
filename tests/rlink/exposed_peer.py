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
#   shrink <pings>
#       greets, then shrinks its receive buffer, sends that many pings at
#       once and reads nothing: their echoes wait in the hosts' buffers
#       (the server's own queue stays empty). "shrink severed after <s>".
#   idle <count> <source>
#       opens that many connections from the local address <source> and
#       sends nothing: "idle opened <n>".
#   idle-wait
#       waits (60 s at most) until the server closed every idle connection:
#       "idle-wait closed=<n> of <m>".
#   trickle
#       sends a hello one byte a second: "trickle closed after <n> bytes".
#   wrong <count> <user.password> <source>
#       that many connections in turn from <source>, each with a hello whose clear
#       credentials the server refuses: "wrong refused=<n> least=<ms>
#       at=<monotonic ms of the last answer>".
#   guess <connections> <seconds> <source> <user.password> <partner source> <partner user.password>
#       impatient guessers from <source>: that many connections at once,
#       each sending a hello with the credentials and closing at once, made
#       anew as each closes, for the seconds given; after the first second
#       a partner from <partner source> greets with its credentials and
#       times its link (connect to the exchange vector's answer). The same
#       partner links once before the guessers start, timed alike, as the
#       calm measure. "guess attempts=<n> partner=<ms> status=<hello status>
#       calm=<ms>" (partner=-1 or calm=-1: it did not link).
# Every wait is bounded; loopback only (127.0.0.1, and sources 127.0.0.x).
import resource
import selectors
import socket
import struct
import sys
import threading
import time

from hello_peer import FRAME, HELLO, MAGIC, TAG, identity, xvec
from peer_wire import fail, read_exactly, recv_or_end

PORT = int(sys.argv[1])
PING = FRAME.pack(0x1BAA2BAD, 0, 0, 1026, 0, b"keyabcde", b"target  ", 1, 2, 3, 4)
idle = []


def hello(credentials=b""):
    return HELLO.pack(MAGIC, TAG, 3, 48, 0, 1000, identity(b"9.4"), 0x401, 0, credentials.ljust(36, b" "),
                      0, 0, 0, bytes(20), bytes(8), b" " * 16)


# IP_BIND_ADDRESS_NO_PORT: a socket bound to a source address takes its port
# at the connect, so that many connections from one address do not run out
# of ports.
BIND_ADDRESS_NO_PORT = 24


def from_source(source):
    s = socket.socket()
    if source:
        s.setsockopt(socket.IPPROTO_IP, BIND_ADDRESS_NO_PORT, 1)
        s.bind((source, 0))
    return s


def greeted(credentials=b"", rcvbuf=None, source=None):
    s = from_source(source)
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


def stall(pings, shrink_after_greeting=False):
    s = greeted(rcvbuf=None if shrink_after_greeting else 4096)
    if shrink_after_greeting:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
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
        return "%s severed after %.1f" % ("shrink" if shrink_after_greeting else "stall", time.monotonic() - start)


def room_for(count):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))


def open_idle(count, source):
    room_for(count)
    for _ in range(count):
        s = from_source(source)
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
            data = recv_or_end(key.fileobj, 16)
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


def wrong(count, credentials, source):
    refused, least, at = 0, None, 0
    for _ in range(count):
        s = from_source(source)
        s.settimeout(90)
        s.connect(("127.0.0.1", PORT))
        with s:
            start = time.monotonic()
            s.sendall(hello(credentials))
            answer = HELLO.unpack(read_exactly(s, 184))
            at = time.monotonic()
            took = int((at - start) * 1000)
            least = took if least is None else min(least, took)
            if answer[4] == 60 and closed_by_server(s, 30):
                refused += 1
    return "wrong refused=%d least=%d at=%d" % (refused, least or 0, int(at * 1000))


def partner_link(source, credentials, outcome):
    """Greets from `source` and times the link: outcome gets the
    milliseconds and the hello's status (-1 ms when it did not link)."""
    start = time.monotonic()
    try:
        s = from_source(source)
        s.settimeout(30)
        s.connect(("127.0.0.1", PORT))
        with s:
            s.sendall(hello(credentials))
            answer = HELLO.unpack(read_exactly(s, 184))
            outcome["status"] = answer[4]
            if answer[4] == 0:
                s.sendall(xvec(120, 2))
                read_exactly(s, 120)
                outcome["ms"] = int((time.monotonic() - start) * 1000)
    except OSError as e:
        outcome["error"] = str(e)


def guess(count, seconds, source, credentials, partner_source, partner_credentials):
    room_for(count)
    message = hello(credentials)
    chooser = selectors.DefaultSelector()
    attempts = 0

    def start():
        s = from_source(source)
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", PORT))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            return
        chooser.register(s, selectors.EVENT_WRITE)

    calm = {"ms": -1, "status": -1}
    partner_link(partner_source, partner_credentials, calm)
    for _ in range(count):
        start()
    outcome = {"ms": -1, "status": -1}
    partner = threading.Thread(target=partner_link, args=(partner_source, partner_credentials, outcome))
    begun = time.monotonic()
    end = begun + seconds
    while time.monotonic() < end:
        if not partner.ident and time.monotonic() - begun >= 1:
            partner.start()
        for key, _ in chooser.select(timeout=0.2):
            s = key.fileobj
            chooser.unregister(s)
            try:
                s.send(message)
            except OSError:
                pass
            s.close()
            attempts += 1
            start()
    for key in list(chooser.get_map().values()):
        key.fileobj.close()
    chooser.close()
    if partner.ident:
        partner.join(60)
    return "guess attempts=%d partner=%d status=%d calm=%d" % (attempts, outcome["ms"], outcome["status"], calm["ms"])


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
        elif name == "shrink":
            out = stall(int(args[0]), shrink_after_greeting=True)
        elif name == "idle":
            out = open_idle(int(args[0]), args[1])
        elif name == "idle-wait":
            out = wait_idle()
        elif name == "trickle":
            out = trickle()
        elif name == "wrong":
            out = wrong(int(args[0]), args[1].encode(), args[2])
        elif name == "guess":
            out = guess(int(args[0]), float(args[1]), args[2], args[3].encode(), args[4], args[5].encode())
        else:
            fail("no case " + name)
        print(out, flush=True)


main()
