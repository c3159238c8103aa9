# A listener on a free loopback port that hands the one connection it
# accepts to a telnet server as its standard input and output (no inetd).
# Prints the port, then waits (bounded) for the server to end.
# Arguments: the telnet server program and the program it runs at log-on.
import socket
import subprocess
import sys

server, login = sys.argv[1], sys.argv[2]
with socket.socket() as listener:
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(60)
    connection, _ = listener.accept()
    with connection:
        child = subprocess.Popen([server, "-h", "-E", login], stdin=connection.fileno(),
                                 stdout=connection.fileno(), stderr=subprocess.DEVNULL)
try:
    child.wait(timeout=60)
except subprocess.TimeoutExpired:
    child.kill()
    child.wait()
