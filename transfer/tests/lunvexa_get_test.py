#!/usr/bin/env python3
"""lunvexa-get against the test nginx: what a user sees and the exit codes.

lunvexa_get_test.py PROGRAM NGINX_DIR [--console-stop=EXE]
A PROGRAM ending in .exe runs under wine; EXE, the test's console_stop
program, then sends it Ctrl+C through a console of its own.
"""
import hashlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from range_server import RangeServer, done_blocks  # noqa: E402

PROGRAM, NGINX = sys.argv[1], sys.argv[2]
WINDOWS = PROGRAM.lower().endswith(".exe")
CONSOLE_STOP = next((a.split("=", 1)[1] for a in sys.argv[3:] if a.startswith("--console-stop=")),
                    "")
with open(os.path.join(NGINX, "ports")) as f:
    PORTS = [int(p) for p in f.read().split()]
PORT, TLS_PORT = PORTS[0], PORTS[2]
CA = os.path.join(NGINX, "tls", "ca.pem")


def url(path):
    return f"http://127.0.0.1:{PORT}{path}"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def native(path):
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def run(*args, cwd=None, env=None):
    command = (["wine", PROGRAM] if WINDOWS else [PROGRAM]) + list(args)
    environment = dict(os.environ)
    environment.pop("LUNVEXA_CA_FILE", None)
    environment.update(env or {})
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, errors="replace",
                          timeout=50, env=environment)


class FrontEnd(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def out(self, name="out.bin"):
        return os.path.join(self.dir.name, name)

    def test_downloads_and_reports(self):
        for path, connections in (("/large.bin", "5"), ("/small.bin", "1")):
            with self.subTest(path=path):
                r = run("-c", connections, "-o", native(self.out()), url(path))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(digest(self.out()), digest(os.path.join(NGINX, "html") + path))
                self.assertIn("saved", r.stderr)

    def test_an_empty_file_is_saved_empty(self):
        with open(self.out(), "wb") as f:
            f.write(b"old")
        r = run("-o", native(self.out()), url("/empty.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(self.out()), 0)
        self.assertIn("saved", r.stderr)

    def test_https_with_a_ca_file_from_the_option_or_the_environment(self):
        source = digest(os.path.join(NGINX, "html", "large.bin"))
        address = f"https://localhost:{TLS_PORT}/large.bin"
        for args, environment in ((["--ca-file", native(CA)], {}),
                                  ([], {"LUNVEXA_CA_FILE": native(CA)})):
            with self.subTest(environment=environment):
                os.remove(self.out()) if os.path.exists(self.out()) else None
                r = run(*args, "-o", native(self.out()), address, env=environment)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(digest(self.out()), source)

    def test_plain_progress_lines_when_not_a_terminal(self):
        r = run("-c", "1", "-o", native(self.out()), url("/slow/medium.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stderr.splitlines()
        self.assertTrue(any(l.endswith(" left") and "%" in l and "/s" in l for l in lines), r.stderr)
        self.assertNotIn("\r", r.stderr)

    def test_name_from_the_address_and_no_overwrite(self):
        with open(self.out("small.bin"), "w") as f:
            f.write("mine")
        r = run(url("/small.bin"), cwd=self.dir.name)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out("small.bin")) as f:
            self.assertEqual(f.read(), "mine")
        self.assertEqual(digest(self.out("small(1).bin")), digest(os.path.join(NGINX, "html/small.bin")))

    def test_failures_exit_non_zero_with_a_reason(self):
        cases = (
            ([url("/missing.bin")], 1, "404"),
            (["ftp://127.0.0.1/x"], 1, "only http:// and https://"),
            (["https://localhost:%d/small.bin" % TLS_PORT], 1, "not from a trusted authority"),
            (["--ca-file", native(CA + ".missing"), "https://localhost:%d/small.bin" % TLS_PORT],
             1, "cannot read the CA file"),
            (["--ca-file", native(CA), "https://localhost:%d/down/large.bin" % TLS_PORT],
             1, "refused the https server's redirect to plain http"),
            (["-c", "0", url("/small.bin")], 1, "-c takes"),
            ([], 2, "usage"),
        )
        for args, code, text in cases:
            with self.subTest(args=args):
                r = run(*args, cwd=self.dir.name)
                if code == 1:
                    self.assertNotEqual(r.returncode, 0)
                else:
                    self.assertEqual(r.returncode, code)
                self.assertIn(text, r.stderr)
        self.assertEqual(os.listdir(self.dir.name), [], "a failed download left a file")

    def test_a_closed_output_pipe_does_not_end_the_download(self):
        # As in "lunvexa-get URL 2>&1 | head -1": the reader has gone before
        # the progress lines and the closing line are written.
        reader, writer = os.pipe()
        os.close(reader)
        try:
            command = (["wine", PROGRAM] if WINDOWS else [PROGRAM])
            p = subprocess.run(command + ["-c", "5", "-o", native(self.out()), url("/large.bin")],
                               stdout=writer, stderr=writer, timeout=50)
        finally:
            os.close(writer)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(digest(self.out()), digest(os.path.join(NGINX, "html/large.bin")))

    @unittest.skipIf(WINDOWS, "needs a terminal of the host")
    def test_progress_bar_on_a_terminal(self):
        import pty
        main, child = pty.openpty()
        with open(self.out("o"), "wb"):
            pass
        p = subprocess.run([PROGRAM, "-c", "1", "-o", self.out(), url("/slow/medium.bin")],
                           stderr=child, stdout=subprocess.DEVNULL, timeout=50)
        os.close(child)
        seen = b""
        try:
            while chunk := os.read(main, 4096):
                seen += chunk
        except OSError:
            pass
        os.close(main)
        self.assertEqual(p.returncode, 0)
        self.assertIn(b"\r[#", seen)
        self.assertIn(b"% ", seen)
        self.assertIn(b" left", seen)

    @unittest.skipIf(WINDOWS, "needs a terminal of the host")
    def test_the_bar_fits_the_terminal_and_follows_a_resize(self):
        import fcntl
        import pty
        import struct
        import termios
        import threading

        def columns(fd, n):
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, n, 0, 0))

        main, child = pty.openpty()
        columns(child, 120)
        p = subprocess.Popen([PROGRAM, "-c", "1", "-o", self.out(), url("/slow/medium.bin")],
                             stderr=child, stdout=subprocess.DEVNULL)
        os.close(child)
        seen = []

        def read():
            try:
                while chunk := os.read(main, 4096):
                    seen.append(chunk)
            except OSError:
                pass
        reader = threading.Thread(target=read)
        reader.start()
        wait_until(lambda: b"".join(seen).count(b"\r[") >= 3, "the bar")
        wide = len(b"".join(seen))
        columns(main, 40)
        p.wait(timeout=50)
        reader.join(timeout=10)
        os.close(main)
        before, after = b"".join(seen)[:wide], b"".join(seen)[wide:]
        bars = lambda text: [l for l in re.split(rb"[\r\n]", text) if l.startswith(b"[")]
        self.assertTrue(any(len(b) > 60 for b in bars(before)), before[-300:])
        # Once narrower, every bar fits (the first may have been drawn before the change).
        self.assertTrue(bars(after)[1:], after[-300:])
        for bar in bars(after)[1:]:
            self.assertLessEqual(len(bar.rstrip()), 39, bar)
        self.assertEqual(p.returncode, 0)


def start(*args, cwd=None):
    command = (["wine", PROGRAM] if WINDOWS else [PROGRAM]) + list(args)
    environment = dict(os.environ)
    environment.pop("LUNVEXA_CA_FILE", None)
    return subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, errors="replace", env=environment)


class ConsoleRun:
    """A run of the Windows program in a console of its own, which the test
    stops as a user does, with Ctrl+C at the keyboard, or ends at once as a
    crash does. (Wine sends no Ctrl+Break and no console close.)"""

    def __init__(self, *args):
        environment = dict(os.environ)
        environment.pop("LUNVEXA_CA_FILE", None)
        self.process = subprocess.Popen(
            ["wine", CONSOLE_STOP, PROGRAM] + list(args), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)

    def stop(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def kill(self):
        """Ends the program at once, as kill -9 does."""
        self.process.stdin.write(b"k\n")
        self.process.stdin.flush()

    def communicate(self, timeout):
        out, err = self.process.communicate(timeout=timeout)
        self.returncode = self.process.returncode
        return out.decode(errors="replace"), err.decode(errors="replace")


def wait_until(condition, what, limit=30):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.05)


CONTENT = os.urandom(3_000_000)
STOPPED = re.compile(r"stopped at (\d+) of 3000000 bytes; run the same command again to continue")
CONTINUING = re.compile(r"continuing from (\d+) of 3000000 bytes")


class Resume(unittest.TestCase):
    """A file in progress keeps its state beside it, and the same command goes on."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out.bin")
        self.state = self.out + ".aria2"
        self.server = RangeServer(CONTENT, rate=60_000)
        self.addCleanup(lambda: self.server.gone.is_set() or self.server.vanish())

    def slow_server(self, **options):
        if not self.server.gone.is_set():
            self.server.vanish()
        self.server = RangeServer(CONTENT, port=self.server.port, rate=60_000, **options)

    def half_done(self, *args):
        """A download that the server leaves once some bytes are in: its output."""
        self.slow_server()
        p = start("--tries", "2", *args, "-o", native(self.out), self.server.url())
        wait_until(lambda: os.path.exists(self.state) and self.server.sent > 400_000, "progress")
        time.sleep(2.2)  # a periodic save of the state
        self.server.vanish()
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1, err)
        self.assertTrue(os.path.exists(self.state), err)
        return err

    def again(self, **server):
        if not self.server.gone.is_set():
            self.server.vanish()
        self.server = RangeServer(CONTENT, port=self.server.port, **server)
        return run("-o", native(self.out), self.server.url())

    def assertWhole(self, r):
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), CONTENT)
        self.assertFalse(os.path.exists(self.state))

    def test_a_server_that_goes_away_is_tried_again_then_left_with_the_state_kept(self):
        err = self.half_done()
        self.assertRegex(err, r"; trying again in 1 s \(1 of 2\)\n")
        self.assertRegex(err, r"cannot connect to 127\.0\.0\.1:\d+; giving up after 2 tries in a "
                              r"row without progress")
        self.assertRegex(err, r"are kept with \S*out\.bin\.aria2; run the same command again to continue")
        r = self.again()
        self.assertWhole(r)
        self.assertGreater(int(CONTINUING.search(r.stderr).group(1)), 300_000, r.stderr)

    def test_a_changed_file_is_begun_again(self):
        for server, said in (({"etag": "v2"}, "has changed (its ETag or Last-Modified differs)"),):
            with self.subTest(said=said):
                self.half_done()
                r = self.again(**server)
                self.assertWhole(r)
                self.assertIn(said + "; beginning again", r.stderr)
        self.half_done()
        self.server = RangeServer(CONTENT[:-1], port=self.server.port)
        r = run("-o", native(self.out), self.server.url())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("is 2999999 bytes now, not 3000000; beginning again", r.stderr)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), CONTENT[:-1])

    def test_a_damaged_state_is_named_and_nothing_is_overwritten(self):
        self.half_done()
        with open(self.state, "r+b") as f:
            f.seek(0)
            f.write(b"\x00\x07")
        before = digest(self.out)
        r = self.again()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("out.bin.aria2 is damaged: its version is not 0 or 1; remove it to begin", r.stderr)
        self.assertEqual(digest(self.out), before)

    def test_ctrl_c_saves_the_state_and_says_how_to_go_on(self):
        stops = ("Ctrl+C",) if WINDOWS else (signal.SIGINT, signal.SIGTERM)
        for stop in stops:
            with self.subTest(stop=stop):
                self.slow_server()
                if WINDOWS:
                    p = ConsoleRun("-o", native(self.out), self.server.url())
                else:
                    p = start("-o", self.out, self.server.url())
                # A program under Wine on a loaded machine takes its time to start.
                wait_until(lambda: self.server.sent > 300_000, "progress", limit=90)
                if WINDOWS:
                    p.stop()
                else:
                    p.send_signal(stop)
                out, err = p.communicate(timeout=90)
                self.assertEqual(p.returncode, 130, err)
                stopped = int(STOPPED.search(err).group(1))
                self.assertGreater(stopped, 0)
                r = self.again()
                self.assertWhole(r)
                # The state counts whole blocks of 16 KiB: each connection's last
                # one may come again.
                have = int(CONTINUING.search(r.stderr).group(1))
                self.assertLessEqual(have, stopped)
                self.assertGreaterEqual(have, stopped - 5 * 16384)
                os.remove(self.out)

    def test_kill_9_loses_at_most_the_last_seconds(self):
        if WINDOWS:
            p = ConsoleRun("-o", native(self.out), self.server.url())
        else:
            p = start("-o", self.out, self.server.url())
        wait_until(lambda: os.path.exists(self.state) and self.server.sent > 300_000, "progress")
        time.sleep(2.5)
        sent = self.server.sent
        p.kill()
        p.communicate(timeout=30)
        r = self.again()
        self.assertWhole(r)
        # The state is saved every 2 s: what was sent 2.5 s before the kill is in it.
        self.assertGreater(int(CONTINUING.search(r.stderr).group(1)), sent - 3 * 60_000 * 5)

    def test_a_reply_without_a_length_is_saved_over_one_connection(self):
        for mode in ("chunked", "close"):
            with self.subTest(mode=mode):
                server = RangeServer(CONTENT, mode=mode)
                self.addCleanup(server.vanish)
                r = run("-o", native(self.out), server.url())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("the server states no length: saving over one connection", r.stderr)
                with open(self.out, "rb") as f:
                    self.assertEqual(f.read(), CONTENT)
                self.assertFalse(os.path.exists(self.state))

    def test_quiet_says_nothing_of_a_good_download(self):
        r = run("-q", "-o", native(self.out), url("/small.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")


class WithAria2(unittest.TestCase):
    """aria2 finishes what lunvexa-get left, and the other way round."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.out = os.path.join(self.dir.name, "out.bin")
        self.server = RangeServer(CONTENT, rate=60_000)
        self.addCleanup(lambda: self.server.gone.is_set() or self.server.vanish())

    def assertOnlyMissingAsked(self, done, unranged):
        """No ranged request of the continuing run began inside a block the
        state held; at most `unranged` (the one that learns the length) asked
        for the whole file."""
        self.assertGreater(len(done), 0)
        for start in self.server.starts:
            self.assertFalse(any(a <= start < b for a, b in done), (start, done))
        self.assertLessEqual(self.server.whole, unranged)

    def test_aria2_finishes_a_file_lunvexa_get_left(self):
        p = start("--tries", "1", "-o", native(self.out), self.server.url())
        wait_until(lambda: os.path.exists(self.out + ".aria2") and self.server.sent > 400_000,
                   "progress")
        time.sleep(2.2)
        self.server.vanish()
        p.communicate(timeout=60)
        done = done_blocks(self.out + ".aria2")
        self.server = RangeServer(CONTENT, port=self.server.port)
        aria2 = subprocess.run(["aria2c", "--no-conf", "-c", "-d", self.dir.name, "-o", "out.bin",
                                self.server.url()], capture_output=True, text=True, timeout=120)
        self.assertEqual(aria2.returncode, 0, aria2.stdout)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), CONTENT)
        self.assertOnlyMissingAsked(done, 1)

    def test_lunvexa_get_finishes_a_file_aria2_left(self):
        aria2 = subprocess.Popen(["aria2c", "--no-conf", "-x5", "-s5", "--auto-save-interval=1",
                                  "-d", self.dir.name, "-o", "out.bin", self.server.url()],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.out + ".aria2") and self.server.sent > 400_000,
                   "aria2's progress")
        time.sleep(1.5)
        aria2.kill()
        aria2.wait(timeout=30)
        self.server.vanish()
        done = done_blocks(self.out + ".aria2")
        self.server = RangeServer(CONTENT, port=self.server.port)
        r = run("-o", native(self.out), self.server.url())
        self.assertEqual(r.returncode, 0, r.stderr)
        have = int(CONTINUING.search(r.stderr).group(1))
        self.assertGreater(have, 0)
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), CONTENT)
        self.assertOnlyMissingAsked(done, 1)
        self.assertFalse(os.path.exists(self.out + ".aria2"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + [a for a in sys.argv[3:]
                                       if not a.startswith("--console-stop=")], verbosity=2)
