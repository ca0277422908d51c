#!/usr/bin/env python3
"""One GET of a 100 KiB page from a local nginx through each web-access
operation, beside the same GET made by curl: time per request in process and
time of a whole process making one request. Figures only.

    bench/http_bench.py [--bench PATH] [--runs N]
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CONF = """\
worker_processes 1;
{user}
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {dir}/tmp;
    proxy_temp_path {dir}/tmp;
    fastcgi_temp_path {dir}/tmp;
    uwsgi_temp_path {dir}/tmp;
    scgi_temp_path {dir}/tmp;
    default_type text/html;
    server {{ listen 127.0.0.1:{port}; root {dir}/html; }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(work):
    port = free_port()
    os.makedirs(os.path.join(work, "tmp"))
    os.makedirs(os.path.join(work, "html"))
    with open(os.path.join(work, "html", "page.html"), "wb") as f:
        f.write(bytes((i * 7) % 251 for i in range(100 * 1024)))
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(CONF.format(dir=work, port=port, user="user root;" if os.geteuid() == 0 else ""))
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    subprocess.run([nginx, "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")], check=True)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    return port


def stop_nginx(work):
    try:
        with open(os.path.join(work, "nginx.pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass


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
        stop_nginx(work)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
