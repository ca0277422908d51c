#!/usr/bin/env python3
"""A 1 GiB download stopped five times at random points and continued, beside
curl (-C -) and aria2c (-c) doing the same, against one uninterrupted run of
each; every copy's hash is checked. Also: peak memory of a continued run
against a fresh one, and what keeping the state costs (state_cost, the
engine with and without it over the same file, alternating).

    bench/resume/run.py [--lunvexa-get PATH] [--state-cost PATH] [--size MIB]
                        [--connection-rate MIB_S] [--work DIR]

Prints figures; asserts nothing. The stops are SIGINT (Ctrl-C), after which
each tool saves what it has, at random points of one run's time.

Over loopback a whole GiB takes well under a second, so every continuation
pays a process start and a first request that no real link would notice.
--connection-rate caps each connection (nginx's limit_rate), as a user's
link does; the figure "a stop costs" is what each stop and continuation
added, whatever the link.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing"))
sys.path.insert(0, os.path.dirname(HERE))
import local_nginx  # noqa: E402
from file_digest import file_sha256  # noqa: E402


def timed(command, kill_after=None):
    """(wall seconds, peak KiB, exit status) of one run, killed after kill_after s."""
    started = time.monotonic()
    p = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if kill_after is not None and time.monotonic() - started >= kill_after:
            os.kill(p.pid, signal.SIGINT)
            kill_after = None
        time.sleep(0.01)
    p.returncode = status
    return time.monotonic() - started, usage.ru_maxrss, status


def tools(get, url, out, folder):
    name = os.path.basename(out)
    return {
        "lunvexa-get -c 5": ([get, "-q", "-c", "5", "-o", out, url], [get, "-q", "-c", "5", "-o", out, url]),
        "aria2c -x5 -s5": (["aria2c", "--no-conf", "-q", "-x5", "-s5", "--allow-overwrite=true",
                            "-d", folder, "-o", name, url],
                           ["aria2c", "--no-conf", "-q", "-x5", "-s5", "-c", "--auto-save-interval=1",
                            "-d", folder, "-o", name, url]),
        "curl": (["curl", "-s", "-o", out, url], ["curl", "-s", "-C", "-", "-o", out, url]),
    }


def clean(out):
    for path in (out, out + ".aria2"):
        if os.path.exists(path):
            os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lunvexa-get", default=os.path.join(ROOT, "build/linux/lunvexa-get"))
    parser.add_argument("--state-cost", default=os.path.join(ROOT, "build/linux/bench/resume/state_cost"))
    parser.add_argument("--size", type=int, default=1024, help="MiB")
    parser.add_argument("--work", default="")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--connection-rate", type=float, default=0,
                        help="MiB/s a connection may carry; 0: as fast as loopback goes")
    args = parser.parse_args()
    random.seed(args.seed)
    work = args.work or tempfile.mkdtemp(prefix="lunvexa-resume-bench-")
    html = os.path.join(work, "html")
    os.makedirs(html, exist_ok=True)
    source = os.path.join(html, "big.bin")
    with open(source, "wb") as f:
        for _ in range(args.size):
            f.write(os.urandom(1 << 20))
    expected = file_sha256(source)
    port = local_nginx.free_port()
    limit = ("limit_rate %dk;" % int(args.connection_rate * 1024)) if args.connection_rate else ""
    local_nginx.start(os.path.join(work, "nginx"),
                      "    server {{ listen 127.0.0.1:%d; root %s; sendfile on; %s }}"
                      % (port, html, limit), [port])
    url = "http://127.0.0.1:%d/big.bin" % port
    out = os.path.join(work, "out.bin")
    try:
        link = ("each connection capped at %g MiB/s" % args.connection_rate
                if args.connection_rate else "uncapped")
        print("%d MiB over loopback (%s), stopped up to 5 times by Ctrl-C at random points"
              % (args.size, link))
        print("%-18s %10s %12s %8s %6s %14s %12s %12s  %s" % (
            "tool", "one run s", "stopped+on s", "ratio", "stops", "a stop costs", "fresh KiB",
            "continued KiB", "hash"))
        for tool, (fresh, again) in tools(args.lunvexa_get, url, out, work).items():
            clean(out)
            whole, fresh_peak, _ = timed(fresh)
            ok_once = file_sha256(out) == expected
            clean(out)
            total, peak_continued, stops, status = 0.0, 0, 0, None
            # A run that ends before its stop has finished the file: the
            # person who ran it would not run it again (with -o, lunvexa-get
            # and curl would then fetch it anew).
            # Five points of one run's time; each run is stopped after its
            # share of the way to the next one.
            points = sorted(random.uniform(0.05, 0.95) for _ in range(5))
            shares = [b - a for a, b in zip([0.0] + points, points)]
            while stops < 5:
                seconds, peak_continued, status = timed(
                    again, kill_after=max(shares[stops] * whole, 0.02))
                total += seconds
                if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0:
                    break
                stops += 1
            if stops == 5:
                seconds, peak_continued, status = timed(again)
                total += seconds
            ok = (ok_once and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
                  and file_sha256(out) == expected)
            print("%-18s %10.2f %12.2f %8.2f %6d %11.0f ms %12d %12d  %s" % (
                tool, whole, total, total / whole, stops,
                (total - whole) / max(stops, 1) * 1000, fresh_peak, peak_continued,
                "same" if ok else "DIFFERS"))
        clean(out)
        if os.path.exists(args.state_cost):
            print()
            subprocess.run([args.state_cost, url, out], check=False)
        else:
            print("(no %s: build the linux preset for the state's cost)" % args.state_cost)
    finally:
        local_nginx.stop(os.path.join(work, "nginx"))
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
