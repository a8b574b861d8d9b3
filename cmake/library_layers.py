#!/usr/bin/env python3
"""Checks the engine's library graph.

The graph file has one line per engine library:
    <library> <archive or -> <linked engine library>...
The libraries a library names with target_link_libraries must form no
cycle; a cycle is printed and fails the check. With archives given (the
test build's), every symbol an archive needs that another engine archive
defines must come from a library it links (directly or through the
libraries it links); each use that does not is printed with the symbol.

The sources file, when given, says where each library's files are:
    ROOT <source root>
    <library> [DIRS <folder>...] [FILES <file>...] [EXCLUDE <file>...]
              [DECLARATIONS <header>...]
as engine_library was given them. A file belongs to the library that names
it, or a source of the same name beside it (main/main.h goes with
main/main.cpp), else to the library of the deepest folder holding it that
does not exclude it. Every quoted include in a library's files of a file that
belongs to another library must be of a library it links (directly or
through the libraries it links), or of one of that library's headers of
declarations alone (DECLARATIONS); each that is not is printed with both
files. Files of no library (the program entry, tests) are not checked.
"""

import os
import re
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


SOURCE_KINDS = ("DIRS", "FILES", "EXCLUDE", "DECLARATIONS")
SCANNED = (".h", ".hpp", ".inc", ".inl", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_sources(path):
    """(source root, {library: {kind: [path, ...]}})."""
    root = None
    places = {}
    with open(path) as f:
        for line in f:
            if line.startswith("ROOT "):
                root = line[len("ROOT "):].rstrip("\n")
                continue
            fields = line.split()
            if not fields:
                continue
            place = {kind: [] for kind in SOURCE_KINDS}
            kind = None
            for field in fields[1:]:
                if field in SOURCE_KINDS:
                    kind = field
                elif kind:
                    place[kind].append(os.path.normpath(field))
            places[fields[0]] = place
    return root, places


def stem(path):
    return os.path.splitext(path)[0]


def owner(places, path):
    """The library a file (relative to the source root) belongs to, or None."""
    for lib, place in places.items():
        if path in place["DECLARATIONS"] or stem(path) in (stem(f) for f in place["FILES"]):
            return lib
    best, depth = None, -1
    for lib, place in places.items():
        if stem(path) in (stem(f) for f in place["EXCLUDE"]):
            continue
        for folder in place["DIRS"]:
            if path.startswith(folder + os.sep) and folder.count(os.sep) > depth:
                best, depth = lib, folder.count(os.sep)
    return best


def library_files(root, places):
    """Every file to scan, relative to the source root, once."""
    found = set()
    for place in places.values():
        for folder in place["DIRS"]:
            for dirpath, _, names in os.walk(os.path.join(root, folder)):
                for name in names:
                    if name.endswith(SCANNED):
                        found.add(os.path.relpath(os.path.join(dirpath, name), root))
        for path in place["FILES"] + place["DECLARATIONS"]:
            folder = os.path.dirname(path)
            for name in os.listdir(os.path.join(root, folder)):
                candidate = os.path.join(folder, name)
                if name.endswith(SCANNED) and stem(candidate) == stem(path):
                    found.add(candidate)
    return sorted(found)


def include_faults(links, root, places):
    """One line per quoted include of a library the includer does not link."""
    declarations = {h for place in places.values() for h in place["DECLARATIONS"]}
    faults = []
    for path in library_files(root, places):
        lib = owner(places, path)
        if lib is None:
            continue
        allowed = reachable(links, lib) | {lib}
        with open(os.path.join(root, path), errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            # As the compiler looks: beside the includer, then from the
            # source root; a file found in neither (generated, a library's
            # own) belongs to no engine library.
            target = None
            for base in (os.path.dirname(path), ""):
                candidate = os.path.normpath(os.path.join(base, match.group(1)))
                if os.path.isfile(os.path.join(root, candidate)):
                    target = candidate
                    break
            if target is None or target in declarations:
                continue
            provider = owner(places, target)
            if provider is not None and provider not in allowed:
                faults.append("%s:%d (%s) includes %s (%s) without linking it"
                              % (path, number, lib, target, provider))
    return faults


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: library_layers.py <graph file> [<sources file>]\n")
        return 2
    archives, links = read_graph(sys.argv[1])
    cycle = find_cycle(links)
    if cycle:
        print("The engine libraries link in a cycle: " + " -> ".join(cycle))
        return 1
    faults = []
    if len(sys.argv) == 3:
        root, places = read_sources(sys.argv[2])
        faults += include_faults(links, root, places)
    if not any(archives.values()):
        for fault in faults:
            print(fault)
        return 1 if faults else 0

    defines = {}
    needs = {}
    for lib, archive in archives.items():
        defined, undefined = symbols(archive)
        needs[lib] = undefined
        for name in defined:
            defines.setdefault(name, set()).add(lib)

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
