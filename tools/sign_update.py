#!/usr/bin/env python3
"""Signs a build of Lunvexa for the self-update.

    sign_update.py PRIVATE_KEY PROGRAM SIGNED

PRIVATE_KEY is the maker's ECDSA P-256 key in PEM form; PROGRAM the built
executable. SIGNED becomes PROGRAM followed by a trailer: the signature
(r and s, 32 bytes each, big-endian) of SHA-256 over PROGRAM, then the
16 bytes "Lunvexa-Sig-P256". This is the file to share: an update checks
the trailer against the key its build was given (LUNVEXA_UPDATE_KEY) and
installs PROGRAM's bytes alone.

Needs the openssl command; Python 3 standard library otherwise.
"""

import os
import subprocess
import sys
import tempfile

MAGIC = b"Lunvexa-Sig-P256"
# SubjectPublicKeyInfo of an uncompressed P-256 point, up to the point.
P256_PUBLIC_KEY_PREFIX = bytes.fromhex(
    "3059301306072a8648ce3d020106082a8648ce3d030107034200")
HALF = 32


class Refused(Exception):
    pass


def openssl(*args, data=None):
    try:
        done = subprocess.run(["openssl", *args], input=data, capture_output=True)
    except FileNotFoundError:
        raise Refused("the openssl command is not installed")
    if done.returncode != 0:
        raise Refused("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace").strip()))
    return done.stdout


def der_length(data, at):
    first = data[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    if count == 0 or count > 2:
        raise Refused("the signature openssl made is not DER")
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def raw_signature(der):
    """r and s of an ECDSA-Sig-Value, each as 32 big-endian bytes."""
    if not der or der[0] != 0x30:
        raise Refused("the signature openssl made is not DER")
    length, at = der_length(der, 1)
    if at + length != len(der):
        raise Refused("the signature openssl made is not DER")
    halves = []
    for _ in range(2):
        if der[at] != 0x02:
            raise Refused("the signature openssl made is not DER")
        length, at = der_length(der, at + 1)
        value = int.from_bytes(der[at:at + length], "big")
        at += length
        if value.bit_length() > 8 * HALF:
            raise Refused("the signature is not one of P-256")
        halves.append(value.to_bytes(HALF, "big"))
    if at != len(der):
        raise Refused("the signature openssl made is not DER")
    return b"".join(halves)


def sign(key, program, signed):
    public = openssl("pkey", "-in", key, "-pubout", "-outform", "DER")
    if not public.startswith(P256_PUBLIC_KEY_PREFIX) or len(public) != len(P256_PUBLIC_KEY_PREFIX) + 65:
        raise Refused("%s is not an ECDSA P-256 private key" % key)
    with open(program, "rb") as f:
        content = f.read()
    if not content:
        raise Refused("%s is empty" % program)
    if content.endswith(MAGIC):
        raise Refused("%s is signed already" % program)
    with tempfile.TemporaryDirectory(prefix="lunvexa-sign-") as scratch:
        unsigned = os.path.join(scratch, "program")
        with open(unsigned, "wb") as f:
            f.write(content)
        der = openssl("dgst", "-sha256", "-sign", key, unsigned)
        # The signature is checked as an update will check it, by the public half.
        public_pem = os.path.join(scratch, "public.pem")
        signature = os.path.join(scratch, "signature")
        with open(public_pem, "wb") as f:
            f.write(openssl("pkey", "-in", key, "-pubout"))
        with open(signature, "wb") as f:
            f.write(der)
        openssl("dgst", "-sha256", "-verify", public_pem, "-signature", signature, unsigned)
    partial = signed + ".partial"
    with open(partial, "wb") as f:
        f.write(content + raw_signature(der) + MAGIC)
    os.chmod(partial, os.stat(program).st_mode & 0o777)
    os.replace(partial, signed)


def main():
    if len(sys.argv) != 4 or sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        sign(*sys.argv[1:])
    except (Refused, OSError) as why:
        print("sign_update.py: %s" % why, file=sys.stderr)
        return 1
    print("signed: %s" % sys.argv[3], file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
