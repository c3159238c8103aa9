#!/usr/bin/env python3
# An external task-status monitor as a developer would write one: it
# attaches its connection to the debug monitor's "task" packet connection,
# then reads the packets that follow and prints them decoded with struct
# (every integer a 64-bit big-endian word), independent of the C++ code.
# Usage: packet_client.py PORT PACKETS
# Prints "ATTACHED" once the connection is attached and left open (the test
# then sends task packets), then the metadata rows and PACKETS-1 further
# packets, one per line.
import socket
import struct
import sys

LIMIT = 60.0


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_reply(sock, until):
    data = b""
    while not data.endswith(until):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data.decode("latin-1")


def read_packet(sock):
    (length,) = struct.unpack(">q", read_exact(sock, 8))
    return read_exact(sock, length)


def cstring(body, at):
    end = body.index(b"\0", at)
    return body[at:end].decode("latin-1")


def decode_metadata(body):
    flag, minus_one, rows = struct.unpack_from(">qqq", body, 0)
    print("META %d %d %d" % (flag, minus_one, rows))
    strings = 24 + rows * 48
    table = []
    for i in range(rows):
        name_at, desc_at, column, kind, offset, length = struct.unpack_from(">6q", body, 24 + i * 48)
        row = (cstring(body, strings + name_at), cstring(body, strings + desc_at), column, kind, offset, length)
        print("ROW %s|%s|%d|%d|%d|%d" % row)
        table.append(row)
    return table


def decode_task(body, table):
    kind, uid = struct.unpack_from(">qq", body, 0)
    fields = []
    for name, _, _, kind_of_row, offset, length in table:
        if length == 0:
            continue
        at = 16 + offset
        if kind_of_row == 4:
            fields.append("%s=%s" % (name, cstring(body[: at + length], at)))
        else:
            (value,) = struct.unpack_from(">Q", body, at)
            fields.append("%s=%x" % (name, value))
    print("TASK %d %d %d %s" % (kind, uid, len(body) - 16, " ".join(fields)))


def decode_detail(body):
    action, uid, column, value, when = struct.unpack_from(">5q", body, 0)
    label = cstring(body, 40)
    print("DETAIL %d %d %d %d %s" % (action, uid, column, value, label))


def main():
    port, packets = int(sys.argv[1]), int(sys.argv[2])
    sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
    print("GREETING " + read_reply(sock, b"!\n").strip())
    sock.sendall(b"nameconn task\n")
    print("NAMECONN " + read_reply(sock, b"\n").strip())
    sock.sendall(b"return\n")
    print("RETURN " + read_reply(sock, b"\n").strip())
    print("ATTACHED", flush=True)
    table = decode_metadata(read_packet(sock))
    for _ in range(packets - 1):
        body = read_packet(sock)
        (kind,) = struct.unpack_from(">q", body, 0)
        if kind in (11, 12):
            decode_detail(body)
        else:
            decode_task(body, table)
    sys.stdout.flush()


main()
