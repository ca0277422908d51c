"""A small HTTP server for the lunvexa-get tests: one file with ranges, paced
if asked, that counts the body bytes it sends and can vanish mid-reply; or
the same file without a length (chunked, or ending at close)."""
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        owner = self.server.owner
        content = owner.content
        if owner.mode == "chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(content), 7000):
                piece = content[at:at + 7000]
                self.wfile.write(b"%x;x=y\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\nX-Trailer: 1\r\n\r\n")
            self.close_connection = True
            return
        if owner.mode == "close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(content)
            self.close_connection = True
            return
        start, end = 0, len(content)
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            start = int(first)
            if wanted == "bytes=0-0":
                owner.whole += 1  # asks for the length, not for bytes
            else:
                owner.starts.append(start)
            end = int(last) + 1 if last else len(content)
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(content)))
        else:
            owner.whole += 1
            self.send_response(200)
        self.send_header("Content-Length", str(end - start))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", '"%s"' % owner.etag)
        self.end_headers()
        at = start
        while at < end:
            if owner.gone.is_set():
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            piece = content[at:min(end, at + 16384)]
            try:
                self.wfile.write(piece)
            except OSError:
                return
            owner.count(len(piece))
            at += len(piece)
            if owner.rate:
                time.sleep(len(piece) / owner.rate)


class RangeServer:
    def __init__(self, content, port=0, rate=0, mode="ranges", etag="v1"):
        self.content, self.rate, self.mode, self.etag = content, rate, mode, etag
        self.gone = threading.Event()
        self.sent = 0
        self.starts = []  # where each ranged request began
        self.whole = 0  # requests without a range, or for byte 0 alone
        self._lock = threading.Lock()
        self.server = ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        self.server.daemon_threads = True
        self.server.owner = self
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def count(self, n):
        with self._lock:
            self.sent += n

    def url(self, name="file.bin"):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def vanish(self):
        """Ends every reply at once and stops listening."""
        self.gone.set()
        self.server.shutdown()
        self.server.server_close()


def done_blocks(state_path):
    """The 16 KiB blocks an aria2 control file (version 1) says are in the
    file, as (start, end) pairs; read here apart from the program's reader."""
    import struct
    with open(state_path, "rb") as f:
        data = f.read()
    version, _, hash_length = struct.unpack(">HII", data[:10])
    assert version == 1
    at = 10 + hash_length
    piece, total, _, bits = struct.unpack(">IQQI", data[at:at + 24])
    at += 24
    field = data[at:at + bits]
    at += bits
    done = []
    pieces = (total + piece - 1) // piece
    for i in range(pieces):
        if field[i // 8] >> (7 - i % 8) & 1:
            done.append((i * piece, min(total, (i + 1) * piece)))
    (count,) = struct.unpack(">I", data[at:at + 4])
    at += 4
    for _ in range(count):
        index, length, block_bits = struct.unpack(">III", data[at:at + 12])
        at += 12
        blocks = data[at:at + block_bits]
        at += block_bits
        for b in range((length + 16383) // 16384):
            if blocks[b // 8] >> (7 - b % 8) & 1:
                start = index * piece + b * 16384
                done.append((start, min(start + 16384, index * piece + length)))
    return done
