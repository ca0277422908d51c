#!/usr/bin/env python3
"""One GET of a 100 KiB page from a local nginx through each web-access
operation, beside the same GET made by curl: time per request in process and
time of a whole process making one request. Figures only.

    bench/http_bench.py [--bench PATH] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "testing"))
import local_nginx  # noqa: E402


def start_nginx(work):
    port = local_nginx.free_port()
    os.makedirs(os.path.join(work, "html"))
    with open(os.path.join(work, "html", "page.html"), "wb") as f:
        f.write(bytes((i * 7) % 251 for i in range(100 * 1024)))
    local_nginx.start(work, """\
    default_type text/html;
    server {{ listen 127.0.0.1:%d; root {dir}/html; }}""" % port, [port])
    return port


def spread(values):
    values = sorted(values)
    n = len(values)
    return statistics.median(values), values[n // 10], values[n * 9 // 10]


def whole_process(command, runs, expected_code=0):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        if subprocess.run(command, stdout=subprocess.DEVNULL).returncode != expected_code:
            raise RuntimeError("%s failed" % command)
        times.append((time.perf_counter() - start) * 1000)
    return spread(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "linux", "bench", "http_bench"))
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="lunvexa-http-bench-")
    env = dict(os.environ, XDG_STATE_HOME=work)
    try:
        url = "http://127.0.0.1:%d/page.html" % start_nginx(work)
        rows = []
        out = subprocess.run([args.bench, url, str(args.runs)], check=True, env=env,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            name, median, p10, p90, size = line.split()
            assert int(size) == 100 * 1024, line
            rows.append(("%s, in process" % name, float(median), float(p10), float(p90)))
        # A new connection for every request, as each operation makes one.
        curl = ["curl", "-s", "-H", "Connection: close", "-w", "%{time_total}\\n"]
        for _ in range(args.runs + 1):
            curl += ["-o", "/dev/null", url]
        out = subprocess.run(curl, check=True, capture_output=True, text=True).stdout
        rows.append(("curl, in process",) + spread([float(t) * 1000 for t in out.split()[1:]]))

        runs = max(20, args.runs // 4)
        for name in ("timed", "sync", "plain"):
            rows.append(("%s, whole process" % name,) +
                        whole_process([args.bench, url, "1", name], runs))
        rows.append(("curl, whole process",) + whole_process(["curl", "-s", "-o", "/dev/null", url], runs))
        # What starting each program costs before any request.
        rows.append(("http_bench, start only",) + whole_process([args.bench, url, "0", "none"], runs, 2))
        rows.append(("curl, start only",) + whole_process(["curl", "--version"], runs))

        print("One GET of a 100 KiB page from a local nginx, milliseconds")
        print("%-26s %8s %8s %8s" % ("", "median", "p10", "p90"))
        for name, median, p10, p90 in rows:
            print("%-26s %8.3f %8.3f %8.3f" % (name, median, p10, p90))
    finally:
        local_nginx.stop(work)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
