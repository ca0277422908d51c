#!/usr/bin/env python3
"""Runs Lunvexa on the display in $DISPLAY and walks through its main job as
a user would, telling each step on the terminal: the announcement is closed,
the share address is typed into 百度网盘地址, 解析地址 is pressed, the result
is awaited, 复制 is pressed and the clipboard is read. Screenshots go to the
artifacts folder; Escape ends the program, whose exit code is reported.

Usage: demo_walkthrough.py [--expect REAL] [--artifacts DIR] SHARE -- COMMAND...
Needs xdotool, xclip, xprop, xwininfo and ImageMagick's import.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

import xdriver
from xdriver import Clipboard, Failure, run, wait_until
from main_window import COPY_BUTTON, READY, RESOLVE_BUTTON, SHARE_ADDRESS_BOX, TITLE, WORKING

BOX_TITLE = "提示"


def say(text):
    print(text, flush=True)


class Program(xdriver.Program):
    """The program's process and main window."""

    def __init__(self, command, clipboard):
        super().__init__(command, title=TITLE)
        self.clipboard = clipboard

    def keys(self, window, *keys):
        run("xdotool", "windowfocus", "--sync", window)
        run("xdotool", "key", "--clearmodifiers", *keys)

    def type_share_address(self, text):
        self.click(SHARE_ADDRESS_BOX)
        time.sleep(0.3)
        self.keys(self.window, "End", "shift+Home", "BackSpace")
        run("xdotool", "type", "--delay", "30", text, timeout=60)

    def paste_share_message(self, text):
        """Pastes the text with ctrl+v, as a share message copied from the
        service's share button reaches the box."""
        self.click(SHARE_ADDRESS_BOX)
        time.sleep(0.3)
        self.keys(self.window, "End", "shift+Home", "BackSpace")
        self.clipboard.put(text)
        self.keys(self.window, "ctrl+v")
        # FLTK fetches the pasted text from the clipboard's owner in its own
        # time; a click before it lands would resolve what was there. A Win32
        # edit box pastes within the key's own message, before the next click.
        if os.path.basename(self.process.args[0]) != "wine":
            xdriver.wait_for_paste(self.clipboard, text, lambda: self.keys(
                self.window, "ctrl+Home", "ctrl+shift+End", "ctrl+c"))

    def copy(self, wait):
        """What 复制 puts on the clipboard, or None when it does nothing
        within the wait (its button is disabled while the program is busy)."""
        return self.copied_by_click(self.clipboard, COPY_BUTTON, wait)

    def result_settled(self, unlike):
        """The text of the result box once it is neither a working note nor the given text."""
        self.running()
        value = self.copy(1.5)
        return value if value not in (None, WORKING, unlike) else None

    def close(self):
        """Escape in the main window until the program ends; the exit code."""
        for _ in range(5):
            if self.process.poll() is not None:
                break
            self.keys(self.window, "Escape")
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        return self.process.poll()


def screenshot(folder, name):
    os.makedirs(folder, exist_ok=True)
    path = os.path.abspath(os.path.join(folder, name))
    if run("import", "-window", "root", path, timeout=30) is None:
        say("   (the screenshot %s could not be taken)" % path)
        return None
    say("   screenshot: " + path)
    return path


def wine_server_of_prefix():
    """The pid of a Wine server already running for the prefix Wine would use,
    or None. The server works in a folder named for the prefix's device and
    inode."""
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    try:
        folder = "server-%x-%x" % (os.stat(prefix).st_dev, os.stat(prefix).st_ino)
    except OSError:
        return None
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().strip().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == folder:
                return int(pid)
        except OSError:
            continue
    return None


def wine_is_free(timeout=20):
    """Wine keeps its clipboard on the display of the session that started
    first, so a session of the same prefix left on another display would
    take every copy away from this one."""
    if not wine_server_of_prefix():
        return True
    say("   Wine is already running for this prefix; waiting for it to end")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not wine_server_of_prefix():
            return True
        time.sleep(0.5)
    say("Wine programs of this prefix (%s) are running elsewhere, and Wine keeps the\n"
        "clipboard on their display, so this walk-through could not read it. End them\n"
        "(wineserver -k ends them all) or give the demo another WINEPREFIX, and run it again."
        % (os.environ.get("WINEPREFIX") or "~/.wine"))
    return False


def copy_result(app, step, previous, artifacts, picture, expected, whose):
    """Once 解析地址 is clicked: the result box's new text, pictured, then what
    复制 puts on the clipboard, which must be the expected address where one is
    given; told as the step numbered."""
    result = wait_until("the result", lambda: app.result_settled(previous), 60, 0.3)
    say("   result box: " + result)
    screenshot(artifacts, picture)
    say("%d. Clicking 复制 and reading the clipboard" % step)
    copied = app.copy(5.0)
    say("   clipboard: %s" % copied)
    if expected and copied != expected:
        raise Failure("the clipboard should hold " + expected)
    if expected:
        say("   that is %s real address" % whose)
    return copied


def walk(app, args):
    under_wine = os.path.basename(app.process.args[0]) == "wine"
    say("1. Starting the program; waiting for its window"
        + (" (a first run of Wine sets itself up first, which takes a while)"
           if under_wine else ""))
    app.wait_for_window(args.window_timeout)
    say("   the window 'Lunvexa' is up")

    say("2. Waiting for the announcement box '%s' (the stand-in's status page asks for it)"
        % BOX_TITLE)
    box = wait_until("the announcement", lambda: app.find(BOX_TITLE), 60)
    time.sleep(0.5)  # let it draw before the picture
    say("   the announcement is shown")
    screenshot(args.artifacts, "demo-1-start.png")
    for _ in range(10):
        if not app.find(BOX_TITLE):
            break
        app.keys(box, "Escape")  # a box with one OK button takes it as OK
        time.sleep(0.5)
    wait_until("the announcement to close", lambda: not app.find(BOX_TITLE), 10)
    say("   closed it")

    say("3. Waiting for start-up to end (the result box reads %s)" % READY)
    got = wait_until("the end of start-up", lambda: app.result_settled(None), 60, 0.3)
    say("   result box: " + got)

    say("4. Typing the share address into 百度网盘地址:")
    say("   " + args.share)
    app.type_share_address(args.share)

    say("5. Clicking 解析地址")
    app.click(RESOLVE_BUTTON)

    say("6. Waiting for the result in the result box")
    copied = copy_result(app, 7, got, artifacts=args.artifacts, picture="demo-2-resolved.png",
                         expected=args.expect, whose="the shared file's")

    step = 8
    if args.message:
        say("%d. Pasting a whole share message with its extraction code into 百度网盘地址:" % step)
        say("   " + args.message)
        app.paste_share_message(args.message)
        say("%d. Clicking 解析地址: the code is checked, then the share is resolved" % (step + 1))
        app.click(RESOLVE_BUTTON)
        copied = copy_result(app, step + 2, copied, artifacts=args.artifacts,
                             picture="demo-3-message-with-code.png",
                             expected=args.expect_message, whose="the protected file's")
        step += 3

    say("%d. Pressing Escape in the window" % step)
    code = app.close()
    if code is None:
        raise Failure("the program did not end on Escape")
    say("   the program ended with exit code %d" % code)
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--expect", default="", help="the real address the clipboard should hold")
    parser.add_argument("--artifacts", default=".", help="folder for the screenshots")
    parser.add_argument("--message", default="",
                        help="a whole share message with an extraction code to paste after the address")
    parser.add_argument("--expect-message", default="",
                        help="the real address the clipboard should hold for the message")
    parser.add_argument("--window-timeout", type=float, default=300,
                        help="seconds to wait for the main window")
    parser.add_argument("share", help="the share address to type")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="the program to run")
    args = parser.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no program given")
    if not os.environ.get("DISPLAY"):
        say("no DISPLAY to show the program on")
        return 1
    tools = ("xdotool", "xclip", "xprop", "xwininfo", "import")
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        say("missing: %s (tools/setup.sh installs them)" % ", ".join(missing))
        return 1

    if os.path.basename(args.command[0]) == "wine" and not wine_is_free():
        return 1
    clipboard = Clipboard()
    app = Program(args.command, clipboard)
    try:
        code = walk(app, args)
    except Failure as failure:
        say("FAILED: %s" % failure)
        screenshot(args.artifacts, "demo-failed.png")
        code = None
    finally:
        clipboard.release()
        app.kill()
    if code != 0:
        tail = app.error_tail()
        if tail:
            say("the program's last error output:\n" + tail)
        return 1
    say("Done: the address was resolved and copied.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
