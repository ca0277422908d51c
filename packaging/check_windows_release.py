#!/usr/bin/env python3
"""Checks the Windows programs of a release: no debug sections and no symbol
table, and a version block with the project's version, the program's own
file name and description, beside the icon and manifest the window needs.

usage: check_windows_release.py --objdump TOOL --windres TOOL --version X.Y PROGRAM=DESCRIPTION...
"""
import argparse
import os
import re
import struct
import subprocess
import sys

from release_checks import check, verdict


def section_names(objdump, program):
    listing = subprocess.run([objdump, "-h", program], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)\s+[0-9a-f]+", listing, re.M)


def symbol_count(program):
    """NumberOfSymbols of the COFF file header."""
    with open(program, "rb") as f:
        data = f.read(4096)
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != b"PE\0\0":
        return None
    (count,) = struct.unpack_from("<I", data, pe_offset + 4 + 12)
    return count


def version_values(rc_text):
    """The VERSIONINFO statements and its string values, from windres output."""
    block = re.search(r"^\S+ VERSIONINFO$(.*?)^END$", rc_text, re.M | re.S)
    if not block:
        return None, {}
    body = block.group(1)
    fixed = {key: value.replace(" ", "") for key, value in
             re.findall(r"^\s*(FILEVERSION|PRODUCTVERSION)\s+([\d, ]+?)\s*$", body, re.M)}
    strings = dict(re.findall(r'^\s*VALUE\s+"([^"]+)",\s*"((?:[^"]|"")*)"', body, re.M))
    return fixed, strings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--windres", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    numbers = (args.version.split(".") + ["0"] * 4)[:4]
    binary_version = ",".join(numbers)
    for entry in args.programs:
        program, description = entry.split("=", 1)
        name = os.path.basename(program)
        print(f"{name}: {os.path.getsize(program)} bytes")

        debug = [s for s in section_names(args.objdump, program) if s.startswith(".debug")]
        check(not debug, f"{name} carries debug sections {debug}")
        check(symbol_count(program) == 0, f"{name} carries {symbol_count(program)} symbols")

        rc_text = subprocess.run([args.windres, "-i", program, "-O", "rc"], capture_output=True,
                                 text=True, errors="replace", check=True).stdout
        fixed, strings = version_values(rc_text)
        if fixed is None:
            check(False, f"{name} has no version resource")
            continue
        check(fixed.get("FILEVERSION") == binary_version,
              f"{name} FILEVERSION {fixed.get('FILEVERSION')}, not {binary_version}")
        check(fixed.get("PRODUCTVERSION") == binary_version,
              f"{name} PRODUCTVERSION {fixed.get('PRODUCTVERSION')}, not {binary_version}")
        expected = {
            "FileVersion": args.version,
            "ProductVersion": args.version,
            "ProductName": "Lunvexa",
            "FileDescription": description,
            "OriginalFilename": name,
            "LegalCopyright": "Copyright (C) Lunvexa developers",
        }
        for key, value in expected.items():
            check(strings.get(key) == value, f"{name} {key} is {strings.get(key)!r}, not {value!r}")
        if name == "Lunvexa.exe":
            check("1 14 /* RT_GROUP_ICON */" in rc_text, f"{name} lost its icon")
            check("1 24 /* RT_MANIFEST */" in rc_text, f"{name} lost its manifest")

    return verdict("release")


if __name__ == "__main__":
    sys.exit(main())
