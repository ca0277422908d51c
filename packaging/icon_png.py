#!/usr/bin/env python3
"""Draws the program's icon as PNG files for the desktop's icon theme, with
the same drawing as the window's icon, rendered at each size rather than
scaled from one image.

usage: icon_png.py MAKE_ICON_PY OUT_DIR SIZE...
writes OUT_DIR/<SIZE>x<SIZE>/apps/lunvexa.png for each SIZE
"""
import os
import runpy
import struct
import sys
import zlib


def png_bytes(size, rows):
    """An 8-bit RGBA PNG: signature, IHDR, one IDAT, IEND."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    drawing = runpy.run_path(sys.argv[1])
    out_dir = sys.argv[2]
    for size in (int(s) for s in sys.argv[3:]):
        scale = drawing["SIZE"] / size
        rows = [[drawing["pixel"](x, y, scale) for x in range(size)] for y in range(size)]
        folder = os.path.join(out_dir, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "lunvexa.png"), "wb") as f:
            f.write(png_bytes(size, rows))


if __name__ == "__main__":
    main()
