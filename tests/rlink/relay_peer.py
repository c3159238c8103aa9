# A relay between a client and a server that keeps what the client sent:
#   relay_peer.py <server port>
# listens on 127.0.0.1 (port printed), accepts one client, connects it to
# the server and passes bytes both ways until either side ends, then
# prints the client's bytes in hexadecimal on one line and the server's on
# the next. Every wait is bounded.
import select
import socket
import sys

from peer_wire import accept_one


def main(target):
    client = accept_one()
    server = socket.create_connection(("127.0.0.1", target), timeout=30)
    sent = b""
    returned = b""
    with client, server:
        peers = {client: server, server: client}
        open_ends = True
        while open_ends:
            ready, _, _ = select.select(list(peers), [], [], 30)
            if not ready:
                break
            for s in ready:
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    open_ends = False
                    break
                if s is client:
                    sent += data
                else:
                    returned += data
                peers[s].sendall(data)
    print(sent.hex(), flush=True)
    print(returned.hex(), flush=True)


main(int(sys.argv[1]))
