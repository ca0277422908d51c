#!/usr/bin/env python3
"""Downloads the same random files from the same nginx with lunvexa-get,
aria2c and curl, checks every copy's hash, and prints wall time, CPU time
and peak memory side by side, with cp of the same file as the machine's own
reference.

    bench/download/run.py [--lunvexa-get PATH] [--runs N] [--work DIR] [--only 1,2,3]

1. http, 1 GiB over loopback without a limit: lunvexa-get -c 5, aria2c -x5 -s5,
   curl, and cp of the served file.
2. https, 1 GiB with a certificate made here: lunvexa-get -c 5, aria2c -x5 -s5,
   curl.
3. http, 100 MiB with nginx's limit_rate 10m per connection: the same three.
Wall and CPU time are the medians of the runs, peak memory the largest. Files
are random (not sparse), in a work folder under /tmp, and removed afterwards.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "testing"))
sys.path.insert(0, os.path.dirname(HERE))
import local_nginx  # noqa: E402
from file_digest import file_sha256  # noqa: E402

OURS = "lunvexa-get -c 5"
ARIA = "aria2c -x5 -s5"
CURL = "curl"
CP = "cp (reference)"


def make_certificate(tls):
    """A CA and a certificate for 127.0.0.1 signed by it."""
    os.makedirs(tls, exist_ok=True)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2"]
    openssl("req", "-x509", *ec, "-subj", "/CN=bench CA", "-keyout", f"{tls}/ca.key",
            "-out", f"{tls}/ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-x509", *ec, "-subj", "/CN=127.0.0.1", "-CA", f"{tls}/ca.pem",
            "-CAkey", f"{tls}/ca.key", "-keyout", f"{tls}/server.key", "-out", f"{tls}/server.pem",
            "-addext", "subjectAltName=IP:127.0.0.1",
            "-addext", "basicConstraints=critical,CA:FALSE",
            "-addext", "extendedKeyUsage=serverAuth")
    return f"{tls}/ca.pem"


def start_nginx(work):
    fast, slow, secure = (local_nginx.free_port() for _ in range(3))
    local_nginx.start(work, """\
    default_type application/octet-stream;
    sendfile on;
    server {{ listen 127.0.0.1:%d; root {dir}/html; }}
    server {{ listen 127.0.0.1:%d; root {dir}/html; limit_rate 10m; }}
    server {{
        listen 127.0.0.1:%d ssl;
        ssl_certificate {dir}/tls/server.pem;
        ssl_certificate_key {dir}/tls/server.key;
        root {dir}/html;
    }}""" % (fast, slow, secure), [fast, slow, secure], workers=2)
    return fast, slow, secure


def write_random(path, size):
    digest = hashlib.sha256()
    chunk = 1 << 20
    with open(path, "wb") as f:
        left = size
        while left:
            block = os.urandom(min(chunk, left))
            digest.update(block)
            f.write(block)
            left -= len(block)
    return digest.hexdigest()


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


def tools(program, url, out, ca=None, source=None):
    d, name = os.path.split(out)
    ours = [program, "-c", "5", "-o", out, url]
    aria = ["aria2c", "-x5", "-s5", "-q", "--allow-overwrite=true", "--auto-file-renaming=false",
            "-d", d, "-o", name, url]
    curl = ["curl", "-s", "-S", "-o", out, url]
    if ca:
        ours[1:1] = ["--ca-file", ca]
        aria.insert(1, "--ca-certificate=" + ca)
        curl[1:1] = ["--cacert", ca]
    listed = [(OURS, ours), (ARIA, aria), (CURL, curl)]
    if source:
        listed.append((CP, ["cp", source, out]))
    return listed


def bench(title, commands, size, expected, out, runs):
    print(f"\n{title}", flush=True)
    samples = {label: [] for label, _ in commands}
    # Rounds take the tools in turn, so that a busy moment of the machine
    # falls on all of them alike.
    for _ in range(runs):
        for label, command in commands:
            os.sync()
            samples[label].append(measure(command, out))
            if os.path.getsize(out) != size or file_sha256(out) != expected:
                sys.exit(f"{label} wrote a copy that differs from the served file")
            os.remove(out)
    print(f"{'tool':<18}{'wall s':>9}{'CPU s':>9}{'peak MiB':>10}{'MiB/s':>9}")
    figures = {}
    for label, runs_of_tool in samples.items():
        wall = statistics.median(s[0] for s in runs_of_tool)
        cpu = statistics.median(s[1] for s in runs_of_tool)
        peak = max(s[2] for s in runs_of_tool)
        figures[label] = (wall, cpu, peak)
        print(f"{label:<18}{wall:>9.2f}{cpu:>9.2f}{peak:>10.1f}{size / 2**20 / wall:>9.0f}")
    ours = figures[OURS]
    for label in figures:
        if label == OURS:
            continue
        peer = figures[label]
        cpu = f"{ours[1] / peer[1]:.2f}x" if peer[1] > 0 else "-"
        print(f"lunvexa-get / {label:<15} wall {ours[0] / peer[0]:.2f}x   CPU {cpu}"
              f"   peak memory {ours[2] / peer[2]:.2f}x")
    return figures


def verdict(text, value, limit, lower_is_better=True):
    ok = value <= limit if lower_is_better else value >= limit
    print(f"  {text:<46} {value:6.2f} (aim {'<=' if lower_is_better else '>='} {limit})"
          f"  {'met' if ok else 'NOT met'}")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--lunvexa-get", default=os.path.join(ROOT, "build", "linux", "lunvexa-get"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=None, help="work folder (default: a new one under /tmp)")
    ap.add_argument("--only", default="1,2,3", help="which cases, e.g. 1,3")
    args = ap.parse_args()
    only = {int(c) for c in args.only.split(",")}
    for tool in (args.lunvexa_get, shutil.which("aria2c"), shutil.which("curl"), "/usr/bin/time"):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit(f"missing: {tool or 'aria2c/curl'} (build the linux preset first)")
    work = args.work or tempfile.mkdtemp(prefix="lunvexa-bench-download-", dir="/tmp")
    html = os.path.join(work, "html")
    os.makedirs(html, exist_ok=True)
    sizes = {"1g.bin": 1 << 30, "100m.bin": 100 << 20}
    hashes = {name: write_random(os.path.join(html, name), size) for name, size in sizes.items()}
    ca = make_certificate(os.path.join(work, "tls"))
    fast, slow, secure = start_nginx(work)
    summary = {}
    try:
        out = os.path.join(work, "out.bin")
        big = os.path.join(html, "1g.bin")
        if 1 in only:
            summary[1] = bench("1. http, 1 GiB over loopback, no limit",
                               tools(args.lunvexa_get, f"http://127.0.0.1:{fast}/1g.bin", out,
                                     source=big),
                               sizes["1g.bin"], hashes["1g.bin"], out, args.runs)
        if 2 in only:
            summary[2] = bench("2. https, 1 GiB over loopback, no limit",
                               tools(args.lunvexa_get, f"https://127.0.0.1:{secure}/1g.bin", out,
                                     ca=ca),
                               sizes["1g.bin"], hashes["1g.bin"], out, args.runs)
        if 3 in only:
            summary[3] = bench("3. http, 100 MiB, nginx limit_rate 10m per connection",
                               tools(args.lunvexa_get, f"http://127.0.0.1:{slow}/100m.bin", out),
                               sizes["100m.bin"], hashes["100m.bin"], out, args.runs)
    finally:
        local_nginx.stop(work)
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("\nAims")
    if 1 in summary:
        f = summary[1]
        verdict("http 1 GiB: wall / cp", f[OURS][0] / f[CP][0], 1.2)
        verdict("http 1 GiB: CPU / curl's", f[OURS][1] / f[CURL][1], 0.6)
        verdict("http 1 GiB: peak memory, MiB", f[OURS][2], 8)
    if 2 in summary:
        f = summary[2]
        verdict("https 1 GiB: wall / curl's", f[OURS][0] / f[CURL][0], 1.0)
        verdict("https 1 GiB: wall / aria2c -x5's", f[OURS][0] / f[ARIA][0], 0.5)
        verdict("https 1 GiB: CPU / curl's", f[OURS][1] / f[CURL][1], 1.2)
    if 3 in summary:
        f = summary[3]
        verdict("throttled 100 MiB: wall / aria2c -x5's", f[OURS][0] / f[ARIA][0], 0.75)


if __name__ == "__main__":
    main()
