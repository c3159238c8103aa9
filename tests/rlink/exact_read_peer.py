# A partner for exact reads: connects to 127.0.0.1:<port> and sends each
# further argument (hexadecimal bytes) as one piece, waiting for a line on
# standard input before every piece after the first. A last argument "-"
# closes at once; otherwise it waits until the test closes. Every wait is
# bounded.
import socket
import sys

port = int(sys.argv[1])
args = sys.argv[2:]
close_at_once = bool(args) and args[-1] == "-"
pieces = [bytes.fromhex(a) for a in args if a != "-"]
with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for i, piece in enumerate(pieces):
        if i and not sys.stdin.readline():
            sys.exit(3)
        s.sendall(piece)
    if not close_at_once:
        while s.recv(4096):
            pass
sys.exit(0)
