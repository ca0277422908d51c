#!/usr/bin/env python3
"""Drives the real window as a user does, against the local stand-in of the
service: paste a share address into 百度网盘地址, press 解析地址, press 复制 and
read the clipboard; and the start-up announcement.

Usage: resolve_e2e.py [--wine [--trust-ca TRUST_TEST_CA]] PROGRAM [SCENARIO...]
Needs DISPLAY (exit code 77, "skipped", without one), xdotool and xclip. The
https scenario trusts a CA made for it: through LUNVEXA_CA_FILE on Linux, in
the Wine prefix's root store with the trust_test_ca program under Wine.
"""

import argparse
import contextlib
import getpass
import glob
import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOLS = os.path.join(ROOT, "tools")
sys.path[:0] = [TOOLS, os.path.join(TOOLS, "standin"), os.path.join(ROOT, "testing")]
import standin  # noqa: E402
import test_ca  # noqa: E402
from private_keyring import PrivateSession  # noqa: E402
import xdriver  # noqa: E402
from xdriver import (Clipboard, Failure, find_window, run,  # noqa: E402
                     wait_until, window_properties)
from main_window import (COPY_BUTTON, FAILED, READY, RESOLVE_BUTTON,  # noqa: E402
                         SHARE_ADDRESS_BOX, WORKING)

SKIPPED = 77
OPTIONS = argparse.Namespace(artifacts="", wine=False, trust_ca="")

SIGN_IN_HINT = "（右键点击窗口，选择“登录网盘账号...”）"
LOGIN_NEEDED = "需要登录网盘账号后才能解析" + SIGN_IN_HINT
LOGIN_DIALOG = "登录网盘账号"
# Between 真实下载地址 and 复制: the window's background, no control.
BACKGROUND = (140, 60)


def press(window, *keys):
    """Keys as the keyboard sends them, to the window given the focus."""
    run("xdotool", "windowfocus", window)
    time.sleep(0.5)  # the program takes the focus in its own time
    run("xdotool", "key", "--clearmodifiers", *keys)


def copied_from_box(box, clipboard):
    """What a message box puts on the clipboard for ctrl+c, or None."""
    sentinel = "lunvexa-e2e-box-%d-%f" % (os.getpid(), time.monotonic())
    clipboard.put(sentinel)
    press(box, "ctrl+c")
    for _ in range(20):
        value = clipboard.read()
        if value is not None and value != sentinel:
            return value
        time.sleep(0.1)
    return None


class Program(xdriver.Program):
    """One run of Lunvexa and its main window."""

    def __init__(self, command, env, clipboard):
        super().__init__(command, env=env)
        self.clipboard = clipboard

    def type_address(self, text):
        """Replaces the content of 百度网盘地址 with the text."""
        self.click(SHARE_ADDRESS_BOX)
        press(self.window, "End", "shift+Home", "BackSpace")
        if text:
            run("xdotool", "type", "--delay", "20", text)

    def paste_text(self, text):
        """Replaces the content of 百度网盘地址 with the text, pasted with ctrl+v
        from the clipboard as a user pastes a share message."""
        self.click(SHARE_ADDRESS_BOX)
        press(self.window, "End", "shift+Home", "BackSpace")
        self.clipboard.put(text)
        press(self.window, "ctrl+v")
        # FLTK fetches the pasted text from the clipboard's owner in its own
        # time; a click before it lands would resolve what was there. A Win32
        # edit box pastes within the key's own message, which comes before the
        # next click, and copying its text back there races the system's
        # clipboard keeper for the clipboard.
        if not OPTIONS.wine:
            xdriver.wait_for_paste(self.clipboard, text, lambda: press(
                self.window, "ctrl+Home", "ctrl+shift+End", "ctrl+c"))

    def result_text(self, wait=5.0):
        """The text of the result box, through 复制 and the clipboard; None
        when 复制 does nothing within the wait."""
        return self.copied_by_click(self.clipboard, COPY_BUTTON, wait)

    def result(self):
        """The result box once the resolution has written its result."""
        value = self.result_text(2.0)
        return value if value not in (None, WORKING) else None

    def wait_result_text(self, wanted, timeout=30):
        return wait_until("the result box to read " + wanted,
                          lambda: self.result_text(1.0) == wanted, timeout, 0.3)

    def open_login_dialog(self):
        """A right click on the window's background, and 登录网盘账号... from
        the menu it opens there; the dialog once it shows."""
        x, y = BACKGROUND[0] + self.origin[0], BACKGROUND[1] + self.origin[1]
        run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "3")
        time.sleep(0.5)
        run("xdotool", "mousemove_relative", "20", "9", "click", "1")
        return wait_until("the login dialog", lambda: self.find(LOGIN_DIALOG), 15, 0.2)

    def open_login_dialog_from_system_menu(self):
        """登录网盘账号..., the last item of the window's system menu, which
        Alt+Space opens; the dialog once it shows."""
        press(self.window, "alt+space")
        time.sleep(0.5)
        run("xdotool", "key", "--clearmodifiers", "Up", "Return")
        return wait_until("the login dialog", lambda: self.find(LOGIN_DIALOG), 15, 0.2)

    def answer(self, dialog, *keys):
        """The dialog's answer to the keys, as the box it then shows says it;
        the box is closed again."""
        press(dialog, *keys)
        wait_until("the login dialog to close", lambda: not self.find(LOGIN_DIALOG), 15, 0.2)
        box = wait_until("the box after the login dialog", lambda: self.find("提示"), 15, 0.2)
        shown = wait_until("the box's text", lambda: copied_from_box(box, self.clipboard), 10, 0.2)
        press(box, "Escape")
        wait_until("the box to close", lambda: not self.find("提示"), 10, 0.2)
        return shown.splitlines()

    def paste_into_dialog(self, dialog, text):
        """The text pasted into the dialog's hidden box with ctrl+v, then 保存
        with Return."""
        self.clipboard.put(text)
        press(dialog, "ctrl+v")
        # FLTK fetches the pasted text in its own time; the hidden box cannot
        # be read back, so the paste gets a second before Return.
        time.sleep(1.0)
        return self.answer(dialog, "Return")

    def resolve_anew(self, service, what, address, expected):
        """A resolution of its own: the previous one may have shown the same."""
        asked = service.service.hits_of("share")
        self.paste_text(address)
        self.click(RESOLVE_BUTTON)
        if not service.service.wait_for("share", asked + 1, 30):
            raise Failure(what + ": no resolution reached the service")
        seen = []

        def resolved():
            seen.append(lines_of(self.result()))
            return seen[-1] == expected
        try:
            wait_until(what + ": the expected result", resolved, 30, 0.3)
        except Failure:
            raise Failure("%s: the clipboard holds %r, not %r" % (what, seen[-1], expected))
        print("ok: %s -> %s" % (what, expected[0]))

    def end(self, failed=False):
        if failed and OPTIONS.artifacts:
            os.makedirs(OPTIONS.artifacts, exist_ok=True)
            shot = os.path.join(OPTIONS.artifacts, "resolve-e2e-%s-%d.png" % (
                "windows" if OPTIONS.wine else "linux", int(time.time())))
            run("import", "-window", "root", shot)
            print("the display when it failed: " + shot)
        ended_by_escape = False
        for attempt in range(3 if self.window else 0):
            if attempt > 0:
                # Under Wine the first window of a run may not hold the
                # keyboard focus; a click on its background gives it, as a
                # user's would.
                self.click(BACKGROUND)
            press(self.window, "Escape")
            try:
                self.process.wait(5)
                ended_by_escape = True
                break
            except subprocess.TimeoutExpired:
                pass  # the keyboard focus can come late after a box
        self.kill()
        if failed or not ended_by_escape or self.process.returncode != 0:
            tail = self.error_tail(4000)
            print("the program ended with %s; its last error output:\n%s" % (
                self.process.returncode, tail))
            if not failed:
                raise Failure("the program did not end with 0 on Escape")


def print_log_tail(log, size=3000):
    """The end of the program's log of web exchanges, which says where a
    fetch it did not get ended."""
    try:
        with open(log, "rb") as f:
            f.seek(max(0, os.path.getsize(log) - size))
            print("its log ends:\n" + f.read().decode("utf-8", errors="replace"))
    except OSError:
        print("it left no log")


def environment(service, home):
    env = dict(os.environ)
    if OPTIONS.wine:
        # Code page 936 comes with this locale only.
        env.update(LC_ALL="zh_CN.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.setdefault("WINEDEBUG", "-all")
    env.pop("LUNVEXA_HOME_HOST", None)
    # The login store is the file, not the keyring of the session the test
    # runs in.
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    hosts = service.environment()
    env.update(LUNVEXA_WEB_HOST=hosts["LUNVEXA_WEB_HOST"],
               LUNVEXA_STORAGE_HOST=hosts["LUNVEXA_STORAGE_HOST"])
    if home:
        env["LUNVEXA_HOME_HOST"] = hosts["LUNVEXA_HOME_HOST"]
    return env


@contextlib.contextmanager
def running(command, env, clipboard, state=None):
    """The program for the length of a scenario, with cookies of its own (or
    those of the state folder given); a failure leaves a screenshot, the
    program's error output and the end of its log of web exchanges behind."""
    with contextlib.ExitStack() as stack:
        if state is None:
            state = stack.enter_context(tempfile.TemporaryDirectory(prefix="lunvexa-e2e-"))
        env = dict(env, XDG_STATE_HOME=state)
        log = os.path.join(state, "exchanges.log")
        if "LUNVEXA_LOG" in env:
            log = env["LUNVEXA_LOG"].removeprefix("Z:").replace("\\", "/")
        else:
            env["LUNVEXA_LOG"] = native_path(log)
        app = Program(command, env, clipboard)
        try:
            app.wait_for_window()
            yield app
        except Failure:
            app.end(failed=True)
            print_log_tail(log)
            raise
        app.end()


def resolve_and_copy(command, clipboard):
    """Resolutions that succeed and fail; the maker's server is out of reach
    (the default host), so start-up ends without an announcement."""
    with standin.StandIn() as service:
        with running(command, environment(service, home=False), clipboard) as app:
            app.wait_result_text(READY)
            cases = [
                ("the demo share", service.share_address(), service.real_address()),
                ("a share the service says is gone", service.share_address(standin.MISSING_CODE),
                 "分享已失效"),
                # The interface's errno 112 says what it means.
                ("a reply without a download link", service.share_address(standin.NO_LINK_CODE),
                 "页面已过期，请重新解析"),
                ("an empty address", "", FAILED),
                ("spaces", "   ", FAILED),
                ("an address that is not http", "ftp://%s/s/%s" % (service.host, standin.DEMO_CODE),
                 FAILED),
                ("the demo share again", service.share_address(), service.real_address()),
            ]
            for what, address, expected in cases:
                asked = service.service.hits_of("plantcookie")
                app.type_address(address)
                app.click(RESOLVE_BUTTON)
                # Every resolution plants the cookie, whatever came before.
                if not service.service.wait_for("plantcookie", asked + 1, 30):
                    raise Failure(what + ": no resolution reached the service")
                got = wait_until(what + ": a result", app.result, 30, 0.3)
                if got != expected:
                    raise Failure("%s: the clipboard holds %r, not %r" % (what, got, expected))
                print("ok: %s -> %s" % (what, got))


def closed_while_resolving(command, clipboard):
    """While the service holds a resolution's answer the window goes on
    answering (复制 copies the working text), and Escape ends the program
    before the answer comes."""
    with standin.StandIn() as service:
        with running(command, environment(service, home=False), clipboard) as app:
            app.wait_result_text(READY)
            app.type_address(service.share_address(standin.SLOW_CODE))
            app.click(RESOLVE_BUTTON)
            if not service.service.wait_for("sharedownload", 1, 30):
                raise Failure("the resolution did not ask for the download link")
            app.wait_result_text(WORKING)
        if service.service.hits_of("plantcookie") != 0:
            raise Failure("the program ended only after the service had answered")
        print("ok: the window answered and closed while the service held its answer")


def lines_of(text):
    return text.replace("\r\n", "\n").split("\n") if text is not None else None


def paste_and_resolve(app, cases):
    """Each case's text pasted and resolved; after 复制 the clipboard holds
    the expected lines."""
    for what, message, expected in cases:
        app.paste_text(message)
        app.click(RESOLVE_BUTTON)
        seen = []

        def resolved():
            seen.append(lines_of(app.result()))
            return seen[-1] == expected
        try:
            wait_until(what + ": the expected result", resolved, 30, 0.3)
        except Failure:
            raise Failure("%s: the clipboard holds %r, not %r" % (what, seen[-1], expected))
        print("ok: %s -> %d line(s): %s" % (what, len(expected), expected[0]))


def share_messages(command, clipboard):
    """Whole share messages pasted as the service's share button copies them:
    a protected share with its code, a wrong code, three files and a folder
    with a sub-folder. After 复制 the clipboard holds one address per line.
    The program starts with no cookies: the bare protected address asks for
    its code until a code was taken, and then opens with the kept cookie."""
    with standin.StandIn() as service:
        with running(command, environment(service, home=False), clipboard) as app:
            app.wait_result_text(READY)
            locked = service.share_address(standin.LOCKED_CODE)
            tail = " 复制这段内容后打开手机App，操作更方便哦"
            cases = [
                ("a protected share without its code", locked, ["需要提取码"]),
                ("a wrong code", "链接: %s 提取码: zz99%s" % (locked, tail), ["提取码错误"]),
                ("a message with its code",
                 "链接: %s 提取码: %s%s" % (locked, standin.LOCK_CODE, tail),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("the code in the address with full-width colons",
                 "链接：%s?pwd=%s 提取码：%s" % (locked, standin.LOCK_CODE, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("a message over three lines, the code on its own line",
                 "链接：%s \r\n提取码：%s \r\n--来自分享" % (locked, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("three files", "链接：%s%s" % (service.share_address(standin.THREE_CODE), tail),
                 service.real_addresses(standin.THREE_CODE)),
                ("a folder with a sub-folder", service.share_address(standin.FOLDER_CODE),
                 service.real_addresses(standin.FOLDER_CODE)),
                ("the wrong code again", "提取码：zz98 链接：%s" % locked, ["提取码错误"]),
                ("the protected share without its code, once its code was taken", locked,
                 service.real_addresses(standin.LOCKED_CODE)),
            ]
            paste_and_resolve(app, cases)


def native_path(path):
    return "Z:" + path.replace("/", "\\") if OPTIONS.wine else path


def today_service(command, clipboard):
    """The service as it is today (the stand-in's today switch): pages in
    locals.mset and locals-data form without a sign, which tplconfig gives and
    which goes stale; the texts the box shows for the service's error codes;
    a page in none of the forms, kept beside LUNVEXA_LOG without secrets;
    a download link the storage host finds expired; and, at a second start
    with another User-Agent set, the storage host's refusal of it."""
    with tempfile.TemporaryDirectory(prefix="lunvexa-e2e-log-") as logs, \
            standin.StandIn(standin.Config(today=True)) as service:
        os.chmod(logs, 0o700)
        log = os.path.join(logs, "lunvexa.log")
        env = dict(environment(service, home=False), LUNVEXA_LOG=native_path(log))
        with running(command, env, clipboard) as app:
            app.wait_result_text(READY)
            locked = service.share_address(standin.LOCKED_CODE)
            cases = [
                ("a locals.mset page", service.share_address(), [service.real_address()]),
                # A login demand says where the window signs in.
                ("the login the interface asks for (-6)",
                 service.share_address(standin.errno_code("1LnvxErr", -6)), [LOGIN_NEEDED]),
                ("a locals-data page", service.share_address(standin.DATA_CODE),
                 service.real_addresses(standin.DATA_CODE)),
                ("a picture code the interface asks for (-20)",
                 service.share_address(standin.errno_code("1LnvxErr", -20)),
                 ["需要验证码，暂不支持"]),
                ("a folder of today's page", service.share_address(standin.FOLDER_CODE),
                 service.real_addresses(standin.FOLDER_CODE)),
                ("a sign that is stale twice", service.share_address(standin.ALWAYS_STALE_CODE),
                 ["页面已过期，请重新解析"]),
                ("a sign that is stale once, fetched again",
                 service.share_address(standin.STALE_CODE),
                 service.real_addresses(standin.STALE_CODE)),
                ("a page in none of the forms", service.share_address(standin.NO_FORM_CODE),
                 ["页面格式已变化"]),
                ("a protected share of today's page with its code",
                 "链接: %s 提取码: %s" % (locked, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("a listing that asks for login (9019)",
                 service.share_address(standin.errno_code("1LnvxListErr", 9019)), [LOGIN_NEEDED]),
                ("a storage host that asks for a fresh login (31045)",
                 service.share_address(standin.errno_code("1LnvxStoreErr", 31045)),
                 ["网盘账号的登录已过期，需要重新登录" + SIGN_IN_HINT]),
                ("a code check refused as too frequent (-64)",
                 service.share_address(standin.errno_code("1LnvxVerifyErr", -64)) + "?pwd=ab12",
                 ["请求过于频繁，请稍后再试"]),
            ] + [("a download link past its time (%d)" % number,
                  service.share_address(standin.errno_code("1LnvxLapsed", number)),
                  ["下载地址已过期，请重新解析"]) for number in standin.LAPSED_ERRNOS]
            paste_and_resolve(app, cases)
        # The storage host insists on its own client's User-Agent.
        with running(command, dict(env, LUNVEXA_USER_AGENT="Other/1 (x)"), clipboard) as app:
            app.wait_result_text(READY)
            paste_and_resolve(app, [("the demo share with another User-Agent",
                                     service.share_address(), ["下载地址拒绝访问，请稍后再试"])])
        kept = [name for name in os.listdir(logs) if name.startswith("lunvexa.log.page-")]
        if len(kept) != 1:
            raise Failure("not one page kept beside the log: %r" % os.listdir(logs))
        with open(os.path.join(logs, kept[0]), "rb") as f:
            page = f.read()
        for secret in (b"standinBdussSecret", b"standinBdstokenSecret", b"standinSignSecret",
                       b"standinStokenSecret"):
            if secret in page:
                raise Failure("the kept page holds %r" % secret)
        if b"__INITIAL_STATE__" not in page:
            raise Failure("the kept page is not the page: %r" % page[:200])
        with open(log, "rb") as f:
            record = f.read()
        if "页面格式已变化".encode("gbk") not in record or b"\tpage format\t" not in record:
            raise Failure("the record does not say the page's form changed")
        print("ok: the page in none of the forms is kept beside the log without its secrets")


@contextlib.contextmanager
def trusting(ca, env):
    """The program's environment with the CA trusted: on Linux through
    LUNVEXA_CA_FILE; under Wine in the prefix's root store, and out of it
    again afterwards."""
    if not OPTIONS.wine:
        yield dict(env, LUNVEXA_CA_FILE=ca)
        return
    if not OPTIONS.trust_ca:
        raise Failure("under Wine the https scenario needs --trust-ca")

    def store(action):
        done = subprocess.run(["wine", OPTIONS.trust_ca, action, native_path(ca)], env=env,
                              capture_output=True, timeout=120)
        if done.returncode != 0:
            raise Failure("trust_test_ca %s: %s" % (action, done.stderr.decode(errors="replace")))
    store("add")
    try:
        yield env
    finally:
        store("remove")


def https_shares(command, clipboard):
    """Shares pasted as https:// addresses, the form users paste, from a TLS
    front of the stand-in whose certificate comes from a CA made for the run:
    a public share, a protected one without its code, with a wrong code and
    with its right one, then without it again, opened by the kept cookie.
    A front whose certificate leads to no trusted CA gives nothing. Every
    address names the host as the service's do, so that the page's cookies
    reach the interface."""
    with test_ca.TestAuthority() as tls, standin.StandIn(
            tls_fronts=[tls.server, tls.stranger], by_name=True) as service:
        with trusting(tls.ca, environment(service, home=False)) as env, \
                running(command, env, clipboard) as app:
            app.wait_result_text(READY)
            locked = service.share_address(standin.LOCKED_CODE, front=0)
            cases = [
                ("a public https share", service.share_address(front=0),
                 [service.real_address()]),
                ("a public https share of three files",
                 "链接: %s 复制这段内容" % service.share_address(standin.THREE_CODE, front=0),
                 service.real_addresses(standin.THREE_CODE)),
                ("a protected https share without its code", locked, ["需要提取码"]),
                ("a protected https share with a wrong code", locked + "?pwd=zz99",
                 ["提取码错误"]),
                ("a protected https share with its code in a message",
                 "链接: %s 提取码: %s" % (locked, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("a protected https share with its code in the address",
                 "%s?pwd=%s" % (locked, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE)),
                ("the protected https share without its code, once its code was taken", locked,
                 service.real_addresses(standin.LOCKED_CODE)),
                ("a share from a server no trusted CA vouches for",
                 service.share_address(front=1), [FAILED]),
            ]
            paste_and_resolve(app, cases)


class PlainWatch:
    """A plain loopback port that notes whether anything connects to it."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.connected = threading.Event()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        try:
            connection, _ = self.sock.accept()
            self.connected.set()
            connection.close()
        except OSError:
            pass

    def close(self):
        # Closed alone, the socket would go on listening inside the accept
        # that waits on it, and answer a later connection to its port with a
        # reset; shut down, it wakes that accept and frees the port.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class HttpsToHttp(http.server.BaseHTTPRequestHandler):
    """Every request redirected to the same path on a plain http port."""

    def do_GET(self):
        self.send_response(302)
        self.send_header("Location", "http://localhost:%d%s" % (self.server.plain_port, self.path))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def redirecting_to_http(certificate, plain_port):
    """A TLS server at https://localhost:PORT whose every page redirects to
    plain http at plain_port."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HttpsToHttp)
    server.plain_port = plain_port
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*certificate)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield "localhost:%d" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def https_service(command, clipboard):
    """The service itself reached over https, as a bare host setting means:
    share page, code check, interface, storage cookie and download link all
    on a TLS front whose certificate comes from a CA made for the run, and
    the real address it gives. A share page that redirects from https to
    plain http is not followed: nothing connects to the plain port. A front
    no trusted CA vouches for gives nothing."""
    watch = PlainWatch()
    with test_ca.TestAuthority() as tls, standin.StandIn(
            tls_fronts=[tls.server, tls.stranger], by_name=True) as service, \
            redirecting_to_http(tls.server, watch.port) as hop:
        env = dict(environment(service, home=False))
        secure = service.environment(front=0)
        env.update(LUNVEXA_WEB_HOST=secure["LUNVEXA_WEB_HOST"],
                   LUNVEXA_STORAGE_HOST=secure["LUNVEXA_STORAGE_HOST"])
        with trusting(tls.ca, env) as env, running(command, env, clipboard) as app:
            app.wait_result_text(READY)
            locked = service.share_address(standin.LOCKED_CODE, front=0)
            cases = [
                ("a public share, the service over https", service.share_address(front=0),
                 service.real_addresses(standin.DEMO_CODE, front=0)),
                ("a share of three files, the service over https",
                 "链接: %s 复制这段内容" % service.share_address(standin.THREE_CODE, front=0),
                 service.real_addresses(standin.THREE_CODE, front=0)),
                ("a protected share with its code, the service over https",
                 "链接: %s 提取码: %s" % (locked, standin.LOCK_CODE),
                 service.real_addresses(standin.LOCKED_CODE, front=0)),
                ("a share page that redirects from https to http",
                 "https://%s/s/%s" % (hop, standin.DEMO_CODE), [FAILED]),
                ("a share from a server no trusted CA vouches for",
                 service.share_address(front=1), [FAILED]),
            ]
            paste_and_resolve(app, cases)
            if watch.connected.wait(1.0):
                raise Failure("the redirect from https to http was followed")
            print("ok: nothing connected to the plain port the https page redirected to")
    watch.close()


def wine_login_stores():
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    return glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/Lunvexa/login.dat"))


@contextlib.contextmanager
def no_stored_login():
    """Under Wine the login store lies in the prefix, which outlives a run:
    the scenario starts and ends without one."""
    for path in wine_login_stores() if OPTIONS.wine else ():
        os.remove(path)
    try:
        yield
    finally:
        for path in wine_login_stores() if OPTIONS.wine else ():
            os.remove(path)


def spoil_login_store(state):
    """A stored login that cannot be read: no cookie on Linux, nothing the
    system can unseal under Wine."""
    if OPTIONS.wine:
        prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
        folder = os.path.join(prefix, "drive_c/users", getpass.getuser(), "AppData/Local/Lunvexa")
        name = "login.dat"
    else:
        folder, name = os.path.join(state, "lunvexa"), "login"
    os.makedirs(folder, mode=0o700, exist_ok=True)
    descriptor = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as f:
        f.write(b"no login in here\n")


def sign_in_from_window(command, clipboard):
    """Signing in from the window, with the service over https on a TLS front
    whose CA is made for the run: a stored login that cannot be read is left
    unused and the record says so; the login-only share asks for a login and
    says where to sign in; the cookie pasted into the dialog that a right
    click on the background opens is stored and used at once; a refused text
    keeps that login and its box repeats no value; the next start uses the
    stored login; signing out stops it, there and at the next start. Under
    Wine the window's system menu opens the dialog too, and Escape cancels
    it. The login cookie went only over https and into no record."""
    cookie = "BDUSS=%s; STOKEN=LnvxWindowStoken42" % standin.LOGIN_BDUSS
    refused = "STOKEN=LnvxRefusedSecret42"
    with no_stored_login(), test_ca.TestAuthority() as tls, standin.StandIn(
            tls_fronts=[tls.server], by_name=True) as service, \
            tempfile.TemporaryDirectory(prefix="lunvexa-e2e-") as state:
        env = dict(environment(service, home=False))
        secure = service.environment(front=0)
        env.update(LUNVEXA_WEB_HOST=secure["LUNVEXA_WEB_HOST"],
                   LUNVEXA_STORAGE_HOST=secure["LUNVEXA_STORAGE_HOST"])
        share = service.share_address(standin.LOGIN_CODE, front=0)
        signed_in = service.real_addresses(standin.LOGIN_CODE, front=0)
        spoil_login_store(state)
        with trusting(tls.ca, env) as env:
            with running(command, env, clipboard, state) as app:
                app.wait_result_text(READY)
                app.resolve_anew(service, "the login-only share, not signed in", share,
                                 [LOGIN_NEEDED])
                dialog = app.open_login_dialog()
                owner = window_properties(dialog).get("WM_TRANSIENT_FOR", "")
                if not owner or int(owner, 16) != int(app.window):
                    raise Failure("the login dialog is not owned by the main window")
                said = app.paste_into_dialog(dialog, cookie)
                if "已登录" not in said:
                    raise Failure("saving the cookie says %r" % said)
                print("ok: the dialog opened by a right click saved the pasted cookie")
                app.resolve_anew(service, "the login-only share, signed in", share, signed_in)
                said = app.paste_into_dialog(app.open_login_dialog(), refused)
                reason = [line for line in said if line.startswith("登录 Cookie 无效，原来的登录不变：")]
                if not reason or "LnvxRefusedSecret42" in "".join(said):
                    raise Failure("the refused cookie's box says %r" % said)
                print("ok: a refused cookie says why without its value: " + reason[0])
                app.resolve_anew(service, "the login-only share, after a refused cookie", share,
                                 signed_in)
            with running(command, env, clipboard, state) as app:
                app.wait_result_text(READY)
                app.resolve_anew(service, "the login-only share, at the next start", share,
                                 signed_in)
                said = app.answer(app.open_login_dialog(), "Tab", "Tab", "space")
                if "已退出登录" not in said:
                    raise Failure("signing out says %r" % said)
                app.resolve_anew(service, "the login-only share, signed out", share,
                                 [LOGIN_NEEDED])
            with running(command, env, clipboard, state) as app:
                app.wait_result_text(READY)
                if OPTIONS.wine:
                    press(app.open_login_dialog_from_system_menu(), "Escape")
                    wait_until("the login dialog to close", lambda: not app.find(LOGIN_DIALOG),
                               15, 0.2)
                    time.sleep(1.0)
                    if app.find("提示"):
                        raise Failure("取消 in the login dialog showed a box")
                    print("ok: the system menu opens the login dialog, and Escape cancels it")
                app.resolve_anew(service, "the login-only share, at the start after signing out",
                                 share, [LOGIN_NEEDED])
        plain = [r for r in service.service.login_requests if r[0] != "https"]
        if plain or not service.service.login_requests:
            raise Failure("the login cookie went over plain http: %r" % plain)
        with open(os.path.join(state, "exchanges.log"), "rb") as f:
            record = f.read()
        if not record.startswith(b"login\tnot used\t"):
            raise Failure("the record does not say the unreadable login was not used")
        if standin.LOGIN_BDUSS.encode() in record:
            raise Failure("the record holds the login cookie")
        print("ok: the unreadable stored login was left unused, and the record says so")
        print("ok: the login cookie went only over https and into no record")


def sign_in_to_keyring(command, clipboard):
    """Where the session's bus offers a Secret Service (a real
    gnome-keyring-daemon on a bus of the test's own): the cookie pasted into
    the dialog is kept in the keyring and in no file, the next start uses it,
    and 退出登录 removes it."""
    cookie = "BDUSS=%s; STOKEN=LnvxKeyringStoken42" % standin.LOGIN_BDUSS
    with test_ca.TestAuthority() as tls, standin.StandIn(
            tls_fronts=[tls.server], by_name=True) as service, \
            tempfile.TemporaryDirectory(prefix="lunvexa-e2e-") as state, PrivateSession() as session:
        env = dict(environment(service, home=False), DBUS_SESSION_BUS_ADDRESS=session.address)
        secure = service.environment(front=0)
        env.update(LUNVEXA_WEB_HOST=secure["LUNVEXA_WEB_HOST"],
                   LUNVEXA_STORAGE_HOST=secure["LUNVEXA_STORAGE_HOST"])
        share = service.share_address(standin.LOGIN_CODE, front=0)
        signed_in = service.real_addresses(standin.LOGIN_CODE, front=0)
        file_store = os.path.join(state, "lunvexa", "login")
        with trusting(tls.ca, env) as env:
            with running(command, env, clipboard, state) as app:
                app.wait_result_text(READY)
                said = app.paste_into_dialog(app.open_login_dialog(), cookie)
                if "已登录" not in said:
                    raise Failure("saving the cookie says %r" % said)
                if session.lookup() != cookie or os.path.exists(file_store):
                    raise Failure("the login is not in the keyring alone")
                print("ok: the pasted cookie is kept in the keyring and in no file")
                app.resolve_anew(service, "the login-only share, signed in", share, signed_in)
            with running(command, env, clipboard, state) as app:
                app.wait_result_text(READY)
                app.resolve_anew(service, "the login-only share, the login read from the keyring",
                                 share, signed_in)
                said = app.answer(app.open_login_dialog(), "Tab", "Tab", "space")
                if "已退出登录" not in said or session.lookup() is not None:
                    raise Failure("signing out says %r and leaves %r in the keyring" % (
                        said, session.lookup()))
                print("ok: 退出登录 removed the login from the keyring")
                app.resolve_anew(service, "the login-only share, signed out", share,
                                 [LOGIN_NEEDED])


def announcement(command, clipboard):
    """A status page whose second field is "1": the buttons stay disabled
    until the announcement titled 提示 is closed."""
    message = "系统公告：替身服务的测试公告。"
    config = standin.Config(status="-0--1-", message=message, home_delay=3.0)
    with standin.StandIn(config) as service:
        with running(command, environment(service, home=True), clipboard) as app:
            if not service.service.wait_for("status", 1, 30):
                raise Failure("the status page was never asked for")
            if app.result_text(1.0) is not None:
                raise Failure("复制 works while the pages are fetched")
            print("ok: the buttons are disabled while the pages are fetched")

            box = wait_until("the announcement",
                             lambda: find_window("提示", app.process.pid), 30, 0.2)
            owner = window_properties(box).get("WM_TRANSIENT_FOR", "")
            if not owner or int(owner, 16) != int(app.window):
                raise Failure("the announcement is not owned by the main window")
            print("ok: the announcement box is titled 提示 and owned by the main window")
            shown = wait_until("the announcement's text",
                               lambda: copied_from_box(box, clipboard), 10, 0.2)
            if message not in shown.splitlines():
                raise Failure("the announcement says %r; the stand-in was asked %s" % (
                    shown, dict(service.service.hits)))
            print("ok: the announcement says " + message)
            if app.result_text(1.0) is not None:
                raise Failure("复制 works while the announcement is shown")

            press(box, "Escape")  # a box with one OK button takes it as OK
            wait_until("the announcement to close",
                       lambda: not find_window("提示", app.process.pid), 10)
            app.wait_result_text(READY)
            print("ok: after the announcement the buttons work and start-up has ended")


def long_message(size=200 * 1024):
    """An announcement of the size given in GBK bytes: numbered short lines,
    and every tenth line a long one without a space."""
    lines, total = [], 0
    while total < size:
        n = len(lines) + 1
        line = "没有空格的长句" * 40 if n % 10 == 0 else "第%d行：替身服务的长公告。" % n
        lines.append(line)
        total += len(line.encode("gbk")) + 2
    return "\r\n".join(lines)


def geometry(window, display=None):
    """The window's left, top, width and height on the screen, as xwininfo
    reports them."""
    shown = run("xwininfo", "-id", window, display=display) or ""
    values = dict(line.strip().split(":", 1) for line in shown.splitlines() if ":" in line)
    keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
    return tuple(int(values[key]) for key in keys)


def long_announcement(command, clipboard):
    """Long announcements: 200 KiB, more than the program keeps of the maker's
    pages, and 60 KiB, a few hundred lines that it shows. Each box fits on the
    screen, the keyboard works in it, the shown one copies its whole text,
    and the program goes on and ends with 0 on Escape."""
    for size, shown in ((200 * 1024, False), (60 * 1024, True)):
        message = long_message(size)
        config = standin.Config(status="-0--1-", message=message)
        with standin.StandIn(config) as service:
            with running(command, environment(service, home=True), clipboard) as app:
                box = wait_until("the announcement",
                                 lambda: find_window("提示", app.process.pid), 60, 0.2)
                left, top, width, height = geometry(box)
                screen_width, screen_height = map(int, run("xdotool", "getdisplaygeometry").split())
                if (left < 0 or top < 0 or left + width > screen_width
                        or top + height > screen_height):
                    raise Failure("the box %dx%d+%d+%d does not fit on the %dx%d screen" % (
                        width, height, left, top, screen_width, screen_height))
                print("ok: the box for %d bytes is %dx%d on the %dx%d screen" % (
                    len(message.encode("gbk")), width, height, screen_width, screen_height))
                if shown:
                    copied = wait_until("the announcement's text",
                                        lambda: copied_from_box(box, clipboard), 10, 0.2)
                    if message.replace("\r\n", "\n") not in copied.replace("\r\n", "\n"):
                        raise Failure("ctrl+c copied %d characters, not the whole announcement"
                                      % len(copied))
                    print("ok: ctrl+c copies the whole announcement")
                press(box, "Escape")
                wait_until("the announcement to close",
                           lambda: not find_window("提示", app.process.pid), 10)
                app.wait_result_text(READY)
                print("ok: after the announcement the buttons work and start-up has ended")


class VirtualScreen:
    """An X server of the test's own, so that it can be taken away."""

    def __enter__(self):
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.server.stdout.readline().strip()
        if not number:
            self.server.kill()
            raise Failure("a virtual screen of the test's own did not start")
        self.display = ":" + number.decode()
        return self

    def take_away(self):
        self.server.kill()
        self.server.wait()

    def __exit__(self, *exc):
        self.take_away()


def display_lost(command, clipboard):
    """The display goes away while the announcement is up and the start-up
    thread waits for it: the program ends within 5 s, not with 0, and says
    why on its error output."""
    config = standin.Config(status="-0--1-", message="系统公告：显示即将消失。")
    with standin.StandIn(config) as service, VirtualScreen() as screen:
        with tempfile.TemporaryDirectory(prefix="lunvexa-e2e-") as state:
            env = dict(environment(service, home=True), DISPLAY=screen.display,
                       XDG_STATE_HOME=state)
            app = Program(command, env, clipboard)
            try:
                wait_until("the announcement", lambda: find_window(
                    "提示", app.process.pid, screen.display), 60, 0.2)
                screen.take_away()
                try:
                    code = app.process.wait(5)
                except subprocess.TimeoutExpired:
                    raise Failure("the program still runs 5 s after its display went away")
                app.errors.seek(0)
                said = app.errors.read().decode(errors="replace").strip()
                if code == 0 or not said:
                    raise Failure("the program ended with %s and said %r" % (code, said))
                print("ok: without its display the program ended with %d: %s" % (code, said))
            finally:
                if app.process.poll() is None:
                    app.process.kill()
                    app.process.wait()


def running_process(pid):
    """True while the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def clipboard_keepers():
    """The processes that keep a copied text after Lunvexa has ended, by the
    pid on their windows."""
    pids = set()
    for window in (run("xdotool", "search", "--name", "^Lunvexa clipboard$") or "").split():
        pid = window_properties(window).get("_NET_WM_PID", "")
        if pid.isdigit() and running_process(int(pid)):
            pids.add(int(pid))
    return pids


def copy_outlives_the_program(command, clipboard):
    """Resolve, 复制, Escape: with no clipboard manager on the display, the
    address is still on the clipboard after the program has ended, and what
    keeps it there ends once another program takes the clipboard."""
    with standin.StandIn() as service:
        with running(command, environment(service, home=False), clipboard) as app:
            app.wait_result_text(READY)
            app.type_address(service.share_address())
            app.click(RESOLVE_BUTTON)
            wait_until("the address", lambda: app.result() == service.real_address(), 30, 0.3)
            # result() pressed 复制 last: the address is on the clipboard.
        print("ok: the program ended with 0 on Escape after 复制")
        keepers = set()
        try:
            value = clipboard.read()
            if value != service.real_address():
                raise Failure("after the end the clipboard holds %r" % value)
            print("ok: after the end the clipboard still holds the address")
            keepers = wait_until("the clipboard's keeper", clipboard_keepers, 10)
            clipboard.put("x")
            wait_until("the keeper to end once another program took the clipboard",
                       lambda: not any(running_process(pid) for pid in keepers), 10)
            print("ok: the keeper ended once another program took the clipboard")
        finally:
            for pid in keepers:
                if running_process(pid):
                    os.kill(pid, 9)


SCENARIOS = {"resolve": resolve_and_copy, "share-messages": share_messages,
             "https": https_shares, "https-service": https_service, "today": today_service,
             "announcement": announcement,
             "long-announcement": long_announcement, "display-lost": display_lost,
             "copy-outlives": copy_outlives_the_program, "sign-in": sign_in_from_window,
             "sign-in-keyring": sign_in_to_keyring,
             "closed-while-resolving": closed_while_resolving}
# The Windows build meets the display through Wine, which handles its loss
# and keeps the clipboard after the program.
# The Secret Service is a Linux desktop's.
LINUX_ONLY = {"display-lost", "copy-outlives", "sign-in-keyring"}
# Run only when named: a test entry of their own keeps each within its time.
NAMED_ONLY = {"today", "sign-in", "sign-in-keyring"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", action="store_true", help="run the program under wine")
    parser.add_argument("--trust-ca", default="",
                        help="the trust_test_ca program, which trusts a CA under Wine")
    parser.add_argument("--artifacts", default="",
                        help="folder for a screenshot of the display when a scenario fails")
    parser.add_argument("program")
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    args.scenarios = args.scenarios or [name for name in SCENARIOS
                                        if not (args.wine and name in LINUX_ONLY)
                                        and name not in NAMED_ONLY]
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY")
        return SKIPPED
    for tool in ("xdotool", "xclip", "xwininfo"):
        if not shutil.which(tool):
            print("%s is missing (tools/setup.sh installs it)" % tool)
            return 1
    OPTIONS.artifacts, OPTIONS.wine, OPTIONS.trust_ca = args.artifacts, args.wine, args.trust_ca
    command = ["wine", args.program] if args.wine else [args.program]
    clipboard = Clipboard()
    failed = 0
    try:
        for name in args.scenarios:
            try:
                SCENARIOS[name](command, clipboard)
            except Failure as f:
                print("FAILED %s: %s" % (name, f))
                failed += 1
    finally:
        # Whatever keeps a text from a program that has ended lets go of it.
        with contextlib.suppress(Failure):
            clipboard.put("lunvexa-e2e-end")
        clipboard.release()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
