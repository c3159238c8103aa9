#!/usr/bin/env python3
"""The WebDAV test server of a build tree: Debian's Apache on 127.0.0.1 with
a private configuration, and a small responder in front of it for the
answers Apache will not give on demand.

  webdav_server.py start <scratch folder>      Apache; writes server.env
  webdav_server.py stop <scratch folder>
  webdav_server.py responder-start <scratch folder>   appends to server.env
  webdav_server.py responder-stop <scratch folder>
  webdav_server.py hostile                     a server that lies and stalls
  webdav_server.py leftovers <scratch folder>  fails while a server of the
                                               scratch folder still runs

server.env holds KEY=VALUE lines (see docs/ARCHITECTURE.md, tests); it stays
in the scratch folder. The hostile server is a test's own: it prints
"PORT <port>" and serves on 127.0.0.1 until its standard input ends (the
test closes it, or the test ended), then exits; what it did goes to its
standard output as lines (see Hostile). Everything the server reads or writes (configuration,
collections, lock database, logs) lives in a folder of its own under the
system's temporary folder, made searchable by every user: the server's
workers run as another user, who may not reach into the build tree (a
checkout below a folder of mode 0700). The scratch folder's file "area"
names it; stop removes it.
"""
import hashlib
import http.client
import http.server
import os
import pwd
import grp
import secrets
import select
import shutil
import signal
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

MODULES = ["mpm_event", "authn_core", "authz_core", "authn_file", "authz_user", "auth_basic", "auth_digest",
           "dav", "dav_fs", "dav_lock"]
USER = "zyn"
REALM = "zyn webdav"
START_DEADLINE = 30.0
ENV_FILE = ""  # the scratch folder's server.env, set by main


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_env(path, values, mode="w"):
    tmp = path + ".tmp"
    old = ""
    if mode == "a" and os.path.exists(path):
        with open(path) as f:
            old = f.read()
    with open(tmp, "w") as f:
        f.write(old + "".join(f"{k}={v}\n" for k, v in values.items()))
    os.chmod(tmp, 0o600)
    os.replace(tmp, path)


def read_env(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            values[key] = value
    return values


def config_text(scratch, port, run_as_root):
    www = os.path.join(scratch, "www")
    mods = "\n".join(f"LoadModule {m}_module /usr/lib/apache2/modules/mod_{m}.so" for m in MODULES)
    owner = "User nobody\nGroup nogroup\n" if run_as_root else ""
    # The access log's last field is the request's Timeout header, so that
    # tests can see the lock timeout a client asked for.
    return f"""ServerRoot {scratch}
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile {scratch}/run/httpd.pid
DefaultRuntimeDir {scratch}/run
Mutex file:{scratch}/run default
{mods}
{owner}ErrorLog {scratch}/logs/error.log
LogLevel warn
LogFormat "%h %u \\"%r\\" %>s \\"%{{Timeout}}i\\"" dav
CustomLog {scratch}/logs/access.log dav
StartServers 1
ServerLimit 2
ThreadsPerChild 16
MaxRequestWorkers 32
KeepAlive On
MaxKeepAliveRequests 0
KeepAliveTimeout 5
Timeout 20
DocumentRoot {www}
DavLockDB {scratch}/lock/davlock
<Directory />
  Require all denied
  AllowOverride None
</Directory>
<Directory {www}/dav>
  Dav On
  AuthType Basic
  AuthName "{REALM}"
  AuthBasicProvider file
  AuthUserFile {scratch}/auth/htpasswd
  Require valid-user
</Directory>
<Directory {www}/digest>
  Dav On
  AuthType Digest
  AuthName "{REALM}"
  AuthDigestProvider file
  AuthUserFile {scratch}/auth/htdigest
  Require valid-user
</Directory>
"""


def wait_for_file(watch, name, proc_start):
    """Starts the server with proc_start() and waits (at most the deadline)
    until `name` appears in the folder `watch`, through inotify; False
    when it does not."""
    watcher = subprocess.Popen(["inotifywait", "-m", "-q", "-e", "create,moved_to", "--format", "%f", watch],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    fd = watcher.stdout.fileno()
    pending = b""
    try:
        # inotifywait -q prints nothing once its watch is set: a marker file
        # made after that shows up as an event, so the server starts only
        # when no event of it can be missed.
        marker = os.path.join(watch, ".watch-ready")
        deadline = time.monotonic() + START_DEADLINE
        ready = False
        while time.monotonic() < deadline:
            if not ready:
                with open(marker, "w"):
                    pass
                os.unlink(marker)
            wait = max(0.0, deadline - time.monotonic()) if ready else 0.2
            r, _, _ = select.select([fd], [], [], wait)
            if not r:
                continue
            chunk = os.read(fd, 4096)
            if not chunk:
                return os.path.exists(os.path.join(watch, name))
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                line = line.decode(errors="replace")
                if line == ".watch-ready" and not ready:
                    ready = True
                    if not proc_start():
                        return False
                    if os.path.exists(os.path.join(watch, name)):
                        return True
                elif ready and line == name:
                    return True
        return os.path.exists(os.path.join(watch, name))
    finally:
        watcher.kill()
        watcher.wait()


def options_shows_class_2(url, password):
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-D", "-", "--max-time", "10", "-X", "OPTIONS",
                          "-u", f"{USER}:{password}", url], capture_output=True, text=True)
    for line in out.stdout.splitlines():
        name, _, value = line.partition(":")
        if name.strip().lower() == "dav" and "2" in [v.strip() for v in value.split(",")]:
            return True
    return False


def start(scratch):
    stop(scratch)
    for sub in ("www", "logs", "run", "lock", "auth"):
        shutil.rmtree(os.path.join(scratch, sub), ignore_errors=True)
    for sub in ("www/dav", "www/digest", "logs", "run", "lock", "auth"):
        os.makedirs(os.path.join(scratch, sub), exist_ok=True)
    run_as_root = os.geteuid() == 0
    if run_as_root:
        uid, gid = pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid
        for sub in ("www", "www/dav", "www/digest", "lock"):
            os.chown(os.path.join(scratch, sub), uid, gid)
    # The collections take folders the tests make, as whichever user runs them.
    for sub in ("www/dav", "www/digest"):
        os.chmod(os.path.join(scratch, sub), 0o1777)
    password = secrets.token_hex(12)
    subprocess.run(["htpasswd", "-cbm", os.path.join(scratch, "auth/htpasswd"), USER, password],
                   check=True, capture_output=True)
    digest = hashlib.md5(f"{USER}:{REALM}:{password}".encode()).hexdigest()
    with open(os.path.join(scratch, "auth/htdigest"), "w") as f:
        f.write(f"{USER}:{REALM}:{digest}\n")
    for name in ("htpasswd", "htdigest"):
        os.chmod(os.path.join(scratch, "auth", name), 0o644)
    conf = os.path.join(scratch, "httpd.conf")
    for _ in range(3):
        port = free_port()
        with open(conf, "w") as f:
            f.write(config_text(scratch, port, run_as_root))

        def launch():
            r = subprocess.run(["/usr/sbin/apache2", "-f", conf, "-k", "start"], capture_output=True, text=True)
            if r.returncode != 0:
                sys.stderr.write(r.stdout + r.stderr)
            return r.returncode == 0

        if not wait_for_file(os.path.join(scratch, "run"), "httpd.pid", launch):
            stop(scratch)
            continue
        url = f"http://127.0.0.1:{port}/dav/"
        deadline = time.monotonic() + START_DEADLINE
        while time.monotonic() < deadline:
            if options_shows_class_2(url, password):
                write_env(ENV_FILE, {
                    "WEBDAV_URL": url,
                    "WEBDAV_DIGEST_URL": f"http://127.0.0.1:{port}/digest/",
                    "WEBDAV_USER": USER,
                    "WEBDAV_PASSWORD": password,
                    "WEBDAV_ROOT": os.path.join(scratch, "www/dav"),
                    "WEBDAV_DIGEST_ROOT": os.path.join(scratch, "www/digest"),
                    "WEBDAV_ACCESS_LOG": os.path.join(scratch, "logs/access.log"),
                })
                return 0
        stop(scratch)
    with open(os.path.join(scratch, "logs/error.log"), errors="replace") as f:
        sys.stderr.write(f.read()[-4000:])
    sys.stderr.write("webdav_server: Apache did not come up\n")
    return 1


def alive(pid):
    """False once the process has ended, also while it waits, unreaped, for
    a parent that is not this script."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def kill_from(pidfile):
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    # Bounded wait until the process has ended.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and alive(pid):
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass
        select.select([], [], [], 0.02)
    try:
        os.unlink(pidfile)
    except FileNotFoundError:
        pass


def stop(scratch):
    conf = os.path.join(scratch, "httpd.conf")
    pidfile = os.path.join(scratch, "run/httpd.pid")
    if os.path.exists(conf) and os.path.exists(pidfile):
        subprocess.run(["/usr/sbin/apache2", "-f", conf, "-k", "stop"], capture_output=True)
    kill_from(pidfile)
    return 0


# ---- The responder ----------------------------------------------------------------

HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade", "proxy-connection"}


class Responder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    upstream = ("127.0.0.1", 0)
    log_path = ""

    def log_message(self, *args):
        pass

    def note(self, status):
        with open(self.log_path, "a") as f:
            f.write(f"{self.command} {self.path} {status}\n")

    def body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def refuse(self, status, reason):
        text = f"<html><body>{reason}</body></html>".encode()
        self.send_response(status, reason)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)
        self.note(status)

    def forward(self):
        data = self.body()
        # A request in absolute form comes from a client using this server as
        # its proxy.
        if self.path.startswith("http://"):
            self.path = "/" + self.path[len("http://"):].split("/", 1)[-1]
        name = self.path.rstrip("/").rsplit("/", 1)[-1].lower()
        if name.startswith("any405") and self.command not in ("OPTIONS", "PROPFIND"):
            return self.refuse(405, "Method Not Allowed")
        if self.command == "PUT" and name.startswith("put507"):
            return self.refuse(507, "Insufficient Storage")
        if self.command == "PUT" and name.startswith("put500"):
            return self.refuse(500, "Internal Server Error")
        conn = http.client.HTTPConnection(*self.upstream, timeout=20)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
        headers["Host"] = f"{self.upstream[0]}:{self.upstream[1]}"
        # Destination headers name this server; Apache wants its own.
        if "Destination" in headers:
            d = headers["Destination"]
            headers["Destination"] = d.replace(f"127.0.0.1:{self.server.server_address[1]}", headers["Host"])
        conn.request(self.command, self.path, body=data, headers=headers)
        answer = conn.getresponse()
        payload = answer.read()
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in HOP_HEADERS and k.lower() != "content-length":
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)
        conn.close()
        self.note(answer.status)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.forward
        raise AttributeError(name)


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def responder_run(scratch, sock_fd, upstream_port):
    Responder.upstream = ("127.0.0.1", upstream_port)
    Responder.log_path = os.path.join(scratch, "logs/responder.log")
    server = ThreadingServer(("127.0.0.1", 0), Responder, bind_and_activate=False)
    server.socket.close()
    server.socket = socket.socket(fileno=sock_fd)
    server.server_address = server.socket.getsockname()
    server.serve_forever()


def responder_start(scratch):
    responder_stop(scratch)
    env = read_env(ENV_FILE)
    upstream_port = int(env["WEBDAV_URL"].split(":")[2].split("/")[0])
    # The socket listens before the responder process exists, so a client
    # that connects at once waits in the backlog instead of being refused.
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    port = sock.getsockname()[1]
    log = open(os.path.join(scratch, "logs/responder.err"), "a")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "responder-run", scratch,
                             str(sock.fileno()), str(upstream_port)], pass_fds=[sock.fileno()],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    sock.close()
    with open(os.path.join(scratch, "run/responder.pid"), "w") as f:
        f.write(str(proc.pid))
    write_env(ENV_FILE, {
        "RESPONDER_URL": f"http://127.0.0.1:{port}/dav/",
        "RESPONDER_LOG": os.path.join(scratch, "logs/responder.log"),
    }, mode="a")
    return 0


def responder_stop(scratch):
    kill_from(os.path.join(scratch, "run/responder.pid"))
    return 0



# ---- The hostile server -------------------------------------------------------------

class Hostile(socketserver.BaseRequestHandler):
    """A WebDAV server that lies, floods and stalls, on demand. The first
    segment below /dav/ names what it does ("kind" or "kind-number"); the
    collection itself answers as a collection, OPTIONS with DAV class 2 and
    locks are granted, unless the kind says otherwise:
      foreign          the listing names files that are not the collection's
                       members (other hosts, folders, schemes, ports, dot
                       segments, a NUL, duplicates) beside the members
                       sales.zyn7bdat and other.zyn7bdat
      longhref         the listing holds sales.zyn7bdat and an href of 2.5 KB
                       whose last bytes alone would make a member's name
      trickle-<ms>     the listing comes one byte every <ms> milliseconds
      deep-<n>         the listing nests <n> elements deep
      many-<n>         the listing holds <n> responses for other folders,
                       then the member sales.zyn7bdat
      flood            the listing never ends: blanks after its first response
      slowget-<ms>     slow.zyn7bdat exists; its GET trickles one byte a <ms>
      stallput         a PUT is never read nor answered
      trailer-<which>  <which> (propfind0, propfind1, options) is answered 401
                       with the challenges as chunked trailers, the last empty
      authinfo         a Digest challenge; the answer to the credentials has
                       two Authentication-Info fields, the last empty
    Each request prints "REQUEST <method> <path> <depth>"; the end of an
    answer the client broke off prints "CUT <kind> <bytes sent>", of one
    sent whole "SENT <kind> <bytes>"."""

    out_lock = threading.Lock()

    @classmethod
    def say(cls, line):
        with cls.out_lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def handle(self):
        self.sock = self.request
        self.pending = b""
        try:
            while self.serve_one():
                pass
        except OSError:
            pass

    # -- reading ----------------------------------------------------------------
    def read_more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        self.pending += chunk

    def read_request(self):
        while b"\r\n\r\n" not in self.pending:
            if len(self.pending) > 65536:
                raise ConnectionError("headers too long")
            self.read_more()
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, path, _ = (lines[0].split(" ") + ["", ""])[:3]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return method, path, headers

    def read_body(self, headers):
        length = int(headers.get("content-length", "0") or "0")
        while len(self.pending) < length:
            self.read_more()
        self.pending = self.pending[length:]

    # -- writing ----------------------------------------------------------------
    def send(self, data):
        self.sock.sendall(data)
        self.sent += len(data)

    def answer(self, status, headers=(), body=b""):
        head = f"HTTP/1.1 {status}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers)
        self.send((head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body)

    def client_gone(self, wait):
        """Waits up to `wait` seconds; True when the client closed or cut
        the connection (also while its last request is still unread)."""
        poller = select.poll()
        poller.register(self.sock, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        return bool(poller.poll(wait * 1000))

    def trickle(self, data, delay):
        for i in range(len(data)):
            if self.client_gone(delay):
                raise ConnectionError("cut")
            self.send(data[i:i + 1])

    def stream(self, pieces):
        """A chunked body from an iterator of byte strings."""
        head = b"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
        self.send(head)
        batch = []
        size = 0
        for piece in pieces:
            batch.append(piece)
            size += len(piece)
            if size >= 65536:
                data = b"".join(batch)
                self.send(b"%x\r\n" % len(data) + data + b"\r\n")
                batch, size = [], 0
        data = b"".join(batch)
        if data:
            self.send(b"%x\r\n" % len(data) + data + b"\r\n")
        self.send(b"0\r\n\r\n")

    # -- answers ----------------------------------------------------------------
    @staticmethod
    def response(href, collection=False, size=0):
        kind = "<D:collection/>" if collection else ""
        return (f"<D:response><D:href>{href}</D:href><D:propstat><D:prop>"
                f"<D:resourcetype>{kind}</D:resourcetype><D:getcontentlength>{size}</D:getcontentlength>"
                f"<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>"
                f"</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n").encode()

    HEAD = b'<?xml version="1.0" encoding="utf-8"?>\n<D:multistatus xmlns:D="DAV:">\n'
    TAIL = b"</D:multistatus>\n"

    def multistatus(self, responses):
        self.answer("207 Multi-Status", [("Content-Type", "text/xml")], self.HEAD + b"".join(responses) + self.TAIL)

    def foreign(self, collection):
        port = self.server.server_address[1]
        here = f"http://127.0.0.1:{port}"
        hrefs = [
            "/etc/absolute",
            f"http://elsewhere.example{collection}remote.zyn7bdat",
            f"https://127.0.0.1:{port}{collection}scheme.zyn7bdat",
            f"http://127.0.0.1:{port + 1}{collection}port.zyn7bdat",
            "/dav/other/sibling.zyn7bdat",
            f"{collection}../../etc/passwd.zyn7bdat",
            f"{collection}deep/nested/inner.zyn7bdat",
            f"{collection}name.zyn7bdat%00.txt",
            f"{collection}%2e%2e",
            f"{collection}a%2fb.zyn7bdat",
            f"{collection}query.zyn7bdat?x=1",
            f"http://intruder@127.0.0.1:{port}{collection}user.zyn7bdat",
            f"{collection}sales.zyn7bdat",
            f"{collection}sales.zyn7bdat",
            f"{here}{collection}other.zyn7bdat",
            f"{collection}./sales.zyn7bdat",
        ]
        return [self.response(collection, True)] + [self.response(h, size=7) for h in hrefs]

    def serve_one(self):
        self.sent = 0
        method, path, headers = self.read_request()
        depth = headers.get("depth", "-")
        self.say(f"REQUEST {method} {path} {depth}")
        parts = path.split("/")
        scenario = parts[2] if len(parts) > 2 and parts[1] == "dav" else ""
        kind, _, suffix = scenario.partition("-")
        number = int(suffix) if suffix.isdigit() else 0
        collection = f"/dav/{scenario}/"
        rest = path[len(collection):] if path.startswith(collection) else None
        if method == "PUT" and kind == "stallput":
            # Nothing read, nothing answered: the client's send fills the
            # buffers and waits. Its cut reaches here only once it closes,
            # if ever (its end waits behind the unsent body).
            while not self.client_gone(1.0):
                pass
            self.say(f"CUT {kind} 0")
            return False
        self.read_body(headers)
        which = {"PROPFIND": "propfind" + ("0" if depth == "0" else "1"), "OPTIONS": "options"}.get(method, "")
        if kind == "trailer" and which and suffix == which:
            self.send(b"HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n"
                      b"0\r\nWWW-Authenticate: 6\r\nWWW-Authenticate:\r\n\r\n")
            self.say(f"SENT {kind} {self.sent}")
            return True
        if kind == "authinfo":
            if "authorization" not in headers:
                self.answer("401 Unauthorized", [("WWW-Authenticate", 'Digest realm="dav", nonce="n0", qop="auth", '
                                                                      'algorithm=MD5')])
            else:
                body = self.HEAD + self.response(collection, True) + self.TAIL
                self.answer("207 Multi-Status", [("Content-Type", "text/xml"), ("Authentication-Info", "qop=auth"),
                                                 ("Authentication-Info", "")], body)
            self.say(f"SENT {kind} {self.sent}")
            return True
        try:
            self.dispatch(method, depth, kind, number, collection, rest)
        except ConnectionError:
            self.say(f"CUT {kind} {self.sent}")
            return False
        self.say(f"SENT {kind} {self.sent}")
        return True

    def dispatch(self, method, depth, kind, number, collection, rest):
        if method == "OPTIONS":
            return self.answer("200 OK", [("DAV", "1, 2"), ("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, "
                                                                     "PROPPATCH, LOCK, UNLOCK, MOVE")])
        if method == "LOCK":
            token = f"<opaquelocktoken:{secrets.token_hex(8)}>"
            body = ('<?xml version="1.0" encoding="utf-8"?>\n<D:prop xmlns:D="DAV:"><D:lockdiscovery><D:activelock>'
                    f"<D:locktoken><D:href>{token[1:-1]}</D:href></D:locktoken></D:activelock></D:lockdiscovery>"
                    "</D:prop>\n").encode()
            return self.answer("200 OK", [("Lock-Token", token), ("Content-Type", "text/xml")], body)
        if method in ("UNLOCK", "DELETE"):
            return self.answer("204 No Content")
        if method == "PUT":
            return self.answer("201 Created")
        if method == "GET" and kind == "slowget" and rest == "slow.zyn7bdat":
            body = b"s" * (1 << 20)
            self.send(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode())
            return self.trickle(body, number / 1000.0)
        if method != "PROPFIND" or rest is None:
            return self.answer("404 Not Found")
        if depth == "0":
            if rest == "":
                return self.multistatus([self.response(collection, True)])
            known = {"foreign": ["sales.zyn7bdat"], "slowget": ["slow.zyn7bdat"]}.get(kind, [])
            if rest in known:
                return self.multistatus([self.response(collection + rest, size=1 << 20)])
            return self.answer("404 Not Found")
        if rest != "":
            return self.answer("404 Not Found")
        if kind == "foreign":
            return self.multistatus(self.foreign(collection))
        if kind == "longhref":
            return self.multistatus([self.response(collection, True), self.response(collection + "sales.zyn7bdat"),
                                     self.response(collection + "x" * 2500 + "&amp;spliced.zyn7bdat")])
        if kind == "trickle":
            body = self.HEAD + self.response(collection, True) + self.response(collection + "sales.zyn7bdat") + self.TAIL
            text = f"HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: {len(body)}\r\n\r\n"
            return self.trickle(text.encode() + body, number / 1000.0)
        if kind == "deep":
            def nested():
                yield self.HEAD + b"<D:response><D:href>" + collection.encode() + b"</D:href>"
                for _ in range(number):
                    yield b"<D:x>"
                for _ in range(number):
                    yield b"</D:x>"
                yield b"</D:response>" + self.TAIL
            return self.stream(nested())

        if kind == "flood":
            def flood():
                yield self.HEAD + self.response(collection + "sales.zyn7bdat")
                blanks = b" " * 65536
                while True:
                    yield blanks
            return self.stream(flood())
        if kind == "many":
            def many():
                yield self.HEAD + self.response(collection, True)
                for i in range(number):
                    yield self.response(f"/elsewhere/{i}/file.zyn7bdat")
                yield self.response(collection + "sales.zyn7bdat") + self.TAIL
            return self.stream(many())
        return self.multistatus([self.response(collection, True)])


class HostileServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True


def hostile_run():
    server = HostileServer(("127.0.0.1", 0), Hostile)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    Hostile.say(f"PORT {server.server_address[1]}")
    # Until the test closes the pipe (or ends).
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def leftovers(scratch):
    """Fails, naming them, while processes of the scratch folder's last
    server (Apache or the responder) still run."""
    try:
        with open(os.path.join(scratch, "last-area")) as f:
            area = f.read().strip()
    except OSError:
        return 0
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if area and any(w == area or w.startswith(area + "/") for w in words) and alive(int(entry)):
            found.append(f"{entry}: {' '.join(words).strip()}")
    if found:
        sys.stderr.write("webdav_server: still running after the stop:\n" + "\n".join(found) + "\n")
        return 1
    return 0


def searchable_by_all(path):
    """True when every folder from the root to `path` may be searched by
    any user."""
    path = os.path.abspath(path)
    while True:
        try:
            if not os.stat(path).st_mode & 0o001:
                return False
        except OSError:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def area_of(scratch):
    """The server's folder that the scratch folder names, or None."""
    try:
        with open(os.path.join(scratch, "area")) as f:
            area = f.read().strip()
    except OSError:
        return None
    return area if area and os.path.isdir(area) else None


def new_area(scratch):
    """A fresh server folder of mode 0755 where any user reaches it, named
    in the scratch folder."""
    base = tempfile.gettempdir()
    if not searchable_by_all(base):
        base = "/tmp"
    area = tempfile.mkdtemp(prefix="zyn-webdav-", dir=base)
    os.chmod(area, 0o755)
    with open(os.path.join(scratch, "area"), "w") as f:
        f.write(area + "\n")
    return area


def drop_area(scratch):
    area = area_of(scratch)
    if area:
        # What leftovers looks for once the folder is gone.
        with open(os.path.join(scratch, "last-area"), "w") as f:
            f.write(area + "\n")
        shutil.rmtree(area, ignore_errors=True)
    try:
        os.unlink(os.path.join(scratch, "area"))
    except FileNotFoundError:
        pass


def main():
    global ENV_FILE
    if sys.argv[1:] == ["hostile"]:
        return hostile_run()
    command, scratch = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(scratch, exist_ok=True)
    ENV_FILE = os.path.join(scratch, "server.env")
    if command == "start":
        old = area_of(scratch)
        if old:
            stop(old)
        drop_area(scratch)
        return start(new_area(scratch))
    if command == "stop":
        area = area_of(scratch)
        # The responder's pid file is in the folder that goes: it is
        # stopped first, whichever order the fixtures' ends run in.
        rc = responder_stop(area) | stop(area) if area else 0
        drop_area(scratch)
        return rc
    if command == "leftovers":
        return leftovers(scratch)
    if command in ("responder-start", "responder-stop"):
        area = area_of(scratch)
        if not area:
            sys.stderr.write("webdav_server: the server is not running\n")
            return 1 if command == "responder-start" else 0
        return responder_start(area) if command == "responder-start" else responder_stop(area)
    if command == "responder-run":
        responder_run(scratch, int(sys.argv[3]), int(sys.argv[4]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
