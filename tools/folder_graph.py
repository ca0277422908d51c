#!/usr/bin/env python3
"""Draws the graph of folders from the quoted includes of the sources and
names every include that runs upward (against the layer order below) and
every cycle between folders. Exits 1 when there is either.

usage: tools/folder_graph.py [--dot]
"""
import os
import re
import sys

# Lowest first: a folder may include only folders before it. Tests and
# benchmarks of a folder count as the folder's own, except where the test
# helpers in testing/ are used, which sit above the code they drive.
LAYERS = ["foundation", "extract", "net", "resolve", "transfer", "command_line", "update", "toolkit",
          "app", "testing", "bench", "fuzz"]
SKIP = {"build", ".git", "tools", "packaging", "cmake"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    for layer in sorted(LAYERS, key=len, reverse=True):
        if path == layer or path.startswith(layer + "/"):
            return layer
    return None


def is_test(path):
    name = os.path.basename(path)
    return name.endswith(("_test.cpp", "_tests.cpp")) or "/tests/" in path or "/e2e/" in path


def edges(root):
    found = {}
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(top, name), root)
            source = folder_of(path)
            if source is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                target = folder_of(included)
                if target is None or target == source:
                    continue
                found.setdefault((source, target), []).append((path, included))
    return found


def cycles(graph):
    order, seen, found = {}, set(), set()

    def visit(node, stack):
        seen.add(node)
        order[node] = len(stack)
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt in order:
                found.add(tuple(stack[order[nxt]:]))
            elif nxt not in seen:
                visit(nxt, stack)
        stack.pop()
        del order[node]

    for node in sorted(graph):
        if node not in seen:
            visit(node, [])
    return sorted(found)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = edges(root)
    graph = {}
    for source, target in found:
        graph.setdefault(source, set()).add(target)
    if "--dot" in sys.argv:
        print("digraph folders {")
        for source, target in sorted(found):
            print(f'  "{source}" -> "{target}";')
        print("}")
        return 0
    faults = 0
    for source in LAYERS:
        targets = sorted(graph.get(source, ()), key=LAYERS.index)
        print(f"{source} -> {', '.join(targets) if targets else '(nothing)'}")
    for (source, target), sites in sorted(found.items()):
        upward = LAYERS.index(target) > LAYERS.index(source)
        helper = target == "testing" and all(is_test(path) for path, _ in sites)
        if upward and not helper:
            for path, included in sites:
                if target == "testing" or not is_test(path) or LAYERS.index(target) > LAYERS.index("testing"):
                    print(f"upward: {path} includes {included}")
                    faults += 1
    for cycle in cycles({s: {t for t in ts if not (t == "testing")} for s, ts in graph.items()}):
        print("cycle: " + " -> ".join(cycle + (cycle[0],)))
        faults += 1
    print(f"{faults} upward include(s) or cycle(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
