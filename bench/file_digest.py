"""The SHA-256 of a file the benchmarks compare with what was served, read in
blocks, as the files are larger than memory should hold at once."""
import hashlib


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()
