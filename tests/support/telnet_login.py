#!/usr/bin/env python3
# The log-on program the tests' telnet server runs instead of the system's
# (no system account is used): it shows the terminal type the server
# learned, asks "login:" and "Password:" (without echo), accepts only the
# fixed pair below, then serves a prompt "$ " with two commands:
#   startzyn <port> [address] [talk]
#                               prints the announcement lines of a started
#                               partner session (port field 9 characters,
#                               address field 15) and ends; with "talk" it
#                               then writes, without the terminal's line-end
#                               translation, the session's output the tests
#                               read: A CR LF B LF LF C LF and a line of 300
#                               characters; it ends a second later, or
#                               when the client hangs up
#   exit                        ends
# A wrong pair prints "Login incorrect" and ends with status 1.
import os
import select
import sys
import termios
import time

USER = "zyntest"
PASSWORD = "tel.pass-42"


def ask(prompt, echo=True):
    sys.stdout.write(prompt)
    sys.stdout.flush()
    fd = sys.stdin.fileno()
    saved = None
    if not echo and os.isatty(fd):
        saved = termios.tcgetattr(fd)
        quiet = termios.tcgetattr(fd)
        quiet[3] &= ~termios.ECHO
        termios.tcsetattr(fd, termios.TCSADRAIN, quiet)
    try:
        line = sys.stdin.readline()
    finally:
        if saved is not None:
            termios.tcsetattr(fd, termios.TCSADRAIN, saved)
            sys.stdout.write("\n")
    if not line:
        sys.exit(2)
    return line.strip("\r\n")


def talk():
    fd = sys.stdout.fileno()
    if os.isatty(fd):
        raw = termios.tcgetattr(fd)
        raw[1] &= ~termios.ONLCR
        termios.tcsetattr(fd, termios.TCSADRAIN, raw)
    os.write(fd, b"A\r\nB\n\nC\n" + b"x" * 300 + b"\n")


def linger(seconds=1.0):
    # The telnet server drops what the terminal still holds when its log-on
    # program ends before the server has read it: stay a moment (less when
    # the client hangs up first) so the output reaches the client.
    sys.stdout.flush()
    fd = sys.stdin.fileno()
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        try:
            if ready and not os.read(fd, 4096):
                return
        except OSError:
            return


def main():
    print("term=%s" % os.environ.get("TERM", ""), flush=True)
    user = ask("login: ")
    password = ask("Password: ", echo=False)
    if user != USER or password != PASSWORD:
        print("Login incorrect", flush=True)
        sys.exit(1)
    print("Welcome, %s." % user, flush=True)
    while True:
        words = ask("$ ").split()
        if not words:
            continue
        if words[0] == "exit":
            return
        if words[0] == "startzyn" and len(words) >= 2:
            address = words[2] if len(words) > 2 else "127.0.0.1"
            print("ZYN(R) TCPIP REMOTE LINK IP ADDRESS=%-15s" % address)
            print("ZYN(R) TCPIP REMOTE LINK PORT=%-9s SESSION ESTABLISHED." % words[1], flush=True)
            if len(words) > 3 and words[3] == "talk":
                talk()
            linger()
            return
        print("%s: not found" % words[0], flush=True)


main()
