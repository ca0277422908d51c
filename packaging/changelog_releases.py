#!/usr/bin/env python3
"""Prints the AppStream <release> elements of a Debian changelog, newest first.

usage: changelog_releases.py CHANGELOG
"""
import email.utils
import re
import sys
from xml.sax.saxutils import escape

HEAD = re.compile(r"^lunvexa \(([^)]+)\) ")
TRAILER = re.compile(r"^ -- .+?  (.+)$")


def releases(text):
    entry = None
    for line in text.splitlines():
        if head := HEAD.match(line):
            entry = {"version": head.group(1), "items": []}
        elif entry and line.startswith("  * "):
            entry["items"].append(line[4:].strip())
        elif entry and line.startswith("    ") and entry["items"]:
            entry["items"][-1] += " " + line.strip()
        elif entry and (trailer := TRAILER.match(line)):
            entry["date"] = email.utils.parsedate_to_datetime(trailer.group(1)).date().isoformat()
            yield entry
            entry = None


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        found = list(releases(f.read()))
    if not found:
        sys.exit(f"{sys.argv[1]}: no release")
    for r in found:
        items = "".join(f"          <li>{escape(i)}</li>\n" for i in r["items"])
        sys.stdout.write(f'    <release version="{r["version"]}" date="{r["date"]}">\n'
                         f"      <description>\n        <ul>\n{items}        </ul>\n"
                         f"      </description>\n    </release>\n")


if __name__ == "__main__":
    main()
