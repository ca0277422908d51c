#!/usr/bin/env python3
"""Downloads the same files from the same nginx with lunvexa-get, aria2c and
curl, and prints wall time, CPU time and peak memory side by side.

    bench/download/run.py [--lunvexa-get PATH] [--runs N] [--work DIR]

1. 1 GiB over loopback without a limit: lunvexa-get -c 5, aria2c -x5 -s5, curl.
2. 100 MiB with nginx's limit_rate 10m per connection: the same three.
Wall and CPU time are the medians of the runs, peak memory the largest. Files are sparse, in a work folder
under /tmp, and removed afterwards.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
import local_nginx  # noqa: E402


def start_nginx(work):
    fast, slow = local_nginx.free_port(), local_nginx.free_port()
    local_nginx.start(work, """\
    default_type application/octet-stream;
    sendfile on;
    server {{ listen 127.0.0.1:%d; root {dir}/html; }}
    server {{ listen 127.0.0.1:%d; root {dir}/html; limit_rate 10m; }}""" % (fast, slow),
                      [fast, slow], workers=2)
    return fast, slow


def measure(command, out):
    """(wall seconds, CPU seconds, peak resident MiB) of one run, by
    /usr/bin/time, whose own small size keeps the peak honest (a child
    forked from this script would start from the script's size)."""
    if os.path.exists(out):
        os.remove(out)
    with tempfile.NamedTemporaryFile("r") as figures:
        p = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", figures.name] + command,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           errors="replace")
        if p.returncode != 0:
            sys.exit(f"{command[0]} failed:\n{p.stderr}")
        wall, user, system, peak_kib = figures.read().split()
    return float(wall), float(user) + float(system), int(peak_kib) / 1024


def tools(program, url, out):
    d, name = os.path.split(out)
    return [
        ("lunvexa-get -c 5", [program, "-c", "5", "-o", out, url]),
        ("aria2c -x5 -s5", ["aria2c", "-x5", "-s5", "-q", "--allow-overwrite=true",
                            "--auto-file-renaming=false", "-d", d, "-o", name, url]),
        ("curl", ["curl", "-s", "-S", "-o", out, url]),
    ]


def bench(title, program, url, size, out, runs):
    print(f"\n{title}")
    print(f"{'tool':<18}{'wall s':>9}{'CPU s':>9}{'peak MiB':>10}{'MiB/s':>9}")
    commands = tools(program, url, out)
    samples = {label: [] for label, _ in commands}
    # Rounds take the tools in turn, so that a busy moment of the machine
    # falls on all of them alike.
    for _ in range(runs):
        for label, command in commands:
            os.sync()
            samples[label].append(measure(command, out))
            if os.path.getsize(out) != size:
                sys.exit(f"{label} wrote {os.path.getsize(out)} bytes, not {size}")
            os.remove(out)
    figures = {}
    for label, runs_of_tool in samples.items():
        wall = statistics.median(s[0] for s in runs_of_tool)
        cpu = statistics.median(s[1] for s in runs_of_tool)
        peak = max(s[2] for s in runs_of_tool)
        figures[label] = (wall, cpu, peak)
        print(f"{label:<18}{wall:>9.2f}{cpu:>9.2f}{peak:>10.1f}{size / 2**20 / wall:>9.0f}")
    ours = figures["lunvexa-get -c 5"]
    for label in ("aria2c -x5 -s5", "curl"):
        peer = figures[label]
        print(f"lunvexa-get / {label:<15} wall {ours[0] / peer[0]:.2f}x   CPU {ours[1] / peer[1]:.2f}x"
              f"   peak memory {ours[2] / peer[2]:.2f}x")
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lunvexa-get", default=os.path.join(ROOT, "build", "linux", "lunvexa-get"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=None, help="work folder (default: a new one under /tmp)")
    args = ap.parse_args()
    for tool in (args.lunvexa_get, shutil.which("aria2c"), shutil.which("curl"), "/usr/bin/time"):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit(f"missing: {tool or 'aria2c/curl'} (build the linux preset first)")
    work = args.work or tempfile.mkdtemp(prefix="lunvexa-bench-download-", dir="/tmp")
    html = os.path.join(work, "html")
    os.makedirs(html, exist_ok=True)
    files = {"1g.bin": 1 << 30, "100m.bin": 100 << 20}
    for name, size in files.items():
        with open(os.path.join(html, name), "wb") as f:
            f.truncate(size)
    fast, slow = start_nginx(work)
    try:
        out = os.path.join(work, "out.bin")
        bench("1. 1 GiB over loopback, no limit", args.lunvexa_get,
              f"http://127.0.0.1:{fast}/1g.bin", files["1g.bin"], out, args.runs)
        bench("2. 100 MiB, nginx limit_rate 10m per connection", args.lunvexa_get,
              f"http://127.0.0.1:{slow}/100m.bin", files["100m.bin"], out, args.runs)
    finally:
        local_nginx.stop(work)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
