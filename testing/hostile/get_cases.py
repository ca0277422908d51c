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
    GetCase("an endless body without a length",
            lambda h: {"/start": Endless(head("200 OK", "Connection: close"), b"endless ")},
            FAILED),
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
