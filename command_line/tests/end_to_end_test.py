#!/usr/bin/env python3
"""lunvexa-resolve and lunvexa-get against the stand-in of the service, and a
real aria2 taking the files from lunvexa-resolve by JSON-RPC or input file.

end_to_end_test.py RESOLVE GET   (programs ending in .exe run under wine)
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

RESOLVE, GET = sys.argv[1], sys.argv[2]
WINDOWS = RESOLVE.lower().endswith(".exe")
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "standin"))
import standin  # noqa: E402

# What the programs write for a terminal: UTF-8 on Linux, the console's code
# page (GBK under a Chinese locale) on Windows.
OUTPUT_ENCODING = "gbk" if WINDOWS else "utf-8"
STATE = tempfile.TemporaryDirectory()
STANDIN = standin.StandIn().start()
ENV = dict(os.environ, XDG_STATE_HOME=STATE.name, **STANDIN.environment())
# The service as it is today: a second stand-in with its today switch.
TODAY = standin.StandIn(standin.Config(today=True)).start()

THREE, LOCKED, DEMO, FOLDER = standin.THREE_CODE, standin.LOCKED_CODE, standin.DEMO_CODE, standin.FOLDER_CODE

# A share whose file names a hostile service could send, and the names each
# becomes on this system's rules and on the Windows rules that aria2 gets.
HOSTILE = "1LnvxHostile"
HOSTILE_NAMES = (
    ("..\\..\\evil.txt", "_.._evil.txt", "_.._evil.txt"),
    (".bashrc", "bashrc", "bashrc"),
    ("-rf", "_rf", "_rf"),
    ("CON.txt", "_CON.txt" if WINDOWS else "CON.txt", "_CON.txt"),
    ("what?.txt", "what_.txt" if WINDOWS else "what?.txt", "what_.txt"),
    # The service's names are GBK, which has no direction marks: "?" stands in.
    ("\u202etxt.exe", "_txt.exe" if WINDOWS else "?txt.exe", "_txt.exe"),
)
STANDIN.service.shares[HOSTILE] = standin.Share(
    HOSTILE, 3829164099, 0, 1099472651,
    entries=[standin.Entry(990000000001 + i, "/" + name, 7) for i, (name, _, _) in enumerate(HOSTILE_NAMES)]
    + [standin.Entry(990000000100, "/..", 7)])
# Two files of one name in two folders.
TWINS = "1LnvxTwins"
STANDIN.service.shares[TWINS] = standin.Share(TWINS, 3829164098, 0, 1099472651, entries=[
    standin.Entry(990000000201, "/a", children=[standin.Entry(990000000202, "/a/same.txt", 9)]),
    standin.Entry(990000000203, "/b", children=[standin.Entry(990000000204, "/b/same.txt", 9)])])

# An empty file beside one with bytes.
EMPTY = "1LnvxEmpty"
STANDIN.service.shares[EMPTY] = standin.Share(EMPTY, 3829164097, 0, 1099472651, entries=[
    standin.Entry(990000000301, "/empty.txt", 0), standin.Entry(990000000302, "/full.txt", 5)])

# A share whose real addresses say when they expire, as the storage hosts'
# do: signed at SIGNED_AT, good for 8 hours.
SIGNED = "1LnvxSigned"
SIGNED_AT = 1765700000
STANDIN.service.shares[SIGNED] = standin.Share(SIGNED, 3829164096, 0, 1099472651, entries=[
    standin.Entry(990000000401, "/signed.txt", 6)])
_real_address = standin.Service.real_address


def _signed_real_address(self, host, share, *args, **kwargs):
    address = _real_address(self, host, share, *args, **kwargs)
    return address + "&time=%d&expires=8h" % SIGNED_AT if share.code == SIGNED else address


standin.Service.real_address = _signed_real_address

# The User-Agent of every request for a real address, in the order they came.
AGENTS = []
_real_file = standin.Handler.real_file


def _noting_real_file(self, path):
    with STANDIN.service.lock:
        AGENTS.append(self.headers.get("User-Agent"))
    return _real_file(self, path)


standin.Handler.real_file = _noting_real_file
DEFAULT_AGENT = "netdisk;11.4.5.14"


def agents_from(start):
    with STANDIN.service.lock:
        return AGENTS[start:]


def agents_now():
    with STANDIN.service.lock:
        return len(AGENTS)


def share(code, suffix=""):
    return STANDIN.share_address(code) + suffix


def files_of(code):
    """(name, listed size, bytes) of each file of a share, in its order."""
    service = STANDIN.service
    s = service.shares[code]
    if not s.entries:
        content = service.content_of(s)
        return [(service.name_of(s), len(content), content)]
    return [(f.name, f.size, service.content_of(s.as_file(f.fs_id))) for f in s.files()]


def tree_of(code):
    """(path inside the share without its leading /, bytes) of each file."""
    service = STANDIN.service
    s = service.shares[code]
    if not s.entries:
        return [(service.name_of(s), service.content_of(s))]
    return [(f.path[1:], service.content_of(s.as_file(f.fs_id))) for f in s.files()]


def native(path):
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


def run(program, *args, cwd=None, stdin=None, env=None):
    command = (["wine", program] if WINDOWS else [program]) + list(args)
    r = subprocess.run(command, cwd=cwd, input=stdin, capture_output=True, env=dict(ENV, **(env or {})),
                       timeout=120)
    r.out = r.stdout.decode(OUTPUT_ENCODING, "replace").replace("\r\n", "\n")
    r.err = r.stderr.decode(OUTPUT_ENCODING, "replace").replace("\r\n", "\n")
    return r


def lines(text):
    return [l for l in text.split("\n") if l]


def free_port():
    """A free loopback port of the range this suite may use."""
    for port in range(42300, 42400):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port in 42300-42399")


class Resolve(unittest.TestCase):
    def test_the_real_address_of_every_file(self):
        r = run(RESOLVE, share(DEMO), share(THREE), share(FOLDER))
        self.assertEqual(r.returncode, 0, r.err)
        expected = STANDIN.real_addresses(DEMO) + STANDIN.real_addresses(THREE) + STANDIN.real_addresses(FOLDER)
        self.assertEqual(lines(r.out), expected)

    def test_long_lines_give_name_size_address_and_expiry(self):
        r = run(RESOLVE, "--long", share(THREE))
        self.assertEqual(r.returncode, 0, r.err)
        expected = ["%s\t%d\t%s\t-" % (name, size, address) for (name, size, _), address
                    in zip(files_of(THREE), STANDIN.real_addresses(THREE))]
        self.assertEqual(lines(r.out), expected)
        r = run(RESOLVE, "--long", share(SIGNED))
        self.assertEqual(r.returncode, 0, r.err)
        [address] = STANDIN.real_addresses(SIGNED)
        self.assertIn("&time=%d&expires=8h" % SIGNED_AT, address)
        self.assertEqual(lines(r.out), ["signed.txt\t6\t%s\t2025-12-14T16:13:20Z" % address])

    def test_a_protected_share_with_its_code(self):
        for pasted in ("链接: %s 提取码: %s 复制这段内容后打开百度网盘" % (share(LOCKED), standin.LOCK_CODE),
                       share(LOCKED, "?pwd=" + standin.LOCK_CODE)):
            with self.subTest(pasted=pasted):
                r = run(RESOLVE, pasted)
                self.assertEqual(r.returncode, 0, r.err)
                self.assertEqual(lines(r.out), STANDIN.real_addresses(LOCKED))

    def test_each_line_of_standard_input(self):
        text = "%s\r\n\n   \n链接: %s 提取码: %s\n%s" % (share(DEMO), share(LOCKED), standin.LOCK_CODE, share(THREE))
        r = run(RESOLVE, stdin=text.encode("gbk" if WINDOWS else "utf-8"))
        self.assertEqual(r.returncode, 0, r.err)
        self.assertEqual(lines(r.out), STANDIN.real_addresses(DEMO) + STANDIN.real_addresses(LOCKED)
                         + STANDIN.real_addresses(THREE))

    def test_a_message_over_several_lines_is_one_share(self):
        text = "链接: %s\n提取码: %s\n复制这段内容后打开百度网盘手机App，操作更方便哦\n%s\n" % (
            share(LOCKED), standin.LOCK_CODE, share(DEMO))
        r = run(RESOLVE, stdin=text.encode("gbk" if WINDOWS else "utf-8"))
        self.assertEqual(r.returncode, 0, r.err)
        self.assertEqual(lines(r.out), STANDIN.real_addresses(LOCKED) + STANDIN.real_addresses(DEMO))

    def test_a_line_too_long_is_skipped_and_named(self):
        text = "%s\n%s\n%s\n" % (share(DEMO), "x" * 20000, share(THREE))
        r = run(RESOLVE, stdin=text.encode())
        self.assertEqual(r.returncode, 1)
        self.assertIn("longer than 16384 bytes", r.err)
        self.assertEqual(lines(r.out), STANDIN.real_addresses(DEMO) + STANDIN.real_addresses(THREE))

    def test_failures_are_named_with_their_step(self):
        cases = (
            (share(standin.NO_LINK_CODE), "share-download interface"),
            (share(standin.MISSING_CODE), "share page"),
            (share(LOCKED, "?pwd=zz99"), "code is wrong"),
            (share(standin.PICTURE_CODE, "?pwd=ab12"), "picture code"),
            ("nothing to see here", "finding a share address"),
        )
        r = run(RESOLVE, "-v", share(DEMO), *[pasted for pasted, _ in cases])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(lines(r.out), STANDIN.real_addresses(DEMO))
        for pasted, step in cases:
            with self.subTest(pasted=pasted):
                self.assertIn("lunvexa-resolve: %s: " % pasted, r.err)
                self.assertIn(step, r.err)
        quiet = run(RESOLVE, share(standin.NO_LINK_CODE))
        self.assertEqual(quiet.returncode, 1)
        self.assertIn(share(standin.NO_LINK_CODE), quiet.err)
        self.assertNotIn("failed at", quiet.err)

    def test_bad_usage(self):
        for args in (["--long", "--aria2"], ["--rpc"], ["--rpc", "ftp://127.0.0.1/x", "a"],
                     ["--rpc-secret", "s", "a"], ["--bogus", "a"]):
            with self.subTest(args=args):
                r = run(RESOLVE, *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("usage: lunvexa-resolve", r.err)
                self.assertEqual(r.out, "")

    def test_aria2_input_lines(self):
        r = run(RESOLVE, "--aria2", share(THREE))
        self.assertEqual(r.returncode, 0, r.err)
        text = r.stdout.decode("utf-8").replace("\r\n", "\n")  # aria2 reads UTF-8 on every system
        blocks = [b.split("\n") for b in ("\n" + text).split("\nhttp")[1:]]
        self.assertEqual(len(blocks), 3, text)
        for block, (name, _, _), address in zip(blocks, files_of(THREE), STANDIN.real_addresses(THREE)):
            self.assertEqual("http" + block[0], address)
            self.assertEqual(block[1], "  out=" + name)
            headers = [l for l in block[2:] if l]
            self.assertEqual(len(headers), len(block[2:]) - (block is blocks[-1]))
            # The cookie line comes when the resolution reports the cookie it sent.
            if headers and headers[0].startswith("  header=Cookie: "):
                self.assertRegex(headers.pop(0), r"^  header=Cookie: pcsett=[0-9a-f]+-1;?$")
            self.assertEqual(len(headers), 2, block)
            self.assertRegex(headers[0], r"^  header=Referer: http://127\.0\.0\.1:\d+/\S+$")
            self.assertEqual(headers[1], "  header=User-Agent: " + DEFAULT_AGENT)
        r = run(RESOLVE, "--aria2", "--user-agent", "Probe/1 (x)", share(DEMO))
        self.assertEqual(r.returncode, 0, r.err)
        self.assertIn("\n  header=User-Agent: Probe/1 (x)\n", r.out)

    def test_a_host_setting_that_is_no_origin_is_refused(self):
        for program in (RESOLVE, GET):
            for variable in ("LUNVEXA_WEB_HOST", "LUNVEXA_STORAGE_HOST"):
                with self.subTest(program=program, variable=variable):
                    r = run(program, share(DEMO), env={variable: "ftp://127.0.0.1:1"})
                    self.assertEqual(r.returncode, 2, r.err)
                    self.assertIn(variable + " takes host or host:port", r.err)
                    self.assertEqual(r.out, "")

    def test_an_agent_that_could_break_a_line_is_refused(self):
        for args, env in ((["--user-agent", "a\x01b"], {}), ([], {"LUNVEXA_USER_AGENT": "a\x01b"})):
            with self.subTest(args=args, env=env):
                r = run(RESOLVE, "--aria2", *args, share(DEMO), env=env)
                self.assertEqual(r.returncode, 2, r.err)
                self.assertIn("takes printable ASCII", r.err)
                self.assertEqual(r.out, "")

    def test_hostile_names_become_safe_ones(self):
        r = run(RESOLVE, "--aria2", share(HOSTILE))
        self.assertEqual(r.returncode, 1)
        outs = [l[len("  out="):] for l in r.stdout.decode("utf-8").splitlines() if l.startswith("  out=")]
        self.assertEqual(outs, [aria2 for _, _, aria2 in HOSTILE_NAMES])
        self.assertIn('".." cannot be a file name', r.err)
        r = run(RESOLVE, "--long", share(HOSTILE))
        self.assertEqual(r.returncode, 1)
        self.assertEqual([l.split("\t")[0] for l in lines(r.out)], [local for _, local, _ in HOSTILE_NAMES])

    def test_an_unreachable_rpc_is_status_3(self):
        port = free_port()
        r = run(RESOLVE, "--rpc", "http://127.0.0.1:%d/jsonrpc" % port, share(THREE))
        self.assertEqual(r.returncode, 3)
        self.assertIn("cannot connect to 127.0.0.1:%d" % port, r.err)
        self.assertEqual(r.out, "")


class Get(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.dir)])

    def assertHolds(self, folder, files):
        for name, _, content in files:
            self.assertEqual((folder / name).read_bytes(), content, name)

    def test_every_file_of_a_share(self):
        cases = ((THREE, [share(THREE)]),
                 (LOCKED, ["链接: %s 提取码: %s" % (share(LOCKED), standin.LOCK_CODE)]),
                 (FOLDER, ["-c", "2", share(FOLDER)]),
                 (EMPTY, [share(EMPTY)]))
        for code, args in cases:
            with self.subTest(code=code):
                folder = self.dir / code
                folder.mkdir()
                r = run(GET, "-o", native(folder), *args)
                self.assertEqual(r.returncode, 0, r.err)
                # The share's folders are kept, and nothing else is left.
                for path, content in tree_of(code):
                    self.assertEqual((folder / path).read_bytes(), content, path)
                self.assertEqual(sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                                        if p.is_file()),
                                 sorted(path for path, _ in tree_of(code)))
                self.assertEqual(r.err.count("saved "), len(files_of(code)), r.err)

    def test_hostile_names_stay_in_the_folder(self):
        folder = self.dir / "in"
        folder.mkdir()
        r = run(GET, "-o", native(folder), share(HOSTILE), cwd=self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn('".." is left out: it cannot be a file name', r.err)
        self.assertEqual(sorted(p.name for p in folder.iterdir()), sorted(local for _, local, _ in HOSTILE_NAMES))
        self.assertEqual([p.name for p in self.dir.iterdir()], ["in"])

    def test_two_files_of_one_name_in_two_folders_are_both_kept(self):
        for args in ([], ["--force"]):
            with self.subTest(args=args):
                folder = self.dir / ("forced" if args else "plain")
                folder.mkdir()
                r = run(GET, *args, "-o", native(folder), share(TWINS))
                self.assertEqual(r.returncode, 0, r.err)
                (_, _, first), (_, _, second) = files_of(TWINS)
                self.assertEqual((folder / "a" / "same.txt").read_bytes(), first)
                self.assertEqual((folder / "b" / "same.txt").read_bytes(), second)

    def test_every_request_for_a_file_carries_the_agent_the_storage_hosts_expect(self):
        cases = (("the default", [], {}, DEFAULT_AGENT),
                 ("the option", ["--user-agent", "Probe/1 (x)"], {"LUNVEXA_USER_AGENT": "Env/2"},
                  "Probe/1 (x)"),
                 ("the environment", [], {"LUNVEXA_USER_AGENT": "Env/2"}, "Env/2"))
        for what, args, env, agent in cases:
            with self.subTest(what):
                folder = self.dir / what.replace(" ", "-")
                start = agents_now()
                r = run(GET, *args, "-o", native(folder), share(THREE), env=env)
                self.assertEqual(r.returncode, 0, r.err)
                seen = agents_from(start)
                self.assertGreaterEqual(len(seen), 3, seen)
                self.assertEqual(set(seen), {agent})
        for args, env in ((["--user-agent", "a\x01b"], {}), ([], {"LUNVEXA_USER_AGENT": "a\x01b"})):
            with self.subTest(args=args, env=env):
                start = agents_now()
                r = run(GET, *args, "-o", native(self.dir / "refused"), share(DEMO), env=env)
                self.assertEqual(r.returncode, 2, r.err)
                self.assertIn("takes printable ASCII", r.err)
                self.assertEqual(agents_from(start), [])

    def test_into_the_current_folder(self):
        r = run(GET, share(DEMO), cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.err)
        self.assertHolds(self.dir, files_of(DEMO))

    def test_an_existing_file_stays_unless_forced(self):
        (self.dir / "two.bin").write_bytes(b"mine")
        r = run(GET, share(THREE), cwd=self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertIn("two.bin exists; --force overwrites it", r.err)
        self.assertEqual((self.dir / "two.bin").read_bytes(), b"mine")
        others = [f for f in files_of(THREE) if f[0] != "two.bin"]
        self.assertHolds(self.dir, others)
        self.assertEqual(len(list(self.dir.iterdir())), 3)

        r = run(GET, "--force", share(THREE), cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.err)
        self.assertHolds(self.dir, files_of(THREE))
        self.assertEqual(len(list(self.dir.iterdir())), 3)

    def test_listed_md5s_are_checked_and_a_mismatch_keeps_the_file(self):
        folder = self.dir / "made" / "here"
        r = run(GET, "-o", native(folder), share(standin.MD5_CODE))
        self.assertEqual(r.returncode, 4, r.err)
        for path, content in tree_of(standin.MD5_CODE):
            self.assertEqual((folder / path).read_bytes(), content, path)
        self.assertRegex(r.err, r"the md5 of \S*wrong\.bin is [0-9a-f]{32}, the share lists "
                                r"[0-9a-f]{32}; the file is kept")
        # The file stays unconfirmed; the two whose scrambled md5s match are done.
        self.assertEqual(sorted(p.name for p in folder.iterdir()),
                         sorted(["甲.bin", "乙.bin", "wrong.bin", "wrong.bin.aria2"]))

    def test_an_expired_address_is_resolved_again_and_the_file_goes_on(self):
        folder = self.dir / "out"
        r = run(GET, "-o", native(folder), share(standin.EXPIRY_CODE))
        self.assertEqual(r.returncode, 0, r.err)
        [(path, content)] = tree_of(standin.EXPIRY_CODE)
        self.assertEqual((folder / path).read_bytes(), content)
        shown = "big\\expiring.bin" if WINDOWS else "big/expiring.bin"
        self.assertIn("the address of %s stopped working (the server answered 403); "
                      "resolving the share again" % shown, r.err)
        self.assertGreaterEqual(r.err.count("continuing from "), 2, r.err)
        self.assertFalse((folder / (path + ".aria2")).exists())

    @unittest.skipIf(WINDOWS, "a Unix link")
    def test_a_share_folder_that_is_a_link_is_not_followed(self):
        outside = self.dir / "outside"
        outside.mkdir()
        folder = self.dir / "in"
        folder.mkdir()
        (folder / "资料").symlink_to(outside)
        r = run(GET, "-o", native(folder), share(FOLDER))
        self.assertEqual(r.returncode, 1, r.err)
        self.assertIn("资料 is a link or not a folder", r.err)
        self.assertEqual(list(outside.iterdir()), [])
        self.assertTrue((folder / "说明.txt").exists())

    def test_failures(self):
        plain_file = Path(tempfile.mkdtemp()) / "plain"
        self.addCleanup(subprocess.run, ["rm", "-rf", str(plain_file.parent)])
        plain_file.write_bytes(b"")
        cases = (([share(standin.MISSING_CODE)], 1, "share page"),
                 (["-o", native(plain_file), share(THREE)], 2, "is none"),
                 (["--bogus", share(THREE)], 2, "usage"),
                 ([share(THREE), share(DEMO)], 2, "usage"))
        for args, status, text in cases:
            with self.subTest(args=args):
                r = run(GET, *args, cwd=self.dir)
                self.assertEqual(r.returncode, status, r.err)
                self.assertIn(text, r.err)
        self.assertEqual(list(self.dir.iterdir()), [])


class HelpAndVersion(unittest.TestCase):
    """Each option the parser takes is explained, with the exit codes and the
    environment; the manual pages are made from the same text."""

    PROGRAMS = (
        (RESOLVE, "lunvexa-resolve", ("--long", "--aria2", "--rpc", "--rpc-secret-file",
                                      "--rpc-secret", "--verbose", "--help", "--version",
                                      "--user-agent", "LUNVEXA_RPC_SECRET", "LUNVEXA_USER_AGENT",
                                      "--cookie-file", "--sign-in", "--sign-out",
                                      "LUNVEXA_COOKIE_FILE")),
        (GET, "lunvexa-get", ("-c N", "--tries N", "--quiet", "-o NAME", "--force", "--ca-file",
                              "--user-agent", "--help", "--version", "LUNVEXA_CA_FILE",
                              "LUNVEXA_USER_AGENT", "130", "--cookie-file",
                              "LUNVEXA_COOKIE_FILE", "lunvexa-resolve --sign-in")),
    )

    def test_help_explains_every_option_the_exit_codes_and_the_environment(self):
        for program, name, options in self.PROGRAMS:
            with self.subTest(program=name):
                r = run(program, "--help")
                self.assertEqual(r.returncode, 0, r.err)
                self.assertTrue(r.out.startswith("Usage: " + name), r.out)
                for needed in options + ("Exit status:", "Environment:", "LUNVEXA_WEB_HOST",
                                         "LUNVEXA_LOG"):
                    self.assertIn(needed, r.out)

    def test_version(self):
        for program, name, _ in self.PROGRAMS:
            with self.subTest(program=name):
                r = run(program, "--version")
                self.assertEqual(r.returncode, 0, r.err)
                self.assertRegex(r.out, r"^%s \d+\.\d+(\.\d+)*\n" % name)
                self.assertIn("MIT", r.out)


class Aria2(unittest.TestCase):
    """A real aria2 on a loopback port takes the files and downloads them."""
    SECRET = "s3cr3t-token"

    @classmethod
    def setUpClass(cls):
        cls.downloads = Path(tempfile.mkdtemp())
        cls.port = free_port()
        cls.rpc = "http://127.0.0.1:%d/jsonrpc" % cls.port
        cls.daemon = subprocess.Popen(
            ["aria2c", "--no-conf", "--enable-rpc", "--rpc-listen-port=%d" % cls.port,
             "--rpc-listen-all=false", "--rpc-secret=" + cls.SECRET, "--dir=" + str(cls.downloads),
             "--quiet=true", "--auto-file-renaming=false"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", cls.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or cls.daemon.poll() is not None:
                    cls.daemon.kill()
                    raise RuntimeError("aria2c did not start")
                time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        cls.daemon.terminate()
        cls.daemon.wait(timeout=20)
        subprocess.run(["rm", "-rf", str(cls.downloads)])

    def call(self, method, *params):
        body = json.dumps({"jsonrpc": "2.0", "id": "t", "method": method,
                           "params": ["token:" + self.SECRET] + list(params)}).encode()
        with urllib.request.urlopen(urllib.request.Request(self.rpc, body), timeout=10) as reply:
            return json.loads(reply.read())["result"]

    def wait_complete(self, gid):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            status = self.call("aria2.tellStatus", gid, ["status", "errorMessage"])
            if status["status"] in ("complete", "error", "removed"):
                return status
            time.sleep(0.2)
        return {"status": "still running"}

    def test_rpc_adds_the_files_and_aria2_downloads_them(self):
        start = agents_now()
        r = run(RESOLVE, "--rpc", self.rpc, "--rpc-secret", self.SECRET, share(THREE),
                "%s?pwd=%s" % (share(LOCKED), standin.LOCK_CODE))
        self.assertEqual(r.returncode, 0, r.err)
        gids = lines(r.out)
        self.assertEqual(len(gids), 4, r.out)
        for gid in gids:
            self.assertRegex(gid, r"^[0-9a-f]{16}$")
            self.assertEqual(self.wait_complete(gid)["status"], "complete")
        for name, _, content in files_of(THREE) + files_of(LOCKED):
            self.assertEqual((self.downloads / name).read_bytes(), content, name)
        # aria2 asked for each file with the agent the call gave it.
        seen = agents_from(start)
        self.assertGreaterEqual(len(seen), 4, seen)
        self.assertEqual(set(seen), {DEFAULT_AGENT})

    def test_a_refused_call_is_status_3(self):
        for args in (["--rpc-secret", "wrong"], []):
            with self.subTest(args=args):
                r = run(RESOLVE, "--rpc", self.rpc, *args, share(THREE))
                self.assertEqual(r.returncode, 3)
                self.assertIn("did not take", r.err)
                self.assertIn("Unauthorized", r.err)
                self.assertEqual(r.out, "")

    def test_the_secret_from_a_file_or_the_environment(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        secret = folder / "secret"
        secret.write_bytes(self.SECRET.encode() + b"\r\n")
        secret.chmod(0o600)
        cases = (("a file", ["--rpc-secret-file", native(secret)], {}),
                 ("the environment", [], {"LUNVEXA_RPC_SECRET": self.SECRET}),
                 ("a file over the environment", ["--rpc-secret-file", native(secret)],
                  {"LUNVEXA_RPC_SECRET": "wrong"}),
                 ("the option over the environment", ["--rpc-secret", self.SECRET],
                  {"LUNVEXA_RPC_SECRET": "wrong"}))
        for what, args, env in cases:
            with self.subTest(what):
                r = run(RESOLVE, "--rpc", self.rpc, *args, share(DEMO), env=env)
                self.assertEqual(r.returncode, 0, r.err)
                gids = lines(r.out)
                self.assertEqual(len(gids), 1, r.out)
                self.assertEqual(self.call("aria2.tellStatus", gids[0], ["gid"])["gid"], gids[0])
        if not WINDOWS:
            secret.chmod(0o644)
            r = run(RESOLVE, "--rpc", self.rpc, "--rpc-secret-file", str(secret), share(DEMO))
            self.assertEqual(r.returncode, 2)
            self.assertIn("other users can read %s (mode 0644)" % secret, r.err)
            self.assertNotIn(self.SECRET, r.err + r.out)

    def test_input_lines_piped_into_aria2(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        r = run(RESOLVE, "--aria2", share(THREE), share(FOLDER))
        self.assertEqual(r.returncode, 0, r.err)
        start = agents_now()
        aria2 = subprocess.run(["aria2c", "--no-conf", "--quiet=true", "-d", str(folder), "-i", "-"],
                               input=r.stdout, capture_output=True, timeout=120)
        self.assertEqual(aria2.returncode, 0, aria2.stdout + aria2.stderr)
        for path, content in tree_of(THREE) + tree_of(FOLDER):
            self.assertEqual((folder / path).read_bytes(), content, path)
        self.assertEqual(set(agents_from(start)), {DEFAULT_AGENT})

    def test_input_lines_carry_the_tree_and_the_md5_for_aria2_to_check(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        tree = run(RESOLVE, "--aria2", share(standin.EXPIRY_CODE))
        self.assertIn("  out=big/expiring.bin\n", tree.stdout.decode("utf-8").replace("\r\n", "\n"))
        r = run(RESOLVE, "--aria2", share(standin.MD5_CODE))
        self.assertEqual(r.returncode, 0, r.err)
        self.assertEqual(r.stdout.decode("utf-8").count("  checksum=md5="), 3)
        # aria2 checks each md5: the wrong one fails there, the scrambled ones pass.
        aria2 = subprocess.run(["aria2c", "--no-conf", "--quiet=true", "-d", str(folder), "-i", "-"],
                               input=r.stdout, capture_output=True, timeout=120)
        self.assertNotEqual(aria2.returncode, 0)
        for path, content in tree_of(standin.MD5_CODE):
            if path != "wrong.bin":
                self.assertEqual((folder / path).read_bytes(), content, path)


class Today(unittest.TestCase):
    """lunvexa-resolve against today's service: page forms without a sign,
    tplconfig and its expiring signs, the texts of the service's codes."""

    def run_today(self, *args, env=None):
        return run(RESOLVE, *args, env=dict(TODAY.environment(), **(env or {})))

    def test_todays_pages_resolve(self):
        codes = (DEMO, standin.DATA_CODE, THREE, FOLDER, standin.STALE_CODE)
        r = self.run_today(*[TODAY.share_address(code) for code in codes],
                           "%s?pwd=%s" % (TODAY.share_address(LOCKED), standin.LOCK_CODE))
        self.assertEqual(r.returncode, 0, r.err)
        expected = [a for code in codes + (LOCKED,) for a in TODAY.real_addresses(code)]
        self.assertEqual(lines(r.out), expected)

    def test_a_stale_sign_is_fetched_again_once(self):
        service = TODAY.service
        before = service.hits_of("tplconfig"), service.hits_of("sharedownload")
        r = self.run_today("-v", TODAY.share_address(standin.ALWAYS_STALE_CODE))
        self.assertEqual(r.returncode, 1)
        self.assertIn("页面已过期，请重新解析", r.err)
        self.assertIn("errno 112", r.err)
        self.assertEqual((service.hits_of("tplconfig") - before[0],
                          service.hits_of("sharedownload") - before[1]), (2, 2))

    def test_each_code_says_what_happened(self):
        login = "需要登录网盘账号后才能解析"
        cases = [(TODAY.share_address(standin.errno_code("1LnvxErr", n)), text) for n, text in (
            (-20, "需要验证码，暂不支持"), (-6, login), (-9, "文件已被删除"), (-1, "文件内容违规，已被屏蔽"),
            (113, "签名有误，请重新解析"), (116, "分享已失效"), (118, "提取码已失效，请重新输入提取码"),
            (121, "文件过多，请分批解析"), (110, "本机地址被限制访问，请稍后再试"))]
        cases += [(TODAY.share_address(standin.errno_code("1LnvxListErr", n)), text) for n, text in (
            (2, "无法列出文件夹（参数有误或需要登录）"), (8001, "网盘账号受限，无法列出文件"),
            (9013, "网盘账号受限，无法列出文件"), (9019, login))]
        cases += [(TODAY.share_address(standin.errno_code("1LnvxVerifyErr", n)) + "?pwd=ab12", text)
                  for n, text in ((-12, "提取码错误"), (-62, "需要验证码，暂不支持"),
                                  (-64, "请求过于频繁，请稍后再试"), (-65, "请求过于频繁，请稍后再试"),
                                  (105, "分享地址有误，请检查后重试"))]
        refused, expired = "下载地址拒绝访问，请稍后再试", "下载地址已过期，请重新解析"
        cases += [(TODAY.share_address(standin.errno_code("1LnvxStoreErr", n)), text) for n, text in (
            (31326, refused), (31362, refused), (31360, expired), (31064, expired),
            (31045, "网盘账号的登录已过期，需要重新登录"), (31066, "文件不存在"), (403, refused))]
        # Links past their time, which the storage host finds expired itself.
        cases += [(TODAY.share_address(standin.errno_code("1LnvxLapsed", n)), expired)
                  for n in standin.LAPSED_ERRNOS]
        r = self.run_today("-v", *[pasted for pasted, _ in cases])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.out, "")
        for pasted, text in cases:
            with self.subTest(pasted=pasted):
                self.assertIn("lunvexa-resolve: %s: %s\n" % (pasted, text), r.err)

    def test_todays_storage_host_refuses_another_agent(self):
        pasted = TODAY.share_address(DEMO)
        for args, env in ((["--user-agent", "Probe/1 (x)"], {}), ([], {"LUNVEXA_USER_AGENT": "Env/2"})):
            with self.subTest(args=args, env=env):
                r = self.run_today("-v", *args, pasted, env=env)
                self.assertEqual(r.returncode, 1, r.err)
                self.assertIn("lunvexa-resolve: %s: 下载地址拒绝访问，请稍后再试\n" % pasted, r.err)
                self.assertIn("31326", r.err)

    def test_a_page_in_none_of_the_forms_is_kept_without_its_secrets(self):
        folder = Path(tempfile.mkdtemp())
        self.addCleanup(subprocess.run, ["rm", "-rf", str(folder)])
        log = folder / "record.log"
        pasted = TODAY.share_address(standin.NO_FORM_CODE)
        r = self.run_today("-v", pasted, env={"LUNVEXA_LOG": native(log)})
        self.assertEqual(r.returncode, 1)
        self.assertIn("lunvexa-resolve: %s: 页面格式已变化\n" % pasted, r.err)
        self.assertIn("none of the known forms", r.err)
        kept = sorted(folder.glob("record.log.page-*.html"))
        self.assertEqual(len(kept), 1, list(folder.iterdir()))
        page = kept[0].read_bytes()
        self.assertIn(b"__INITIAL_STATE__", page)
        for secret in (b"standinBdussSecret", b"standinBdstokenSecret", b"standinSignSecret",
                       b"standinStokenSecret"):
            self.assertNotIn(secret, page)
        record = log.read_bytes()
        self.assertIn(b"resolve\tfailed\tpage format\t", record)
        self.assertIn("页面格式已变化".encode("gbk"), record)
        if not WINDOWS:
            self.assertEqual(kept[0].stat().st_mode & 0o777, 0o600)
        # Without the record nothing is kept.
        before = set(folder.iterdir())
        r = self.run_today(pasted)
        self.assertIn("页面格式已变化", r.err)
        self.assertEqual(set(folder.iterdir()), before)


if not WINDOWS:
    class Loading(unittest.TestCase):
        def test_the_terminal_tools_start_without_the_window_toolkit(self):
            for program in (RESOLVE, GET):
                loaded = subprocess.run(["ldd", program], capture_output=True, text=True,
                                        check=True).stdout
                toolkit = re.findall(r"^\s*(lib(?:fltk|X11|Xft|fontconfig)\S*)", loaded, re.M)
                self.assertEqual(toolkit, [], program)


if __name__ == "__main__":
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        STANDIN.stop()
        TODAY.stop()
