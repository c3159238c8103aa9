#!/usr/bin/env python3
# A line client of the debug monitor, as a developer's telnet would be.
# Usage: monitor_client.py PORT STEP...
# A step is "send<TAB>until": the line is sent (\n and \x04 escapes are
# honoured; an empty send only waits) and the reply is read until the text
# `until` has arrived, the peer closes, or the time limit passes (see
# read_until for the two special texts). A step
# "connect" opens a further connection that the following steps use.
# Prints each step's reply framed as "<<<STEP n\n...\n>>>CLOSED|OPEN\n".
import socket
import sys
import time

LIMIT = 30.0
QUIET = 1.0


def read_until(sock, until):
    # `until` "<EOF>" never arrives: the reply is read until the peer closes.
    # "<QUIET>": the reply is whatever comes within QUIET seconds, for a
    # command that must answer nothing.
    data = b""
    deadline = time.monotonic() + (QUIET if until == "<QUIET>" else LIMIT)
    while until.encode() not in data:
        left = deadline - time.monotonic()
        if left <= 0:
            return data, False
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            return data, False
        if not chunk:
            return data, True
        data += chunk
    return data, False


def main():
    port = int(sys.argv[1])
    sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
    out = sys.stdout.buffer
    for n, step in enumerate(sys.argv[2:]):
        if step == "connect":
            sock = socket.create_connection(("127.0.0.1", port), timeout=LIMIT)
            continue
        line, _, until = step.partition("\t")
        line = line.replace("\\n", "\n").replace("\\x04", "\x04")
        if line:
            sock.sendall(line.encode())
        data, closed = read_until(sock, until)
        out.write(b"<<<STEP %d\n" % n + data + (b"\n>>>CLOSED\n" if closed else b"\n>>>OPEN\n"))
    out.flush()


main()
