# A relay between a client and a server that keeps what the client sent:
#   relay_peer.py <server port>
# listens on 127.0.0.1 (port printed), accepts one client, connects it to
# the server and passes bytes both ways until either side ends, then
# prints the client's bytes in hexadecimal on one line and the server's on
# the next. Every wait is bounded.
#   relay_peer.py <server port> forge70
# passes the client's hello on and the server's answer back as status 70
# (scrambled log-on, the cipher offer taken out), sends the client a
# challenge itself, refuses whatever two scrambled items come back, and
# prints what the client sent and an empty line once it hangs up.
#   relay_peer.py 0 replay <hex>
# is no relay but an impostor server: it answers the client's hello with
# the bytes <hex> (what a server sent on an earlier link, or bytes of its
# own making) and prints what the client sent and an empty line once it
# hangs up.
import select
import socket
import struct
import sys

from peer_wire import accept_one, read_exactly, recv_or_end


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
                data = recv_or_end(s, 65536)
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


def items_in(data):
    """The number of whole length-prefixed items at the start of `data`."""
    count, at = 0, 0
    while at + 4 <= len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        if at + 4 + n > len(data):
            break
        at += 4 + n
        count += 1
    return count


def forge(target):
    client = accept_one()
    server = socket.create_connection(("127.0.0.1", target), timeout=30)
    with client, server:
        hello = read_exactly(client, 184)
        server.sendall(hello)
        answer = bytearray(read_exactly(server, 184))
        answer[20:24] = struct.pack(">I", 70)
        flags = struct.unpack(">I", answer[88:92])[0] & ~0x0C2
        answer[88:92] = struct.pack(">I", flags)
        client.sendall(bytes(answer) + bytes(range(0xA0, 0xA8)))
        sent, answered = hello, False
        while True:
            data = recv_or_end(client, 65536)
            if not data:
                break
            sent += data
            if not answered and items_in(sent[184:]) >= 2:
                client.sendall(struct.pack(">i", -1))
                answered = True
    print(sent.hex(), flush=True)
    print("", flush=True)


def replay(answer):
    client = accept_one()
    with client:
        sent = read_exactly(client, 184)
        client.sendall(answer)
        while True:
            data = recv_or_end(client, 65536)
            if not data:
                break
            sent += data
    print(sent.hex(), flush=True)
    print("", flush=True)


if len(sys.argv) > 3 and sys.argv[2] == "replay":
    replay(bytes.fromhex(sys.argv[3]))
elif len(sys.argv) > 2 and sys.argv[2] == "forge70":
    forge(int(sys.argv[1]))
else:
    main(int(sys.argv[1]))
