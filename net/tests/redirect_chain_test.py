#!/usr/bin/env python3
"""A request that begins over http and is redirected to https and then back
to plain http: each request operation ends the exchange at the https
server's redirect, before any byte goes to the http address.

redirect_chain_test.py EXCHANGE_PROBE [TRUST_TEST_CA]
(a probe ending in .exe runs under wine, which trusts the run's CA through
TRUST_TEST_CA in the prefix's root store)
"""
import os
import subprocess
import sys
import threading
import unittest
from http.server import BaseHTTPRequestHandler
from pathlib import Path

PROBE = sys.argv[1]
TRUST_CA = sys.argv[2] if len(sys.argv) > 2 else ""
WINDOWS = PROBE.lower().endswith(".exe")
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testing"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "standin"))
import standin  # noqa: E402
import test_ca  # noqa: E402

TLS = test_ca.TestAuthority().__enter__()
ENV = dict(os.environ)
if not WINDOWS:
    ENV["LUNVEXA_CA_FILE"] = TLS.ca
OPERATIONS = ("timed", "sync", "plain")


class Recorder(standin.LoopbackServer):
    """Answers each request with the reply route gives for its path and
    keeps every request's head."""

    def __init__(self, route, certificate=None):
        self.route = route
        self.heads = []
        self.lock = threading.Lock()
        super().__init__(Handler, 0, certificate)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def port(self):
        return self.server_address[1]

    def requests(self):
        with self.lock:
            return list(self.heads)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        with self.server.lock:
            self.server.heads.append(self.requestline + "\n" + str(self.headers))
        status, location = self.server.route(self.path)
        body = b"reached"
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


def probe(address):
    command = (["wine", PROBE] if WINDOWS else [PROBE]) + [address]
    r = subprocess.run(command, capture_output=True, env=ENV, timeout=300)
    lines = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
    return dict(line.split(" ", 1) for line in lines if " " in line)


class RedirectChain(unittest.TestCase):
    def test_https_to_http_ends_before_the_http_server_is_reached(self):
        final = Recorder(lambda path: (200, None))
        secure = Recorder(lambda path: (302, "http://127.0.0.1:%d/final" % final.port()),
                          TLS.server)
        start = Recorder(lambda path: (302, "https://localhost:%d/hop" % secure.port()))
        ended = probe("http://127.0.0.1:%d/start" % start.port())
        for operation in OPERATIONS:
            self.assertTrue(ended.get(operation, "").startswith("redirect "),
                            "%s: %s" % (operation, ended))
        self.assertEqual(len(start.requests()), 3)
        self.assertEqual(len(secure.requests()), 3, "each operation reached the https hop")
        self.assertEqual(final.requests(), [])

    def test_a_chain_that_stays_on_https_arrives(self):
        secure = Recorder(lambda path: (200, None) if path == "/end" else (302, "/end"),
                          TLS.server)
        start = Recorder(lambda path: (302, "https://localhost:%d/hop" % secure.port()))
        ended = probe("http://127.0.0.1:%d/start" % start.port())
        for operation in OPERATIONS:
            self.assertTrue(ended.get(operation, "").startswith("done HTTP/1.1 200"),
                            "%s: %s" % (operation, ended))
        # The caller's cookie was meant for the first address alone.
        hops = secure.requests()
        self.assertEqual(len(hops), 6)
        self.assertFalse(any("kept-secret" in head for head in hops), hops)


if __name__ == "__main__":
    try:
        if WINDOWS:
            trusted = subprocess.run(["wine", TRUST_CA, "add", "Z:" + TLS.ca.replace("/", "\\")],
                                     env=ENV, capture_output=True, timeout=120)
            if trusted.returncode != 0:
                sys.exit("trust_test_ca add: " + trusted.stderr.decode(errors="replace"))
        unittest.main(argv=[sys.argv[0]], verbosity=2, warnings="ignore")
    finally:
        if WINDOWS:
            subprocess.run(["wine", TRUST_CA, "remove", "Z:" + TLS.ca.replace("/", "\\")],
                           env=ENV, capture_output=True, timeout=120)
        TLS.__exit__(None, None, None)
