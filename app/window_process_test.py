#!/usr/bin/env python3
"""Drives the real window from outside, as a user would, with xdotool on the
display in $DISPLAY: keys and clicks, Escape, the end from a worker thread,
the clipboard as xclip reads it, and the program's folder. Keeps a screenshot
of the program's window in the artifacts folder.

usage: window_process_test.py --child EXE --program EXE --artifacts DIR --name NAME [--wine]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import xdriver  # noqa: E402
from xdriver import Failure, control_centre, control_point  # noqa: E402

# Near its left edge: a box shown from a worker covers the window's middle.
RESULT_BOX = control_point("RealAddressBox", 28, 40)
ADDRESS_BOX = control_centre("ShareAddressBox")
COPY_BUTTON = control_centre("CopyButton")
RESOLVE_BUTTON = control_centre("ResolveButton")
WINDOW_TIMEOUT = 60


def check(condition, message):
    if not condition:
        raise Failure(message)


def xdotool(*args, check_rc=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True)
    if check_rc and result.returncode != 0:
        raise Failure(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
    return result.stdout.strip()


def wait_for(predicate, timeout, what, interval=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}")


class Program(xdriver.Program):
    """One run of a program with the main window."""

    def __init__(self, options, command, cwd=None):
        self.options = options
        super().__init__((["wine"] if options.wine else []) + command, cwd=cwd)
        # Each look is a new connection to the X server: not too often.
        self.wait_for_window(WINDOW_TIMEOUT, 0.2)

    def running(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended early ({self.process.returncode}): "
                          + self.error_tail())
        return True

    def focus(self):
        xdotool("windowfocus", self.window)
        time.sleep(0.2)

    def click(self, point):
        super().click(point)
        time.sleep(0.3)

    def keys(self, *keys):
        for key in keys:
            xdotool("key", "--delay", "60", key)
        time.sleep(0.3)

    def type(self, text):
        xdotool("type", "--delay", "60", text)
        time.sleep(0.3)

    def wait_end(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the program did not end")


class Child(Program):
    def __init__(self, options, folder, mode, *args, cwd=None):
        self.log = os.path.join(folder, mode + ".log")
        log = self.log
        if options.wine:
            log = subprocess.run(["winepath", "-w", log], capture_output=True, text=True).stdout.strip()
        super().__init__(options, [options.child, log, mode, *args], cwd=cwd)

    def lines(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def texts(self):
        """RealAddressBox and ShareAddressBox as the program last read them."""
        try:
            with open(self.log + ".texts") as f:
                hexes = f.read().split()
        except FileNotFoundError:
            return None
        return tuple(bytes.fromhex(h).decode("gbk") for h in hexes) if len(hexes) == 2 else None

    def ended_cleanly(self, code):
        check(self.wait_end() == code, f"exit code {self.process.returncode}, expected {code}")
        cleanups = [line for line in self.lines() if line.startswith("cleanup")]
        check(cleanups == ["cleanup ui=1"], f"clean-up ran as {cleanups}, expected once on the UI thread")


def keyboard_and_buttons(options, folder):
    child = Child(options, folder, "run")
    try:
        child.focus()
        child.click(RESULT_BOX)
        child.type("ab")
        child.keys("Return")
        child.type("cd")
        child.click(ADDRESS_BOX)
        child.type("x")
        child.keys("Return")  # presses the resolve button, as in a one-field form
        child.type("y")
        wait_for(lambda: child.texts() == ("ab\r\ncd", "xy"), 10,
                 f"Return to break the line only in RealAddressBox (saw {child.texts()})")
        wait_for(lambda: "resolve" in child.lines(), 10, "Return in ShareAddressBox presses resolve")

        child.click(RESOLVE_BUTTON)
        child.click(COPY_BUTTON)
        # From RealAddressBox five Tabs reach UpdateButton below the visible area;
        # Space presses it.
        child.click(RESULT_BOX)
        child.keys("Tab", "Tab", "Tab", "Tab", "Tab", "space")
        child.keys("Return")  # does nothing on a button
        wait_for(lambda: "update" in child.lines(), 10, "UpdateButton pressed through the keyboard")
        events = [line for line in child.lines() if line in ("resolve", "copy", "update")]
        check(events == ["resolve", "resolve", "copy", "update"], f"button events {events}")

        child.click(ADDRESS_BOX)
        child.keys("Escape")
        child.ended_cleanly(0)
    finally:
        child.kill()


def escape_in(name, mode, keys):
    """Escape pressed in a box reached from RealAddressBox with these keys ends the program."""
    def test(options, folder):
        child = Child(options, folder, mode)
        try:
            child.focus()
            child.click(RESULT_BOX)
            if keys:
                child.keys(*keys)
            child.keys("Escape")
            child.ended_cleanly(0)
        finally:
            child.kill()
    test.__name__ = name
    return test


ESCAPE_TESTS = [
    escape_in("escape_in_the_result_box", "escape", ()),
    # CopyButton, ResolveButton, UpdateNoteBox
    escape_in("escape_in_the_note_box_below_the_visible_area", "note", ("Tab", "Tab", "Tab")),
]


def end_from_a_worker(options, folder):
    child = Child(options, folder, "end-from-worker", "7")
    try:
        open(child.log + ".go", "w").close()
        child.ended_cleanly(7)
    finally:
        child.kill()


def a_box_without_owner_leaves_the_window_usable(options, folder):
    """A worker's box without an owner blocks that worker alone: the main
    window still takes clicks and typing, and its timer goes on."""
    child = Child(options, folder, "unowned-box")
    try:
        wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Unowned box$",
                                 check_rc=False), 20, "the box", 0.2)
        child.focus()
        child.click(RESULT_BOX)
        child.type("ab")
        child.click(ADDRESS_BOX)
        child.type("x")
        child.click(RESOLVE_BUTTON)
        wait_for(lambda: child.texts() == ("ab", "x") and "resolve" in child.lines(), 10,
                 f"the window behind the box to take input (saw {child.texts()}, "
                 f"{child.lines()})")
        check(not any(line.startswith("box ") for line in child.lines()),
              "the box was answered before it was pressed")
        box = xdotool("search", "--onlyvisible", "--name", "^Unowned box$").split()[0]
        size = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", box).split())
        width, height = int(size["WIDTH"]), int(size["HEIGHT"])
        # Wine's box gives the keyboard back only slowly after a click
        # elsewhere: its one button is clicked, centred there, at the right here.
        ok = (width // 2, height - 25) if options.wine else (width - 56, height - 29)
        xdotool("mousemove", "--window", box, *ok, "click", "1")
        wait_for(lambda: "box 0" in child.lines(), 10, "the box to be answered with OK")
        child.focus()
        child.click(ADDRESS_BOX)
        child.keys("Escape")
        child.ended_cleanly(0)
    finally:
        child.kill()


def clipboard_as_another_program_reads_it(options, folder):
    text = "http://d.pcs.baidu.com/file/中文 名?x=1"
    child = Child(options, folder, "clipboard", text.encode("gbk").hex())
    try:
        wait_for(lambda: "clipboard 1" in child.lines(), 10, "the clipboard to be set")

        def read():
            result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                    timeout=10)
            return result.stdout.decode("utf-8", errors="replace") == text

        wait_for(read, 10, "xclip to read the text back", 0.2)
        child.focus()
        child.keys("Escape")
        child.ended_cleanly(0)
    finally:
        child.kill()


def program_folder_is_the_current_directory(options, folder):
    child = Child(options, folder, "folder", cwd=tempfile.gettempdir())
    try:
        wait_for(lambda: any(l.startswith("cwd ") for l in child.lines()), 10, "the folder line")
        cwd = next(l for l in child.lines() if l.startswith("cwd "))[4:]
        expected = os.path.dirname(os.path.abspath(options.child))
        if options.wine:
            cwd = subprocess.run(["winepath", "-u", cwd], capture_output=True, text=True).stdout.strip()
        check(os.path.realpath(cwd) == os.path.realpath(expected),
              f"current directory {cwd}, expected {expected}")
    finally:
        child.kill()


def the_program_opens_and_ends_with_escape(options, folder):
    program = Program(options, [options.program], cwd=tempfile.gettempdir())
    try:
        time.sleep(1.0)  # let the first paint finish
        os.makedirs(options.artifacts, exist_ok=True)
        shot = os.path.join(options.artifacts, f"window-{options.name}.png")
        subprocess.run(["import", "-window", program.window, shot], check=True, timeout=30)
        geometry = xdotool("getwindowgeometry", program.window)
        print(f"screenshot {shot}; {' '.join(geometry.split())}")
        icon = subprocess.run(["xprop", "-id", program.window, "_NET_WM_ICON"], capture_output=True,
                              text=True).stdout
        check("Icon (" in icon, "the window shows no icon")
        program.focus()
        program.click(ADDRESS_BOX)
        program.keys("Escape")
        check(program.wait_end() == 0, f"exit code {program.process.returncode}")
    finally:
        program.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--child", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("tests", nargs="*", help="names of the tests to run; all by default")
    options = parser.parse_args()
    options.child = os.path.abspath(options.child)
    options.program = os.path.abspath(options.program)
    if not os.environ.get("DISPLAY"):
        print("window_process_test: no DISPLAY")
        return 1

    failed = 0
    tests = [keyboard_and_buttons, *ESCAPE_TESTS, end_from_a_worker,
             a_box_without_owner_leaves_the_window_usable, clipboard_as_another_program_reads_it, program_folder_is_the_current_directory,
             the_program_opens_and_ends_with_escape]
    tests = [test for test in tests if not options.tests or test.__name__ in options.tests]
    for test in tests:
        with tempfile.TemporaryDirectory() as folder:
            started = time.monotonic()
            try:
                test(options, folder)
                print(f"[ OK ] {test.__name__} ({time.monotonic() - started:.1f} s)")
            except Failure as failure:
                failed += 1
                print(f"[FAIL] {test.__name__}: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
