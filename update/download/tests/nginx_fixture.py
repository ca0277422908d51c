#!/usr/bin/env python3
"""Starts or stops the nginx that the download tests fetch from.

nginx_fixture.py start DIR   writes the files and a configuration into DIR,
                             starts nginx on two free loopback ports and
                             writes them to DIR/ports ("MAIN OTHER").
nginx_fixture.py stop DIR    stops it.
"""
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import time

# name -> size; sizes straddle the one-part limit of 20480 bytes.
FILES = {
    "tiny.bin": 1,
    "small.bin": 1000,
    "edge.bin": 20479,
    "split.bin": 20480,
    "medium.bin": 300_007,
    "large.bin": 5 * 1024 * 1024 + 7,
    "with space.bin": 65_536,
}

CONF = """\
worker_processes 1;
{user}
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {dir}/tmp/body;
    proxy_temp_path {dir}/tmp/proxy;
    fastcgi_temp_path {dir}/tmp/fastcgi;
    uwsgi_temp_path {dir}/tmp/uwsgi;
    scgi_temp_path {dir}/tmp/scgi;
    default_type application/octet-stream;
    types {{ }}
    sendfile on;
    server {{
        listen 127.0.0.1:{main};
        root {dir}/html;
        location /slow/ {{
            alias {dir}/html/;
            limit_rate 200k;
        }}
        location = /redirect/large.bin {{
            add_header Set-Cookie "gate=open; Path=/; HttpOnly" always;
            return 302 http://127.0.0.1:{other}/gated/large.bin;
        }}
    }}
    server {{
        listen 127.0.0.1:{other};
        root {dir}/html;
        location /gated/ {{
            if ($http_cookie != "gate=open") {{ return 403; }}
        }}
    }}
}}
"""


def nginx_binary():
    for candidate in (shutil.which("nginx"), "/usr/sbin/nginx"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("nginx is not installed")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_files(html):
    rng = random.Random(20480)
    os.makedirs(os.path.join(html, "gated"), exist_ok=True)
    for name, size in FILES.items():
        with open(os.path.join(html, name), "wb") as f:
            f.write(rng.randbytes(size))
    shutil.copy(os.path.join(html, "large.bin"), os.path.join(html, "gated", "large.bin"))


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def stop(d):
    try:
        with open(os.path.join(d, "nginx.pid")) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    for _ in range(100):
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)


def start(d):
    stop(d)
    os.makedirs(os.path.join(d, "tmp"), exist_ok=True)
    write_files(os.path.join(d, "html"))
    main, other = free_port(), free_port()
    while other == main:
        other = free_port()
    user = "user root;" if os.geteuid() == 0 else ""
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(CONF.format(dir=d, main=main, other=other, user=user))
    subprocess.run([nginx_binary(), "-p", d, "-c", conf, "-e", os.path.join(d, "error.log")],
                   check=True)
    for _ in range(100):
        if accepting(main) and accepting(other):
            break
        time.sleep(0.05)
    else:
        sys.exit("nginx did not start")
    with open(os.path.join(d, "ports"), "w") as f:
        f.write(f"{main} {other}\n")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    directory = os.path.abspath(sys.argv[2])
    start(directory) if sys.argv[1] == "start" else stop(directory)
