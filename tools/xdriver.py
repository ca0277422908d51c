"""Driving a program on an X display as a user would: the program and its
windows, the controls' places from the window's layout table, commands, waits
and the clipboard. Shared by the window and end-to-end tests and the demo's
walk-through."""
import os
import subprocess
import tempfile
import time

# xprop and xdotool print and type titles in the locale's encoding.
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


class Failure(Exception):
    pass


def read_layout(path=None):
    """Each control's client rectangle (left, top, width, height) by its role
    name, from the table the build writes from the window's own layout
    (control_layout.txt in the build folder, named by LUNVEXA_CONTROL_LAYOUT
    where no path is given): a line "NAME LEFT TOP WIDTH HEIGHT" a control."""
    path = path or os.environ.get("LUNVEXA_CONTROL_LAYOUT")
    if not path:
        raise Failure("LUNVEXA_CONTROL_LAYOUT names no control layout file")
    rects = {}
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if len(fields) != 5 or not all(field.isdigit() for field in fields[1:]):
                raise Failure("%s:%d is no control's rectangle: %r" % (path, number, line))
            rects[fields[0]] = tuple(int(field) for field in fields[1:])
    if not rects:
        raise Failure("no controls in the layout table " + path)
    return rects


_controls = {}


def control_rect(name):
    """The control's client rectangle: left, top, width, height."""
    if not _controls:
        _controls.update(read_layout())
    if name not in _controls:
        raise Failure("no control %s in the layout table" % name)
    return _controls[name]


def control_centre(name):
    """The client coordinates of the control's centre."""
    left, top, width, height = control_rect(name)
    return (left + width // 2, top + height // 2)


def control_point(name, right, down):
    """The client coordinates of a point inside the control, counted from its
    top left corner."""
    left, top, width, height = control_rect(name)
    if not (0 <= right < width and 0 <= down < height):
        raise Failure("(%d, %d) lies outside %s" % (right, down, name))
    return (left + right, top + down)


def run(*args, timeout=10, display=None):
    """The command's output without surrounding blanks, or None when it
    failed or did not end in time; on the display given, else on $DISPLAY."""
    env = dict(UTF8, DISPLAY=display) if display else UTF8
    try:
        done = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        return None
    return done.stdout.decode("utf-8", errors="replace").strip()


def wait_until(what, probe, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Clipboard:
    """The CLIPBOARD selection, read and written with xclip."""

    def __init__(self):
        self.owner = None

    def read(self):
        return run("xclip", "-o", "-selection", "clipboard", timeout=5)

    def put(self, text):
        self.release()
        # In the foreground so that it stays ours to end; it ends by itself
        # when another program takes the selection.
        self.owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.owner.stdin.write(text.encode())
        self.owner.stdin.close()
        wait_until("the clipboard to hold " + text, lambda: self.read() == text, 5)

    def release(self):
        if self.owner and self.owner.poll() is None:
            self.owner.kill()
            self.owner.wait()
        self.owner = None


def wait_for_paste(clipboard, text, copy_box, timeout=30):
    """Waits until a box holds the text just pasted from the clipboard.
    copy_box selects the box's whole text and copies it. The pasted text's
    owner is left alone until the program takes the clipboard with that copy,
    so the read-back cannot disturb a paste still on its way; the box may
    have turned line breaks into blanks."""
    wanted = " ".join(text.split())
    owner = clipboard.owner
    copy_box()
    wait_until("the program to take the clipboard",
               lambda: owner is None or owner.poll() is not None, timeout)

    def holds():
        sentinel = "lunvexa-paste-%d-%f" % (os.getpid(), time.monotonic())
        clipboard.put(sentinel)
        copy_box()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            value = clipboard.read()
            if value is not None and value != sentinel:
                return " ".join(value.split()) == wanted
            time.sleep(0.1)
        return False

    wait_until("the box to hold the pasted text", holds, timeout, 0.2)


def window_properties(window, display=None):
    """The window's properties that xprop prints as NAME = VALUE."""
    shown = run("xprop", "-id", window, "-notype", "_NET_WM_NAME", "_NET_WM_PID",
                "WM_TRANSIENT_FOR", display=display) or ""
    properties = {}
    for line in shown.splitlines():
        name, _, value = line.partition(" = ")
        if not value:
            name, _, value = line.partition(": window id # ")
        properties[name.strip()] = value.strip()
    return properties


def find_window(title, pid=None, display=None):
    """A visible top-level window with this title (of this process). Its
    UTF-8 title is read, since not every toolkit sets the older title
    property in a form that xdotool can match."""
    shown = run("xdotool", "search", "--onlyvisible", "--name", "", display=display) or ""
    for window in shown.split():
        properties = window_properties(window, display)
        if properties.get("_NET_WM_NAME") != '"%s"' % title:
            continue
        if pid is None or properties.get("_NET_WM_PID") in (None, str(pid)):
            return window
    return None


def client_origin(window):
    """Where the client area starts inside the top-level X window: a window
    that draws its own frame (Wine with no window manager) is as wide as the
    whole 392-pixel window, frame included."""
    shown = run("xwininfo", "-id", window) or ""
    for line in shown.splitlines():
        if line.strip().startswith("Width:") and int(line.split(":")[1]) == 392:
            return (3, 3 + 23)
    return (0, 0)


class Program:
    """One run of a program with a main window: its process, what it wrote to
    its error output, and the window once it shows."""

    def __init__(self, command, env=None, cwd=None, title="Lunvexa"):
        self.title = title
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        self.window = None
        self.origin = (0, 0)
        self.clicks_copied = 0

    def error_tail(self, size=3000):
        self.errors.seek(0)
        return self.errors.read()[-size:].decode(errors="replace").strip()

    def running(self):
        if self.process.poll() is not None:
            raise Failure("the program ended by itself with exit code %d"
                          % self.process.returncode)
        return True

    def find(self, title):
        """A shown window of the program with this title, or None."""
        self.running()
        return find_window(title, self.process.pid)

    def wait_for_window(self, timeout=60, step=0.5):
        self.window = wait_until("the main window", lambda: self.find(self.title), timeout, step)
        self.origin = client_origin(self.window)

    def click(self, at):
        """A click at client coordinates of the main window."""
        x, y = at[0] + self.origin[0], at[1] + self.origin[1]
        run("xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1")

    def copied_by_click(self, clipboard, at, wait):
        """What a click at client coordinates puts on the clipboard, or None
        when it puts nothing there within the wait: the clipboard first holds
        a text of this click's own, so that an earlier copy is not taken."""
        self.clicks_copied += 1
        sentinel = "lunvexa-driver-%d-%d" % (os.getpid(), self.clicks_copied)
        clipboard.put(sentinel)
        self.click(at)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            value = clipboard.read()
            if value is not None and value != sentinel:
                return value
            time.sleep(0.1)
        return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
