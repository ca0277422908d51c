"""Hostile replies to the download engine, through lunvexa-get."""

import contextlib
import hashlib
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from typing import Callable, Optional

from hostile_server import Endless, Ranged, Send, Stall, head, whole
from share_routes import SHARE, content_of, share_routes
from watch import Watched

FAILED = 1  # lunvexa-get's exit code for a download that did not complete
CONTENT = b"".join(hashlib.sha256(b"%d" % n).digest() for n in range(3200))  # 100 KiB
JUNK = b"<junk past the announced length>" * 2048
# The engine waits 20 s for data and 5 s before another try; the guard
# leaves room for a try or two more on a busy machine.
HANG_GUARD = 120


def redirect(location, *lines):
    return whole("302 Found", b"", "Location: " + location, *lines)


def plain_file(content):
    return Send(head("200 OK", "Content-Type: application/octet-stream",
                     "Content-Length: %d" % len(content), "Connection: close") + content)


def announce(length, body):
    return Send(head("200 OK", "Content-Type: application/octet-stream",
                     "Content-Length: %d" % length, "Connection: close") + body)


@dataclass
class GetCase:
    name: str
    routes: Callable  # host -> {path: reply or replies}
    exit_code: int
    saved: Optional[bytes] = None  # the file's bytes; None: no file at all
    most_requests: int = 40
    small_disk: bool = False  # the file goes to a file system with 16 MiB
    full_path: bool = False  # the file named by its full path, not in the current folder


def control_location(byte):
    return lambda h: {"/start": redirect("http://%s/next%sX-Injected: 1" % (h, byte)),
                      "/next": plain_file(CONTENT)}


CASES = [
    GetCase("a redirect whose Location holds a bare CR", control_location("\r"), FAILED),
    GetCase("a redirect whose Location holds a NUL", control_location("\0"), FAILED),
    GetCase("a redirect whose Location holds an escape", control_location("\x1b"), FAILED),
    GetCase("a redirect whose cookie holds a bare CR",
            lambda h: {"/start": redirect("http://%s/next" % h, "Set-Cookie: id=1\rX-Injected: 1; path=/"),
                       "/next": plain_file(CONTENT)}, FAILED),
    GetCase("a redirect whose cookie holds a NUL",
            lambda h: {"/start": redirect("http://%s/next" % h, "Set-Cookie: id=1\0X; path=/"),
                       "/next": plain_file(CONTENT)}, FAILED),
    GetCase("a redirect loop",
            lambda h: {"/start": redirect("http://%s/start" % h)}, FAILED, most_requests=25),
    GetCase("3 GB announced in a 60-byte reply, onto 16 MiB of free space",
            lambda h: {"/start": announce(3 * 1000 ** 3, b"x" * 60)}, FAILED, small_disk=True),
    GetCase("3 GB announced onto 16 MiB of free space, the file named by its full path",
            lambda h: {"/start": announce(3 * 1000 ** 3, b"x" * 60)}, FAILED, small_disk=True,
            full_path=True),
    GetCase("a body longer than its Content-Length",
            lambda h: {"/start": Ranged(CONTENT, extra=JUNK)}, 0, CONTENT),
    GetCase("a body shorter than its Content-Length, then the rest",
            lambda h: {"/start": [announce(len(CONTENT), CONTENT[:10000]), Ranged(CONTENT)]},
            0, CONTENT),
    GetCase("a stall after the head, then the file",
            lambda h: {"/start": [Stall(head("200 OK", "Content-Length: %d" % len(CONTENT))),
                                  Ranged(CONTENT)]}, 0, CONTENT),
    # A body without a length is saved as it comes, as far as the disk goes;
    # a part that cannot be continued is not left looking like a file.
    GetCase("an endless body without a length onto 16 MiB of free space",
            lambda h: {"/start": Endless(head("200 OK", "Connection: close"), b"endless ")},
            FAILED, small_disk=True),
    GetCase("a body without a length, ended by the close",
            lambda h: {"/start": Send(head("200 OK", "Connection: close") + CONTENT)}, 0, CONTENT),
    GetCase("a chunked body cut off before its last chunk",
            lambda h: {"/start": Send(head("200 OK", "Transfer-Encoding: chunked") +
                                      b"10\r\n0123456789abcdef\r\n")}, FAILED),
    GetCase("a 100 KiB header line",
            lambda h: {"/start": Send(head("200 OK", "X-Pad: " + "a" * 102400,
                                           "Content-Length: 10") + b"0123456789")}, FAILED),
    GetCase("endless header lines",
            lambda h: {"/start": Endless(b"HTTP/1.1 200 OK\r\n", b"X-Pad: aaaaaaaaaaaaaaaa\r\n")},
            FAILED),
]


@contextlib.contextmanager
def small_disk():
    """A 16 MiB file system of its own (a tmpfs mounted for the case, which
    needs root): free space can run out there without touching anyone's."""
    folder = tempfile.mkdtemp(prefix="lunvexa-hostile-disk-")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", folder],
                             capture_output=True)
    if mounted.returncode != 0:
        os.rmdir(folder)
        raise RuntimeError("cannot mount a small file system (root needed): " +
                           mounted.stderr.decode(errors="replace").strip())
    try:
        yield folder
    finally:
        subprocess.run(["umount", "-l", folder])
        os.rmdir(folder)


def run_case(case, server, program, wine):
    """The faults found in one case; an empty list when it held."""
    server.script(case.routes(server.host))
    with contextlib.ExitStack() as stack:
        if case.small_disk:
            folder = stack.enter_context(small_disk())
        else:
            folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="lunvexa-hostile-"))
        saved = "saved.bin"
        if case.full_path:
            saved = os.path.join(folder, saved)
            saved = "Z:" + saved.replace("/", "\\") if wine else saved
        command = (["wine", program] if wine else [program]) + [
            "-o", saved, "http://%s/start" % server.host]
        errors = stack.enter_context(tempfile.TemporaryFile())
        run = Watched(subprocess.Popen(command, cwd=folder, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors), program)
        code = run.wait(HANG_GUARD)
        faults = []
        if run.memory_fault():
            faults.append(run.memory_fault())
        elif code is None:
            faults.append("did not end within %d s" % HANG_GUARD)
        elif code != case.exit_code:
            faults.append("ended with %s, not %s" % (code, case.exit_code))
        files = sorted(os.listdir(folder))
        if case.saved is None and files:
            faults.append("left files behind: %s" % files)
        if case.saved is not None:
            path = os.path.join(folder, "saved.bin")
            kept = open(path, "rb").read() if os.path.exists(path) else None
            if kept != case.saved:
                faults.append("the saved file is %s, not the served %d bytes" % (
                    "missing" if kept is None else "%d other bytes" % len(kept), len(case.saved)))
        faults += server.faults()
        if len(server.requests) > case.most_requests:
            faults.append("sent %d requests" % len(server.requests))
        errors.seek(0)
        said = errors.read().decode("gbk", errors="replace").strip().splitlines()
        summary = "exit %s in %.1f s, %.0f MiB at most, %d requests; said: %s" % (
            code, run.seconds(), run.peak / 2 ** 20, len(server.requests),
            said[-1] if said else "nothing")
        return faults, summary


# Names a server gives to files, through a share or an address. Whatever the
# names, nothing outside the folder -o names changes, and each file of the
# share is in the folder exactly once, or the exit status says one is not.
# Each case runs without and with --force; under Wine once on the Chinese
# code page (936) and once on the Western one (1252).
CODE_PAGES = {936: "zh_CN.UTF-8", 1252: "en_US.UTF-8"}
LINK = "a symbolic link to the file outside"
HARD_LINK = "another name of the file outside"


@dataclass
class NameCase:
    name: str
    paths: list  # the share's files; or, with address, the one file's path on the server
    address: bool = False  # the file is asked for by its address, not through a share
    planted: dict = None  # name in the folder -> its bytes, LINK or HARD_LINK
    exit_code: Optional[int] = 0  # None: 0 or 1, as long as the folder bears it out
    forced_exit: Optional[int] = 0  # the same with --force
    saved: Callable = None  # windows -> the names the folder ends up holding


def same(*names):
    return lambda windows: sorted(names)


NAME_CASES = [
    NameCase("full-width dots and backslashes climbing out", ["/．．＼．．＼pwned.txt"],
             saved=same("．．＼．．＼pwned.txt")),
    NameCase("a full-width colon", ["/a：b.txt"], saved=same("a：b.txt")),
    NameCase("device names, also with an extension and in full-width letters",
             ["/CON", "/ｃｏｎ.txt", "/nul.tar.gz", "/COM1.txt", "/ＬＰＴ１", "/Aux .log"],
             saved=lambda windows: sorted(
                 ("_" if windows else "") + n for n in
                 ("CON", "ｃｏｎ.txt", "nul.tar.gz", "COM1.txt", "ＬＰＴ１", "Aux .log"))),
    NameCase("names ending in dots and blanks", ["/trail. .", "/blank "],
             saved=lambda windows: sorted(["trail" if windows else "trail. .", "blank"])),
    NameCase("Chinese and accented names", ["/中文.txt", "/报告", "/café.txt"],
             saved=same("中文.txt", "报告", "café.txt")),
    NameCase("one name in two folders beside the name the second one gets",
             ["/d1/a.txt", "/d2/a.txt", "/a(1).txt"]),
    NameCase("two names that differ in case only", ["/Report.txt", "/report.txt"]),
    NameCase("a link at a share file's name", ["/victim.txt"], planted={"victim.txt": LINK},
             exit_code=FAILED, forced_exit=FAILED),
    NameCase("a hard link at a share file's name", ["/victim.txt"],
             planted={"victim.txt": HARD_LINK}, exit_code=FAILED),
    NameCase("a file of the user's at a share file's name", ["/victim.txt"],
             planted={"victim.txt": b"the user's own\n"}, exit_code=FAILED),
    NameCase("an address naming a file two folders up", ["/x/..\\..\\escape.txt"], address=True,
             saved=same("escape.txt")),
    NameCase("an address naming a file two folders up, percent-encoded",
             ["/x/%2e%2e%5C%2e%2e%5Cescape.txt"], address=True, saved=same("escape.txt")),
]


@dataclass
class NameRun:
    """One case of NAME_CASES with or without --force, on one code page."""
    case: NameCase
    force: bool
    code_page: Optional[int]

    @property
    def name(self):
        return "names: %s%s%s" % (self.case.name, ", with --force" if self.force else "",
                                  ", code page %d" % self.code_page if self.code_page else "")


def name_runs(wine):
    return [NameRun(case, force, code_page) for case in NAME_CASES for force in (False, True)
            for code_page in (sorted(CODE_PAGES) if wine else [None])]


def tree(top, leave_out):
    """Every entry under top but leave_out: a link's target, a file's bytes."""
    found = {}
    for folder, folders, files in os.walk(top):
        folders[:] = [f for f in folders if os.path.join(folder, f) != leave_out]
        for name in folders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                found[path] = ("file", open(path, "rb").read())
            else:
                found[path] = ("folder", None)
    return found


def run_name_case(run, server, program, wine):
    case = run.case
    served = [content_of(n, p) for n, p in enumerate(case.paths)]
    if case.address:
        server.script({case.paths[0]: plain_file(served[0])})
    else:
        server.script(share_routes(server.host, case.paths))
    with tempfile.TemporaryDirectory(prefix="lunvexa-hostile-names-") as top:
        # Two folders up from the download folder is still within top.
        folder = os.path.join(top, "one", "two", "dl")
        os.makedirs(folder)
        os.makedirs(os.path.join(top, "outside"))
        precious = os.path.join(top, "outside", "precious.txt")
        with open(precious, "wb") as f:
            f.write(b"precious, never to change\n")
        for name, planted in (case.planted or {}).items():
            if planted == LINK:
                os.symlink(precious, os.path.join(folder, name))
            elif planted == HARD_LINK:
                os.link(precious, os.path.join(folder, name))
            else:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(planted)
        before = tree(top, folder)
        native = "Z:" + folder.replace("/", "\\") if wine else folder
        target = "http://%s%s" % (server.host, case.paths[0] if case.address else SHARE)
        command = ([program] + (["--force"] if run.force else []) +
                   ([] if case.address else ["-o", native]) + [target])
        env = dict(os.environ, LUNVEXA_WEB_HOST="http://" + server.host,
                   LUNVEXA_STORAGE_HOST="http://" + server.host,
                   XDG_STATE_HOME=os.path.join(top, "state"))
        if wine:
            command.insert(0, "wine")
            env["LC_ALL"] = CODE_PAGES[run.code_page]
        with tempfile.TemporaryFile() as errors:
            watched = Watched(subprocess.Popen(command, cwd=folder, env=env,
                                               stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=errors), program)
            code = watched.wait(HANG_GUARD)
            errors.seek(0)
            said = errors.read().decode("gbk" if run.code_page == 936 else "utf-8" if not wine
                                        else "cp1252", errors="replace").strip().splitlines()
        shutil.rmtree(os.path.join(top, "state"), ignore_errors=True)
        faults = []
        if watched.memory_fault():
            faults.append(watched.memory_fault())
        elif code is None:
            faults.append("did not end within %d s" % HANG_GUARD)
        expected = case.forced_exit if run.force else case.exit_code
        if code is not None and code not in (0, FAILED):
            faults.append("ended with %s" % code)
        elif code is not None and expected is not None and code != expected:
            faults.append("ended with %s, not %s" % (code, expected))
        after = tree(top, folder)
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                faults.append("outside the folder, %s %s" % (
                    os.path.relpath(path, top),
                    "appeared" if path not in before else "went" if path not in after
                    else "changed"))
        held = tree(folder, None)
        files = [v for _, (kind, v) in sorted(held.items()) if kind == "file"]
        for number, content in enumerate(served):
            count = files.count(content)
            if count > 1:
                faults.append("%s is in the folder %d times" % (case.paths[number], count))
            elif count == 0 and code == 0:
                faults.append("%s is not in the folder, yet the exit status is 0" %
                              case.paths[number])
        for name, planted in (case.planted or {}).items():
            path = os.path.join(folder, name)
            if planted == LINK and not os.path.islink(path):
                faults.append("the link at %s went" % name)
            if isinstance(planted, bytes) and not run.force and held.get(path) != ("file", planted):
                faults.append("the user's %s changed without --force" % name)
        if case.saved and code == 0:
            names = sorted(os.path.relpath(p, folder) for p in held)
            if names != case.saved(wine):
                faults.append("the folder holds %s, not %s" % (names, case.saved(wine)))
        faults += server.faults()
        complaints = [line for line in said if line.startswith("lunvexa-get:")]
        summary = "exit %s in %.1f s, %d requests; said: %s" % (
            code, watched.seconds(), len(server.requests),
            (complaints or said or ["nothing"])[0 if complaints else -1])
        return faults, summary
