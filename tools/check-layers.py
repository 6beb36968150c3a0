#!/usr/bin/env python3
"""Include layering of the library: folders stack
core < bilevel < pixel < geometry < color < codecs < tiff < formats, mrc < viewer,
and a file includes only its own folder or lower ones, save the calls listed in
tools/layers-allowed.txt. Also refused: a cycle between folders (waived includes
count), a listed rule that waives no upward include, include cycles between files, a
detail/ header included from another folder (core's, shared by the whole library, excepted), and
a header outside detail/ that the umbrella tav/tav.h does not include, or a detail/ header it does
(the umbrella is what a caller includes; the detail/ headers that public ones include are installed
with them, the others are not).

Usage: check-layers.py [--root DIR] [--allowed FILE]; exit status 1 on any fault."""

import argparse
import fnmatch
import os
import re
import sys

LEVELS = {"core": 0, "bilevel": 1, "pixel": 2, "geometry": 3, "color": 4,
          "codecs": 5, "tiff": 6, "formats": 7, "mrc": 7, "viewer": 8}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((?:tav|viewer)/[^">]+)[">]')
SOURCES = (".h", ".hpp", ".cpp", ".cc")
UMBRELLA = "tav/tav.h"


def folder(path):
    """The subsystem folder of a repository path: tav/<folder>/..., or viewer."""
    parts = path.split("/")
    if parts[0] == "viewer":
        return "viewer"
    return parts[1] if parts[0] == "tav" and len(parts) > 2 else None


def is_detail(path):
    return "/detail/" in path


def read_allowed(name):
    rules, faults = [], []
    with open(name, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if len(words) != 2:
                faults.append(f"{name}:{number}: expected '<including file> <included file>'")
                continue
            rules.append((words[0], words[1], number))
    return rules, faults


def scan(root):
    """{file: [(line number, included path)]} for every source under tav/ and viewer/."""
    graph = {}
    for top in ("tav", "viewer"):
        for d, _, files in os.walk(os.path.join(root, top)):
            for n in files:
                if not n.endswith(SOURCES):
                    continue
                full = os.path.join(d, n)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                edges = []
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            edges.append((number, m.group(1)))
                graph[rel] = edges
    return graph


def cycles(graph):
    """Strongly connected components of more than one file, and files including themselves (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so that deep include chains do not reach the recursion limit.
        work = [(v, iter(graph.get(v, ())))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for _, w in it:
                if w not in graph:
                    continue
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(graph.get(w, ()))))
                    advanced = True
                    break
                if w in on:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    component.append(w)
                    if w == node:
                        break
                selfloop = any(w == node for _, w in graph.get(node, ()))
                if len(component) > 1 or selfloop:
                    out.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def folder_cycles(graph):
    """Cycles between folders: [(folders, [one include for each folder edge inside])]."""
    edges = {}
    for src in sorted(graph):
        a = folder(src)
        for number, inc in graph[src]:
            b = folder(inc)
            if a in LEVELS and b in LEVELS and a != b:
                edges.setdefault((a, b), f"{src}:{number} includes {inc}")
    folders = {f: [] for f in LEVELS}
    for a, b in sorted(edges):
        folders[a].append((0, b))
    out = []
    for component in cycles(folders):
        inside = [edges[e] for e in sorted(edges) if e[0] in component and e[1] in component]
        out.append((component, inside))
    return out


def umbrella_faults(graph):
    """The umbrella, when the tree has one, includes every header outside detail/ and no other."""
    if UMBRELLA not in graph:
        return []
    named = {inc for _, inc in graph[UMBRELLA]}
    faults = [f"{UMBRELLA}: includes {inc}, a detail/ header" for inc in sorted(named) if is_detail(inc)]
    for h in sorted(graph):
        if h.startswith("tav/") and h.endswith(".h") and not is_detail(h) and h != UMBRELLA and h not in named:
            faults.append(f"{h}: a public header that {UMBRELLA} does not include")
    return faults


def check(root, allowed):
    rules, faults = read_allowed(allowed)
    graph = scan(root)
    used = set()
    for src in sorted(graph):
        a = folder(src)
        for number, inc in graph[src]:
            b = folder(inc)
            where = f"{src}:{number}: includes {inc}"
            if a is None or b is None:
                continue
            if a not in LEVELS or b not in LEVELS:
                faults.append(f"{where}: folder '{a if a not in LEVELS else b}' has no place in the layer order")
                continue
            if is_detail(inc) and a != b and b != "core":
                faults.append(f"{where}: a detail/ header is private to its folder")
            if LEVELS[b] > LEVELS[a]:
                waiving = [r for r in rules if fnmatch.fnmatchcase(src, r[0]) and fnmatch.fnmatchcase(inc, r[1])]
                used.update(waiving)
                if not waiving:
                    faults.append(f"{where}: '{b}' stands above '{a}' (list the call in "
                                  f"{os.path.basename(allowed)} only if the design makes it)")
    faults += umbrella_faults(graph)
    for f, t, number in rules:
        if (f, t, number) not in used:
            faults.append(f"{os.path.basename(allowed)}:{number}: rule '{f} {t}' waives no upward include")
    for component, inside in folder_cycles(graph):
        faults.append("folder cycle among: " + ", ".join(component) + " (" + "; ".join(inside) + ")")
    for component in cycles(graph):
        faults.append("include cycle among: " + ", ".join(component))
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--root", default=os.path.dirname(here))
    p.add_argument("--allowed", default=os.path.join(here, "layers-allowed.txt"))
    args = p.parse_args()
    faults = check(args.root, args.allowed)
    for f in faults:
        print(f, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("check-layers: includes follow the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
