#!/usr/bin/env python3
"""Starts or stops the nginx that the download tests fetch from.

nginx_fixture.py start DIR   writes the files, a test CA with its server
                             certificates and a configuration into DIR,
                             starts nginx and the cutting relay on free
                             loopback ports and writes them to DIR/ports
                             ("MAIN OTHER TLS WRONG_NAME STRANGER RELAY
                             RELAY_ARM"); a connection to RELAY_ARM
                             arms the relay's cuts again and is answered
                             "armed" once they are.
nginx_fixture.py stop DIR    stops them.
"""
import os
import random
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import local_nginx  # noqa: E402
from test_ca import make_ca, make_leaf  # noqa: E402

# name -> size; sizes straddle the one-part limit of 20480 bytes.
FILES = {
    "tiny.bin": 1,
    "small.bin": 1000,
    "edge.bin": 20479,
    "split.bin": 20480,
    "medium.bin": 300_007,
    "large.bin": 5 * 1024 * 1024 + 7,
    "with space.bin": 65_536,
    "huge.bin": 200 * 1024 * 1024,
    "empty.bin": 0,
}

# Once armed, the relay cuts each of its next connections after this many
# bytes towards the client, so a TLS stream breaks mid-part.
RELAY_CUT_BYTES = 300_000
RELAY_CUT_CONNECTIONS = 5

HTTP = """\
    log_format ranges "$http_range";
    default_type application/octet-stream;
    types {{ }}
    sendfile on;
    server {{
        listen 127.0.0.1:{main};
        root {dir}/html;
        location /slow/ {{
            alias {dir}/html/;
            # Slow enough that a plain progress line, written once a
            # second, always comes before the end. nginx counts the rate in
            # whole seconds from the second the reply began, so a file of n
            # times the rate may end just after n - 1 seconds: at 100k,
            # medium.bin took as little as 1.0 s.
            limit_rate 75k;
        }}
        location = /redirect/large.bin {{
            add_header Set-Cookie "gate=open; Path=/; HttpOnly" always;
            return 302 http://127.0.0.1:{other}/gated/large.bin;
        }}
        location = /to-tls/large.bin {{
            add_header Set-Cookie "gate=open; Path=/" always;
            return 302 https://127.0.0.1:{tls}/hop/large.bin;
        }}
    }}
    server {{
        listen 127.0.0.1:{other};
        root {dir}/html;
        location /gated/ {{
            if ($http_cookie != "gate=open") {{ return 403; }}
        }}
    }}
    server {{
        listen 127.0.0.1:{tls} ssl;
        ssl_certificate {dir}/tls/server.pem;
        ssl_certificate_key {dir}/tls/server.key;
        root {dir}/html;
        location /cut/ {{
            alias {dir}/html/;
            access_log {dir}/cut-ranges.log ranges;
        }}
        location = /hop/large.bin {{
            if ($http_cookie != "gate=open") {{ return 403; }}
            add_header Set-Cookie "gate=open; Path=/" always;
            return 302 https://localhost:{tls}/gated/large.bin;
        }}
        location /gated/ {{
            if ($http_cookie != "gate=open") {{ return 403; }}
        }}
        location = /down/large.bin {{
            return 302 http://127.0.0.1:{main}/large.bin;
        }}
    }}
    server {{
        listen 127.0.0.1:{wrong} ssl;
        ssl_certificate {dir}/tls/wrong-name.pem;
        ssl_certificate_key {dir}/tls/wrong-name.key;
        root {dir}/html;
    }}
    server {{
        listen 127.0.0.1:{stranger} ssl;
        ssl_certificate {dir}/tls/stranger.pem;
        ssl_certificate_key {dir}/tls/stranger.key;
        root {dir}/html;
    }}
"""


def write_files(html):
    rng = random.Random(20480)
    os.makedirs(os.path.join(html, "gated"), exist_ok=True)
    for name, size in FILES.items():
        with open(os.path.join(html, name), "wb") as f:
            f.write(rng.randbytes(size))
    shutil.copy(os.path.join(html, "large.bin"), os.path.join(html, "gated", "large.bin"))


def make_certificates(tls):
    """ca.pem is the CA the tests add; stranger-ca.pem is never added."""
    os.makedirs(tls, exist_ok=True)
    make_ca(tls, "ca", "/CN=Lunvexa test CA")
    make_ca(tls, "stranger-ca", "/CN=Stranger test CA")
    make_leaf(tls, "server", "ca", "DNS:localhost,IP:127.0.0.1")
    make_leaf(tls, "wrong-name", "ca", "DNS:elsewhere.test")
    make_leaf(tls, "stranger", "stranger-ca", "DNS:localhost,IP:127.0.0.1")


def relay(listen_port, arm_port, target_port, ready):
    """Forwards loopback connections to target_port; once armed through
    arm_port, the next few are cut after RELAY_CUT_BYTES towards the client."""
    import threading
    listener, arming = socket.socket(), socket.socket()
    for s, port in ((listener, listen_port), (arming, arm_port)):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(64)
    lock = threading.Lock()
    cuts_left = [RELAY_CUT_CONNECTIONS]

    def arm():
        while True:
            asker, _ = arming.accept()
            with lock:
                cuts_left[0] = RELAY_CUT_CONNECTIONS
            try:
                asker.sendall(b"armed\n")
            except OSError:
                pass
            asker.close()

    threading.Thread(target=arm, daemon=True).start()
    open(ready, "w").close()

    def pump(src, dst, limit):
        moved = 0
        try:
            while limit is None or moved < limit:
                data = src.recv(65536 if limit is None else min(65536, limit - moved))
                if not data:
                    break
                dst.sendall(data)
                moved += len(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    while True:
        client, _ = listener.accept()
        with lock:
            cut = RELAY_CUT_BYTES if cuts_left[0] > 0 else None
            cuts_left[0] -= 1
        try:
            server = socket.create_connection(("127.0.0.1", target_port))
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, server, None), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, cut), daemon=True).start()


def stop(d):
    local_nginx.stop_pid(os.path.join(d, "relay.pid"))
    local_nginx.stop(d)


def start(d):
    stop(d)
    write_files(os.path.join(d, "html"))
    make_certificates(os.path.join(d, "tls"))
    ports = set()
    while len(ports) < 7:
        ports.add(local_nginx.free_port())
    main, other, tls, wrong, stranger, relay_port, arm_port = list(ports)
    for stale in ("relay.ready", "cut-ranges.log"):
        if os.path.exists(os.path.join(d, stale)):
            os.remove(os.path.join(d, stale))
    local_nginx.start(d, HTTP, (main, other, tls, wrong, stranger), main=main, other=other, tls=tls,
                      wrong=wrong, stranger=stranger)
    with open(os.path.join(d, "relay.out"), "w") as out:
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "relay", d,
                                  str(relay_port), str(arm_port), str(tls)],
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                 start_new_session=True)
    with open(os.path.join(d, "relay.pid"), "w") as f:
        f.write(f"{child.pid}\n")
    every = (main, other, tls, wrong, stranger, relay_port, arm_port)
    # Probing the relay would use up one of its cuts.
    for _ in range(100):
        if os.path.exists(os.path.join(d, "relay.ready")):
            break
        time.sleep(0.05)
    else:
        sys.exit("the relay did not start")
    with open(os.path.join(d, "ports"), "w") as f:
        f.write(" ".join(str(p) for p in every) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "relay":
        relay(int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]),
              os.path.join(sys.argv[2], "relay.ready"))
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    directory = os.path.abspath(sys.argv[2])
    start(directory) if sys.argv[1] == "start" else stop(directory)
