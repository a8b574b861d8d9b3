#!/usr/bin/env python3
"""Every engine address a script can name reaches Lua through one push,
corvane_push_named (lua/bindings/corvane_parts.cpp), which records what the
handle names, keyed by the state's main thread: its end (a free, an end in
place, the end of a lent call) then ends the handle. A raw push of an
address elsewhere makes a handle no end reaches. This test finds every raw
push in the engine's and the game's sources (and in the binding generator,
which writes code) and accepts only:

- the one push itself;
- a hand-over: the pushed object is Lua's own (a copy, an object made for
  the script), handed to its collector within the next lines
  (tolua_hand_over...): its handle ends with the userdata;
- a light userdata that the bindings' own C code consumes within the next
  lines (a table key, the argument of a protected call of a C function, a
  holder's key handed to the hold bookkeeping), never given to a script;
- a deliberate exception, with a comment saying why ("Not a named push")
  just above the call.

The harnesses of tests/ and bench/ push types of their own and are not
searched.

Run: python3 tests/lua/named_push_sites_test.py (exit status 0 when clean)."""

import os
import re
import sys
import tempfile

from source_sites import enclosing_function, source_files

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

SKIPPED = {'tests', 'bench', 'docs', 'data', 'fuzz', '.git'}

THE_PUSH = ('lua/bindings/corvane_parts.cpp', 'corvane_push_named')
REASON = 'Not a named push'
REASON_LINES = 4
# How far below a push the hand-over or the consumer may come.
FOLLOW_LINES = 6

PUSH = re.compile(r'\b(tolua_pushusertype(?:_and_takeownership)?|tolua_pushuserdata|lua_pushlightuserdata)\s*\(')
HAND_OVER = re.compile(r'\btolua_hand_over(?:_bytes)?\s*[(<]')
CONSUMER = re.compile(r'\b(?:lua_(?:rawget|rawset|gettable|settable)|tolua_pcall\w*|protected_call|'
                      r'release|release_if_gone|anchor)\s*\(')
# A function that pushes a key for its caller's table operation.
KEY_PUSHER = re.compile(r'_key$')



def sites(root):
    """Every raw push: (relative path, line number, call, enclosing function,
    code lines, raw lines)."""
    found = []
    for rel, lines, raw_lines in source_files(root, SKIPPED):
        for i, line in enumerate(lines):
            for match in PUSH.finditer(line):
                found.append((rel, i + 1, match.group(1), enclosing_function(lines, i), lines, raw_lines))
    return found


def faults(root):
    out = []
    for rel, number, call, function, lines, raw_lines in sites(root):
        if (rel, function) == THE_PUSH:
            continue
        below = '\n'.join(lines[number - 1:number + FOLLOW_LINES])
        if call.startswith('tolua_pushusertype') and HAND_OVER.search(below):
            continue
        if call == 'lua_pushlightuserdata' and (CONSUMER.search(below) or KEY_PUSHER.search(function)):
            continue
        above = '\n'.join(raw_lines[max(0, number - 1 - REASON_LINES):number - 1])
        if REASON in above:
            continue
        out.append('%s:%d (in %s): %s of an address outside corvane_push_named; push a handle through it '
                   '(lua/bindings/binding_support.h), or say why not ("%s")' % (
                       rel, number, function or '?', call, REASON))
    return out


def self_check():
    """The search finds planted pushes, and each rule holds."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'lua', 'bindings'))
        os.makedirs(os.path.join(root, 'tests'))
        with open(os.path.join(root, 'lua', 'bindings', 'corvane_parts.cpp'), 'w') as f:
            f.write('void corvane_push_named(lua_State *L, const void *p, const char *t) {\n'
                    '\ttolua_pushusertype(L, (void *)p, t);\n}\n\n'
                    'void key(lua_State *L, void *p) {\n'
                    '\tlua_pushlightuserdata(L, p);\n\tlua_rawget(L, -2);\n}\n')
        with open(os.path.join(root, 'lua', 'new_binding.cpp'), 'w') as f:
            f.write('int give(lua_State *L, Frame *f) {\n'
                    '\t// tolua_pushusertype(L, f, "GUI::Frame") in a comment is no push\n'
                    '\ttolua_pushusertype(L, f, "GUI::Frame");\n\treturn 1;\n}\n\n'
                    'int made(lua_State *L) {\n\tT *t = memnew(T);\n\ttolua_pushusertype(L, t, "T");\n'
                    '\ttolua_hand_over(L, lua_gettop(L), t);\n\treturn 1;\n}\n\n'
                    'int opaque(lua_State *L, void *p) {\n\t// Not a named push: opaque.\n'
                    '\tlua_pushlightuserdata(L, p);\n\treturn 1;\n}\n\n'
                    'int raw(lua_State *L, void *p) {\n\tlua_pushlightuserdata(L, p);\n\treturn 1;\n}\n')
        with open(os.path.join(root, 'tests', 'harness.cpp'), 'w') as f:
            f.write('int make(lua_State *L, void *p) {\n\ttolua_pushusertype(L, p, "X");\n}\n')
        found = [f.split(':')[0] + ':' + f.split(':')[1].split(' ')[0] for f in faults(root)]
        expected = ['lua/new_binding.cpp:3', 'lua/new_binding.cpp:21']
        if found != expected:
            return ['self-check: the search found %r, not %r' % (found, expected)]
    return []


def main():
    problems = self_check() + faults(ROOT)
    if not [s for s in sites(ROOT) if (s[0], s[3]) == THE_PUSH]:
        problems.append('no push in corvane_push_named: the one push moved; update this test')
    for p in problems:
        print(p)
    print('%d raw push(es) of an address; %d fault(s)' % (len(sites(ROOT)), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
