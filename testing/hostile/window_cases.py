"""Hostile replies to the window program: the maker's status and message
pages fetched at start-up, and the share page, interface, plant-cookie and
download-link replies of the Resolve command."""

import contextlib
import os
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import Callable

from hostile_server import Choose, Endless, Send, Stall, head, whole
from watch import Watched

import resolve_e2e
from resolve_e2e import FAILED, READY, RESOLVE_BUTTON, WORKING, Program
from xdriver import Failure, wait_until

SMUGGLED = "x HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\nGET /api/evil?z="
SHARE = "/s/hostile"
# A share address as the service gives them: its page is read as a share's.
SHARE_ADDRESS = "/s/1Hostile"
SOUND_FIELDS = dict(sign="0f3a9c1be2d44e6a8b7c5d9e0a1b2c3d4e5f6a7b", timestamp="1700000000",
                    shareid="3829164073", uk="1099472651", fs_id="785512093345871",
                    app_id="598712")
# Every wait on a server is cut to TEST_WAIT seconds (LUNVEXA_TEST_WAIT_LIMIT),
# except in the cases marked real_wait, which prove the shipped 60 s. A
# resolution may wait several times in a row; the guards leave room for that
# and for a slow start of the window on a busy machine.
TEST_WAIT = 4
SHIPPED_WAIT = 60
HANG_GUARD = {False: 60, True: 150}  # by real_wait
FAR_FUTURE = "Expires=Fri, 01 Jan 2038 00:00:00 GMT"  # Wine drops two-digit years
# The cookie cases reach the server by a name under a public suffix: on the
# Linux build the program runs in a mount namespace of its own whose
# /etc/hosts gives that name the loopback address.
NAMED_HOST = "home.lunvexa-hostile.com.cn"
PUBLIC_SUFFIX_COOKIES = [("hostile_cn", "Domain=cn"), ("hostile_com_cn", "Domain=com.cn"),
                         ("hostile_dot_com_cn", "Domain=.com.cn")]
SITE_COOKIES = [("hostile_site", "Domain=lunvexa-hostile.com.cn"), ("hostile_host", "")]


def share_page(**changed):
    """A share page whose data carries the fields the resolver reads."""
    f = dict(SOUND_FIELDS, **changed)
    data = ('{"sign":"%(sign)s","timestamp":%(timestamp)s,"shareid":%(shareid)s,'
            '"uk":%(uk)s,"file_list":{"list":[{"fs_id":%(fs_id)s,"app_id":"%(app_id)s",'
            '"size":1}]},"ctime":1}' % f)
    page = "<html><body><script>window.shareData = %s;</script></body></html>" % data
    return whole("200 OK", page.encode("latin-1"), content_type="text/html; charset=utf-8")


def interface_reply(dlink):
    body = '{"errno":0,"list":[{"fs_id":785512093345871,"dlink":"%s"}]}' % dlink.replace("/", "\\/")
    return whole("200 OK", body.encode("latin-1"), content_type="application/json")


def asks_for_the_share(request):
    """The interface request carries the share page's sound fields."""
    f = SOUND_FIELDS
    return (("sign=%(sign)s&timestamp=%(timestamp)s&" % f).encode() in request.target and
            ("app_id=%(app_id)s" % f).encode() in request.target and
            ("uk=%(uk)s&primaryid=%(shareid)s&fid_list=%%5B%(fs_id)s%%5D" % f).encode()
            in request.body)


def sound_service(h):
    """Every reply of a resolution that succeeds; a case changes some."""
    return {
        SHARE: share_page(),
        "/api/sharedownload": Choose(asks_for_the_share,
                                     interface_reply("http://%s/file/hostile?fid=1" % h),
                                     whole("200 OK", b'{"errno":2,"request_id":1}',
                                           content_type="application/json")),
        "/rest/2.0/pcs/file": whole("200 OK", b'{"request_id":1}', "Set-Cookie: pcsett=1; path=/",
                                    content_type="application/json"),
        "/file/hostile": whole("302 Found", b"", "Location: http://%s/real/hostile.bin" % h),
    }


def resolution(**changes):
    return lambda h: dict(sound_service(h), **{p: r(h) for p, r in changes.items()})


def status_pages(status=None, message=None):
    return lambda h: {
        "/baiduyun/reg.html": status or whole("200 OK", b"-0-0-"),
        "/baiduyun/mes.html": message or whole("200 OK", b"hostile"),
    }


ENDLESS_PAGE = Endless(head("200 OK", "Content-Type: text/html", "Connection: close"),
                       b"<p>endless page</p>\n")
LONG_LINE = Send(head("200 OK", "X-Pad: " + "a" * 102400, "Content-Length: 5") + b"-0-0-")
ENDLESS_HEAD = Endless(b"HTTP/1.1 200 OK\r\n", b"X-Pad: aaaaaaaaaaaaaaaa\r\n")


@dataclass
class WindowCase:
    name: str
    routes: Callable  # host -> {path: reply or replies}
    resolves: bool  # False: start-up only
    result: object = FAILED  # the result box's text, or host -> text
    cookies: bool = False  # the replies set cookies for public suffixes and for the site
    # Why the Windows build cannot hold this case yet; such a case is reported
    # as open there instead of being run.
    open_on_windows: str = ""
    # The program keeps its shipped waits; the result may not come before them.
    real_wait: bool = False
    # Seconds from the launch before which the result may not come.
    waits_at_least: float = 0
    # 复制, pressed while the resolution waits on the server, copies the
    # working text: the window answers during the wait, not after it.
    answers_while_waiting: bool = False
    # Under Wine, the Windows version the program is told, as Wine names it
    # ("win10"); empty for the prefix's own.
    windows_version: str = ""
    # The path of the address typed, which the routes answer.
    share: str = SHARE


def public_suffix_cookie_reply(body):
    lines = ["Set-Cookie: %s=1; Path=/; %s%s" % (name, FAR_FUTURE, domain and "; " + domain)
             for name, domain in PUBLIC_SUFFIX_COOKIES + SITE_COOKIES]
    return whole("200 OK", body, *lines)


# The program gives up such a reply at its time limit, but under Wine the
# client's own worker goes on keeping every header line in memory, and
# nothing from outside ends its read.
ENDLESS_HEAD_OPEN = "the system client keeps an endless head in memory"


CASES = [
    WindowCase("start-up: an endless status page", status_pages(status=ENDLESS_PAGE), False, READY),
    WindowCase("start-up: an endless message page", status_pages(message=ENDLESS_PAGE), False,
               READY),
    WindowCase("start-up: a 100 KiB header line", status_pages(status=LONG_LINE), False, READY),
    WindowCase("start-up: endless header lines", status_pages(status=ENDLESS_HEAD), False, READY,
               open_on_windows=ENDLESS_HEAD_OPEN),
    WindowCase("start-up: a stall after the head",
               status_pages(status=Stall(head("200 OK", "Content-Length: 5"))), False, READY,
               real_wait=True),
    # Two bytes a second keep a transfer alive; only the start-up's own
    # limit, cut to TEST_WAIT, ends the read.
    WindowCase("start-up: a status page that drips 2 bytes a second",
               status_pages(status=Stall(head("200 OK", "Content-Length: 60000"), drip=b"-0",
                                         every=1.0)), False, READY, waits_at_least=TEST_WAIT),
    WindowCase("start-up: a body shorter than its Content-Length",
               status_pages(status=Send(head("200 OK", "Content-Length: 500") + b"-0-0-")),
               False, READY),
    WindowCase("start-up: a body longer than its Content-Length",
               status_pages(status=Send(head("200 OK", "Content-Length: 5") + b"-0-0-" +
                                        b"-1-1-" * 200000)), False, READY),
    WindowCase("start-up: cookies for public suffixes",
               status_pages(status=public_suffix_cookie_reply(b"-0-0-")), False, READY,
               cookies=True),
    WindowCase("resolve: a sound share (the control)", resolution(), True,
               lambda h: "http://%s/real/hostile.bin" % h),
    WindowCase("resolve: a sign that smuggles a request",
               resolution(**{SHARE: lambda h: share_page(sign=SMUGGLED)}), True),
    WindowCase("resolve: an app_id that smuggles a request",
               resolution(**{SHARE: lambda h: share_page(app_id=SMUGGLED)}), True),
    WindowCase("resolve: a timestamp that smuggles a request",
               resolution(**{SHARE: lambda h: share_page(timestamp=SMUGGLED)}), True),
    WindowCase("resolve: a uk with CR/LF",
               resolution(**{SHARE: lambda h: share_page(uk="1\r\nX-Evil: 1")}), True),
    WindowCase("resolve: a download link with CR/LF",
               resolution(**{"/api/sharedownload": lambda h: interface_reply(
                   "http://%s/file/hostile?fid=1%s" % (h, SMUGGLED))}), True),
    WindowCase("resolve: a Location answer with a bare CR",
               resolution(**{"/file/hostile": lambda h: whole(
                   "302 Found", b"", "Location: http://%s/real/a\rX-Evil: 1" % h)}), True),
    WindowCase("resolve: a Location answer with a control byte",
               resolution(**{"/file/hostile": lambda h: whole(
                   "302 Found", b"", "Location: http://%s/real/a\x01b" % h)}), True),
    WindowCase("resolve: an endless share page", resolution(**{SHARE: lambda h: ENDLESS_PAGE}),
               True),
    # Two bytes a second: more than the byte a second by which a stalled
    # transfer is known. Told it runs on 6.2, as Windows 8 and later tell a
    # program without a compatibility declaration, the program resolves on
    # the window's thread, which must answer meanwhile.
    WindowCase("resolve: a share page that drips after its head",
               resolution(**{SHARE: lambda h: Stall(head("200 OK", "Content-Length: 100000"),
                                                    drip=b"  ", every=1.0)}), True,
               answers_while_waiting=True, windows_version="win10"),
    WindowCase("resolve: a share address whose page drips after its head",
               lambda h: dict(sound_service(h), **{
                   SHARE_ADDRESS: Stall(head("200 OK", "Content-Length: 100000"), drip=b"  ",
                                        every=1.0)}), True,
               answers_while_waiting=True, windows_version="win10", share=SHARE_ADDRESS),
    WindowCase("resolve: an endless interface reply",
               resolution(**{"/api/sharedownload": lambda h: ENDLESS_PAGE}), True),
    WindowCase("resolve: a share page that redirects to itself",
               resolution(**{SHARE: lambda h: whole(
                   "302 Found", b"", "Location: http://%s%s" % (h, SHARE))}), True),
    WindowCase("resolve: a share page with a 100 KiB header line",
               resolution(**{SHARE: lambda h: LONG_LINE}), True),
    WindowCase("resolve: a share page with endless header lines",
               resolution(**{SHARE: lambda h: ENDLESS_HEAD}), True,
               open_on_windows=ENDLESS_HEAD_OPEN),
    WindowCase("resolve: a plant-cookie reply with cookies for public suffixes",
               resolution(**{"/rest/2.0/pcs/file": lambda h: public_suffix_cookie_reply(b"{}")}),
               True, lambda h: "http://%s/real/hostile.bin" % h, cookies=True),
]


def stored_cookie_names(state):
    """The names in the Linux build's cookie file (Netscape lines)."""
    path = os.path.join(state, "lunvexa", "cookies.txt")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    return {fields[5] for fields in lines if len(fields) >= 7}


def under_named_host(command, folder):
    """The command in a mount namespace whose /etc/hosts names NAMED_HOST."""
    hosts = os.path.join(folder, "hosts")
    with open("/etc/hosts") as system, open(hosts, "w") as f:
        f.write(system.read() + "\n127.0.0.1 %s\n" % NAMED_HOST)
    script = 'mount --bind "$0" /etc/hosts && exec "$@"'
    return ["unshare", "--mount", "sh", "-c", script, hosts] + command


def environment(host, wine, startup_host, state, real_wait):
    env = dict(os.environ, XDG_STATE_HOME=state, LUNVEXA_WEB_HOST="http://" + host,
               LUNVEXA_STORAGE_HOST="http://" + host)
    env.pop("LUNVEXA_HOME_HOST", None)
    env.pop("LUNVEXA_TEST_WAIT_LIMIT", None)
    if not real_wait:
        env["LUNVEXA_TEST_WAIT_LIMIT"] = str(TEST_WAIT)
    if startup_host:
        env["LUNVEXA_HOME_HOST"] = "http://" + host
    if wine:
        env.update(LC_ALL="zh_CN.UTF-8", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.setdefault("WINEDEBUG", "-all")
    return env


def result_box(app, watch):
    """The result box's text once the command or start-up has written it."""
    if watch.process.poll() is not None:
        raise Failure(watch.memory_fault() or "the program ended by itself")
    value = app.result_text(1.0)
    return value if value not in (None, WORKING) else None


def check_answers_while_waiting(case, app, server):
    """Pressed while the share page is still being fetched, 复制 copies the
    working text before the program asks for anything else. A window frozen
    by the fetch would take the press only in a later wait, or after the
    result."""
    if not case.answers_while_waiting:
        return
    if not server.wait_for(case.share, 1, 30):
        raise Failure("the share page was never asked for")
    asked = len(server.requests)
    copied = app.result_text(30)
    later = [r.path for r in server.requests[asked:]]
    if copied != WORKING or later:
        raise Failure("复制 pressed during the share page's fetch copied %r once the program had "
                      "gone on to %s: the window did not answer while it waited"
                      % (copied, later or "nothing"))


@contextlib.contextmanager
def told_windows_version(program, wine, version):
    """Under Wine the program is told the version for as long as this lasts."""
    if not (wine and version):
        yield
        return
    key = "HKCU\\Software\\Wine\\AppDefaults\\" + os.path.basename(program)
    done = subprocess.run(["wine", "reg", "add", key, "/v", "Version", "/d", version, "/f"],
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        raise Failure("the Windows version could not be set: %r" % done.stderr)
    try:
        yield
    finally:
        subprocess.run(["wine", "reg", "delete", key, "/f"], capture_output=True, timeout=120)


def shares_a_program(case):
    """A resolve case that needs no state or settings of its own runs in the
    one program that such cases share, as a user resolves one share after
    another; the program is started anew after a case that failed."""
    return (case.resolves and not case.cookies and not case.real_wait and
            not case.windows_version)


class SharedProgram:
    def __init__(self, program, wine, clipboard, host):
        self.program, self.wine, self.clipboard, self.host = program, wine, clipboard, host
        self.app = self.watch = self.state = None

    def running(self):
        """The program, its watch and its launch time; started when none runs."""
        if self.app is None:
            self.state = tempfile.TemporaryDirectory(prefix="lunvexa-hostile-state-")
            self.launched = time.monotonic()
            command = ["wine", self.program] if self.wine else [self.program]
            self.app = Program(command, environment(self.host, self.wine, False, self.state.name,
                                                    False), self.clipboard)
            self.watch = Watched(self.app.process, self.program)
            self.app.wait_for_window()
            self.app.wait_result_text(READY, 60)
        return self.app, self.watch, self.launched

    def end(self, failed=False):
        """The faults of the program's end; none when none runs."""
        if self.app is None:
            return []
        faults = []
        try:
            self.app.end(failed)
        except Failure as failure:
            faults.append(str(failure))
        self.watch.stop_watching()
        self.state.cleanup()
        self.app = self.watch = self.state = None
        return faults


def run_case(case, server, program, wine, clipboard, artifacts, shared):
    """The faults found in one case; an empty list when it held."""
    resolve_e2e.OPTIONS.wine, resolve_e2e.OPTIONS.artifacts = wine, artifacts
    if shares_a_program(case):
        return run_shared_case(case, server, shared)
    # One window on the display at a time: clicks and the clipboard are the
    # display's, not a program's.
    ended = shared.end()
    named = case.cookies and not wine
    host = "%s:%s" % (NAMED_HOST, server.host.split(":")[1]) if named else server.host
    server.script(case.routes(host))
    expected = case.result(host) if callable(case.result) else case.result
    faults, shown, took = [], None, 0.0
    with tempfile.TemporaryDirectory(prefix="lunvexa-hostile-state-") as state, \
            told_windows_version(program, wine, case.windows_version):
        command = ["wine", program] if wine else [program]
        if named:
            command = under_named_host(command, state)
        launched = time.monotonic()
        app = Program(command, environment(host, wine, not case.resolves, state, case.real_wait),
                      clipboard)
        watch = Watched(app.process, program)
        try:
            app.wait_for_window()
            if case.resolves:
                app.wait_result_text(READY, 60)
                app.type_address("http://%s%s" % (host, case.share))
                app.click(RESOLVE_BUTTON)
                check_answers_while_waiting(case, app, server)
            began = time.monotonic()
            shown = wait_until("the result box", lambda: result_box(app, watch),
                               HANG_GUARD[case.real_wait], 0.3)
            took = time.monotonic() - began
            if shown != expected:
                raise Failure("the result box reads %r, not %r" % (shown, expected))
            # Counted from the launch, before which no request can have begun.
            if case.real_wait and time.monotonic() - launched < SHIPPED_WAIT:
                raise Failure("the program gave up within %.1f s of its launch, before the "
                              "shipped %d s" % (time.monotonic() - launched, SHIPPED_WAIT))
            if time.monotonic() - launched < case.waits_at_least:
                raise Failure("the program gave up within %.1f s of its launch, before its "
                              "%g s" % (time.monotonic() - launched, case.waits_at_least))
        except Failure as failure:
            faults.append(str(failure))
            app.end(failed=True)
        else:
            try:
                app.end()
            except Failure as failure:
                faults.append(str(failure))
        watch.stop_watching()
        if watch.memory_fault() and watch.memory_fault() not in faults:
            faults.append(watch.memory_fault())
        if named:
            stored = stored_cookie_names(state)
            kept_wrongly = sorted(stored.intersection(n for n, _ in PUBLIC_SUFFIX_COOKIES))
            if kept_wrongly:
                faults.append("the cookie file keeps %s" % kept_wrongly)
            lost = sorted(set(n for n, _ in SITE_COOKIES) - stored)
            if lost:
                faults.append("the cookie file lacks the site's own %s" % lost)
    faults += server.faults() + ended
    summary = "result %r after %.1f s, %.0f MiB at most, %d requests" % (
        shown, took, watch.peak / 2 ** 20, len(server.requests))
    return faults, summary


def run_shared_case(case, server, shared):
    """A case in the shared program: the share is resolved there and the
    program goes on to the next case unless this one failed."""
    server.script(case.routes(server.host))
    expected = case.result(server.host) if callable(case.result) else case.result
    faults, shown, took = [], None, 0.0
    try:
        app, watch, _ = shared.running()
        app.type_address("http://%s%s" % (server.host, case.share))
        app.click(RESOLVE_BUTTON)
        check_answers_while_waiting(case, app, server)
        began = time.monotonic()
        shown = wait_until("the result box", lambda: result_box(app, watch),
                           HANG_GUARD[False], 0.3)
        took = time.monotonic() - began
        if shown != expected:
            raise Failure("the result box reads %r, not %r" % (shown, expected))
    except Failure as failure:
        faults.append(str(failure))
        faults += shared.end(failed=True)
    watch = shared.watch
    if watch is not None and watch.memory_fault():
        faults.append(watch.memory_fault())
    faults += server.faults()
    summary = "result %r after %.1f s, %.0f MiB at most, %d requests" % (
        shown, took, (watch.peak if watch else 0) / 2 ** 20, len(server.requests))
    return faults, summary
