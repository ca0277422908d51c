"""A private nginx on loopback ports, for the download tests and the
benchmarks. Its configuration, pid, log and temporary files all live in one
work folder."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

CONF = """\
worker_processes {workers};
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
{http}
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


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def start(work, http, ports, workers=1, **fields):
    """Starts nginx with the given http-block lines (which may use {dir} for
    the work folder and the other fields by name) and waits until all the
    ports accept."""
    os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(CONF.format(dir=work, workers=workers, http=http.format(dir=work, **fields),
                            user="user root;" if os.geteuid() == 0 else ""))
    subprocess.run([nginx_binary(), "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")],
                   check=True)
    for _ in range(100):
        if all(accepting(port) for port in ports):
            return
        time.sleep(0.05)
    sys.exit("nginx did not start")


def stop(work):
    stop_pid(os.path.join(work, "nginx.pid"))


def stop_pid(pid_file):
    """Ends the process named in the file and waits until it has ended."""
    try:
        with open(pid_file) as f:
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
