#!/usr/bin/env python3
"""A local stand-in of the netdisk service and of the maker's server.

It behaves like the service as far as the resolver sees it: the share page
with its embedded data, the share-download interface, the plant-cookie
address, the download link that redirects only with the planted cookie, the
real address that serves the shared file (with ranges), and the maker's
status and message pages. One loopback port serves every host: point
LUNVEXA_WEB_HOST, LUNVEXA_STORAGE_HOST and LUNVEXA_HOME_HOST at it, as
http://host:port (a bare host means https).

Shares it knows (paths under /s/):
  1LnvxDemo    the shared file (--share-file, or a small built-in text)
  1LnvxNoLink  the interface answers an error without a download link
  1LnvxSlow    the interface answers only after --slow-seconds
  1LnvxLock    protected by the code LOCK_CODE: without the cookie that
               /share/verify sets for the right code, the page redirects to
               /share/init?surl=LnvxLock
  1LnvxPicture protected; /share/verify asks for a picture code (-62)
  1LnvxThree   three files
  1LnvxOdd     three files, the second's name holding control bytes
  1LnvxFolder  a file and a folder holding two files and a sub-folder
  1LnvxMany    a folder of 150 files: /share/list answers in pages of 100
  1LnvxDeep    folders nested 12 deep, a file in each
  1LnvxHuge    a folder of 1,005 files
  1LnvxMd5     two files whose listed md5s are scrambled as the service
               sometimes sends them, and one whose listed md5 is wrong
  1LnvxExpiry  a file of 3,000,000 bytes whose real address stops working
               (403) after --expire-bytes bytes; each resolution gives a
               fresh one
  1LnvxLogin   for signed-in accounts only: /api/sharedownload answers
               errno -6 unless the request carries the cookie
               BDUSS=LOGIN_BDUSS
Every request that carries a BDUSS cookie is noted with its scheme, host
and path (Service.login_requests).
Any other /s/ path is a "share not found" page without the data.

With --today (Config.today) it serves the service as it is today: every
share page carries its data as locals.mset({...}) without sign or timestamp
(1LnvxData as <script id="locals-data" type="application/json">), the sign
comes from /share/tplconfig and goes stale after --sign-lifetime seconds
(errno 112), and these shares answer with the service's error codes:
  1LnvxStale       tplconfig's first sign for it is already stale: the
                   share-download request says 112 once, then takes a fresh one
  1LnvxAlwaysStale every sign tplconfig gives it is stale
  1LnvxNoForm      a page in none of the forms, holding a cookie and tokens
  1LnvxErr<N>      /api/sharedownload answers errno N ("M" before N for minus:
                   1LnvxErrM6 is -6)
  1LnvxListErr<N>  a folder whose listing answers errno N
  1LnvxVerifyErr<N> a protected share whose /share/verify answers errno N
  1LnvxStoreErr<N> the storage host refuses its download link with 403 and
                   error_code N (1LnvxStoreErr403: a plain 403)
  1LnvxLapsed<N>   today only: its download link was signed two hours ago
                   and lives one hour, so the storage host finds it expired
                   and answers 403 with error_code N (31360 or 31064)
Today's download links carry their signing time (time=) and expires=1h in
their signed query; the storage host refuses a link past its time, and one
asked for with another User-Agent than STORAGE_AGENT (403, 31326).
These error shares answer the same without --today, in the old page form.
A GET of /record/... is kept and answered with a redirect to /recorded,
which then shows it; /standin/hits counts the requests of each kind.

Python 3 standard library only.
"""

import argparse
import hashlib
import hmac
import io
import json
import os
import secrets
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEMO_CODE = "1LnvxDemo"
NO_LINK_CODE = "1LnvxNoLink"
SLOW_CODE = "1LnvxSlow"
MISSING_CODE = "1LnvxGone"
LOCKED_CODE = "1LnvxLock"
PICTURE_CODE = "1LnvxPicture"
THREE_CODE = "1LnvxThree"
ODD_CODE = "1LnvxOdd"
FOLDER_CODE = "1LnvxFolder"
MANY_CODE = "1LnvxMany"
DEEP_CODE = "1LnvxDeep"
HUGE_CODE = "1LnvxHuge"
THOUSAND_CODE = "1LnvxThousand"
MD5_CODE = "1LnvxMd5"
EXPIRY_CODE = "1LnvxExpiry"
EXPIRY_SIZE = 3_000_000
LOCK_CODE = "ab12"
LOGIN_CODE = "1LnvxLogin"
LOGIN_BDUSS = "LnvxSignedIn-0123456789abcdef~_"
LIST_PAGE_SIZE = 100
# The User-Agent the storage hosts expect of a download.
STORAGE_AGENT = "netdisk;11.4.5.14"

APP_ID = "598712"
SIGN_LIFETIME = 8 * 3600
# Today's service: the app_id its pages leave to the client, a sign's life.
TODAY_APP_ID = "250528"
TODAY_SIGN_LIFETIME = 300
DATA_CODE = "1LnvxData"
STALE_CODE = "1LnvxStale"
ALWAYS_STALE_CODE = "1LnvxAlwaysStale"
NO_FORM_CODE = "1LnvxNoForm"
# Error codes the error shares give, by interface.
SHARE_DOWNLOAD_ERRNOS = [-20, -6, -9, -1, 112, 113, 116, 118, 121, 110]
LIST_ERRNOS = [2, 8001, 9013, 9019]
VERIFY_ERRNOS = [-12, -62, -64, -65, 105]
STORAGE_ERRNOS = [31326, 31362, 31360, 31064, 31045, 31066, 403]
# The codes the storage hosts answer an expired address with.
LAPSED_ERRNOS = [31360, 31064]
# How long a download link of today's service lives, and how old the
# lapsed shares' links are when the service gives them.
TODAY_LINK_LIFETIME = 3600
LAPSED_AGE = 2 * 3600


def errno_code(prefix, number):
    return "%s%s%d" % (prefix, "M" if number < 0 else "", abs(number))
BUILTIN_CONTENT = ("Lunvexa 演示文件：这是本地替身服务分享的文件。\r\n" * 40).encode("gbk")

QUERY_KEYS = ["sign", "timestamp", "bdstoken", "channel", "clienttype", "web", "app_id"]
FORM_KEYS = ["encrypt", "product", "uk", "primaryid", "fid_list"]
VERIFY_KEYS = ["surl", "t", "channel", "web", "app_id", "bdstoken", "clienttype"]
VERIFY_FORM_KEYS = ["pwd", "vcode", "vcode_str"]
TPLCONFIG_KEYS = ["surl", "fields", "channel", "web", "app_id", "clienttype"]
LIST_KEYS = ["uk", "shareid", "dir", "page", "num", "order", "desc", "web", "app_id", "channel",
             "clienttype"]


@dataclass
class Entry:
    """A file or folder of a share; a folder holds entries of its own."""
    fs_id: int
    path: str
    size: int = 0
    children: list = None

    @property
    def isdir(self):
        return self.children is not None

    @property
    def name(self):
        return self.path.rsplit("/", 1)[1]

    def as_json(self, md5=None):
        item = {"category": 6 if not self.isdir else 0, "fs_id": self.fs_id, "isdir": int(self.isdir),
                "path": self.path, "server_filename": self.name, "size": self.size}
        if md5:
            item["md5"] = md5
        return item


@dataclass
class Share:
    code: str
    shareid: int
    fs_id: int
    uk: int
    behaviour: str = "normal"  # normal, nolink, slow, locked, picture, md5, expiring
    entries: list = None  # several files or folders; None: the one file fs_id

    def files(self):
        """Every file of the share, depth first."""
        def walk(entries):
            for e in entries:
                if e.isdir:
                    yield from walk(e.children)
                else:
                    yield e
        return list(walk(self.entries)) if self.entries else []

    def folder(self, path):
        def find(entries):
            for e in entries or []:
                if e.isdir:
                    if e.path == path:
                        return e
                    found = find(e.children)
                    if found:
                        return found
            return None
        return find(self.entries)

    def as_file(self, fs_id):
        """The share seen as one of its files, for the links of that file."""
        return Share(self.code, self.shareid, fs_id, self.uk, self.behaviour)


def numbered(base):
    counter = iter(range(base, base + 100000))
    return lambda: next(counter)


def folder_share_entries():
    fid = numbered(900000000001)
    sub = Entry(fid(), "/资料/子目录", children=[Entry(fid(), "/资料/子目录/深处.txt", 30)])
    folder = Entry(fid(), "/资料", children=[Entry(fid(), "/资料/第一.txt", 10), sub,
                                            Entry(fid(), "/资料/第二.txt", 20)])
    return [Entry(fid(), "/说明.txt", 5), folder]


def many_share_entries(count, base):
    fid = numbered(base)
    return [Entry(fid(), "/many", children=[
        Entry(fid(), "/many/f%04d.txt" % i, i) for i in range(count)])]


def deep_share_entries(levels):
    fid = numbered(930000000001)
    path, top = "", None
    inner = None
    for level in range(levels):
        path += "/d%d" % level
        folder = Entry(fid(), path, children=[Entry(fid(), path + "/f%d.txt" % level, level)])
        if inner is None:
            top = folder
        else:
            inner.children.append(folder)
        inner = folder
    return [top]


@dataclass
class Config:
    share_file: str = ""
    status: str = "-0-0-"
    message: str = "欢迎使用。"
    home_delay: float = 0.0
    exchange_delay: float = 0.0  # seconds added to each exchange, as a distant service adds
    storage_agent: str = ""  # when set, a file is served only to this User-Agent
    slow_seconds: float = 90.0
    quiet: bool = True
    today: bool = False  # today's page forms, tplconfig and its expiring signs
    sign_lifetime: float = TODAY_SIGN_LIFETIME


def default_shares():
    return {
        DEMO_CODE: Share(DEMO_CODE, 3829164073, 785512093345871, 1099472651),
        NO_LINK_CODE: Share(NO_LINK_CODE, 3829164074, 785512093345872, 1099472651, "nolink"),
        SLOW_CODE: Share(SLOW_CODE, 3829164075, 785512093345873, 1099472651, "slow"),
        LOCKED_CODE: Share(LOCKED_CODE, 3829164076, 785512093345874, 1099472651, "locked"),
        PICTURE_CODE: Share(PICTURE_CODE, 3829164077, 785512093345875, 1099472651, "picture"),
        THREE_CODE: Share(THREE_CODE, 3829164078, 0, 1099472651, entries=[
            Entry(910000000001, "/一号.txt", 11), Entry(910000000002, "/two.bin", 22),
            Entry(910000000003, "/三 号.txt", 33)]),
        ODD_CODE: Share(ODD_CODE, 3829164083, 0, 1099472651, entries=[
            Entry(950000000001, "/前.txt", 1), Entry(950000000002, "/坏\x01名\x7f.txt", 2),
            Entry(950000000003, "/后.txt", 3)]),
        FOLDER_CODE: Share(FOLDER_CODE, 3829164079, 0, 1099472651, entries=folder_share_entries()),
        MANY_CODE: Share(MANY_CODE, 3829164080, 0, 1099472651,
                         entries=many_share_entries(150, 920000000001)),
        DEEP_CODE: Share(DEEP_CODE, 3829164081, 0, 1099472651, entries=deep_share_entries(12)),
        HUGE_CODE: Share(HUGE_CODE, 3829164082, 0, 1099472651,
                         entries=many_share_entries(1005, 940000000001)),
        THOUSAND_CODE: Share(THOUSAND_CODE, 3829164086, 0, 1099472651,
                             entries=many_share_entries(1000, 990000000001)),
        MD5_CODE: Share(MD5_CODE, 3829164084, 0, 1099472651, "md5", entries=[
            Entry(960000000001, "/甲.bin", 70000), Entry(960000000002, "/乙.bin", 12),
            Entry(960000000003, "/wrong.bin", 40)]),
        EXPIRY_CODE: Share(EXPIRY_CODE, 3829164085, 0, 1099472651, "expiring", entries=[
            Entry(970000000001, "/big/expiring.bin", EXPIRY_SIZE)]),
        LOGIN_CODE: Share(LOGIN_CODE, 3829164086, 0, 1099472651, "login", entries=[
            Entry(970000000101, "/登录后.txt", 9)]),
    } | today_shares()


def today_shares():
    """The shares of today's cases: page forms, stale signs and error codes."""
    shares = {
        DATA_CODE: Share(DATA_CODE, 3829165001, 0, 1099472651, entries=[
            Entry(980000000001, "/今天.txt", 44)]),
        STALE_CODE: Share(STALE_CODE, 3829165002, 0, 1099472651, "stale", entries=[
            Entry(980000000002, "/stale.txt", 45)]),
        ALWAYS_STALE_CODE: Share(ALWAYS_STALE_CODE, 3829165003, 0, 1099472651, "always-stale",
                                 entries=[Entry(980000000003, "/always.txt", 46)]),
        NO_FORM_CODE: Share(NO_FORM_CODE, 3829165004, 0, 1099472651, "noform"),
    }
    # A share for each error code of each interface: the codes, the share
    # code's prefix, the first share id, the mode, and the i-th share's entries.
    for numbers, prefix, first_id, mode, entries in (
            (SHARE_DOWNLOAD_ERRNOS, "1LnvxErr", 3829165100, "errno",
             lambda i: [Entry(981000000001 + i, "/err%d.txt" % i, 7)]),
            (LIST_ERRNOS, "1LnvxListErr", 3829165200, "listerrno",
             lambda i: [Entry(982000000001 + 2 * i, "/dir%d" % i, children=[
                 Entry(982000000002 + 2 * i, "/dir%d/a.txt" % i, 3)])]),
            (VERIFY_ERRNOS, "1LnvxVerifyErr", 3829165300, "verifyerrno",
             lambda i: [Entry(983000000001 + i, "/v%d.txt" % i, 3)]),
            (STORAGE_ERRNOS, "1LnvxStoreErr", 3829165400, "storeerrno",
             lambda i: [Entry(984000000001 + i, "/s%d.txt" % i, 3)])):
        for i, number in enumerate(numbers):
            code = errno_code(prefix, number)
            shares[code] = Share(code, first_id + i, 0, 1099472651, "%s:%d" % (mode, number),
                                 entries=entries(i))
    for i, number in enumerate(LAPSED_ERRNOS):
        code = errno_code("1LnvxLapsed", number)
        shares[code] = Share(code, 3829165500 + i, 0, 1099472651, "lapsed:%d" % number,
                             entries=[Entry(985000000001 + i, "/lapsed%d.txt" % i, 3)])
    return shares


def scrambled_md5(plain):
    """The md5 as the service sometimes lists it."""
    mixed = plain[8:16] + plain[0:8] + plain[24:32] + plain[16:24]
    digits = "".join("%x" % (int(c, 16) ^ (i & 15)) for i, c in enumerate(mixed))
    return digits[:9] + chr(ord("g") + int(digits[9], 16)) + digits[10:]


class Service:
    """The state shared by every request: shares, issued cookies, the file."""

    def __init__(self, config):
        self.config = config
        self.secret = secrets.token_bytes(16)
        self.shares = default_shares()
        self.visitor_ids = set()
        self.storage_tokens = set()
        self.randsks = {}  # issued randsk -> share code
        self.lock = threading.Lock()
        self.request_id = 1000
        self.recorded = b""
        self.hits = {}
        self.hit = threading.Condition(self.lock)
        self.expire_bytes = 1_000_000
        self.issued = {}  # expiring address token -> bytes it may still serve
        self.tplconfig_asked = {}  # share code -> signs tplconfig gave it
        self.files_by_md5 = ((), {})  # the shares it was made of, the index
        self.login_requests = []  # (scheme, host, path) of each request with a BDUSS cookie
        if config.share_file:
            self.file_name = os.path.basename(config.share_file)
        else:
            self.file_name = "lunvexa-demo.txt"

    def file_size(self):
        if self.config.share_file:
            return os.path.getsize(self.config.share_file)
        return len(BUILTIN_CONTENT)

    def open_file(self):
        if self.config.share_file:
            return open(self.config.share_file, "rb")
        return io.BytesIO(BUILTIN_CONTENT)

    def sign(self, share, timestamp):
        text = f"{share.shareid}:{share.uk}:{timestamp}".encode()
        return hmac.new(self.secret, text, hashlib.sha1).hexdigest()

    def share_by_id(self, shareid, uk, fs_ids):
        """The share and the files it names, or None."""
        for s in self.shares.values():
            if str(s.shareid) != shareid or str(s.uk) != uk:
                continue
            known = [str(f.fs_id) for f in s.files()] if s.entries else [str(s.fs_id)]
            if fs_ids and all(f in known for f in fs_ids):
                return s
        return None

    def share_by_surl(self, surl):
        return self.shares.get("1" + surl)

    def every_file(self):
        """Each file of every share, as a share of that one file."""
        for s in self.shares.values():
            if s.entries:
                yield from (s.as_file(f.fs_id) for f in s.files())
            else:
                yield s

    def file_by_md5(self, md5):
        """The file a download link names, found without going through every
        file of every share for each link: a folder share's thousand links
        would take seconds. A test may add or replace shares, which makes the
        index anew."""
        shares = tuple(map(id, self.shares.values()))
        with self.lock:
            if self.files_by_md5[0] != shares:
                self.files_by_md5 = (shares, {self.md5_of(f): f for f in self.every_file()})
            return self.files_by_md5[1].get(md5)

    def content_of(self, share):
        if share.code == DEMO_CODE:
            with self.open_file() as f:
                return f.read()
        size = self.listed_size(share)
        if size is None:
            # A share of one file: its page lists the shared file's size.
            with self.open_file() as f:
                return f.read()
        line = ("Lunvexa stand-in file %d\r\n" % share.fs_id).encode()
        # As many bytes as the list says.
        return (line * (size // len(line) + 1))[:size]

    def listed_md5(self, share, entry):
        """What the list gives as the entry's md5, if anything."""
        if share.behaviour != "md5":
            return None
        plain = hashlib.md5(self.content_of(share.as_file(entry.fs_id))).hexdigest()
        if entry.name == "wrong.bin":
            return hashlib.md5(b"another file").hexdigest()
        return scrambled_md5(plain)

    def listed_size(self, share):
        """The size a share's list gives its file, None where there is no list."""
        owner = self.shares.get(share.code)
        for f in owner.files() if owner is not None and owner.entries else []:
            if f.fs_id == share.fs_id:
                return f.size
        return None

    def name_of(self, share):
        owner = self.shares.get(share.code)
        if owner is not None and owner.entries:
            for f in owner.files():
                if f.fs_id == share.fs_id:
                    return f.name
        return self.file_name

    def md5_of(self, share):
        return hashlib.md5(f"{share.code}:{share.fs_id}".encode()).hexdigest()

    def link_sign(self, share, signed_at=None):
        signed = f"link:{share.fs_id}" + ("" if signed_at is None else f":{signed_at}")
        return hmac.new(self.secret, signed.encode(), hashlib.sha1).hexdigest()

    def dlink(self, host, share, scheme="http", signed_at=None):
        """The share's download link; today's carries the time it was signed
        at and lives an hour from then."""
        lifetime = "8h" if signed_at is None else "1h&time=%d" % signed_at
        return (f"{scheme}://{host}/file/{self.md5_of(share)}?fid={share.uk}-{APP_ID}-{share.fs_id}"
                f"&rt=sh&sign={self.link_sign(share, signed_at)}&expires={lifetime}&chkv=1&chkbd=0"
                f"&chkpc=&dp-logid={share.shareid}&dp-callid=0&r=1")

    def link_signed_at(self, share):
        """When today's service signs a link it gives now: a lapsed share's
        two hours ago; the old service's links carry no time."""
        if not self.config.today:
            return None
        return int(time.time()) - (LAPSED_AGE if share.behaviour.startswith("lapsed:") else 0)

    def real_address(self, host, share, fresh=False, scheme="http"):
        token = hmac.new(self.secret, f"real:{share.fs_id}".encode(), hashlib.sha1).hexdigest()
        if fresh and share.behaviour == "expiring":
            # A new address each time, good for a number of bytes.
            token = secrets.token_hex(20)
            with self.lock:
                self.issued[token[:24]] = self.expire_bytes
        name = urllib.parse.quote(self.name_of(share))
        return f"{scheme}://{host}/real/{token[:24]}/{name}?xcode={token[24:]}&fid={share.fs_id}"

    def count(self, route):
        with self.hit:
            self.hits[route] = self.hits.get(route, 0) + 1
            self.hit.notify_all()

    def hits_of(self, route):
        with self.lock:
            return self.hits.get(route, 0)

    def wait_for(self, route, count, timeout):
        """True once the route has been asked for count times."""
        with self.hit:
            return self.hit.wait_for(lambda: self.hits.get(route, 0) >= count, timeout)

    def next_request_id(self):
        with self.lock:
            self.request_id += 1
            return self.request_id


def share_page(service, share, timestamp):
    """A share page whose data script carries the values among other keys.
    The real "uk" comes before a longer key ending in the same letters."""
    size = service.file_size()
    if share.entries:
        file_list = json.dumps({"errno": 0, "list": [e.as_json(service.listed_md5(share, e))
                                                     for e in share.entries]},
                               ensure_ascii=True, separators=(",", ":")).replace("/", "\\/")
        app = f'"app_id":"{APP_ID}",'
    else:
        file_list = (
            '{"errno":0,"list":[{'
            f'"category":6,"fs_id":{share.fs_id},"isdir":0,"local_ctime":{timestamp - 86400},'
            f'"md5":"{hashlib.md5(service.content_of(share)).hexdigest()}",'
            f'"path":"\\/{service.file_name}",'
            f'"server_filename":"{service.file_name}","size":{size},"app_id":"{APP_ID}"'
            "}]}")
        app = ""
    data = (
        "{"
        '"loginstate":0,"self":false,"bdstoken":null,"is_vip":0,'
        f'"sign":"{service.sign(share, timestamp)}","timestamp":{timestamp},'
        f'"shareid":{share.shareid},"uk":{share.uk},"linkusername":"lunvexa_demo",'
        '"photo":"","share_page_type":"single","expiredType":0,'
        f'{app}"file_list":{file_list},'
        f'"share_uk":"{share.uk}","visitor_uk":0,"ctime":{timestamp - 86400}'
        "}"
    )
    return f"""<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>{service.file_name} - 网盘分享</title>
<link rel="stylesheet" href="/static/share.css">
<script src="/static/base.js"></script>
</head>
<body>
<div id="layout">
  <div class="header"><a href="/">网盘</a></div>
  <div class="share-file">
    <h2 title="{service.file_name}">{service.file_name}</h2>
    <p class="size">文件大小：{size} 字节</p>
    <a class="download-button" href="javascript:void(0)">下载</a>
  </div>
</div>
<script type="text/javascript">
var pageConfig = {{"theme":"light","lang":"zh-CN"}};
window.shareData = {data};
</script>
</body>
</html>
""".encode("utf-8")


def today_page(service, share):
    """The page as the service serves it today: the data without sign or
    timestamp, as locals.mset({...}) or, for 1LnvxData, as a JSON script."""
    files = share.entries or [Entry(share.fs_id, "/" + service.file_name, service.file_size())]
    data = json.dumps({
        "loginstate": 0, "bdstoken": "", "shareid": share.shareid, "share_uk": str(share.uk),
        "uk": share.uk, "linkusername": "lunvexa_demo", "ctime": int(time.time()) - 86400,
        "file_list": [e.as_json(service.listed_md5(share, e)) for e in files],
    }, ensure_ascii=False, separators=(",", ":")).replace("/", "\\/")
    if share.code == DATA_CODE:
        script = '<script id="locals-data" type="application/json">%s</script>' % data
    else:
        script = '<script type="text/javascript">\nlocals.mset(%s);\n</script>' % data
    return f"""<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>网盘分享</title></head>
<body>
<div id="app"></div>
{script}
</body>
</html>
""".encode("utf-8")


def no_form_page():
    """A share page of a form no client knows, holding what must never be kept
    in a report: a cookie, a bdstoken, a sign and a login token."""
    return """<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>网盘分享</title></head>
<body>
<script>document.cookie = "BDUSS=standinBdussSecret; path=/";
window.__INITIAL_STATE__ = {"bdstoken":"standinBdstokenSecret","sign":"standinSignSecret",
"STOKEN":"standinStokenSecret","shareInfo":{"id":3829165004,"owner":1099472651}};</script>
</body>
</html>
""".encode("utf-8")


def missing_page():
    return """<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>分享不存在 - 网盘分享</title></head>
<body>
<div class="share-error"><p>链接不存在或已失效，请向分享者确认。</p></div>
<script type="text/javascript">var pageConfig = {"theme":"light"};</script>
</body>
</html>
""".encode("utf-8")


def init_page():
    """The page that asks for the code: none of the share's fields."""
    return """<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>请输入提取码 - 网盘分享</title></head>
<body>
<div class="verify-input"><p>请输入提取码：</p><input id="accessCode"></div>
<script type="text/javascript">var pageConfig = {"theme":"light"};</script>
</body>
</html>
""".encode("utf-8")


def ordered_pairs(text):
    return urllib.parse.parse_qsl(text, keep_blank_values=True)


def cookie_values(header):
    values = {}
    for part in (header or "").split(";"):
        name, _, value = part.strip().partition("=")
        if name:
            values[name] = value
    return values


def json_reply(obj):
    # The service escapes every slash.
    return json.dumps(obj, separators=(",", ":")).replace("/", "\\/").encode("ascii")


def parse_range(header, size):
    """(start, end) inclusive, None for the whole file, or "bad"."""
    if not header:
        return None
    unit, _, spec = header.partition("=")
    if unit.strip() != "bytes" or "," in spec:
        return "bad"
    first, _, last = spec.strip().partition("-")
    try:
        if first == "":
            n = int(last)
            if n <= 0:
                return "bad"
            return max(0, size - n), size - 1
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return "bad"
    if start >= size or end < start:
        return "bad"
    return start, min(end, size - 1)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "lunvexa-standin"

    def version_string(self):
        return self.server_version

    @property
    def service(self):
        return self.server.service

    def log_message(self, fmt, *args):
        if not self.service.config.quiet:
            sys.stderr.write("standin: " + (fmt % args) + "\n")

    def host(self):
        return self.headers.get("Host") or "127.0.0.1:%d" % self.server.server_address[1]

    def reply(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_HEAD(self):
        self.do_GET()

    def delay(self, path):
        """The added round trip of a distant service; the stand-in's own
        routes answer at once."""
        if self.service.config.exchange_delay > 0 and path not in ("/standin/hits", "/recorded"):
            time.sleep(self.service.config.exchange_delay)

    def note_login(self):
        if "BDUSS" in cookie_values(self.headers.get("Cookie")):
            with self.service.lock:
                self.service.login_requests.append((self.server.scheme, self.host(), self.path))

    def do_GET(self):
        self.note_login()
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        self.delay(path)
        if path.startswith("/s/"):
            self.service.count("share")
            return self.share(path[3:])
        if path == "/share/tplconfig":
            self.service.count("tplconfig")
            return self.tplconfig(url.query)
        if path == "/share/init":
            self.service.count("init")
            return self.reply(200, init_page())
        if path == "/share/list":
            self.service.count("list")
            return self.share_list(url.query)
        if path == "/rest/2.0/pcs/file":
            self.service.count("plantcookie")
            return self.plant_cookie(url.query)
        if path.startswith("/file/"):
            self.service.count("dlink")
            return self.download_link(path, url.query)
        if path.startswith("/real/"):
            return self.real_file(path)
        if path.startswith("/record/"):
            return self.record()
        if path == "/standin/hits":
            with self.service.lock:
                counts = "".join("%s=%d\n" % item for item in sorted(self.service.hits.items()))
            return self.reply(200, counts.encode(), "text/plain")
        if path == "/recorded":
            return self.reply(200, self.service.recorded, "text/plain; charset=latin-1")
        if path == "/baiduyun/reg.html":
            self.service.count("status")
            time.sleep(self.service.config.home_delay)
            return self.reply(200, self.service.config.status.encode("gbk"),
                              "text/html; charset=gbk")
        if path == "/baiduyun/mes.html":
            self.service.count("message")
            return self.reply(200, self.service.config.message.encode("gbk"),
                              "text/html; charset=gbk")
        self.reply(404, b"<html><body>404 Not Found</body></html>")

    def do_POST(self):
        self.note_login()
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        self.delay(url.path)
        if url.path == "/api/sharedownload":
            self.service.count("sharedownload")
            return self.share_download(url.query, body)
        if url.path == "/share/verify":
            self.service.count("verify")
            return self.verify(url.query, body)
        self.reply(404, b"<html><body>404 Not Found</body></html>")

    def share(self, code):
        share = self.service.shares.get(code)
        visitor = secrets.token_hex(16).upper()
        with self.service.lock:
            self.service.visitor_ids.add(visitor)
        # A session cookie: it never reaches a cookie store on disk, so test
        # runs against other stand-ins cannot mix their visitors up.
        cookie = "BAIDUID=%s:FG=1; path=/" % visitor
        if share is None:
            return self.reply(200, missing_page(), headers=[("Set-Cookie", cookie)])
        if share.behaviour.startswith("verifyerrno:") and not self.unlocked(share):
            location = "%s://%s/share/init?surl=%s" % (self.server.scheme, self.host(), code[1:])
            return self.reply(302, b"", headers=[("Location", location), ("Set-Cookie", cookie)])
        if share.behaviour in ("locked", "picture") and not self.unlocked(share):
            location = "%s://%s/share/init?surl=%s" % (self.server.scheme, self.host(), code[1:])
            return self.reply(302, b"", headers=[("Location", location), ("Set-Cookie", cookie)])
        if share.behaviour == "noform":
            page = no_form_page()
        elif self.service.config.today:
            page = today_page(self.service, share)
        else:
            page = share_page(self.service, share, int(time.time()))
        self.reply(200, page, headers=[("Set-Cookie", cookie)])

    def tplconfig(self, query):
        """sign and timestamp of today's service; a stale share gets a sign
        that has outlived its life (the first time, or every time)."""
        q = ordered_pairs(query)
        qv = dict(q)
        share = self.service.share_by_surl(qv.get("surl", ""))
        if [k for k, _ in q] != TPLCONFIG_KEYS or (
                qv["fields"], qv["channel"], qv["web"], qv["app_id"], qv["clienttype"]) != (
                "sign,timestamp", "chunlei", "1", "250528", "0") or share is None:
            reply = {"errno": 2, "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        with self.service.lock:
            asked = self.service.tplconfig_asked.get(share.code, 0)
            self.service.tplconfig_asked[share.code] = asked + 1
        timestamp = int(time.time())
        if share.behaviour == "always-stale" or (share.behaviour == "stale" and asked == 0):
            timestamp -= int(self.service.config.sign_lifetime) + 60
        reply = {"errno": 0, "request_id": self.service.next_request_id(),
                 "data": {"sign": self.service.sign(share, timestamp), "timestamp": timestamp}}
        self.reply(200, json_reply(reply), "application/json; charset=utf-8")

    def unlocked(self, share):
        randsk = cookie_values(self.headers.get("Cookie")).get("BDCLND", "")
        with self.service.lock:
            return self.service.randsks.get(randsk) == share.code

    def verify(self, query, body):
        q = ordered_pairs(query)
        qv = dict(q)
        f = ordered_pairs(body.decode("latin-1"))
        fv = dict(f)
        share = self.service.share_by_surl(qv.get("surl", ""))
        problem = None
        if [k for k, _ in q] != VERIFY_KEYS:
            problem = "query keys out of order"
        elif (qv["channel"], qv["web"], qv["app_id"], qv["bdstoken"], qv["clienttype"]) != (
                "chunlei", "1", "250528", "", "0") or not qv["t"].isdigit():
            problem = "fixed query values wrong"
        elif self.headers.get("Referer") != "%s://%s/share/init?surl=%s" % (
                self.server.scheme, self.host(), qv["surl"]):
            problem = "referer wrong"
        elif [k for k, _ in f] != VERIFY_FORM_KEYS or fv["vcode"] or fv["vcode_str"]:
            problem = "form wrong"
        elif share is None or not (share.behaviour in ("locked", "picture") or
                                   share.behaviour.startswith("verifyerrno:")):
            problem = "no such share"
        if problem:
            reply = {"errno": 2, "request_id": self.service.next_request_id(), "show_msg": problem}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if share.behaviour.startswith("verifyerrno:"):
            reply = {"errno": int(share.behaviour.split(":")[1]),
                     "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if share.behaviour == "picture":
            reply = {"errno": -62, "request_id": self.service.next_request_id(), "img": "", "vcode_str": "x"}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if fv["pwd"] != LOCK_CODE:
            reply = {"errno": -9, "err_msg": "", "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        # Like the service's: URL-encoded, so that the sekey is its decoding.
        randsk = urllib.parse.quote(secrets.token_urlsafe(24)[:30] + "+/=", safe="")
        with self.service.lock:
            self.service.randsks[randsk] = share.code
        expires = time.strftime("%a, %d-%b-%Y %H:%M:%S GMT", time.gmtime(time.time() + 3600))
        reply = {"errno": 0, "err_msg": "", "request_id": self.service.next_request_id(),
                 "randsk": randsk}
        self.reply(200, json_reply(reply), "application/json; charset=utf-8", headers=[
            ("Set-Cookie", "BDCLND=%s; expires=%s; path=/" % (randsk, expires))])

    def share_list(self, query):
        q = ordered_pairs(query)
        qv = dict(q)
        if [k for k, _ in q] != LIST_KEYS or (
                qv["num"], qv["order"], qv["desc"], qv["web"], qv["app_id"], qv["channel"],
                qv["clienttype"]) != (str(LIST_PAGE_SIZE), "name", "0", "1", "250528", "chunlei", "0"):
            reply = {"errno": 2, "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        share = None
        for s in self.service.shares.values():
            if str(s.shareid) == qv["shareid"] and str(s.uk) == qv["uk"] and s.entries:
                share = s
        if share is not None and share.behaviour.startswith("listerrno:"):
            reply = {"errno": int(share.behaviour.split(":")[1]),
                     "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        folder = share.folder(qv["dir"]) if share else None
        if folder is None or not qv["page"].isdigit() or int(qv["page"]) < 1:
            reply = {"errno": -7, "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        start = (int(qv["page"]) - 1) * LIST_PAGE_SIZE
        page = folder.children[start:start + LIST_PAGE_SIZE]
        reply = {"errno": 0, "request_id": self.service.next_request_id(),
                 "list": [e.as_json() for e in page]}
        self.reply(200, json_reply(reply), "application/json; charset=utf-8")

    def share_download(self, query, body):
        error = self.check_share_download(query, body)
        if error == "sign expired" and self.service.config.today:
            reply = {"errno": 112, "request_id": self.service.next_request_id(),
                     "show_msg": "页面已过期，请刷新后重试"}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if isinstance(error, str):
            reply = {"errno": 2, "request_id": self.service.next_request_id(), "show_msg": error}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        share = error
        if share.behaviour == "login" and cookie_values(
                self.headers.get("Cookie")).get("BDUSS") != LOGIN_BDUSS:
            reply = {"errno": -6, "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if share.behaviour == "slow":
            time.sleep(self.service.config.slow_seconds)
        if share.behaviour.startswith("errno:"):
            reply = {"errno": int(share.behaviour.split(":")[1]),
                     "request_id": self.service.next_request_id()}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        if share.behaviour == "nolink":
            reply = {"errno": 112, "request_id": self.service.next_request_id(),
                     "show_msg": "页面已过期"}
            return self.reply(200, json_reply(reply), "application/json; charset=utf-8")
        reply = {
            "errno": 0,
            "request_id": self.service.next_request_id(),
            "server_time": int(time.time()),
            "list": [{
                "fs_id": f.fs_id,
                "server_filename": self.service.name_of(f),
                "size": self.service.file_size(),
                "md5": self.service.md5_of(f),
                "dlink": self.service.dlink(self.host(), f, self.server.scheme,
                                            self.service.link_signed_at(f)),
            } for f in self.asked_files],
        }
        self.reply(200, json_reply(reply), "application/json; charset=utf-8")

    def check_share_download(self, query, body):
        """The share the request names, or the reason it is refused."""
        q = ordered_pairs(query)
        if [k for k, _ in q] != QUERY_KEYS:
            return "query keys out of order"
        qv = dict(q)
        app_id = TODAY_APP_ID if self.service.config.today else APP_ID
        if (qv["bdstoken"], qv["channel"], qv["clienttype"], qv["web"], qv["app_id"]) != (
                "", "chunlei", "0", "1", app_id):
            return "fixed query values wrong"
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            return "form content type missing"
        f = ordered_pairs(body.decode("latin-1"))
        keys = [k for k, _ in f]
        if keys != FORM_KEYS and keys != FORM_KEYS + ["extra"]:
            return "form keys out of order"
        fv = dict(f)
        if (fv["encrypt"], fv["product"]) != ("0", "share"):
            return "fixed form values wrong"
        if not (fv["fid_list"].startswith("[") and fv["fid_list"].endswith("]")):
            return "fid_list not a list"
        fids = fv["fid_list"][1:-1].split(",")
        share = self.service.share_by_id(fv["primaryid"], fv["uk"], fids)
        if share is None:
            return "no such share"
        if share.behaviour in ("locked", "picture"):
            randsk = cookie_values(self.headers.get("Cookie")).get("BDCLND", "")
            with self.service.lock:
                if self.service.randsks.get(randsk) != share.code:
                    return "code cookie missing"
            sekey = json.dumps({"sekey": urllib.parse.unquote(randsk)}, separators=(",", ":"))
            if fv.get("extra") != sekey:
                return "extra wrong"
        elif "extra" in fv:
            return "extra for a public share"
        self.asked_files = [share.as_file(int(i)) for i in fids] if share.entries else [share]
        try:
            timestamp = int(qv["timestamp"])
        except ValueError:
            return "timestamp not a number"
        if not hmac.compare_digest(qv["sign"], self.service.sign(share, timestamp)):
            return "sign wrong"
        lifetime = self.service.config.sign_lifetime if self.service.config.today else SIGN_LIFETIME
        if time.time() - timestamp > lifetime:
            return "sign expired"
        visitor = cookie_values(self.headers.get("Cookie")).get("BAIDUID", "").split(":")[0]
        with self.service.lock:
            if visitor not in self.service.visitor_ids:
                return "share page cookie missing"
        return share

    def plant_cookie(self, query):
        if ordered_pairs(query) != [("method", "plantcookie"), ("type", "ett")]:
            return self.reply(400, json_reply({"error_code": 31023, "error_msg": "param error"}),
                              "application/json; charset=utf-8")
        token = secrets.token_hex(20)
        with self.service.lock:
            self.service.storage_tokens.add(token)
        self.reply(200, b"", headers=[("Set-Cookie", "pcsett=%s-1; expires=%s; path=/" % (
            token, time.strftime("%a, %d-%b-%Y %H:%M:%S GMT", time.gmtime(time.time() + 3600))))])

    def download_link(self, path, query):
        token = cookie_values(self.headers.get("Cookie")).get("pcsett", "").removesuffix("-1")
        with self.service.lock:
            planted = token in self.service.storage_tokens
        share = self.service.file_by_md5(path[len("/file/"):])
        signed_at = None
        if self.service.config.today:
            times = urllib.parse.parse_qs(query).get("time", [""])
            signed_at = int(times[0]) if len(times) == 1 and times[0].isdigit() else -1
        if share is None or self.service.dlink(
                self.host(), share, self.server.scheme, signed_at) != (
                "%s://%s%s" % (self.server.scheme, self.host(), self.path)):
            return self.reply(404, b"<html><body>404 Not Found</body></html>")
        if not planted:
            return self.reply(403, b"<html><body>403 Forbidden</body></html>")
        if self.refused_agent():
            return
        if signed_at is not None and time.time() > signed_at + TODAY_LINK_LIFETIME:
            number = int(share.behaviour.split(":")[1]) if share.behaviour.startswith(
                "lapsed:") else 31360
            return self.reply(403, json_reply({"error_code": number, "error_msg": "url expired",
                                               "request_id": self.service.next_request_id()}),
                              "application/json; charset=utf-8")
        if share.behaviour.startswith("storeerrno:"):
            number = int(share.behaviour.split(":")[1])
            if number == 403:
                return self.reply(403, b"<html><body>403 Forbidden</body></html>")
            return self.reply(403, json_reply({"error_code": number, "error_msg": "refused",
                                               "request_id": self.service.next_request_id()}),
                              "application/json; charset=utf-8")
        self.reply(302, b"", headers=[("Location", self.service.real_address(
            self.host(), share, True, self.server.scheme))])

    def record(self):
        """Keeps the request line and header lines as they came and redirects."""
        lines = [self.requestline] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
        with self.service.lock:
            self.service.recorded = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
        self.reply(302, b"", headers=[("Location", "http://%s/recorded" % self.host())])

    def refused_agent(self):
        """A download with another User-Agent than the storage insists on
        gets what the storage hosts give it: 403 and their errno 31326.
        Today's service insists on the agent its own client sends."""
        wanted = self.service.config.storage_agent or (
            STORAGE_AGENT if self.service.config.today else "")
        if not wanted or self.headers.get("User-Agent") == wanted:
            return False
        self.reply(403, json_reply({"error_code": 31326, "error_msg": "user is not authorized",
                                    "request_id": self.service.next_request_id()}),
                   "application/json; charset=utf-8")
        return True

    def real_file(self, path):
        if self.refused_agent():
            return
        allowance = None
        for share in self.service.every_file():
            if share.behaviour == "expiring":
                token = path.split("/")[2] if path.count("/") >= 3 else ""
                with self.service.lock:
                    allowance = self.service.issued.get(token)
                name = urllib.parse.quote(self.service.name_of(share))
                if allowance is not None and path == "/real/%s/%s" % (token, name):
                    break
                continue
            if path == urllib.parse.urlsplit(self.service.real_address(self.host(), share)).path:
                break
        else:
            return self.reply(404, b"<html><body>404 Not Found</body></html>")
        if allowance is not None and allowance <= 0:
            return self.reply(403, b"<html><body>403 Forbidden: the link has expired</body></html>")
        content = self.service.content_of(share)
        size = len(content)
        wanted = parse_range(self.headers.get("Range"), size)
        if wanted == "bad":
            return self.reply(416, b"", "application/octet-stream",
                              [("Content-Range", "bytes */%d" % size)])
        headers = [("Accept-Ranges", "bytes")]
        if wanted is None:
            start, end, status = 0, size - 1, 200
        else:
            (start, end), status = wanted, 206
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        if self.command == "HEAD":
            return
        if allowance is not None:
            # Cut off once the address has served its bytes.
            at = start
            while at <= end:
                with self.service.lock:
                    take = min(65536, end + 1 - at, self.service.issued[token])
                    self.service.issued[token] -= take
                if take <= 0:
                    self.close_connection = True
                    return
                try:
                    self.wfile.write(content[at:at + take])
                except OSError:
                    return
                at += take
        elif share.code == DEMO_CODE:
            with self.service.open_file() as f:
                f.seek(start)
                left = end - start + 1
                while left > 0:
                    chunk = f.read(min(left, 65536))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)
        else:
            self.wfile.write(content[start:end + 1])


class LoopbackServer(ThreadingHTTPServer):
    """An HTTP server on a loopback port, over TLS when given a certificate
    and key file pair."""

    daemon_threads = True

    def __init__(self, handler, port=0, certificate=None):
        super().__init__(("127.0.0.1", port), handler)
        self.tls = None
        if certificate:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(*certificate)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so that a client
        # that never finishes it holds up no other.
        if self.tls:
            request.settimeout(30)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError):
                return
        super().finish_request(request, client_address)


class Server(LoopbackServer):
    """The service on one loopback port, over TLS when given a certificate."""

    def __init__(self, service, port=0, certificate=None):
        super().__init__(Handler, port, certificate)
        self.service = service
        self.scheme = "https" if certificate else "http"

    def handle_error(self, request, client_address):
        if not self.service.config.quiet:
            super().handle_error(request, client_address)


class StandIn:
    """The server on a loopback port, run on a thread of its own; each TLS
    front (a certificate and key file pair) serves the same service on a
    port of its own. by_name: its addresses name the host "localhost", the
    name a certificate can give (Wine's system client matches names, never
    an address)."""

    def __init__(self, config=None, port=0, tls_fronts=(), by_name=False):
        self.service = Service(config or Config())
        self.server = Server(self.service, port)
        self.fronts = [Server(self.service, 0, pair) for pair in tls_fronts]
        self.threads = []
        self.name = "localhost" if by_name else "127.0.0.1"

    @property
    def host(self):
        return "%s:%d" % (self.name, self.server.server_address[1])

    def secure_host(self, front=0):
        return "%s:%d" % (self.name, self.fronts[front].server_address[1])

    def share_address(self, code=DEMO_CODE, front=None):
        """The http:// address, or the https:// one of a TLS front."""
        if front is not None:
            return "https://%s/s/%s" % (self.secure_host(front), code)
        return "http://%s/s/%s" % (self.host, code)

    def real_address(self, code=DEMO_CODE, front=None):
        """The real address, as the plain port or a TLS front gives it."""
        host, scheme = (self.host, "http") if front is None else (self.secure_host(front), "https")
        return self.service.real_address(host, self.service.shares[code], scheme=scheme)

    def real_addresses(self, code, front=None):
        """Every file's real address, in the share's walk order."""
        share = self.service.shares[code]
        if not share.entries:
            return [self.real_address(code, front)]
        host, scheme = (self.host, "http") if front is None else (self.secure_host(front), "https")
        return [self.service.real_address(host, share.as_file(f.fs_id), scheme=scheme)
                for f in share.files()]

    def environment(self, front=None):
        """The host settings that reach it: plain http, or a TLS front's https."""
        origin = ("https://" + self.secure_host(front)) if front is not None else ("http://" + self.host)
        return {"LUNVEXA_WEB_HOST": origin, "LUNVEXA_STORAGE_HOST": origin,
                "LUNVEXA_HOME_HOST": origin}

    def start(self):
        for server in [self.server] + self.fronts:
            thread = threading.Thread(target=server.serve_forever, daemon=True)
            thread.start()
            self.threads.append(thread)
        return self

    def stop(self):
        for server in [self.server] + self.fronts:
            server.shutdown()
            server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def write_state(path, standin):
    lines = ["pid=%d" % os.getpid(), "host=%s" % standin.host,
             "share=%s" % standin.share_address(), "real=%s" % standin.real_address(),
             "real_slow=%s" % standin.real_address(SLOW_CODE),
             "dlink=%s" % standin.service.dlink(standin.host, standin.service.shares[DEMO_CODE])]
    lines += ["%s=%s" % (name, standin.share_address(code)) for name, code in
              (("share_nolink", NO_LINK_CODE), ("share_slow", SLOW_CODE),
               ("share_missing", MISSING_CODE), ("share_locked", LOCKED_CODE),
               ("share_picture", PICTURE_CODE), ("share_three", THREE_CODE), ("share_odd", ODD_CODE),
               ("share_folder", FOLDER_CODE), ("share_many", MANY_CODE),
               ("share_deep", DEEP_CODE), ("share_huge", HUGE_CODE),
               ("share_thousand", THOUSAND_CODE))]
    lines.append("lock_code=%s" % LOCK_CODE)
    for name, code in (("three", THREE_CODE), ("odd", ODD_CODE), ("folder", FOLDER_CODE), ("many", MANY_CODE),
                       ("deep", DEEP_CODE), ("huge", HUGE_CODE), ("locked", LOCKED_CODE)):
        lines.append("real_%s=%s" % (name, " ".join(standin.real_addresses(code))))
    temp = path + ".tmp"
    with open(temp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temp, path)


def read_state(path):
    with open(path) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def start_in_background(state_file, argv):
    """Starts a detached copy that writes the state file once it listens."""
    stop_background(state_file)  # a copy left behind by an interrupted run
    child_args = [sys.executable, os.path.abspath(__file__)] + argv + ["--state-file", state_file]
    # No stream of ours stays open in the copy: whoever waits for this
    # process's output would otherwise wait for the copy too.
    child = subprocess.Popen(child_args, start_new_session=True, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if os.path.exists(state_file):
            return 0
        if child.poll() is not None:
            break
        time.sleep(0.05)
    sys.stderr.write("standin: did not start\n")
    child.kill()
    return 1


def stop_background(state_file):
    try:
        pid = int(read_state(state_file)["pid"])
    except (OSError, KeyError, ValueError):
        return 0
    os.remove(state_file)
    # A copy that ended by itself may have left its number to another process.
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if os.path.basename(__file__).encode() not in f.read():
                return 0
    except OSError:
        return 0
    os.kill(pid, signal.SIGTERM)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=0, help="loopback port (default: any free)")
    parser.add_argument("--share-file", default="", help="the file the demo share serves")
    parser.add_argument("--status", default=Config.status,
                        help='status page text; a second field "1" asks for the announcement')
    parser.add_argument("--message", default=Config.message, help="message page text")
    parser.add_argument("--home-delay", type=float, default=0.0,
                        help="seconds before the status page answers")
    parser.add_argument("--exchange-delay", type=float, default=0.0,
                        help="seconds added to each exchange, as a distant service adds")
    parser.add_argument("--slow-seconds", type=float, default=90.0,
                        help="seconds before the slow share's interface answers")
    parser.add_argument("--expire-bytes", type=int, default=1_000_000,
                        help="bytes an address of the expiring share serves before it gives 403")
    parser.add_argument("--lifetime", type=float, default=0.0,
                        help="stop after this many seconds (0: run until stopped)")
    parser.add_argument("--state-file", default="", help="write pid, host and addresses here")
    parser.add_argument("--background", metavar="STATE_FILE", default="",
                        help="start detached and return once it listens")
    parser.add_argument("--stop", metavar="STATE_FILE", default="",
                        help="stop a copy started with --background")
    parser.add_argument("--today", action="store_true",
                        help="serve today's page forms, tplconfig and its expiring signs")
    parser.add_argument("--sign-lifetime", type=float, default=TODAY_SIGN_LIFETIME,
                        help="seconds a sign of today's service stays good (with --today)")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args()

    if args.stop:
        return stop_background(args.stop)
    if args.background:
        argv = [a for a in sys.argv[1:]]
        i = argv.index("--background")
        del argv[i:i + 2]
        return start_in_background(args.background, argv)

    config = Config(share_file=args.share_file, status=args.status, message=args.message,
                    home_delay=args.home_delay, exchange_delay=args.exchange_delay,
                    slow_seconds=args.slow_seconds,
                    quiet=not args.verbose, today=args.today, sign_lifetime=args.sign_lifetime)
    standin = StandIn(config, args.port)
    standin.service.expire_bytes = args.expire_bytes
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if args.lifetime > 0:
        timer = threading.Timer(args.lifetime, lambda: os.kill(os.getpid(), signal.SIGTERM))
        timer.daemon = True
        timer.start()
    print("stand-in of the service on http://%s" % standin.host, flush=True)
    print("share address to paste: %s" % standin.share_address(), flush=True)
    if args.state_file:
        write_state(args.state_file, standin)
    try:
        standin.server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        standin.server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
