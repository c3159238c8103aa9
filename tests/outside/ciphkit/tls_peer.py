#!/usr/bin/env python3
"""The other end of the cipher extension's TLS algorithms: Python's ssl
module (OpenSSL) on memory BIOs, TLS 1.2 only, over a loopback connection
whose frames are a 4-byte big-endian length and the bytes.

    tls_peer.py server PORT CERT KEY PASSWORD
    tls_peer.py client PORT CA HOSTNAME

It connects, prints READY, builds the context from the frames it reads,
then answers each protected frame with its text upper-cased, and prints
CLOSED when the partner closes (exit 0), or FAILED and the reason (exit 1).
"""
import socket
import ssl
import struct
import sys


def read_frame(sock):
    head = b""
    while len(head) < 4:
        part = sock.recv(4 - len(head))
        if not part:
            return None
        head += part
    (n,) = struct.unpack(">I", head)
    body = b""
    while len(body) < n:
        part = sock.recv(n - len(body))
        if not part:
            return None
        body += part
    return body


def send_frame(sock, data):
    sock.sendall(struct.pack(">I", len(data)) + data)


def main():
    role, port = sys.argv[1], int(sys.argv[2])
    if role == "server":
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[3], sys.argv[4], password=sys.argv[5])
    else:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_verify_locations(sys.argv[3])
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers("ECDHE+AESGCM:ECDHE+CHACHA20")
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    if role == "server":
        tls = ctx.wrap_bio(incoming, outgoing, server_side=True)
    else:
        tls = ctx.wrap_bio(incoming, outgoing, server_hostname=sys.argv[4])
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    print("READY", flush=True)
    try:
        done = False
        if role == "client":
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                pass
            send_frame(sock, outgoing.read())
        while not done:
            frame = read_frame(sock)
            if frame is None:
                raise RuntimeError("the partner hung up during the handshake")
            incoming.write(frame)
            try:
                tls.do_handshake()
                done = True
            except ssl.SSLWantReadError:
                pass
            out = outgoing.read()
            if out:
                send_frame(sock, out)
        print("CIPHER", tls.cipher()[0], tls.version(), flush=True)
        while True:
            frame = read_frame(sock)
            if frame is None:
                raise RuntimeError("the partner hung up without closing")
            incoming.write(frame)
            data = b""
            closed = False
            try:
                while True:
                    part = tls.read(65536)
                    if not part:  # the partner's closing alert
                        closed = True
                        break
                    data += part
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLZeroReturnError:
                closed = True
            if closed:
                print("CLOSED", flush=True)
                return 0
            if data:
                print("GOT", data.decode(), flush=True)
                tls.write(data.upper())
                send_frame(sock, outgoing.read())
    except Exception as e:  # the test reads why
        print("FAILED", type(e).__name__, e, flush=True)
        return 1


if __name__ == "__main__":
    sys.exit(main())
