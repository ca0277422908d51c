"""Certificates made for one test run: a CA that the run trusts, one that it
never trusts, and loopback server certificates signed by each.

    with TestAuthority() as tls:
        tls.ca                     the trusted CA (PEM)
        tls.server, tls.stranger   (certificate, key) pairs for localhost and
                                   127.0.0.1, signed by the trusted CA and by
                                   the untrusted one
"""

import os
import secrets
import shutil
import subprocess
import tempfile


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(folder, name, subject):
    # Each CA's name is its own: tests running side by side add theirs to one
    # Wine prefix's root store, and Wine's chain builder, finding two issuers
    # of one name, may check a certificate against the other one's key.
    subject = "%s %s" % (subject, secrets.token_hex(6))
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", "3", "-subj", subject, "-keyout", f"{folder}/{name}.key",
            "-out", f"{folder}/{name}.pem",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_leaf(folder, name, ca, names):
    """names: the subjectAltName list, such as "DNS:localhost,IP:127.0.0.1"."""
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", "2", "-subj", "/CN=" + names.split(",")[0].split(":")[1],
            "-CA", f"{folder}/{ca}.pem", "-CAkey", f"{folder}/{ca}.key",
            "-keyout", f"{folder}/{name}.key", "-out", f"{folder}/{name}.pem",
            "-addext", "subjectAltName=" + names,
            "-addext", "basicConstraints=critical,CA:FALSE",
            "-addext", "keyUsage=critical,digitalSignature",
            "-addext", "extendedKeyUsage=serverAuth")


class TestAuthority:
    LOOPBACK = "DNS:localhost,IP:127.0.0.1"

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="lunvexa-tls-")
        make_ca(self.folder, "ca", "/CN=Lunvexa test CA")
        make_ca(self.folder, "stranger-ca", "/CN=Stranger test CA")
        make_leaf(self.folder, "server", "ca", self.LOOPBACK)
        make_leaf(self.folder, "stranger", "stranger-ca", self.LOOPBACK)
        self.ca = os.path.join(self.folder, "ca.pem")
        self.server = self.pair("server")
        self.stranger = self.pair("stranger")
        return self

    def pair(self, name):
        return (os.path.join(self.folder, name + ".pem"), os.path.join(self.folder, name + ".key"))

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)
