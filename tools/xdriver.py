"""Driving a program on an X display as a user would: commands, waits and the
clipboard. Shared by the end-to-end tests and the demo's walk-through."""
import os
import subprocess
import time

# xprop and xdotool print and type titles in the locale's encoding.
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


class Failure(Exception):
    pass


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


def client_origin(window):
    """Where the client area starts inside the top-level X window: a window
    that draws its own frame (Wine with no window manager) is as wide as the
    whole 392-pixel window, frame included."""
    shown = run("xwininfo", "-id", window) or ""
    for line in shown.splitlines():
        if line.strip().startswith("Width:") and int(line.split(":")[1]) == 392:
            return (3, 3 + 23)
    return (0, 0)
