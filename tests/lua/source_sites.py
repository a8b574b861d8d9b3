"""What the tests that search the engine's sources for call sites share:
the files searched, their lines with comments blanked, and the function a
line is in."""

import os
import re

EXTENSIONS = ('.c', '.cc', '.cpp', '.h', '.hpp', '.py')
# A function definition's first line: at the start of a line, ending in "{".
DEFINITION = re.compile(r'^[A-Za-z_][^;=]*?\b([A-Za-z_]\w*)\s*\([^;]*\)\s*(const\s*)?\{\s*$')


def code_lines(path, text):
    """The lines with comments blanked (C and C++ comments; Python's comment
    lines, while the strings the generator writes stay searched)."""
    if path.endswith('.py'):
        return ['' if line.lstrip().startswith('#') else line for line in text.split('\n')]
    text = re.sub(r'/\*.*?\*/', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text, flags=re.S)
    return [re.sub(r'//.*', '', line) for line in text.split('\n')]


def enclosing_function(lines, index):
    for i in range(index, -1, -1):
        match = DEFINITION.match(lines[i])
        if match:
            return match.group(1)
    return ''


def source_files(root, skipped):
    """Every source file below root, outside the top-level directories in
    skipped and the build trees: (relative path, code lines, raw lines), in
    a fixed order."""
    for directory, subdirs, files in os.walk(root):
        rel_dir = os.path.relpath(directory, root)
        if rel_dir == '.':
            subdirs[:] = [d for d in subdirs if d not in skipped and not d.startswith('build')]
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(EXTENSIONS):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            with open(path, encoding='utf-8', errors='replace') as f:
                raw = f.read()
            yield rel, code_lines(rel, raw), raw.split('\n')
