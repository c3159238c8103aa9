# A partner of the remote link's socket layer: connects to 127.0.0.1:<port>,
# sends each further argument as one piece and waits for a one-byte answer
# before the next, then closes. Every wait is bounded.
import socket
import sys

port = int(sys.argv[1])
with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
    for piece in sys.argv[2:]:
        s.sendall(piece.encode())
        if not s.recv(1):
            sys.exit(2)
sys.exit(0)
