"""A private nginx on loopback ports for the benchmarks. Its configuration,
pid, log and temporary files all live in one work folder."""
import os
import shutil
import signal
import socket
import subprocess
import time

CONF = """\
worker_processes {workers};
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
{http}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(work, http, ports, workers=1):
    """Starts nginx with the given http-block lines (which may use {dir} for
    the work folder) and waits until the last of the ports accepts."""
    os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(CONF.format(dir=work, workers=workers, http=http.format(dir=work),
                            user="user root;" if os.geteuid() == 0 else ""))
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    subprocess.run([nginx, "-p", work, "-c", conf, "-e", os.path.join(work, "error.log")], check=True)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", ports[-1]), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)


def stop(work):
    try:
        with open(os.path.join(work, "nginx.pid")) as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
