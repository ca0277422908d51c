#!/usr/bin/env python3
"""lunvexa-resolve and lunvexa-get signed in, against the stand-in's share
for signed-in accounts behind a TLS front whose CA is made for the run.

login_end_to_end_test.py RESOLVE GET [TRUST_TEST_CA]
(programs ending in .exe run under wine, which trusts the CA through
TRUST_TEST_CA in the prefix's root store)
"""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

RESOLVE, GET = sys.argv[1], sys.argv[2]
TRUST_CA = sys.argv[3] if len(sys.argv) > 3 else ""
WINDOWS = RESOLVE.lower().endswith(".exe")
ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "standin"))
sys.path.insert(0, str(ROOT / "testing"))
import standin  # noqa: E402
import test_ca  # noqa: E402
from private_keyring import PrivateSession, missing_tools  # noqa: E402

OUTPUT_ENCODING = "gbk" if WINDOWS else "utf-8"
LOGIN = standin.LOGIN_CODE
STOKEN = "LnvxStoken-9876543210fedcba"
COOKIE = "BDUSS=%s; STOKEN=%s" % (standin.LOGIN_BDUSS, STOKEN)
SECRETS = (standin.LOGIN_BDUSS, STOKEN)
LOGIN_NEEDED = "需要登录网盘账号后才能解析"

TLS = test_ca.TestAuthority().__enter__()
STANDIN = standin.StandIn(tls_fronts=[TLS.server], by_name=WINDOWS).start()
STATE = tempfile.TemporaryDirectory()
LOG = os.path.join(STATE.name, "exchanges.log")
# The maker's server is elsewhere: only the service's hosts are the stand-in.
ENV = dict(os.environ, XDG_STATE_HOME=os.path.join(STATE.name, "state"), LUNVEXA_LOG=LOG)
ENV.update(STANDIN.environment(front=0), LUNVEXA_HOME_HOST="https://lunvexa-home.invalid")
ENV.pop("LUNVEXA_COOKIE_FILE", None)
# The file store, whatever session the test runs in; SecretServiceStore
# gives the programs a bus of its own.
ENV.pop("DBUS_SESSION_BUS_ADDRESS", None)
if not WINDOWS:
    ENV["LUNVEXA_CA_FILE"] = TLS.ca
HTTP_ENV = dict(STANDIN.environment(), LUNVEXA_HOME_HOST="https://lunvexa-home.invalid")


def native(path):
    return "Z:" + str(path).replace("/", "\\") if WINDOWS else str(path)


def run(program, *args, stdin=None, env=None, cwd=None):
    command = (["wine", program] if WINDOWS else [program]) + list(args)
    r = subprocess.run(command, input=stdin, capture_output=True, env=dict(ENV, **(env or {})),
                       cwd=cwd, timeout=120)
    r.out = r.stdout.decode(OUTPUT_ENCODING, "replace").replace("\r\n", "\n")
    r.err = r.stderr.decode(OUTPUT_ENCODING, "replace").replace("\r\n", "\n")
    return r


def cookie_file(text=COOKIE, mode=0o600):
    fd, path = tempfile.mkstemp(dir=STATE.name, suffix=".cookie")
    with os.fdopen(fd, "wb") as f:
        f.write(text.encode("latin-1"))
    os.chmod(path, mode)
    return path


def secure_share():
    return STANDIN.share_address(LOGIN, front=0)


def login_requests():
    with STANDIN.service.lock:
        return list(STANDIN.service.login_requests)


def sign_out():
    r = run(RESOLVE, "--sign-out")
    assert r.returncode == 0, r.err


class SignedIn(unittest.TestCase):
    def setUp(self):
        sign_out()

    def assertNoSecret(self, *texts):
        for text in texts:
            for secret in SECRETS:
                self.assertNotIn(secret, text)

    def assertOnlyToTheService(self, since):
        """Every request that carried the login went over https to the
        service's host, never to the address a file is fetched from."""
        sent = login_requests()[since:]
        self.assertTrue(sent, "the login cookie was never sent")
        for scheme, host, path in sent:
            self.assertEqual((scheme, host), ("https", STANDIN.secure_host(0)), path)
            self.assertFalse(path.startswith("/real/"), path)
        return [path.split("?")[0] for _, _, path in sent]

    def test_without_a_login_the_failure_says_how_to_sign_in(self):
        r = run(RESOLVE, secure_share())
        self.assertEqual(r.returncode, 1, r.err)
        self.assertEqual(r.out, "")
        self.assertIn(LOGIN_NEEDED, r.err)
        self.assertIn("lunvexa-resolve --sign-in", r.err)
        self.assertIn("--cookie-file", r.err)
        with tempfile.TemporaryDirectory() as folder:
            g = run(GET, "-q", "-o", native(folder), secure_share())
            self.assertEqual(g.returncode, 1, g.err)
            self.assertIn(LOGIN_NEEDED, g.err)
            self.assertIn("lunvexa-resolve --sign-in", g.err)
            self.assertEqual(os.listdir(folder), [])

    def test_each_login_demand_says_how_to_sign_in_and_no_other_failure_does(self):
        cases = ((standin.errno_code("1LnvxErr", -6), LOGIN_NEEDED),
                 (standin.errno_code("1LnvxListErr", 9019), LOGIN_NEEDED),
                 (standin.errno_code("1LnvxStoreErr", 31045), "网盘账号的登录已过期，需要重新登录"),
                 (standin.errno_code("1LnvxErr", -20), None),
                 (standin.errno_code("1LnvxListErr", 2), None))
        for code, said in cases:
            with self.subTest(code=code):
                r = run(RESOLVE, STANDIN.share_address(code), env=HTTP_ENV)
                self.assertEqual(r.returncode, 1, r.err)
                if said:
                    self.assertIn(said, r.err)
                self.assertEqual("--sign-in" in r.err, said is not None, r.err)

    def test_a_cookie_file_opens_the_share(self):
        path = cookie_file()
        for how, args, env in (("option", ["--cookie-file", native(path)], {}),
                               ("environment", [], {"LUNVEXA_COOKIE_FILE": native(path)})):
            with self.subTest(how=how):
                since = len(login_requests())
                r = run(RESOLVE, *args, secure_share(), env=env)
                self.assertEqual(r.returncode, 0, r.err)
                self.assertEqual(r.out.split(), STANDIN.real_addresses(LOGIN, front=0))
                self.assertIn("/api/sharedownload", self.assertOnlyToTheService(since))

    def test_lunvexa_get_downloads_it_and_the_file_host_gets_no_login(self):
        since = len(login_requests())
        with tempfile.TemporaryDirectory() as folder:
            r = run(GET, "-q", "--cookie-file", native(cookie_file()), "-o", native(folder),
                    secure_share())
            self.assertEqual(r.returncode, 0, r.err)
            [entry] = STANDIN.service.shares[LOGIN].files()
            content = STANDIN.service.content_of(STANDIN.service.shares[LOGIN].as_file(entry.fs_id))
            self.assertEqual(Path(folder, entry.path[1:]).read_bytes(), content)
        self.assertIn("/api/sharedownload", self.assertOnlyToTheService(since))

    def test_the_login_never_reaches_the_log_or_the_screen(self):
        if os.path.exists(LOG):
            os.remove(LOG)
        path = cookie_file()
        r = run(RESOLVE, "-v", "--cookie-file", native(path), secure_share(),
                STANDIN.share_address(standin.NO_LINK_CODE, front=0))
        self.assertEqual(r.returncode, 1, r.err)
        self.assertIn("the login cookie comes from", r.err)
        # aria2's lines carry the headers a download needs: never the login.
        a = run(RESOLVE, "--aria2", "--cookie-file", native(path), secure_share())
        self.assertEqual(a.returncode, 0, a.err)
        self.assertIn("header=Cookie: pcsett=", a.out)
        s = run(RESOLVE, "--sign-in", "--cookie-file", native(path))
        self.assertEqual(s.returncode, 0, s.err)
        bad = run(RESOLVE, "--cookie-file", native(cookie_file(COOKIE + "; PTOKEN=x")), secure_share())
        self.assertEqual(bad.returncode, 2)
        log = Path(LOG).read_text("latin-1")
        self.assertIn("sharedownload", log)
        self.assertNoSecret(log, r.out, r.err, a.out, a.err, s.out, s.err, bad.out, bad.err)

    def test_sign_in_once_then_sign_out(self):
        s = run(RESOLVE, "--sign-in", stdin=("Cookie: " + COOKIE + "\n").encode())
        self.assertEqual(s.returncode, 0, s.err)
        if WINDOWS:
            # Sealed by the system: the prefix's file holds no value in clear.
            prefix = Path(os.environ.get("WINEPREFIX", Path.home() / ".wine"))
            [stored] = prefix.glob("drive_c/users/*/AppData/Local/Lunvexa/login.dat")
            self.assertNoSecret(stored.read_bytes().decode("latin-1"))
        else:
            stored = Path(ENV["XDG_STATE_HOME"], "lunvexa", "login")
            self.assertEqual(stat.S_IMODE(stored.stat().st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(stored.parent.stat().st_mode), 0o700)
        since = len(login_requests())
        r = run(RESOLVE, secure_share())
        self.assertEqual(r.returncode, 0, r.err)
        self.assertEqual(r.out.split(), STANDIN.real_addresses(LOGIN, front=0))
        self.assertOnlyToTheService(since)
        o = run(RESOLVE, "--sign-out")
        self.assertEqual(o.returncode, 0, o.err)
        self.assertIn("signed out", o.err)
        self.assertFalse(stored.exists())
        r = run(RESOLVE, secure_share())
        self.assertEqual(r.returncode, 1, r.err)
        self.assertIn(LOGIN_NEEDED, r.err)

    @unittest.skipIf(WINDOWS, "a pseudo-terminal is a Linux one")
    def test_a_cookie_typed_into_a_terminal_is_not_shown(self):
        import pty
        import select
        master, slave = pty.openpty()
        program = subprocess.Popen([RESOLVE, "--sign-in"], stdin=slave, stdout=slave,
                                   stderr=slave, env=ENV, close_fds=True)
        os.close(slave)
        shown = b""
        typed = False
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                program.kill()
                self.fail("the sign-in waits for nothing: %r" % shown)
            try:
                piece = os.read(master, 4096)
            except OSError:  # the program ended and closed the terminal
                break
            if not piece:
                break
            shown += piece
            if not typed and b"press Enter" in shown:
                os.write(master, (COOKIE + "\n").encode())
                typed = True
        os.close(master)
        self.assertEqual(program.wait(timeout=30), 0, shown)
        self.assertIn(b"signed in", shown)
        self.assertNoSecret(shown.decode("latin-1"))
        r = run(RESOLVE, secure_share())
        self.assertEqual(r.returncode, 0, r.err)

    def test_a_service_over_http_gets_no_login(self):
        path = native(cookie_file())
        share = STANDIN.share_address(LOGIN)
        since = len(login_requests())
        for program in (RESOLVE, GET):
            with self.subTest(program=program):
                r = run(program, "--cookie-file", path, share, env=HTTP_ENV)
                self.assertEqual(r.returncode, 2, r.err)
                self.assertIn("only over https", r.err)
        # A stored login stays unsent: the share asks for a login as for anyone.
        s = run(RESOLVE, "--sign-in", "--cookie-file", path)
        self.assertEqual(s.returncode, 0, s.err)
        r = run(RESOLVE, share, env=HTTP_ENV)
        self.assertEqual(r.returncode, 1, r.err)
        self.assertIn(LOGIN_NEEDED, r.err)
        self.assertEqual(login_requests()[since:], [])

    def test_a_cookie_file_that_is_not_sound_is_refused(self):
        since = len(login_requests())
        cases = [("BDUSS=a\r\nHost: evil.example", "name=value"),
                 ("BDUSS=a\rHost: evil.example", "control byte"),
                 ("BDUSS=a\x00b", "control byte"),
                 ("BDUSS=a; XTOKEN=b", "not BDUSS or STOKEN"),
                 ("STOKEN=" + STOKEN, "no BDUSS")]
        if not WINDOWS:
            cases.append((COOKIE, "chmod 600"))
        for text, why in cases:
            with self.subTest(why=why):
                mode = 0o644 if why == "chmod 600" else 0o600
                r = run(RESOLVE, "--cookie-file", native(cookie_file(text, mode)), secure_share())
                self.assertEqual(r.returncode, 2, r.err)
                self.assertIn(why, r.err)
                self.assertEqual(r.out, "")
        self.assertEqual(login_requests()[since:], [])


if not WINDOWS:
    class SecretServiceStore(unittest.TestCase):
        """Where the session's bus offers a Secret Service (a real
        gnome-keyring-daemon on a bus of the test's own), the login lives
        there and nowhere else; a bus without one leaves it in the file."""

        @classmethod
        def setUpClass(cls):
            missing = missing_tools()
            if missing:
                raise RuntimeError("tools/setup.sh installs these: %s" % " ".join(missing))

        def setUp(self):
            sign_out()
            self.file = Path(ENV["XDG_STATE_HOME"], "lunvexa", "login")

        def sign_in(self, env=None):
            s = run(RESOLVE, "--sign-in", stdin=("Cookie: " + COOKIE + "\n").encode(), env=env)
            self.assertEqual(s.returncode, 0, s.err)
            return s

        def assertResolves(self, env=None):
            r = run(RESOLVE, secure_share(), env=env)
            self.assertEqual(r.returncode, 0, r.err)
            self.assertEqual(r.out.split(), STANDIN.real_addresses(LOGIN, front=0))

        def assertAsksForLogin(self, env=None):
            r = run(RESOLVE, secure_share(), env=env)
            self.assertEqual(r.returncode, 1, r.err)
            self.assertIn(LOGIN_NEEDED, r.err)

        def test_sign_in_keeps_the_login_in_the_secret_service_alone(self):
            with PrivateSession() as session:
                bus = {"DBUS_SESSION_BUS_ADDRESS": session.address}
                s = self.sign_in(bus)
                self.assertIn("Secret Service", s.err)
                self.assertEqual(session.lookup(), COOKIE)
                self.assertFalse(self.file.exists())
                since = len(login_requests())
                self.assertResolves(bus)
                SignedIn.assertOnlyToTheService(self, since)
                o = run(RESOLVE, "--sign-out", env=bus)
                self.assertIn("signed out", o.err)
                self.assertIsNone(session.lookup())
                self.assertAsksForLogin(bus)

        def test_a_login_in_the_file_moves_into_the_secret_service(self):
            self.sign_in()
            self.assertTrue(self.file.exists())
            with PrivateSession() as session:
                self.assertResolves({"DBUS_SESSION_BUS_ADDRESS": session.address})
                self.assertEqual(session.lookup(), COOKIE)
                self.assertFalse(self.file.exists())
            # No copy stayed behind for a session without the keyring.
            self.assertAsksForLogin()

        def test_a_file_that_holds_no_login_stays_until_sign_out(self):
            self.file.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
            self.file.write_bytes(b"no login in here\n")
            self.file.chmod(0o600)
            with PrivateSession() as session:
                bus = {"DBUS_SESSION_BUS_ADDRESS": session.address}
                r = run(RESOLVE, secure_share(), env=bus)
                self.assertEqual(r.returncode, 2, r.err)
                self.assertIn("is no login cookie", r.err)
                self.assertIsNone(session.lookup())
                self.assertTrue(self.file.exists())
                run(RESOLVE, "--sign-out", env=bus)
                self.assertFalse(self.file.exists())

        def test_signing_out_removes_every_copy(self):
            self.sign_in()
            with PrivateSession() as session:
                session.store(COOKIE)
                o = run(RESOLVE, "--sign-out", env={"DBUS_SESSION_BUS_ADDRESS": session.address})
                self.assertEqual(o.returncode, 0, o.err)
                self.assertIn("signed out", o.err)
                self.assertIsNone(session.lookup())
                self.assertFalse(self.file.exists())

        def test_a_secret_service_that_does_not_answer_leaves_the_login_in_the_file(self):
            with PrivateSession(keyring="silent") as session:
                bus = {"DBUS_SESSION_BUS_ADDRESS": session.address}
                started = time.monotonic()
                s = self.sign_in(bus)
                # It waited for the service's answer as long as the bound.
                self.assertGreaterEqual(time.monotonic() - started, 5.0)
                self.assertIn(str(self.file), s.err)
                self.assertEqual(stat.S_IMODE(self.file.stat().st_mode), 0o600)
                self.assertResolves(bus)
                o = run(RESOLVE, "--sign-out", env=bus)
                self.assertEqual(o.returncode, 0, o.err)
                self.assertFalse(self.file.exists())

        def test_a_bus_without_a_secret_service_keeps_the_file(self):
            with PrivateSession(keyring=False) as session:
                bus = {"DBUS_SESSION_BUS_ADDRESS": session.address}
                s = self.sign_in(bus)
                self.assertIn(str(self.file), s.err)
                self.assertEqual(stat.S_IMODE(self.file.stat().st_mode), 0o600)
                self.assertResolves(bus)


if __name__ == "__main__":
    try:
        if WINDOWS:
            trusted = subprocess.run(["wine", TRUST_CA, "add", native(TLS.ca)], env=ENV,
                                     capture_output=True, timeout=120)
            if trusted.returncode != 0:
                sys.exit("trust_test_ca add: " + trusted.stderr.decode(errors="replace"))
        unittest.main(argv=[sys.argv[0]], verbosity=2, warnings="ignore")
    finally:
        if WINDOWS:
            subprocess.run(["wine", TRUST_CA, "remove", native(TLS.ca)], env=ENV,
                           capture_output=True, timeout=120)
        STANDIN.stop()
        TLS.__exit__(None, None, None)
