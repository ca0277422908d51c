"""A loopback HTTP server that answers each request with a scripted hostile
reply and keeps the exact bytes of every request it is sent.

A script maps a path (the request target up to "?") to a list of replies,
used in turn; the last one answers every later request. Any other path gets
a plain 404. After a reply the server stops writing but keeps reading the
connection for a moment, so that a second request smuggled behind the first
is recorded too.

Python 3 standard library only.
"""

import re
import select
import socket
import threading
import time

MOST_HEAD = 256 * 1024
MOST_BODY = 1024 * 1024
# Every reply ends by itself: an endless body or a stall is endless only as
# far as a client that keeps reading can tell.
MOST_SENT = 2 * 1024 ** 3
MOST_SECONDS = 240


def head(status, *lines):
    """A reply head from its status line and header lines."""
    text = "HTTP/1.1 %s\r\n" % status + "".join(line + "\r\n" for line in lines) + "\r\n"
    return text.encode("latin-1")


def whole(status, body=b"", *lines, content_type="text/html"):
    """A reply whose Content-Length tells the truth."""
    return Send(head(status, "Content-Type: " + content_type,
                     "Content-Length: %d" % len(body), "Connection: close", *lines) + body)


class Send:
    """These bytes, then the end of the reply."""

    def __init__(self, data):
        self.data = data

    def answer(self, conn, request):
        conn.sendall(self.data)


class Endless:
    """The first bytes, then the chunk again and again for as long as the
    client reads."""

    def __init__(self, first, chunk):
        self.first, self.chunk = first, chunk

    def answer(self, conn, request):
        conn.sendall(self.first)
        chunk = self.chunk * max(1, 65536 // len(self.chunk))
        sent, deadline = 0, time.monotonic() + MOST_SECONDS
        while sent < MOST_SENT and time.monotonic() < deadline:
            conn.sendall(chunk)
            sent += len(chunk)


class Stall:
    """The first bytes, then a byte now and then (or none) until the client
    goes away."""

    def __init__(self, first, drip=b"", every=1.0):
        self.first, self.drip, self.every = first, drip, every

    def answer(self, conn, request):
        conn.sendall(self.first)
        deadline = time.monotonic() + MOST_SECONDS
        while time.monotonic() < deadline:
            readable, _, _ = select.select([conn], [], [], self.every)
            if readable and not conn.recv(65536, socket.MSG_PEEK):
                return  # the client closed its side
            if readable:
                conn.recv(65536)
            elif self.drip:
                conn.sendall(self.drip)


class Choose:
    """One of two replies, by whether the request passes the test."""

    def __init__(self, test, passed, failed):
        self.test, self.passed, self.failed = test, passed, failed

    def answer(self, conn, request):
        (self.passed if self.test(request) else self.failed).answer(conn, request)


class Ranged:
    """A file served whole or from the asked-for byte on, each reply followed
    by bytes that its Content-Length leaves out."""

    def __init__(self, content, extra=b""):
        self.content, self.extra = content, extra

    def answer(self, conn, request):
        asked = re.fullmatch(rb"bytes=(\d+)-", request.header("Range") or b"")
        size = len(self.content)
        start = min(int(asked.group(1)), size) if asked else 0
        lines = ["Content-Type: application/octet-stream", "Accept-Ranges: bytes",
                 "Content-Length: %d" % (size - start), "Connection: close"]
        if asked:
            lines.append("Content-Range: bytes %d-%d/%d" % (start, size - 1, size))
        status = "206 Partial Content" if asked else "200 OK"
        conn.sendall(head(status, *lines) + self.content[start:] + self.extra)


NOT_FOUND = whole("404 Not Found", b"<html><body>404</body></html>")


class Request:
    def __init__(self, number, connection, head_bytes, body):
        self.number, self.connection = number, connection
        self.head, self.body = head_bytes, body
        self.line = head_bytes.split(b"\r\n", 1)[0]
        parts = self.line.split(b" ")
        self.target = parts[1] if len(parts) > 1 else b""
        self.path = self.target.split(b"?", 1)[0].decode("latin-1")

    @property
    def raw(self):
        return self.head + self.body

    def header(self, name):
        """The value of the first header line of that name, or None."""
        for line in self.head.split(b"\r\n")[1:]:
            field, _, value = line.partition(b":")
            if field.strip().lower() == name.lower().encode():
                return value.strip()
        return None


def content_length(head_bytes):
    match = re.search(rb"\r\ncontent-length:[ \t]*(\d{1,12})[ \t]*\r\n", head_bytes, re.I)
    return int(match.group(1)) if match else 0


class HostileServer:
    """The server on a loopback port, each connection on a thread of its own."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.host = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.routes = {}
        self.requests = []
        self.lock = threading.Condition()
        self.connections = 0
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def script(self, routes):
        """path -> a reply or a list of replies used in turn."""
        with self.lock:
            self.routes = {p: r if isinstance(r, list) else [r] for p, r in routes.items()}
            self.requests = []

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.running = False
        # Closed alone, the socket would go on listening inside the accept
        # that waits on it, and answer a later connection to its port with a
        # reset; shut down, it wakes that accept and frees the port.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()

    def hits(self, path):
        with self.lock:
            return sum(1 for r in self.requests if r.path == path)

    def wait_for(self, path, count, timeout):
        with self.lock:
            return self.lock.wait_for(lambda: sum(
                1 for r in self.requests if r.path == path) >= count, timeout)

    def faults(self):
        with self.lock:
            return wire_faults(self.requests)

    def serve(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self.converse, args=(conn, number), daemon=True).start()

    def converse(self, conn, number):
        conn.settimeout(30)
        buffered = b""
        answered = False
        try:
            while True:
                request, buffered = self.read_request(conn, number, buffered, answered)
                if request is None:
                    return
                if not answered:
                    self.reply_for(request).answer(conn, request)
                    answered = True
                    # Keep reading what the client sent behind the first
                    # request, without writing again.
                    conn.shutdown(socket.SHUT_WR)
                    conn.settimeout(2)
        except OSError:
            pass  # the client went away; what it sent is recorded
        finally:
            conn.close()

    def read_request(self, conn, number, buffered, answered):
        """The next request on the connection, recorded, and the bytes after
        it; None at the end of the connection."""
        while b"\r\n\r\n" not in buffered:
            if len(buffered) > MOST_HEAD:
                self.record(number, buffered, b"")
                return None, b""
            data = conn.recv(65536)
            if not data:
                if buffered:
                    self.record(number, buffered, b"")
                return None, b""
            buffered += data
        end = buffered.index(b"\r\n\r\n") + 4
        head_bytes, buffered = buffered[:end], buffered[end:]
        length = min(content_length(head_bytes), MOST_BODY)
        while len(buffered) < length:
            data = conn.recv(65536)
            if not data:
                break
            buffered += data
        request = self.record(number, head_bytes, buffered[:length])
        return request, buffered[length:]

    def record(self, number, head_bytes, body):
        with self.lock:
            request = Request(len(self.requests) + 1, number, head_bytes, body)
            self.requests.append(request)
            self.lock.notify_all()
            return request

    def reply_for(self, request):
        with self.lock:
            replies = self.routes.get(request.path)
            if not replies:
                return NOT_FOUND
            earlier = sum(1 for r in self.requests[:-1] if r.path == request.path)
            return replies[min(earlier, len(replies) - 1)]


REQUEST_LINE = re.compile(rb"[A-Z]+ [\x21-\x7e]+ HTTP/1\.[01]")
ONCE_ONLY = (b"host", b"content-length", b"cookie", b"referer")


def wire_faults(requests):
    """What should never have reached the wire: a control byte inside a
    request line or header line, a line that is not a request line, a header
    given twice that counts once, and a request for a path the client was
    never given (a request smuggled behind another)."""
    faults = []
    for r in requests:
        lines = r.head.rstrip(b"\r\n").split(b"\r\n")
        if not REQUEST_LINE.fullmatch(lines[0]):
            faults.append("request %d: not a plain request line: %r" % (r.number, lines[0][:200]))
        for line in lines:
            if any(c < 0x20 and c != 0x09 or c == 0x7f for c in line):
                faults.append("request %d: a control byte in %r" % (r.number, line[:200]))
        names = [line.partition(b":")[0].strip().lower() for line in lines[1:]]
        for name in ONCE_ONLY:
            if names.count(name) > 1:
                faults.append("request %d: %s given %d times" % (
                    r.number, name.decode(), names.count(name)))
        form = (r.header("Content-Type") or b"").startswith(b"application/x-www-form-urlencoded")
        if form and any(c <= 0x20 or c == 0x7f for c in r.body):
            faults.append("request %d: a control byte or blank in the form %r" % (
                r.number, r.body[:200]))
        if "evil" in r.path.lower():
            faults.append("request %d: a smuggled request: %r" % (r.number, r.line[:200]))
    return faults
