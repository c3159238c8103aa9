# A partner session of the remote link written from the record layouts:
# the 184-byte hello, the exchange vector and the 48-byte frame header, all
# big-endian, packed with struct.
#   hello_peer.py client <port>
#     greets our server: hello, exchange vector, one ping; prints "ok".
#   hello_peer.py server <status> <server flags> [badmagic]
#     listens on 127.0.0.1 (port printed), answers one client's hello with
#     the status and flags, trades the vector when flag 0x001 is given and
#     the status is 0 (with status 70: challenges and reads the scrambled
#     challenge and credentials, refusing them when flag 0x008 is given;
#     with 80 and 81: offers ciphers the client has none of and reads its
#     empty choice),
#     then waits for the client to close; prints "ok", or
#     "closed" when the client closed instead of sending its vector.
# Every wait is bounded; any surprise exits non-zero with a reason.
import socket
import struct
import sys

from peer_wire import accept_one, fail, read_exactly

MAGIC = 0x0357ABCD
TAG = b"vqn-QTCP"
HELLO = struct.Struct(">I8sIIII56sII36sIII20s8s16s")
assert HELLO.size == 184
FRAME = struct.Struct(">IIIHH8s8sIIII")
assert FRAME.size == 48


def descriptor(exponent):
    d = bytearray(24)
    d[0] = 24
    d[22] = exponent
    return bytes(d)


def xvec(length, exponent):
    body = bytearray(length)
    body[0:8] = struct.pack(">II", MAGIC, length)
    body[8:32] = descriptor(exponent)
    if length == 120:
        body[64:88] = descriptor(0)
    return bytes(body)


KEYS = (0x5A17C0DE, 0x0B5C0E17)


def key_stream(count):
    """The scrambler's stream: xorshift64 from the key pair, byte 3 of each state."""
    mask = (1 << 64) - 1
    state = ((KEYS[0] << 32) | KEYS[1]) ^ 0x9E3779B97F4A7C15
    state = state or 1
    out = bytearray()
    for _ in range(count):
        state ^= (state << 13) & mask
        state ^= state >> 7
        state ^= (state << 17) & mask
        out.append((state >> 24) & 0xFF)
    return bytes(out)


def unscramble(item):
    (n,) = struct.unpack(">H", item[0:2])
    if 2 + n > len(item) or len(item) != n + n // 2 + 1:
        fail("scrambled item of %d bytes for %d" % (len(item), n))
    return bytes(a ^ b for a, b in zip(item[2:2 + n], key_stream(n)))


def read_item(s, first=b""):
    (n,) = struct.unpack(">I", first + read_exactly(s, 4 - len(first)))
    if not 0 < n <= 508:
        fail("item length %d" % n)
    item = read_exactly(s, n)
    if b"password" in item or b"user" in item:
        fail("credentials readable in a scrambled item")
    return unscramble(item)


def identity(release):
    return b"Linux\0\0\0" + b"x86_64\0\0" + b"6\0\0\0\0\0\0\0" + b"peer".ljust(16, b"\0") + release.ljust(16, b"\0")


def greet(s, proposed=1000):
    """Our hello and exchange vector on the connected socket `s`; the
    message length the server agreed to."""
    hello = HELLO.pack(MAGIC, TAG, 3, 48, 0, proposed, identity(b"9.4"), 0x401, 0, bytes(36),
                       0, 0, 0, bytes(20), bytes(8), b" " * 16)
    s.sendall(hello)
    f = HELLO.unpack(read_exactly(s, 184))
    magic, tag, version, header, status, maximum = f[0:6]
    server_flags = f[8]
    if (magic, tag, version, header) != (MAGIC, TAG, 3, 48):
        fail("answer not a hello")
    if status != 0:
        fail("status %d" % status)
    if maximum > proposed:
        fail("maximum %d above ours" % maximum)
    if server_flags & 0x401 != 0x401:
        fail("server flags %#x" % server_flags)
    if f[9] != bytes(36):
        fail("credential field not empty")
    s.sendall(xvec(120, 2))
    back = read_exactly(s, 120)
    if struct.unpack(">II", back[0:8]) != (MAGIC, 120) or back[8] not in (0, 24):
        fail("exchange vector")
    return maximum


def client(port):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        greet(s)
        ping = FRAME.pack(0x1BAA2BAD, 0, 0, 1026, 0, b"keyabcde", b"target  ", 1, 2, 3, 4)
        s.sendall(ping)
        if read_exactly(s, 48) != ping:
            fail("ping not echoed")
    print("ok", flush=True)


def server(status, flags, bad_magic):
    with accept_one() as s:
        f = list(HELLO.unpack(read_exactly(s, 184)))
        if (f[0], f[1], f[2]) != (MAGIC, TAG, 3):
            fail("client hello not recognised")
        client_flags = f[7]
        if f[9] != bytes(36) and client_flags & 0x008:
            fail("deferred credentials sent")
        f[0] = MAGIC + 1 if bad_magic else MAGIC
        f[4] = status
        f[5] = min(f[5], 500)
        f[6] = identity(b"8.2")
        f[8] = flags
        s.sendall(HELLO.pack(*f))
        if status in (80, 81):
            # An offer of names the client has no cipher for: its choice is empty.
            offer = b"PEERONLY\0OTHER\0"
            s.sendall(struct.pack(">I", len(offer)) + offer)
            if read_exactly(s, 32) != bytes(32):
                fail("a cipher was chosen")
        if status == 70 and not flags & 0xC0:
            challenge = bytes(range(0xA0, 0xA8))
            s.sendall(challenge)
            try:
                first = s.recv(1)
            except ConnectionResetError:
                first = b""  # closed with the challenge unread
            if not first:
                # The client would not send its credentials scrambled.
                print("closed", flush=True)
                return
            if read_item(s, first) != challenge:
                fail("challenge not returned")
            credentials = read_item(s)
            if len(credentials) != 36 or not credentials.startswith(b"user.password"):
                fail("credentials %r" % credentials)
            # Flag 0x008 here stands for a server that refuses them.
            s.sendall(struct.pack(">i", -1 if flags & 0x008 else 0))
        if status == 0 and flags & 1 and not bad_magic:
            length = 120 if client_flags & 0x400 and flags & 0x400 else 56
            first = s.recv(1)
            if not first:
                # The client ended the exchange (its own rules refused the link).
                print("closed", flush=True)
                return
            got = first + read_exactly(s, length - 1)
            if struct.unpack(">II", got[0:8]) != (MAGIC, length):
                fail("client vector")
            s.sendall(xvec(length, 4))
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass
    print("ok", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "client":
        client(int(sys.argv[2]))
    else:
        server(int(sys.argv[2]), int(sys.argv[3], 0), len(sys.argv) > 4)
