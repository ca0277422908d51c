#!/usr/bin/env python3
"""A 1,000-file folder share resolved through the stand-in with a round trip
added to each exchange, as a distant service adds: lunvexa-resolve's wall time
beside the floor that the exchanges which must wait for one another set. That
floor is one round trip for each exchange that needs the one before it (the
share page, the sign, each page of the listing, the share-download request,
the storage cookie) plus one for each round of final requests, which run a
few at a time. Figures only.

Usage: bench/resolve/folder_run.py [--build DIR] [--delay SECONDS] [--runs N]
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STANDIN = os.path.join(ROOT, "tools", "standin", "standin.py")
# As many final requests at once as the resolver asks (kFinalRequestsAtOnce).
FINAL_AT_ONCE = 8
# The exchanges of one resolution that each wait for the one before.
CHAINED = ("share", "tplconfig", "list", "verify", "sharedownload", "plantcookie")


def hits(host):
    with urllib.request.urlopen("http://%s/standin/hits" % host, timeout=10) as reply:
        text = reply.read().decode()
    return {k: int(v) for k, v in (line.split("=") for line in text.split())}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "linux"))
    parser.add_argument("--delay", type=float, default=0.05)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    program = os.path.join(args.build, "lunvexa-resolve")
    if not os.access(program, os.X_OK):
        sys.exit("build lunvexa-resolve first: cmake --build --preset linux")

    with tempfile.TemporaryDirectory() as state:
        state_file = os.path.join(state, "standin")
        subprocess.run([sys.executable, STANDIN, "--background", state_file, "--lifetime", "900",
                        "--exchange-delay", str(args.delay)], check=True)
        try:
            values = dict(line.rstrip("\n").split("=", 1) for line in open(state_file))
            host = values["host"]
            env = dict(os.environ, XDG_STATE_HOME=state, LUNVEXA_WEB_HOST="http://" + host,
                       LUNVEXA_STORAGE_HOST="http://" + host, LUNVEXA_HOME_HOST="http://" + host)
            times, floors = [], []
            for _ in range(args.runs):
                before = hits(host)
                started = time.monotonic()
                done = subprocess.run([program, values["share_thousand"]], env=env,
                                      capture_output=True, text=True)
                times.append(time.monotonic() - started)
                if done.returncode != 0 or len(done.stdout.split()) != 1000:
                    sys.exit("lunvexa-resolve did not give 1000 addresses (exit %d): %s" % (
                        done.returncode, done.stderr.strip()))
                after = hits(host)
                asked = {k: after.get(k, 0) - before.get(k, 0) for k in after}
                chained = sum(asked.get(k, 0) for k in CHAINED)
                rounds = math.ceil(asked.get("dlink", 0) / FINAL_AT_ONCE)
                floors.append((chained + rounds) * args.delay)
        finally:
            subprocess.run([sys.executable, STANDIN, "--stop", state_file])

    wall, floor = statistics.median(times), statistics.median(floors)
    print("A 1,000-file folder share, %d ms added to each exchange, %d runs (median)"
          % (args.delay * 1000, args.runs))
    print("  %-44s %7.2f s" % ("floor (chained exchanges + final rounds)", floor))
    print("  %-44s %7.2f s" % ("lunvexa-resolve", wall))
    print("  %-44s %7.2f" % ("ratio to the floor", wall / floor))


if __name__ == "__main__":
    main()
