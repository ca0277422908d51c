#!/usr/bin/env python3
"""The self-update driven as a user drives it: the real window under the
display in $DISPLAY, the local stand-in of the service sharing a new build
(update_marker, which leaves a marker file when it starts, signed by
tools/sign_update.py), and the program installed in a folder whose path holds
blanks. 更新 lies below the visible part of the window, so it is reached from
百度网盘地址 with Tab and pressed with space.

Usage: update_e2e.py [--wine] --keys DIR PROGRAM MARKER [SCENARIO...]
DIR holds maker-private.pem, whose public half the program was built with,
and stranger-private.pem.
Needs DISPLAY (exit code 77, "skipped", without one), xdotool and xclip.
"""

import argparse
import contextlib
import copy
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path[:0] = [TOOLS, os.path.join(TOOLS, "standin")]
import standin  # noqa: E402
import xdriver  # noqa: E402
from xdriver import (Clipboard, Failure, control_centre, find_window, run,  # noqa: E402
                     wait_until)

SKIPPED = 77
SHARE_ADDRESS_BOX = control_centre("ShareAddressBox")
FAILURE_TITLE = "链接失效"
FAILURE_LINES = ["文件更新失败！", "请联系作者 报错", "错误代码：0852"]
MARKER_FILE = "update-marker.txt"
SIGN_TOOL = os.path.join(TOOLS, "sign_update.py")
TRAILER_SIZE = 80


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Builds:
    """The new build: the marker program's own bytes (what an update must
    install) and copies of it signed with either key, to share."""

    def __init__(self, marker, keys):
        self.marker = marker
        self.program = read(marker)
        self.keys = keys
        self.folder = tempfile.mkdtemp(prefix="lunvexa-signed-")
        self.signed = self.signed_by("maker")

    def signed_by(self, holder, source=None):
        source = source or self.marker
        path = os.path.join(self.folder, os.path.basename(source) + "-by-" + holder)
        if not os.path.exists(path):
            subprocess.run([sys.executable, SIGN_TOOL, os.path.join(self.keys, holder + "-private.pem"),
                            source, path], check=True, capture_output=True)
        return path

    def made(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class FileRoute:
    """How the real download address answers: "whole" serves the file with
    ranges, "gated" sends each reply's first bytes and holds the rest until
    released, "refused" answers 403, "cut" breaks off the first reply half
    way and refuses every later one."""

    def __init__(self, mode="whole"):
        self.mode = mode
        self.gate = threading.Event()
        self.lock = threading.Lock()
        self.requests = 0
        self.ranged = 0
        self.started = threading.Event()

    def note(self, ranged):
        with self.lock:
            self.requests += 1
            self.ranged += ranged
            return self.requests


class UpdateHandler(standin.Handler):
    def real_file(self, path):
        if self.refused_agent():
            return
        route = self.server.route
        number = route.note(bool(self.headers.get("Range")))
        if route.mode == "whole":
            return super().real_file(path)
        if route.mode == "refused" or (route.mode == "cut" and number > 1):
            return self.reply(403, b"<html><body>403 Forbidden</body></html>")
        with self.service.open_file() as shared:
            data = shared.read()
        wanted = standin.parse_range(self.headers.get("Range"), len(data))
        start, end = wanted if isinstance(wanted, tuple) else (0, len(data) - 1)
        self.send_response(206 if isinstance(wanted, tuple) else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        if isinstance(wanted, tuple):
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        body = data[start:end + 1]
        first = len(body) // 2 if route.mode == "cut" else min(len(body), 4096)
        self.wfile.write(body[:first])
        self.wfile.flush()
        route.started.set()
        if route.mode == "cut":
            self.close_connection = True
            return
        route.gate.wait(120)
        self.wfile.write(body[first:])


class Service:
    """The stand-in on a loopback port with a steerable file route."""

    def __init__(self, share_file, route, slow_seconds=90.0):
        self.route = route
        # The storage serves only the agent it expects, as the service's does.
        self.standin = standin.StandIn(standin.Config(
            share_file=share_file, slow_seconds=slow_seconds, storage_agent=standin.STORAGE_AGENT))
        self.standin.server.RequestHandlerClass = UpdateHandler
        self.standin.server.route = route

    def __enter__(self):
        self.standin.start()
        return self

    def __exit__(self, *exc):
        self.route.gate.set()
        self.standin.stop()

    def hits(self, name):
        return self.standin.service.hits_of(name)


class Platform:
    """Where the two builds differ: how the program runs and where its
    replace script goes."""

    def __init__(self, wine, box_text, process_probe):
        self.wine = wine
        self.box_text = box_text
        self.process_probe = process_probe
        self.script_folder = None
        if wine:
            temp = run("wine", "cmd", "/c", "echo %TEMP%", timeout=60)
            self.script_folder = run("winepath", "-u", temp.strip(), timeout=60)

    def command(self, exe):
        return ["wine", exe] if self.wine else [exe]

    def native_path(self, path):
        return run("winepath", "-w", path, timeout=60) if self.wine else path

    def leftover_scripts(self, install):
        if self.wine:
            return [n for n in ["1.bat"] if os.path.exists(os.path.join(self.script_folder, n))]
        return os.listdir(install.tmp)

    def plant_older_script(self):
        """An older script of the same fixed name, to be overwritten."""
        if self.wine:
            with open(os.path.join(self.script_folder, "1.bat"), "wb") as f:
                f.write(b"@echo an older script\r\nExit")


class Install:
    """A copy of the program in a fresh folder whose path holds blanks."""

    def __init__(self, program):
        self.root = tempfile.mkdtemp(prefix="lunvexa update e2e ")
        self.folder = os.path.join(self.root, "app folder")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.folder)
        os.mkdir(self.tmp)
        self.exe = os.path.join(self.folder, os.path.basename(program))
        shutil.copy2(program, self.exe)
        self.original = read(self.exe)
        self.update_file = os.path.join(self.folder, "UP.tmp")
        self.marker = os.path.join(self.folder, MARKER_FILE)
        self.log = os.path.join(self.root, "lunvexa.log")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def wait_for_new_build(self, platform):
        """The new program's marker text; on a timeout, what the folders hold
        says which step of the hand-over did not happen."""
        try:
            return wait_until("the new program's marker",
                              lambda: os.path.exists(self.marker) and read(self.marker), 60)
        except Failure as failure:
            scripts = {}
            for name in platform.leftover_scripts(self):
                path = os.path.join(self.tmp, name)
                scripts[name] = os.listdir(path) if os.path.isdir(path) else name
            raise Failure("%s; the program's folder holds %r, scripts left: %r"
                          % (failure, sorted(os.listdir(self.folder)), scripts))

    def expect_untouched(self):
        if read(self.exe) != self.original:
            raise Failure("the old executable was changed")
        if os.path.exists(self.marker):
            raise Failure("a new program was started")

    def logged(self, *fields):
        """The lines of LUNVEXA_LOG that begin with these fields."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        return [line for line in lines if line.split("\t")[:len(fields)] == list(fields)]


class Program(xdriver.Program):
    """One run of the installed program and its main window."""

    def __init__(self, platform, install, service):
        env = dict(os.environ)
        env.update(standin_environment(service))
        env["XDG_STATE_HOME"] = os.path.join(install.root, "state")
        env["LUNVEXA_LOG"] = platform.native_path(install.log)
        if not platform.wine:
            # The script's private folder lands here, where the test can look.
            # (Wine would start a server of its own for another TMPDIR.)
            env["TMPDIR"] = install.tmp
        self.log = install.log
        asked = service.hits("message")
        # Started from elsewhere: the program moves into its own folder.
        super().__init__(platform.command(install.exe), env=env, cwd=install.root)
        self.wait_for_window(60, 0.2)
        self.service = service
        # The start-up disables the buttons until it has the maker's pages.
        if not service.standin.service.wait_for("message", asked + 1, 60):
            raise Failure("the start-up never asked for the message page")

    def find_window(self, title):
        """A shown window of the program with this title, also once it has ended."""
        return find_window(title, self.process.pid)

    def press_update(self, address, pressed=None):
        """Types the address into 百度网盘地址, tabs to 更新 and presses space,
        again while the press has no effect (by default: the service is not
        asked): until the start-up has ended the button is disabled."""
        asked = self.service.hits("share")
        pressed = pressed or (lambda: self.service.standin.service.wait_for("share", asked + 1, 5))
        for _ in range(5):
            self.click(SHARE_ADDRESS_BOX)
            run("xdotool", "key", "--clearmodifiers", "End", "shift+Home", "BackSpace")
            run("xdotool", "type", "--delay", "20", address)
            run("xdotool", "key", "--clearmodifiers", "Tab")
            run("xdotool", "key", "--clearmodifiers", "space")
            if pressed():
                return
        raise Failure("更新 had no effect")

    def press_update_again(self):
        run("xdotool", "key", "--clearmodifiers", "space")

    def close(self):
        """Escape, as the user presses it in the window."""
        press_until_ended(self, self.window, "Escape")

    def exit_code(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end; %s box: %s; its record ends:\n%s" % (
                FAILURE_TITLE, "shown" if self.find_window(FAILURE_TITLE) else "none",
                self.record_tail()))

    def record_tail(self, lines=12):
        if not os.path.exists(self.log):
            return "(no record)"
        with open(self.log, "rb") as f:
            return "\n".join(f.read().decode(errors="replace").splitlines()[-lines:])

    def expect_ended_with_0(self, failure="the old program did not end with 0"):
        if self.exit_code() != 0:
            raise Failure(failure)

    def update_until_downloading(self, download):
        """Presses 更新 and waits until the gated download has sent its first bytes."""
        self.press_update(self.service.standin.share_address())
        if not self.service.route.started.wait(60):
            raise Failure("%s did not start" % download)
        time.sleep(1.0)


@contextlib.contextmanager
def installed(program):
    install = Install(program)
    try:
        yield install
    finally:
        install.remove()


@contextlib.contextmanager
def running(platform, install, service):
    """A run of the installed program, killed at the end whatever happened."""
    app = Program(platform, install, service)
    try:
        yield app
    finally:
        app.kill()


def within(seconds, probe):
    """The probe's first true value within the time, else None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    return None


def standin_environment(service):
    return service.standin.environment()


def copied_text(window):
    """What the window puts on the clipboard for ctrl+c, or None."""
    clipboard = Clipboard()
    before = "lunvexa-update-e2e-%d-%f" % (os.getpid(), time.monotonic())
    try:
        clipboard.put(before)
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", "--clearmodifiers", "ctrl+c")

        def changed():
            value = clipboard.read()
            return value if value != before else None
        return within(3.0, changed)
    finally:
        clipboard.release()


def press_until_ended(app, window, key):
    """Presses the key in the window until the program ends; keys reach a
    window only once it has the focus."""
    for _ in range(5):
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", "--clearmodifiers", key)
        try:
            app.process.wait(5)
            return
        except subprocess.TimeoutExpired:
            pass


def box_lines(platform, box):
    """The lines the box shows, or None where they cannot be read: under Wine
    a helper reads its static controls; elsewhere ctrl+c copies them."""
    if platform.box_text:
        shown = run("wine", platform.box_text, FAILURE_TITLE, timeout=60)
    else:
        shown = copied_text(box)
    return None if shown is None else [line.strip() for line in shown.splitlines()]


def expect_failure_box(platform, app):
    """The update failure box with its three lines; closing it ends the program with 0."""
    box = wait_until("the box titled " + FAILURE_TITLE, lambda: app.find_window(FAILURE_TITLE), 60, 0.2)
    print("ok: the box %s is shown" % FAILURE_TITLE)
    lines = box_lines(platform, box)
    if lines is None:
        raise Failure("the box's text could not be read")
    if [line for line in lines if line in FAILURE_LINES] != FAILURE_LINES:
        raise Failure("the box shows %r" % lines)
    print("ok: it shows its three lines")
    press_until_ended(app, box, "Return")
    code = app.exit_code()
    if code != 0:
        raise Failure("after the box the program ended with %d" % code)
    print("ok: after the box the program ended with 0")


def replaced(platform, program, builds):
    """The whole update: the new build replaces the old under its name and starts."""
    with installed(program) as install:
        platform.plant_older_script()
        with Service(builds.signed, FileRoute("whole")) as service:
            with running(platform, install, service) as app:
                app.press_update(service.standin.share_address())
                code = app.exit_code()
            if code != 0:
                raise Failure("the old program ended with %d" % code)
            print("ok: the old program ended with 0")
            started = install.wait_for_new_build(platform)
            if started.decode(errors="replace").strip() != platform.native_path(install.folder):
                raise Failure("the new program started in %r" % started)
            print("ok: the new program started from the program's folder")
            if read(install.exe) != builds.program:
                raise Failure("the executable is not the new build")
            left = [n for n in os.listdir(install.folder) if n.startswith("UP.")]
            if left:
                raise Failure("the download is still there: %r" % left)
            print("ok: the folder holds the new build under the old name and no download")
            wait_until("the script to remove itself", lambda: not platform.leftover_scripts(install),
                       30)
            print("ok: the script is gone")
            if service.route.ranged == 0:
                raise Failure("the file was not fetched in ranges")
            print("ok: fetched with %d requests, %d of them ranged" % (service.route.requests,
                                                                      service.route.ranged))


def expect_new_build_started(platform, install, builds):
    install.wait_for_new_build(platform)
    if read(install.exe) != builds.program:
        raise Failure("the executable is not the new build")
    print("ok: the new build replaced the old one and started")


TICKS_PER_MS = 10000  # Windows process times count 100 ns


def handed_over(platform, program, builds):
    """Windows: the program ends at once after starting its replace script,
    and the script runs outside the program's process tree, so that ending
    that tree (as the script's own taskkill /t does) cannot end the script.
    A probe inside Wine holds UP.tmp open meanwhile, so that the script keeps
    trying to move it and can be seen running."""
    with installed(program) as install, Service(builds.signed, FileRoute("gated")) as service:
        probe = None
        with running(platform, install, service) as app:
            try:
                app.press_update(service.standin.share_address())
                if not service.route.started.wait(60):
                    raise Failure("the download did not start")
                probe = subprocess.Popen(["wine", platform.process_probe, os.path.basename(install.exe),
                                          platform.native_path(install.update_file)],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL)
                if not probe.stdout.readline().startswith(b"ready"):
                    raise Failure("the probe could not hold UP.tmp (exit code %s)" % probe.wait(60))
                service.route.gate.set()
                seen = probe.communicate(timeout=240)[0].decode(errors="replace").splitlines()
                if probe.returncode != 0:
                    raise Failure("the probe failed with %d" % probe.returncode)
                code = app.exit_code()
            finally:
                if probe and probe.poll() is None:
                    probe.kill()
                    probe.wait()
        if code != 0:
            raise Failure("the old program ended with %d" % code)
        fields = [line.split() for line in seen]
        program_id, ended = [(f[1], int(f[3])) for f in fields if f[0] == "program"][0]
        # How the script was started: the program's first command interpreter.
        started = [int(f[2]) for f in fields if f[0] == "child" and f[-1].lower() == "cmd.exe"]
        scripts = [f for f in fields if f[0] == "process" and f[-1].lower() == "cmd.exe"]
        if not started or not scripts:
            raise Failure("no command interpreter ran after the program: %r" % seen)
        children = [f for f in scripts if f[2] == program_id]
        if children:
            raise Failure("the script runs as a child of the program: %r" % children)
        print("ok: the script's interpreter (parent %s) is no child of the program (%s)"
              % (scripts[-1][2], program_id))
        lived = (ended - min(started)) / TICKS_PER_MS
        if lived > 300:
            raise Failure("the program lived %.0f ms after starting its script" % lived)
        print("ok: the program ended %.0f ms after starting its script" % lived)
        expect_new_build_started(platform, install, builds)


def nothing_resolved(platform, program, builds):
    """A share that resolves to nothing: no download, no box, the program goes on."""
    with installed(program) as install, Service(builds.signed, FileRoute("whole")) as service:
        with running(platform, install, service) as app:
            app.press_update(service.standin.share_address(standin.MISSING_CODE))
            if not service.standin.service.wait_for("plantcookie", 1, 60):
                raise Failure("the Update did not resolve the address")
            time.sleep(2.0)
            if service.route.requests or app.find_window(FAILURE_TITLE):
                raise Failure("a download or a box followed an address of nothing")
            if app.process.poll() is not None or os.path.exists(install.update_file):
                raise Failure("the program ended or wrote UP.tmp")
            print("ok: nothing downloaded, no box, the program goes on")
            app.close()
            app.expect_ended_with_0("closing did not end with 0")
        install.expect_untouched()


def several_files(platform, program, builds):
    """A share of several files names no one program: the failure box, and
    nothing is downloaded."""
    with installed(program) as install, Service(builds.signed, FileRoute("whole")) as service:
        with running(platform, install, service) as app:
            app.press_update(service.standin.share_address(standin.THREE_CODE))
            expect_failure_box(platform, app)
        if service.route.requests or os.path.exists(install.update_file):
            raise Failure("a share of three files was downloaded")
        install.expect_untouched()
        print("ok: nothing downloaded, the old executable is untouched")


def failed_download(mode, share_file_of):
    def scenario(platform, program, builds):
        with installed(program) as install:
            with Service(share_file_of(install, builds), FileRoute(mode)) as service:
                with running(platform, install, service) as app:
                    app.press_update(service.standin.share_address())
                    expect_failure_box(platform, app)
                install.expect_untouched()
                print("ok: the old executable is untouched")
                if mode != "refused" and not os.path.exists(install.update_file):
                    raise Failure("the downloaded file was not left for the next Update")
    return scenario


def package_managed(platform, program, builds):
    """Installed where its user cannot write, as a package manager installs
    it: 更新 ends with the failure box, the log says who updates the program,
    and nothing is written beside it."""
    with installed(program) as install:
        try:
            writable = os.path.join(install.root, "home")
            for folder in (writable, os.path.join(install.root, "state"), install.tmp):
                os.makedirs(folder, exist_ok=True)
                os.chmod(folder, 0o777)
            install.log = os.path.join(writable, "lunvexa.log")
            user = []
            if os.geteuid() == 0:
                # root may write anywhere: the program runs as nobody.
                os.chmod(install.root, 0o755)
                user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
            os.chmod(install.folder, 0o555)
            before = sorted(os.listdir(install.folder))
            as_user = copy.copy(platform)
            as_user.command = lambda exe: user + platform.command(exe)
            with Service(builds.signed, FileRoute("whole")) as service:
                with running(as_user, install, service) as app:
                    app.press_update(service.standin.share_address(),
                                     pressed=lambda: app.find_window(FAILURE_TITLE))
                    expect_failure_box(platform, app)
                if service.route.requests:
                    raise Failure("the update downloaded %d time(s)" % service.route.requests)
            if sorted(os.listdir(install.folder)) != before:
                raise Failure("the program's folder now holds %r" % os.listdir(install.folder))
            install.expect_untouched()
            print("ok: nothing was downloaded or written beside the program")
            with open(install.log, encoding="utf-8", errors="replace") as f:
                log = f.read()
            if "the package manager updates this program" not in log:
                raise Failure("the log ends with %r" % log[-300:])
            print("ok: the log says the package manager updates this program")
        finally:
            os.chmod(install.folder, 0o755)


def signed_text_file(install, builds):
    """Signed by the maker, yet no program."""
    path = os.path.join(install.root, "notes.txt")
    with open(path, "wb") as f:
        f.write(("这不是程序。\r\n" * 4000).encode("gbk"))
    return builds.signed_by("maker", path)


def expect_pressed_in_vain(app, install, which, last_request, settle):
    """更新 pressed again during the download resolves the address (one more
    request to last_request) yet starts no other download and leaves the
    running download's file."""
    service = app.service
    requests = service.route.requests
    resolved = service.hits(last_request)
    app.press_update_again()
    if not service.standin.service.wait_for(last_request, resolved + 1, 60):
        raise Failure("the %s Update did not resolve" % which)
    time.sleep(settle)
    if service.route.requests != requests:
        raise Failure("the %s Update started another download" % which)
    if not os.path.exists(install.update_file):
        raise Failure("the %s Update removed the running download's file" % which)


def pressed_twice(platform, program, builds):
    """A second Update during the download is refused; the first goes on."""
    with installed(program) as install, Service(builds.signed, FileRoute("gated")) as service:
        with running(platform, install, service) as app:
            app.update_until_downloading("the download")
            expect_pressed_in_vain(app, install, "second", "plantcookie", 1.5)
            print("ok: the second Update is refused and leaves the download's file")
            service.route.gate.set()
            app.expect_ended_with_0()
        install.wait_for_new_build(platform)
        if read(install.exe) != builds.program:
            raise Failure("the first download did not go on to the update")
        print("ok: the first download went on and the update happened")


def pressed_while_resolving(platform, program, builds):
    """A second Update pressed while the first still resolves resolves on its
    own and starts the download. The first then finds its own task refused,
    which must not make a third press count as the first: that one would
    remove the file being written."""
    with installed(program) as install, \
            Service(builds.signed, FileRoute("gated"), slow_seconds=3.0) as service:
        hits = service.hits
        with running(platform, install, service) as app:
            app.press_update(service.standin.share_address(standin.SLOW_CODE))
            if not service.standin.service.wait_for("sharedownload", 1, 60):
                raise Failure("the first Update did not ask for the download link")
            app.press_update_again()
            if not service.route.started.wait(60):
                raise Failure("the Update pressed while resolving did not start the download")
            if not service.standin.service.wait_for("dlink", 2, 60):
                raise Failure("the first Update did not finish resolving")
            time.sleep(1.0)
            expect_pressed_in_vain(app, install, "third", "dlink", 1.0)
            print("ok: after %d resolutions one download runs and its file is there" % hits("dlink"))
            service.route.gate.set()
            app.expect_ended_with_0()
        expect_new_build_started(platform, install, builds)


def closed_while_resolving(platform, program, builds):
    """Escape while the service holds the Update's download link ends the
    program at once: the window's thread never waits on the resolution."""
    with installed(program) as install, Service(builds.signed, FileRoute("gated")) as service:
        with running(platform, install, service) as app:
            app.press_update(service.standin.share_address(standin.SLOW_CODE))
            if not service.standin.service.wait_for("sharedownload", 1, 60):
                raise Failure("the Update did not ask for the download link")
            app.close()
            code = app.exit_code(30)
            held = service.hits("plantcookie") == 0
        if code != 0:
            raise Failure("closing ended with %d" % code)
        if not held:
            raise Failure("the program ended only after the service had answered")
        install.expect_untouched()
        print("ok: closed with 0 while the service held its answer")


def two_copies(platform, program, builds):
    """Linux: a second copy of the program in the same folder finds the first
    one's download running. It leaves UP.tmp alone and shows the failure box;
    the first copy's update goes on with its own file."""
    with installed(program) as install, Service(builds.signed, FileRoute("gated")) as service:
        with running(platform, install, service) as first:
            first.update_until_downloading("the first copy's download")
            downloading = os.stat(install.update_file)
            requests = service.route.requests
            with running(platform, install, service) as second:
                second.press_update(service.standin.share_address(), pressed=lambda: within(
                    5, lambda: second.find_window(FAILURE_TITLE) or service.hits("share") > 1))
                expect_failure_box(platform, second)
                now = os.stat(install.update_file)
                if (now.st_ino, now.st_dev) != (downloading.st_ino, downloading.st_dev):
                    raise Failure("UP.tmp is no longer the first copy's file")
                if service.route.requests != requests:
                    raise Failure("the second copy started a download")
                print("ok: the second copy left the first one's UP.tmp and download alone")
                service.route.gate.set()
                first.expect_ended_with_0("the first copy did not end with 0")
        expect_new_build_started(platform, install, builds)


def closed_during_download(platform, program, builds):
    """Closing the window during the download stops it and keeps the partial file."""
    with installed(program) as install, Service(builds.signed, FileRoute("gated")) as service:
        with running(platform, install, service) as app:
            app.update_until_downloading("the download")
            app.close()
            code = app.exit_code(30)
        if code != 0:
            raise Failure("closing ended with %d" % code)
        if not os.path.exists(install.update_file):
            raise Failure("the partial file is gone")
        install.expect_untouched()
        time.sleep(1.0)
        if app.find_window(FAILURE_TITLE):
            raise Failure("the stopped download was reported as a failure")
        print("ok: closed with 0, the partial UP.tmp stays, the old executable is untouched")


def flipped(data, at):
    return data[:at] + bytes([data[at] ^ 0x01]) + data[at + 1:]


# What is shared as the new build, and why the update must refuse it (None:
# it is installed).
SIGNATURE_CASES = [
    ("signed by the maker", lambda b: b.signed, None),
    ("unsigned", lambda b: b.marker, "carries no signature"),
    ("signed with another key", lambda b: b.signed_by("stranger"), "not the maker's"),
    ("one flipped byte", lambda b: b.made("flipped", flipped(read(b.signed), len(b.program) // 2)),
     "not the maker's"),
    ("trailer cut", lambda b: b.made("cut", read(b.signed)[:-TRAILER_SIZE // 2]),
     "carries no signature"),
]


def signature_case(platform, program, builds, shared, refusal):
    with installed(program) as install, Service(shared(builds), FileRoute("whole")) as service:
        with running(platform, install, service) as app:
            app.press_update(service.standin.share_address())
            if refusal is None:
                app.expect_ended_with_0()
                expect_new_build_started(platform, install, builds)
                if install.logged("update"):
                    raise Failure("a refusal was logged: %r" % install.logged("update"))
                return
            box = wait_until("the box titled " + FAILURE_TITLE,
                             lambda: app.find_window(FAILURE_TITLE), 60, 0.2)
            if app.process.poll() is not None:
                raise Failure("the old program ended before its box was closed")
            install.expect_untouched()
            print("ok: refused; the old program is untouched and still running")
            reasons = [line for line in install.logged("update", "refused") if refusal in line]
            if not reasons:
                raise Failure("LUNVEXA_LOG says no \"%s\": %r"
                              % (refusal, install.logged("update")))
            print("ok: the log says: %s" % reasons[0].split("\t")[-1])
            press_until_ended(app, box, "Return")
            app.expect_ended_with_0("after the box the program did not end with 0")
        time.sleep(1.0)
        install.expect_untouched()


def signatures(platform, program, builds):
    """Only the maker's signature over the very program installs it, and
    then without its signature; anything else leaves the old program as it
    was and running, shows the failure box and says why in LUNVEXA_LOG."""
    failures = []
    for name, shared, refusal in SIGNATURE_CASES:
        print("-- %s" % name, flush=True)
        try:
            signature_case(platform, program, builds, shared, refusal)
        except Failure as f:
            print("FAILED %s: %s" % (name, f), flush=True)
            failures.append(name)
    if failures:
        raise Failure("signature cases failed: %s" % ", ".join(failures))


def other_copy_survives(platform, program, builds):
    """Linux: another copy of the program, such as the one keeping a copied
    address on the clipboard, goes on running while the copy that asked for
    the update is replaced."""
    with installed(program) as install, Service(builds.signed, FileRoute("whole")) as service:
        with running(platform, install, service) as other, \
                running(platform, install, service) as updating:
            updating.press_update(service.standin.share_address())
            updating.expect_ended_with_0("the updating copy did not end with 0")
            expect_new_build_started(platform, install, builds)
            time.sleep(1.0)
            if other.process.poll() is not None:
                raise Failure("the other copy was ended (%s)" % other.process.returncode)
            if not other.find_window(other.title):
                raise Failure("the other copy's window is gone")
            print("ok: the other copy still runs with its window")
            other.close()
            other.expect_ended_with_0("the other copy did not close with 0")


SCENARIOS = {
    "replaced": replaced,
    "nothing": nothing_resolved,
    "several": several_files,
    "refused": failed_download("refused", lambda install, builds: builds.signed),
    "cut": failed_download("cut", lambda install, builds: builds.signed),
    "not-a-program": failed_download("whole", signed_text_file),
    "twice": pressed_twice,
    "while-resolving": pressed_while_resolving,
    "closed": closed_during_download,
    "closed-while-resolving": closed_while_resolving,
    "handed-over": handed_over,
    "two-copies": two_copies,
    "signatures": signatures,
    "other-copy-survives": other_copy_survives,
    "package-managed": package_managed,
}
# Where the other build has nothing of the kind to show.
WINDOWS_ONLY = {"handed-over"}
LINUX_ONLY = {"two-copies", "other-copy-survives", "package-managed"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", action="store_true", help="run the program under wine")
    parser.add_argument("program")
    parser.add_argument("marker", help="the new build to share")
    parser.add_argument("--box-text", help="the helper that reads a box's lines under wine")
    parser.add_argument("--process-probe", help="the helper that watches the processes under wine")
    parser.add_argument("--keys", required=True, help="the folder of the test key pairs")
    parser.add_argument("scenarios", nargs="*")
    args = parser.parse_args()
    args.scenarios = args.scenarios or [name for name in SCENARIOS
                                        if name not in (LINUX_ONLY if args.wine else WINDOWS_ONLY)]
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY")
        return SKIPPED
    for tool in ("xdotool", "xclip", "xwininfo") + (("winepath",) if args.wine else ()):
        if not shutil.which(tool):
            print("%s is missing (tools/setup.sh installs it)" % tool)
            return 1
    platform = Platform(args.wine, args.box_text, args.process_probe)
    builds = Builds(os.path.abspath(args.marker), os.path.abspath(args.keys))
    failed = 0
    try:
        for name in args.scenarios:
            print("--- %s" % name, flush=True)
            try:
                SCENARIOS[name](platform, os.path.abspath(args.program), builds)
            except Failure as f:
                print("FAILED %s: %s" % (name, f), flush=True)
                failed += 1
    finally:
        builds.remove()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
