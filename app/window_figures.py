#!/usr/bin/env python3
"""Prints, side by side for the Linux and the Windows build, the time from
process start to the main window being shown (its MapNotify on the X server)
and the resident memory while the window sits idle. Figures only: nothing is
asserted. The Windows build runs under Wine, whose own start-up is included.

A third column shows the Linux window alone (window_child, without the
handlers and the libraries they load), to tell the window's share apart.

usage: window_figures.py [--linux EXE] [--windows EXE] [--window-only EXE] [--runs N]
Needs $DISPLAY (an Xvfb will do) and xdotool.
"""
import argparse
import ctypes
import ctypes.util
import os
import select
import statistics
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def window_name(display, window):
    name = ctypes.c_char_p()
    if x11.XFetchName(display, window, ctypes.byref(name)) and name.value:
        return name.value.decode(errors="replace")
    return None


def resident_kib(pid):
    """VmRSS of the process; under Wine the launched process becomes the .exe."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_run(command):
    display = None
    for _ in range(20):  # the server refuses a connection for a moment when busy
        display = x11.XOpenDisplay(None)
        if display:
            break
        time.sleep(0.05)
    if not display:
        raise SystemExit("no display")
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XFlush(display)
    event = (ctypes.c_long * 24)()
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               cwd="/tmp")
    shown, window = None, None
    try:
        while shown is None and time.monotonic() - started < 60:
            if not x11.XPending(display):
                select.select([x11.XConnectionNumber(display)], [], [], 0.5)
                continue
            x11.XNextEvent(display, event)
            if event[0] == MAP_NOTIFY and window_name(display, event[5]) == "Lunvexa":
                shown, window = time.monotonic() - started, event[5]
        time.sleep(1.5)  # idle: the start-up work has settled
        rss = resident_kib(process.pid)
    finally:
        if window:
            subprocess.run(["xdotool", "windowfocus", str(window)], capture_output=True)
            subprocess.run(["xdotool", "key", "Escape"], capture_output=True)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        x11.XCloseDisplay(display)
    return shown, rss


def measure(command, runs):
    results = [one_run(command) for _ in range(runs)]
    times = [t for t, _ in results if t is not None]
    rss = [r for _, r in results if r]
    return (statistics.median(times) * 1000 if times else None,
            statistics.median(rss) / 1024 if rss else None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", default=os.path.join(ROOT, "build/linux/lunvexa"))
    parser.add_argument("--windows", default=os.path.join(ROOT, "build/windows/Lunvexa.exe"))
    parser.add_argument("--window-only", default=os.path.join(ROOT, "build/linux/app/window_child"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    os.environ.setdefault("WINEDEBUG", "-all")
    os.environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")

    columns = []
    if os.path.exists(options.linux):
        columns.append(("linux", measure([options.linux], options.runs)))
    if os.path.exists(options.windows):
        columns.append(("windows (wine)", measure(["wine", options.windows], options.runs)))
    if os.path.exists(options.window_only):
        columns.append(("linux window only",
                        measure([options.window_only, os.devnull, "run"], options.runs)))
    if not columns:
        raise SystemExit("no program found; build the linux or windows preset first")

    def cell(value, unit):
        return "n/a" if value is None else f"{value:.0f} {unit}" if unit == "ms" else f"{value:.1f} {unit}"

    print(f"median of {options.runs} runs  " + "".join(f"{name:>20}" for name, _ in columns))
    print("start to window shown" + "".join(f"{cell(f[0], 'ms'):>20}" for _, f in columns))
    print("idle resident memory " + "".join(f"{cell(f[1], 'MiB'):>20}" for _, f in columns))
    print("targets for the linux build: under 150 ms and under 20 MiB")


if __name__ == "__main__":
    main()
