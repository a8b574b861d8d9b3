#!/usr/bin/env python3
"""Checks the engine's library graph.

The graph file has one line per engine library:
    <library> <archive or -> <linked engine library>...
The libraries a library names with target_link_libraries must form no
cycle; a cycle is printed and fails the check. With archives given (the
test build's), every symbol an archive needs that another engine archive
defines must come from a library it links (directly or through the
libraries it links); each use that does not is printed with the symbol.
"""

import subprocess
import sys


def read_graph(path):
    archives = {}
    links = {}
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            archives[fields[0]] = fields[1] if fields[1] != "-" else None
            links[fields[0]] = [d for d in fields[2:]]
    return archives, links


def find_cycle(links):
    """A list [a, b, ..., a] of a cycle, or None."""
    state = {}  # 1: on the current path, 2: done
    path = []

    def visit(lib):
        state[lib] = 1
        path.append(lib)
        for dep in links.get(lib, []):
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        path.pop()
        state[lib] = 2
        return None

    for lib in sorted(links):
        if lib not in state:
            cycle = visit(lib)
            if cycle:
                return cycle
    return None


def reachable(links, lib):
    seen = set()
    todo = [lib]
    while todo:
        for dep in links.get(todo.pop(), []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def symbols(archive):
    """(defined, undefined) symbol names of an archive."""
    out = subprocess.run(["nm", "-g", archive], check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[0] in ("U", "w", "v"):
            undefined.add(fields[1])
        elif len(fields) == 3:
            defined.add(fields[2])
    return defined, undefined - defined


def demangle(name):
    try:
        return subprocess.run(["c++filt", name], check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return name


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: library_layers.py <graph file>\n")
        return 2
    archives, links = read_graph(sys.argv[1])
    cycle = find_cycle(links)
    if cycle:
        print("The engine libraries link in a cycle: " + " -> ".join(cycle))
        return 1
    if not any(archives.values()):
        return 0

    defines = {}
    needs = {}
    for lib, archive in archives.items():
        defined, undefined = symbols(archive)
        needs[lib] = undefined
        for name in defined:
            defines.setdefault(name, set()).add(lib)

    faults = []
    for lib in sorted(archives):
        allowed = reachable(links, lib)
        missing = {}
        for name in needs[lib]:
            providers = defines.get(name)
            if providers and not providers & allowed:
                missing.setdefault(min(providers), []).append(name)
        for provider, names in sorted(missing.items()):
            names.sort()
            shown = ", ".join(demangle(n) for n in names[:3])
            more = " and %d more" % (len(names) - 3) if len(names) > 3 else ""
            faults.append("%s uses %s without linking it: %s%s" % (lib, provider, shown, more))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
