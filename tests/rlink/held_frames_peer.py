# A partner of the remote link that greets a serving session and sends
# frames that arrive together or in odd pieces:
#   held_frames_peer.py <port>
# reads case names from standard input, one a line; for each it opens a new
# connection, greets the server (hello_peer.greet), sends the case's pieces
# and reads the frames the server must answer with, then prints one line
# "<case> <the answers' frame types, sorted>", or "<case> stalled" when an
# answer did not come within 20 seconds, and closes the connection. Ends at
# the end of its input; any other surprise exits non-zero with a reason.
import socket
import sys

from frame_encoder import encode
from hello_peer import FRAME, greet
from peer_wire import case_per_connection, fail, read_exactly

KEY = "ZYNTEST "
ECHO = "ECHO    "
START, ACCEPT, SEND, REPLY, PING = 8, 9, 12, 14, 1026


def start(i, length=16):
    """A conversation start with `length` bytes (whole words)."""
    data = bytes((i + n) & 0xFF for n in range(length))
    return encode(dict(type=START, key=KEY, target=ECHO, words=(i, i + 1, 0, 0), elements=[(data, 16)]))


def message(i, accept):
    """A message of conversation `i`, which the server accepted with `accept`."""
    # Whole words: the link pads every element to eight bytes.
    data = (b"message %d" % i).ljust(16, b".")
    return encode(dict(type=SEND, key=KEY, target=ECHO, words=(i, i + 1, accept[7], accept[8]),
                       elements=[(data, len(data) + 2)]))


def ping():
    return FRAME.pack(0x1BAA2BAD, 0, 0, PING, 0, KEY.encode(), ECHO.encode(), 1, 2, 3, 4)


def answers(s, n):
    """The next `n` frames from the server, unpacked."""
    got = []
    for _ in range(n):
        f = FRAME.unpack(read_exactly(s, 48))
        read_exactly(s, f[1] + f[2])
        got.append(f)
    return got


def types(frames):
    return " ".join(str(t) for t in sorted(f[3] for f in frames))


def accepted(s, i):
    s.sendall(start(i))
    answer = answers(s, 1)[0]
    if answer[3] != ACCEPT:
        fail("start %d answered with %d" % (i, answer[3]))
    return answer


def messages_behind_untaken(s):
    """Two conversations, then a message on each in one segment: the second
    is held while the application has not taken the first."""
    first, second = accepted(s, 0), accepted(s, 1)
    s.sendall(message(0, first) + message(1, second))
    return types(answers(s, 2))


def split_starts(s):
    """Starts cut in the header, the description and the data: the first
    part comes behind a ping (held once the ping is read), the rest later."""
    outcomes = []
    for i, cut in enumerate((7, 50, 61, 130)):
        whole = start(i, 104)
        s.sendall(ping() + whole[:cut])
        if answers(s, 1)[0][3] != PING:
            fail("ping not answered first")
        s.sendall(whole[cut:] + ping())
        outcomes.append(types(answers(s, 2)))
    return ", ".join(outcomes)


def case(s, name):
    if name == "two-starts":
        s.sendall(start(0) + start(1))
        return types(answers(s, 2))
    if name == "start-then-ping":
        s.sendall(start(0) + ping())
        return types(answers(s, 2))
    if name == "large-start-then-ping":
        s.sendall(start(0, 3000) + ping())
        return types(answers(s, 2))
    if name == "split-starts":
        return split_starts(s)
    if name == "messages-behind-untaken":
        return messages_behind_untaken(s)
    if name == "hang-up-held":
        # A whole start and part of a second one, then the connection ends.
        s.sendall(start(0) + start(1)[:30])
        return "sent"
    fail("no case " + name)


def run(s, name):
    greet(s, 4096)
    s.settimeout(20)
    try:
        return case(s, name)
    except socket.timeout:
        return "stalled"


case_per_connection(int(sys.argv[1]), run)
