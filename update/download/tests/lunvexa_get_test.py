#!/usr/bin/env python3
"""lunvexa-get against the test nginx: what a user sees and the exit codes.

lunvexa_get_test.py PROGRAM NGINX_DIR   (a PROGRAM ending in .exe runs under wine)
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM, NGINX = sys.argv[1], sys.argv[2]
WINDOWS = PROGRAM.lower().endswith(".exe")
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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
