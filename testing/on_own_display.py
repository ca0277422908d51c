#!/usr/bin/env python3
"""Runs a command on a virtual screen of its own, so that tests which show
windows or use the clipboard can run side by side without meeting.

Usage: on_own_display.py COMMAND [ARG...]
Without Xvfb the command runs on whatever DISPLAY it was given.
"""

import os
import shutil
import subprocess
import sys


def main():
    command = sys.argv[1:]
    if not command:
        print(__doc__.strip())
        return 2
    if not shutil.which("Xvfb"):
        return subprocess.call(command)
    # -displayfd picks a free display number and says which once it listens.
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        number = server.stdout.readline().strip().decode()
        if not number:
            print("on_own_display: Xvfb did not start", file=sys.stderr)
            return 1
        return subprocess.call(command, env=dict(os.environ, DISPLAY=":" + number))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    sys.exit(main())
