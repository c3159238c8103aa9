#!/usr/bin/env python3
"""A small TN3270 host for the screen emulation's tests.

Listens on 127.0.0.1 at a port the system picks and prints it. Each
connection is greeted with the TN3270 negotiation (terminal type, end of
record, binary both ways); the terminal type the client names is printed as
"terminal NAME".

    tn3270_host.py --screen NAME   sends the named screen to one client and
                                   waits until it hangs up (for a real client)
    tn3270_host.py                 one client, driven by lines on standard input:
        screen NAME    send the named screen
        record HEX     send a record (0xFF doubled, IAC EOR added)
        raw HEX        send bytes as they are
        read           print the client's next record as "record HEX"
                       (0xFF undoubled); an IAC that is no doubling and no
                       EOR inside a record prints "bad HEX" instead
        telnet N       print the client's next N bytes as "telnet HEX"
        close          hang up
Every wait is bounded; a client that stalls ends the script with "timeout".
"""
import socket
import sys

IAC, DONT, DO, WONT, WILL, SB, SE, EOR = 255, 254, 253, 252, 251, 250, 240, 239
TT, BINARY, END_OF_RECORD = 24, 0, 25
LIMIT = 20.0


def e(text):
    return text.encode("cp037")


ADDRESS_CODE = bytes([0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
                      0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
                      0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
                      0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F])


def addr(n):
    return bytes([ADDRESS_CODE[(n >> 6) & 0x3F], ADDRESS_CODE[n & 0x3F]])


def sba(n):
    return b"\x11" + addr(n)


def sf(attribute):
    return b"\x1d" + bytes([ADDRESS_CODE[attribute & 0x3F]])


ERASE_WRITE = b"\xf5\xc3"  # Erase/Write, keyboard restored, modified tags reset
UNPROTECTED, PROTECTED, NUMERIC, SKIP = 0x00, 0x20, 0x10, 0x30

SCREENS = {
    # An SBA to the last cell and two characters: the second wraps to cell 0.
    "wrap": ERASE_WRITE + sba(1919) + e("AB"),
    # An RA to the address it starts at fills every cell.
    "fill": ERASE_WRITE + sba(100) + b"\x3c" + addr(100) + e("X"),
    # Three fields; EUA from 0 to 30 clears the two unprotected ones.
    "erase": ERASE_WRITE + sf(UNPROTECTED) + e("HELLO") + sba(10) + sf(PROTECTED) + e("KEEP") + sba(20) +
    sf(UNPROTECTED) + e("GONE") + sba(30) + sf(PROTECTED) + sba(0) + b"\x12" + addr(30),
    # A form: label, an 8-position input field ended by a skip attribute, a
    # numeric field of four positions, the cursor in the first field.
    "form": ERASE_WRITE + sf(PROTECTED) + e("NAME:") + sf(UNPROTECTED) + b"\x13" + sba(15) + sf(SKIP) +
    e("NUM:") + sf(NUMERIC) + sba(26) + sf(PROTECTED) + e("END"),
    # No field at all.
    "plain": ERASE_WRITE + e("HELLO WORLD"),
    # A started partner session's announcement lines, on rows 3 and 4.
    "announce": ERASE_WRITE + sba(160) + e("ZYN(R) TCPIP REMOTE LINK IP ADDRESS=%-15s" % "127.0.0.2") + sba(240) +
    e("ZYN(R) TCPIP REMOTE LINK PORT=%-9s SESSION ESTABLISHED." % "5020"),
}


class Client:
    def __init__(self, conn):
        self.conn = conn
        self.conn.settimeout(LIMIT)
        self.pending = b""

    def byte(self):
        if not self.pending:
            chunk = self.conn.recv(4096)
            if not chunk:
                raise EOFError
            self.pending = chunk
        b, self.pending = self.pending[0], self.pending[1:]
        return b

    def until(self, tail):
        data = b""
        while not data.endswith(tail):
            data += bytes([self.byte()])
        return data

    def record(self):
        data, bad = bytearray(), False
        while True:
            b = self.byte()
            if b != IAC:
                data.append(b)
                continue
            b = self.byte()
            if b == EOR:
                return bytes(data), bad
            if b == IAC:
                data.append(IAC)
            else:
                bad = True
                data += bytes([IAC, b])

    def send_record(self, body):
        self.conn.sendall(body.replace(b"\xff", b"\xff\xff") + bytes([IAC, EOR]))

    def negotiate(self):
        self.conn.sendall(bytes([IAC, DO, TT]))
        self.until(bytes([IAC, WILL, TT]))
        self.conn.sendall(bytes([IAC, SB, TT, 1, IAC, SE]))
        answer = self.until(bytes([IAC, SE]))
        name = answer[answer.rfind(bytes([IAC, SB, TT, 0])) + 4:-2].decode("ascii", "replace")
        self.conn.sendall(bytes([IAC, DO, END_OF_RECORD, IAC, WILL, END_OF_RECORD, IAC, DO, BINARY, IAC, WILL, BINARY]))
        seen = set()
        while len(seen) < 4:
            self.until(bytes([IAC]))
            verb, option = self.byte(), self.byte()
            seen.add((verb, option))
        print("terminal", name, flush=True)


def accept(listener):
    conn, _ = listener.accept()
    return Client(conn)


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(LIMIT)
    print(listener.getsockname()[1], flush=True)
    try:
        client = accept(listener)
        client.negotiate()
        if len(sys.argv) > 2 and sys.argv[1] == "--screen":
            client.send_record(SCREENS[sys.argv[2]])
            while True:
                client.byte()
        for line in sys.stdin:
            word, _, rest = line.strip().partition(" ")
            if word == "screen":
                client.send_record(SCREENS[rest])
            elif word == "record":
                client.send_record(bytes.fromhex(rest))
            elif word == "raw":
                client.conn.sendall(bytes.fromhex(rest))
            elif word == "read":
                data, bad = client.record()
                print("bad" if bad else "record", data.hex(), flush=True)
            elif word == "telnet":
                print("telnet", bytes(client.byte() for _ in range(int(rest))).hex(), flush=True)
            elif word == "close":
                break
    except (EOFError, ConnectionError):
        print("closed", flush=True)
    except socket.timeout:
        print("timeout", flush=True)


if __name__ == "__main__":
    main()
