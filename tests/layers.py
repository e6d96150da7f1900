#!/usr/bin/env python3
"""The library's files form layers: no circle of includes between its headers and sources, and
no circle of calls between its object files, each file reaching only the ones below it.

    layers.py MODELLIB_DIR OBJECT...

Prints both graphs and every circle found; exits 1 when there is one."""
import os
import re
import subprocess
import sys


def include_graph(source_dir):
    graph = {}
    for name in sorted(os.listdir(source_dir)):
        if not name.endswith((".h", ".cpp")):
            continue
        with open(os.path.join(source_dir, name), encoding="utf-8") as f:
            local = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
        graph[name] = sorted(h for h in local if os.path.exists(os.path.join(source_dir, h)))
    return graph


def call_graph(objects):
    """Which object file calls a function or uses data that another one defines."""
    defined, used = {}, {}
    for path in objects:
        name = os.path.basename(path).split(".")[0] + ".cpp"
        listing = subprocess.run(["nm", "--defined-only", path], capture_output=True, text=True,
                                 check=True).stdout
        for line in listing.splitlines():
            parts = line.split()
            # Global definitions only: a weak one (an inline function) is the caller's own copy.
            if len(parts) == 3 and parts[1] in "TDBR":
                defined.setdefault(parts[2], name)
        listing = subprocess.run(["nm", "--undefined-only", path], capture_output=True,
                                 text=True, check=True).stdout
        used[name] = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    graph = {}
    for name, symbols in sorted(used.items()):
        graph[name] = sorted({defined[s] for s in symbols if s in defined and defined[s] != name})
    return graph


def circles(graph):
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node)
    return found


def main():
    failed = False
    for title, graph in (("includes", include_graph(sys.argv[1])),
                         ("calls", call_graph(sys.argv[2:]))):
        print(f"{title}:")
        for node, edges in graph.items():
            print(f"  {node}: {' '.join(edges)}")
        for circle in circles(graph):
            print(f"circle of {title}: {' -> '.join(circle)}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
