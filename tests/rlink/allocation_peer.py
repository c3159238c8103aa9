# A server for link allocation's tests, written from the record layouts: it
# answers every client's 184-byte hello with the status and server flags it
# was given and reports what each hello carried.
#   allocation_peer.py <status> <server flags>
#     listens on 127.0.0.1 (port printed); for each connection prints
#     "hello deferred=<0|1> clear=<0|1>" (clear: the credential field was
#     not all zeros), answers, offers ciphers the client has none of when
#     the status is 80 or 81 and reads its choice, then closes. When its
#     standard input ends it prints "done <connections>" and exits.
# Every wait is bounded; any surprise exits non-zero with a reason.
import select
import socket
import struct
import sys

from peer_wire import fail, read_exactly

MAGIC = 0x0357ABCD
TAG = b"vqn-QTCP"
HELLO = struct.Struct(">I8sIIII56sII36sIII20s8s16s")
assert HELLO.size == 184


def answer(s, status, flags):
    f = list(HELLO.unpack(read_exactly(s, 184)))
    if (f[0], f[1], f[2]) != (MAGIC, TAG, 3):
        fail("client hello not recognised")
    deferred = 1 if f[7] & 0x008 else 0
    clear = 0 if f[9] == bytes(36) else 1
    print("hello deferred=%d clear=%d" % (deferred, clear), flush=True)
    f[4] = status
    f[8] = flags
    s.sendall(HELLO.pack(*f))
    if status in (80, 81):
        offer = b"PEERONLY\0"
        s.sendall(struct.pack(">I", len(offer)) + offer)
        read_exactly(s, 32)
    # The client closes or goes on; either way this connection is done.
    try:
        s.recv(4096)
    except OSError:
        pass


def main(status, flags):
    connections = 0
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        print(listener.getsockname()[1], flush=True)
        for _ in range(600):
            ready, _, _ = select.select([listener, sys.stdin], [], [], 0.1)
            if sys.stdin in ready and not sys.stdin.buffer.read1(1):
                break
            if listener in ready:
                s, _ = listener.accept()
                s.settimeout(30)
                connections += 1
                with s:
                    answer(s, status, flags)
    print("done %d" % connections, flush=True)


main(int(sys.argv[1]), int(sys.argv[2], 0))
