#!/usr/bin/env python3
"""Every object Lua comes to own is handed over through tolua_hand_over
(lua/lua_value.h), which counts it towards the frame's collector step; a
direct tolua_register_gc call hands an object to Lua's collector without
the count. This test finds every such call in the engine's and the game's
sources (and in the binding generator, which writes code) and accepts only
the hand-over itself and the deliberate exceptions, each with a comment
saying why ("Not a hand-over") just above the call. The harnesses of
tests/ and bench/ register types of their own and are not searched.

Run: python3 tests/lua/hand_over_sites_test.py (exit status 0 when clean)."""

import os
import re
import sys
import tempfile

from source_sites import enclosing_function, source_files

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

# Directories of the tree that hold no engine source.
SKIPPED = {'tests', 'bench', 'docs', 'data', '.git'}

# (file, enclosing function): the one place that hands over, and the
# exceptions.
ALLOWED = {
    ('lua/lua_value.cpp', 'tolua_hand_over_bytes'),
    ('lua/lua_value.cpp', 'tolua_pushiobj'),
    ('lua/bindings/corvane_gui_objects.cpp', 'own_boxed'),
}
HAND_OVER = 'tolua_hand_over_bytes'
REASON = 'Not a hand-over'
# How far above a call its reason may start.
REASON_LINES = 8

CALL = re.compile(r'\btolua_register_gc\s*\(')



def sites(root):
    """Every call: (relative path, line number, enclosing function, raw lines)."""
    found = []
    for rel, lines, raw_lines in source_files(root, SKIPPED):
        for i, line in enumerate(lines):
            if CALL.search(line):
                found.append((rel, i + 1, enclosing_function(lines, i), raw_lines))
    return found


def faults(root):
    out = []
    for rel, number, function, raw_lines in sites(root):
        where = '%s:%d (in %s)' % (rel, number, function or '?')
        if (rel, function) not in ALLOWED:
            out.append('%s: tolua_register_gc outside the hand-over; use tolua_hand_over '
                       'or tolua_push_owned (lua/lua_value.h)' % where)
        elif function != HAND_OVER:
            above = '\n'.join(raw_lines[max(0, number - 1 - REASON_LINES):number - 1])
            if REASON not in above:
                out.append('%s: a deliberate bypass without a "%s" comment saying why' % (where, REASON))
    return out


def self_check():
    """The search finds a planted call, and the comment rule holds."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'lua'))
        os.makedirs(os.path.join(root, 'tests'))
        with open(os.path.join(root, 'lua', 'lua_value.cpp'), 'w') as f:
            f.write('void tolua_hand_over_bytes(lua_State *L, int i, size_t n) {\n'
                    '\ttolua_register_gc(L, i);\n}\n\n'
                    'void tolua_pushiobj(lua_State *L) {\n'
                    '\t// tolua_register_gc(L, 1) in a comment is no call\n'
                    '\ttolua_register_gc(L, 1);\n}\n')
        with open(os.path.join(root, 'lua', 'new_binding.cpp'), 'w') as f:
            f.write('int make(lua_State *L) {\n\ttolua_register_gc(L, lua_gettop(L));\n\treturn 1;\n}\n')
        with open(os.path.join(root, 'tests', 'harness.cpp'), 'w') as f:
            f.write('int make(lua_State *L) {\n\ttolua_register_gc(L, 1);\n}\n')
        found = faults(root)
        expected = ['lua/lua_value.cpp:7 (in tolua_pushiobj): a deliberate bypass without a '
                    '"Not a hand-over" comment saying why',
                    'lua/new_binding.cpp:2 (in make): tolua_register_gc outside the hand-over; '
                    'use tolua_hand_over or tolua_push_owned (lua/lua_value.h)']
        if found != expected:
            return ['self-check: the search found %r, not %r' % (found, expected)]
    return []


def main():
    problems = self_check() + faults(ROOT)
    if not [s for s in sites(ROOT) if s[2] == HAND_OVER]:
        problems.append('no tolua_register_gc in tolua_hand_over_bytes: the hand-over moved; '
                        'update this test')
    for p in problems:
        print(p)
    print('%d place(s) call tolua_register_gc; %d fault(s)' % (len(sites(ROOT)), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
