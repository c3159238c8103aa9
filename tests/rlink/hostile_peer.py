# A partner of the remote link that greets a serving session properly and
# then sends requests no partner should:
#   hostile_peer.py <port>
# reads case names from standard input, one a line; for each it opens a new
# connection, greets the server (hello_peer.greet), sends the case's bytes
# and prints one line "<case> <outcome>":
#   severed <type>  the server cut the link: the frame type of the 48 bytes
#                   it sent before closing (1025: its sever frame)
#   goes-on         the request was dropped: a ping after it came back
#   answered <accepts> <rejects>   (the start flood) every start answered
# and closes the connection. Ends at the end of its input. Every wait is
# bounded; any surprise exits non-zero with a reason.
import struct
import sys

from frame_encoder import encode
from hello_peer import FRAME, greet
from peer_wire import case_per_connection, fail, read_exactly

MAGIC = 0x1BAA2BAD
KEY = "ZYNTEST "
ECHO = "ECHO    "
START, ACCEPT, START_REJECT, SEND, UNUSED = 8, 9, 10, 12, 13
SEVER, PING = 1025, 1026
FLOOD = 300
MINFO_FIXED, MINFO_BLOCK = 16, 32


def header(kind, minfo_length, data_length, elements=1, target=ECHO, words=(1, 1, 0, 0)):
    return FRAME.pack(MAGIC, minfo_length, data_length, kind, elements, KEY.encode(), target.encode(), *words)


def minfo(count, lengths):
    """The description with `count` in its count field and the (message,
    answer) lengths given, whatever the count says."""
    body = struct.pack(">hhh2s3sBI", count, 0, 0, b"\0\0", b"\0\0\0", 0, 0)
    for message, answer in lengths:
        body += struct.pack(">II", message & 0xFFFFFFFF, answer & 0xFFFFFFFF)
    return body + bytes(MINFO_BLOCK)


def with_count(count, elements):
    m = minfo(count, [(0, 0)] * elements)
    return header(SEND, len(m), 0, elements=0) + m


def start_with_length(length, data_length, kind=START, sent=None):
    m = minfo(1, [(length, 0)])
    data = bytes(data_length if sent is None else sent)
    return header(kind, len(m), data_length) + m + data


def ping():
    return header(PING, 0, 0, elements=0, words=(1, 2, 3, 4))


def outcome_after(s, sent):
    """Sends `sent` and a ping: "goes-on" when the ping comes back first,
    "severed <type>" when the server closes the connection."""
    s.sendall(sent)
    try:
        s.sendall(ping())
    except OSError:
        pass  # the server may have closed already
    got = b""
    while True:
        try:
            piece = s.recv(4096)
        except ConnectionResetError:
            piece = b""
        if not piece:
            break
        got += piece
        if got == ping():
            return "goes-on"
    if len(got) < 48:
        return "severed none"
    return "severed %d" % struct.unpack(">H", got[12:14])[0]


def flood(s):
    """FLOOD conversation starts to the echo application at once; then
    every answer is read (an accept, or a reject when no block was left)."""
    starts = b""
    for i in range(FLOOD):
        data = struct.pack(">I", i) * 4
        starts += encode(dict(type=START, key=KEY, target=ECHO, words=(i, i + 1, 0, 0), elements=[(data, 16)]))
    s.sendall(starts)
    counts = {ACCEPT: 0, START_REJECT: 0}
    answered = set()
    for _ in range(FLOOD):
        f = FRAME.unpack(read_exactly(s, 48))
        kind, minfo_length, data_length, receiver = f[3], f[1], f[2], f[9]
        read_exactly(s, minfo_length + data_length)
        if kind not in counts or receiver in answered or receiver >= FLOOD:
            fail("flood answer of type %d for %d" % (kind, receiver))
        answered.add(receiver)
        counts[kind] += 1
    return "answered %d %d" % (counts[ACCEPT], counts[START_REJECT])


def cases(agreed):
    return {
        "count-4": with_count(4, 4),
        "count-32767": with_count(0x7FFF, 3),
        "count-minus-1": with_count(-1, 3),
        "short-description": with_count(3, 2),
        "negative-length": start_with_length(-16, 16),
        "length-beyond-data": start_with_length(17, 16),
        # Only the header and description go: the server refuses before it
        # waits for data it could never hold.
        "above-maximum": start_with_length(10, agreed + 1, sent=16),
        "four-elements-in-header": header(START, 56, 16, elements=4) + minfo(1, [(10, 0)]) + bytes(16),
        "code-13": start_with_length(10, 16, kind=UNUSED),
        "code-99": start_with_length(10, 16, kind=99),
        "code-0": start_with_length(10, 16, kind=0),
        "code-1024": start_with_length(10, 16, kind=1024),
    }


def run(s, name):
    agreed = greet(s, 4096)
    if name == "flood":
        return flood(s)
    table = cases(agreed)
    if name not in table:
        fail("no case " + name)
    return outcome_after(s, table[name])


case_per_connection(int(sys.argv[1]), run)
