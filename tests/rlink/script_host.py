# A telnet-speaking host for sign-on script tests: on a free loopback port
# (printed first) it takes one connection, asks for the terminal type
# (IAC DO 24), prompts for a user and a password, greets, prompts "$ ",
# then sends the remote output the test checks, and answers "logout" with
# "bye" before it closes. Every read is bounded. With a port as its
# argument it announces a partner session at that port on 127.0.0.1 after
# the prompt, before the remote output.
import socket
import sys

IAC, DO, DONT, WILL, WONT = 255, 253, 254, 251, 252


def read_line(connection, answers):
    line = b""
    while True:
        byte = connection.recv(1)
        if not byte:
            raise SystemExit("connection ended")
        if byte[0] == IAC:
            command = connection.recv(2)
            answers.append(command)
            continue
        if byte in b"\r\n":
            if line:
                return line.decode("latin-1")
            continue
        line += byte


with socket.socket() as listener:
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(60)
    connection, _ = listener.accept()
    connection.settimeout(60)
    with connection:
        answers = []
        connection.sendall(bytes([IAC, DO, 24]) + b"login: ")
        user = read_line(connection, answers)
        connection.sendall(b"Password: ")
        password = read_line(connection, answers)
        connection.sendall(b"\r\nWelcome " + user.encode() + b"\r\n$ ")
        if len(sys.argv) > 1:
            connection.sendall(b"\r\nZYN(R) TCPIP REMOTE LINK IP ADDRESS=127.0.0.1      ,\r\n"
                               b"ZYN(R) TCPIP REMOTE LINK PORT=%-9d SESSION ESTABLISHED.\r\n" % int(sys.argv[1]))
        connection.sendall(b"A\r\nB\n\nC" + b"x" * 300 + b"\r\n")
        command = read_line(connection, answers)
        connection.sendall(b"bye\r\n")
        print("user=%s password=%s command=%s refused=%s" % (
            user, password, command, ",".join("%d/%d" % (a[0], a[1]) for a in answers)), flush=True)
