#!/usr/bin/env python3
"""Runs the program's real entry points against a server whose every reply
is hostile, and checks what reached the wire, that the program stays within
200 MiB and that it ends or answers as it promises.

Usage: hostile_suite.py [--wine] [--artifacts DIR] get LUNVEXA_GET [CASE...]
       hostile_suite.py [--wine] [--artifacts DIR] window LUNVEXA [CASE...]
A CASE is a part of a case's name. The window cases need DISPLAY (exit code
77, "skipped", without one), xdotool and xclip.
"""

import argparse
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path[:0] = [HERE, os.path.join(ROOT, "tools"), os.path.join(ROOT, "tools", "standin"),
                os.path.join(ROOT, "app", "e2e")]
from hostile_server import HostileServer  # noqa: E402

SKIPPED = 77


def chosen(cases, wanted):
    return [c for c in cases if not wanted or any(w in c.name for w in wanted)]


def report(case, faults, summary, server):
    if not faults:
        print("ok: %s (%s)" % (case.name, summary), flush=True)
        return 0
    print("FAILED: %s (%s)" % (case.name, summary), flush=True)
    for fault in faults:
        print("    " + fault)
    for request in server.requests[:4]:
        print("    request %d: %r" % (request.number, request.raw[:300]))
    return 1


def run_get(args):
    import get_cases
    failed = 0
    with HostileServer() as server:
        for case in chosen(get_cases.CASES, args.cases):
            faults, summary = get_cases.run_case(case, server, args.program, args.wine)
            failed += report(case, faults, summary, server)
        for run in chosen(get_cases.name_runs(args.wine), args.cases):
            faults, summary = get_cases.run_name_case(run, server, args.program, args.wine)
            failed += report(run, faults, summary, server)
    return failed


def run_window(args):
    if not os.environ.get("DISPLAY"):
        print("skipped: no DISPLAY")
        return None
    for tool in ("xdotool", "xclip", "xwininfo", "xprop"):
        if not shutil.which(tool):
            print("%s is missing (tools/setup.sh installs it)" % tool)
            return 1
    import window_cases
    from xdriver import Clipboard
    clipboard = Clipboard()
    failed = 0
    try:
        with HostileServer() as server:
            shared = window_cases.SharedProgram(args.program, args.wine, clipboard, server.host)
            try:
                for case in chosen(window_cases.CASES, args.cases):
                    if args.wine and case.open_on_windows:
                        print("open on this build, not run: %s (%s)" % (case.name,
                                                                       case.open_on_windows))
                        continue
                    faults, summary = window_cases.run_case(case, server, args.program, args.wine,
                                                            clipboard, args.artifacts, shared)
                    failed += report(case, faults, summary, server)
            finally:
                for fault in shared.end():
                    print("FAILED: the shared program's end: " + fault)
                    failed += 1
    finally:
        clipboard.release()
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--wine", action="store_true", help="run the program under wine")
    parser.add_argument("--artifacts", default="",
                        help="folder for a screenshot of the display when a window case fails")
    parser.add_argument("entry", choices=["get", "window"])
    parser.add_argument("program")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    failed = run_get(args) if args.entry == "get" else run_window(args)
    if failed is None:
        return SKIPPED
    print("%d case(s) failed" % failed if failed else "every case held")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
