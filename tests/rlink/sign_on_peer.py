# An independent sign-on service for the remote link's dialogue without a
# script. It serves one connection per case named on the command line, in
# order, on one listening port (printed first), and after each prints
# "case <name>:" and what it saw: the replies to its option commands, the
# cipher chosen, whether the challenge came back protected and intact, the
# credentials it unprotected, or that the client closed.
#
# The scrambler is written here from its description (a 16-bit count, the
# bytes XORed with an xorshift64 key stream from the key pair, filler); the
# test cipher is "XW" and the bytes XORed with 0xA5, its context one token
# each way ("TCI1", "TCA1") behind an 8-byte prefix. With "--tls CERT KEY
# PASSWORD" first, the case "tls" offers TLS12-AES-GCM and is the server of
# a TLS 1.2 context through Python's ssl module on memory BIOs.
import socket
import struct
import sys


IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
KEYS = (0x5A17C0DE, 0x0B5C0E17)
MASK = (1 << 64) - 1


class Closed(Exception):
    pass


def stream():
    s = ((KEYS[0] << 32) | KEYS[1]) ^ 0x9E3779B97F4A7C15
    s = s or 1
    while True:
        s ^= (s << 13) & MASK
        s ^= s >> 7
        s ^= (s << 17) & MASK
        yield (s >> 24) & 0xFF


def scramble(data):
    ks = stream()
    body = bytes(b ^ next(ks) for b in data)
    filler = bytes(next(ks) for _ in range(max(len(data) // 2 - 1, 0)))
    return struct.pack(">H", len(data)) + body + filler


def unscramble(item):
    (n,) = struct.unpack(">H", item[:2])
    ks = stream()
    return bytes(item[2 + i] ^ next(ks) for i in range(n))


def wrap(data):
    return b"XW" + bytes(b ^ 0xA5 for b in data)


def unwrap(data):
    if data[:2] != b"XW":
        raise Closed("not wrapped: %r" % data[:8])
    return bytes(b ^ 0xA5 for b in data[2:])


def word(n):
    return struct.pack(">I", n & 0xFFFFFFFF)


def read(s, n):
    data = b""
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            raise Closed("closed after %d of %d bytes" % (len(data), n))
        data += piece
    return data


def command(s, verb, option, reply_bytes, seen):
    s.sendall(bytes([IAC, verb, option]))
    if reply_bytes:
        seen.append(read(s, reply_bytes).hex())


def body(verdict, *rest):
    out = struct.pack(">i", verdict)
    for r in rest:
        out += r if isinstance(r, bytes) else struct.pack(">i", r)
    return out


# The answer body each case ends with (None: the client is expected to stop
# before the challenge is sent, so the service only waits for it to close).
ACCEPT_16 = body(0, 4711, 0, 0)
ACCEPT_20 = body(0, 4712, bytes([10, 9, 8, 7]), 0, 0)
REFUSED_TEXT = body(-1, 0, b"no such user here".ljust(32, b"\0"))
CASES = {
    # name: (opening commands [(verb, option, reply bytes)], later commands, ciphers offered, answer)
    "wont": ([(WONT, 1, 0)], [], None, None),
    "zero": ([(DO, 254, 3)], [], None, "zero"),
    "neither": ([(DO, 1, 3), (DO, 253, 3)], [], None, "word"),
    "port16": ([(DO, 254, 3), (DO, 253, 3)], [(DO, 24, 3), (SB, 24, 9), (WONT, 5, 0)], None, ACCEPT_16),
    "port20": ([(DO, 254, 3), (DO, 253, 3)], [], None, ACCEPT_20),
    "sbnoend": ([(DO, 254, 3), (DO, 253, 3)], [(SB, 99, -1)], None, None),
    "onlylink": ([(DO, 254, 3), (DO, 253, 3)], [(DO, 251, 3)], None, body(0, 1, 2, 3)),
    "refusedtext": ([(DO, 254, 3), (DO, 253, 3)], [], None, REFUSED_TEXT),
    "refused12": ([(DO, 254, 3), (DO, 253, 3)], [], None, body(-1, 0, 0)),
    "badrequest": ([(DO, 254, 3), (DO, 253, 3)], [], None, body(-2, 0, 0)),
    "verdict7": ([(DO, 254, 3), (DO, 253, 3)], [], None, body(7, 0, 0)),
    "badport": ([(DO, 254, 3), (DO, 253, 3)], [], None, body(0, 70000, 0)),
    "required": ([(DO, 254, 3), (DO, 253, 3)], [], None, "word"),
    "scrambledrefused": ([(DO, 254, 3), (DO, 253, 3)], [], None, None),
    "scrambledallowed": ([(DO, 254, 3), (DO, 253, 3)], [], None, ACCEPT_16),
    "cipher": ([(DO, 252, 3), (DO, 253, 3)], [], b"OTHER\0TESTXOR\0", ACCEPT_16),
    "cipher600": ([(DO, 252, 3), (DO, 253, 3)], [],
                  b"".join(b"NAME%03d\0" % i for i in range(74)) + b"TESTXOR\0", ACCEPT_20),
    "ciphernone": ([(DO, 252, 3), (DO, 253, 3)], [], b"OTHER\0", ACCEPT_16),
    "ciphernonerequired": ([(DO, 252, 3), (DO, 253, 3)], [], b"OTHER\0", None),
    "ciphernonerefused": ([(DO, 252, 3), (DO, 253, 3)], [], b"OTHER\0", None),
    "cipherunmatched": ([(DO, 252, 3), (DO, 253, 3)], [], b"OTHER\0", None),
    "listnegative": ([(DO, 252, 3), (DO, 253, 3)], [], -16, None),
    "listhuge": ([(DO, 252, 3), (DO, 253, 3)], [], 0x7FFFFFFF, None),
    "tls": ([(DO, 252, 3), (DO, 253, 3)], [], b"TLS12-AES-GCM\0", ACCEPT_20),
    "answershort": ([(DO, 254, 3), (DO, 253, 3)], [], None, 4),
    "answernegative": ([(DO, 254, 3), (DO, 253, 3)], [], None, -8),
    "answerhuge": ([(DO, 254, 3), (DO, 253, 3)], [], None, 0x7FFFFFF0),
}


TLS_FILES = None


def tls_context(s):
    """The server's side of the context from the client's tokens; the
    protect and unprotect functions under it."""
    import ssl
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(TLS_FILES[0], TLS_FILES[1], password=TLS_FILES[2])
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_side=True)
    done = False
    while not done:
        (n,) = struct.unpack(">I", read(s, 8)[:4])
        incoming.write(read(s, n))
        try:
            tls.do_handshake()
            done = True
        except ssl.SSLWantReadError:
            pass
        out = outgoing.read()
        if out:
            s.sendall(word(len(out)) + word(0) + out)

    def protect(data):
        tls.write(data)
        return outgoing.read()

    def protect_off(data):
        incoming.write(data)
        clear = b""
        try:
            while True:
                part = tls.read(65536)
                if not part:
                    break
                clear += part
        except ssl.SSLWantReadError:
            pass
        return clear

    return tls.version(), protect, protect_off


def item(s, protect_off):
    (n,) = struct.unpack(">I", read(s, 4))
    if n > 4096:
        raise Closed("item of %d bytes" % n)
    return protect_off(read(s, n))


def serve(s, name):
    opening, later, offered, answer = CASES[name]
    seen = []
    for verb, option, reply in opening:
        command(s, verb, option, reply, seen)
    if answer == "zero":
        s.sendall(b"\0\0\0")
        return "zero sent"
    for verb, option, reply in later:
        if verb == SB and reply < 0:
            s.sendall(bytes([IAC, SB, option]) + b"x" * 600)
            return "replies " + ",".join(seen) + " unended subnegotiation sent"
        if verb == SB:
            s.sendall(bytes([IAC, SB, option, 1, IAC, SE]))
            seen.append(read(s, reply).hex())
        else:
            command(s, verb, option, reply, seen)
    report = "replies " + ",".join(seen)
    protect, protect_off = scramble, unscramble
    if isinstance(offered, int):
        s.sendall(word(offered))
        return report + " list %d sent" % offered
    if offered is not None:
        s.sendall(word(len(offered)) + offered)
        choice = read(s, 32).split(b"\0")[0].decode()
        report += " choice " + (choice or "-")
        if choice.startswith("TLS"):
            version, protect, protect_off = tls_context(s)
            report += " " + version
        elif choice:
            prefix = read(s, 8)
            token = read(s, struct.unpack(">I", prefix[:4])[0])
            report += " token " + token.decode()
            s.sendall(word(4) + word(0) + b"TCA1")
            protect, protect_off = wrap, unwrap
    if answer is None:
        s.sendall(word(8) + b"CHALLNGE")
        return report + " challenge sent"
    if answer == "word":
        s.sendall(word(8) + b"CHALLNGE")
        return report + " challenge sent"
    s.sendall(word(8) + b"CHALLNGE")
    challenge = item(s, protect_off)
    credentials = item(s, protect_off)
    report += " challenge " + ("ok" if challenge == b"CHALLNGE" else challenge.hex())
    report += " credentials " + (credentials.rstrip(b" ").decode() if credentials != b"\0" else "<zero byte>")
    if isinstance(answer, int):
        s.sendall(word(answer) + bytes(8))
        return report + " length %d sent" % answer
    wire = protect(answer)
    s.sendall(word(len(wire) + 8) + bytes(8) + wire)
    return report + " answered"


def main():
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        print(listener.getsockname()[1], flush=True)
        names = sys.argv[1:]
        if names[:1] == ["--tls"]:
            global TLS_FILES
            TLS_FILES, names = names[1:4], names[4:]
        for name in names:
            s, _ = listener.accept()
            s.settimeout(30)
            with s:
                try:
                    report = serve(s, name)
                    # The client's end of the dialogue: it closes.
                    s.settimeout(10)
                    rest = b""
                    while True:
                        try:
                            piece = s.recv(4096)
                        except ConnectionResetError:
                            piece = b""  # closed without reading all
                        if not piece:
                            break
                        rest += piece
                    if rest:
                        report += " then %d bytes" % len(rest)
                except (Closed, socket.timeout, ConnectionError) as e:
                    report = "stopped: %s" % e
            print("case %s: %s" % (name, report), flush=True)


main()
