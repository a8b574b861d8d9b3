#!/usr/bin/env python3
"""Writes the script API's grammar: what a program over the whole API may
name, read from the declaration lists, for the programs that drive the API
from outside (the script objects fuzz target, the signal sweep test).

    emit_grammar.py --out FILE --decl A.decl B.decl ...

FILE is a C++ header with
  API_GRAMMAR          a Lua chunk that sets the global API: every class
                       with its Lua path, registered type, base, its
                       constructors, methods, signals and override class,
                       each parameter as the kind of value it takes;
  API_SIGNAL_EMITTERS  for every signal type, a function that emits a
                       signal of it (given its address) with value-
                       initialised arguments (null for a type with a class
                       pointer argument, which no such value stands for);
  API_KINDS, API_SWEEP_CASES, API_SWEEP_SIGNALS
                       what the sweeps know of each class's handles, ends
                       and overrides, and their cases (emit_sweep.py).
A class, function or signal added to a list joins both with no other edit.

Every class and function has a 16-bit hash of its name: a program chooses by
hash (the first entry at or after a number it gives), so that a binding
added later moves few of the choices recorded in saved inputs.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decl as D  # noqa: E402
import emit_sweep  # noqa: E402
from typesys import Registry  # noqa: E402


def name_hash(text):
    """FNV-1a folded to 16 bits."""
    h = 2166136261
    for ch in text.encode():
        h = ((h ^ ch) * 16777619) & 0xffffffff
    return (h ^ (h >> 16)) & 0xffff


def lua_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def lua_path(c):
    return D.lua_path(c, '.')


class Grammar:
    def __init__(self, reg):
        self.reg = reg

    def kind(self, ctype, scope, nullable=False):
        """The kind of Lua value a parameter of ctype takes: n number, b
        boolean, s string, v variant, u userdata or nil, a any value,
        c:T an object of T, p:T a pointer to T (P:T also takes nil),
        r:T a reference to T (or nil)."""
        t = self.reg.classify(ctype, scope)
        if t.kind == 'number' and t.ptr:
            return 'n'
        return {
            'number': 'n', 'bool': 'b', 'string': 's', 'cstr': 's', 'variant': 'v',
            'voidptr': 'u', 'raw': 'a',
        }.get(t.kind) or {
            'class': 'c:', 'classptr': ('P:' if nullable else 'p:'), 'iref': 'r:',
        }[t.kind] + (t.lua_type or t.base)

    def params(self, f, scope):
        """The kinds of the arguments a script passes, in order."""
        roles = {}
        for p in f.params:
            if p.buffer == 'in':
                roles[p.length] = True
            elif p.buffer == 'out' and p.count and p.count != 'return':
                roles[p.count] = True
        kinds = []
        for p in f.params:
            if p.name in roles or p.buffer == 'out':
                continue
            if p.buffer == 'in':
                kinds.append('t:' + self.kind(p.elem, scope, True))
                continue
            if p.length:
                # One value stands for every element; nil gives a null array.
                kinds.append(self.kind(p.elem, scope, True))
                continue
            t = self.reg.classify(p.ctype, scope)
            if t.kind == 'state':
                continue
            kinds.append(self.kind(p.ctype, scope, p.nullable))
        return '{' + ','.join(lua_string(k) for k in kinds) + '}'

    def ret(self, f, scope):
        t = self.reg.classify(f.ret, scope)
        if t.kind == 'void':
            return 'nil'
        return lua_string(self.kind(f.ret, scope, True))

    def emit_class(self, c):
        lua_type = self.reg.lua_types[c.native]
        base = self.reg.base_of(c)
        out = ['C{%s, %s, %s, %s, h=%d, abstract=%s, collect=%s, delete=%s,' % (
            lua_string(c.native), lua_string(lua_path(c)), lua_string(lua_type),
            lua_string(self.reg.lua_types.get(base, base)) if base else 'nil', name_hash(lua_type),
            'true' if c.abstract else 'false', 'true' if c.collect else 'false', 'true' if c.delete else 'false')]
        funcs = [i for i in c.items if isinstance(i, D.Function)]
        ctors = [f for f in funcs if f.kind == 'ctor'] if not c.abstract else []
        out.append('\tctors={%s},' % ', '.join(self.params(f, c.native) for f in ctors))
        methods = []
        for f in funcs:
            if f.kind not in ('method', 'static'):
                continue
            methods.append('{%s, %d, %s, static=%s, ret=%s}' % (
                lua_string(f.lua_name), name_hash(f.lua_name), self.params(f, c.native),
                'true' if f.kind == 'static' else 'false', self.ret(f, c.native)))
        out.append('\tmethods={%s},' % ',\n\t\t'.join(methods))
        signals = []
        for v in c.items:
            if isinstance(v, D.Variable) and v.ctype.startswith('Signal<'):
                signals.append('{%s, %s}' % (lua_string(v.name), lua_string(self.reg.lua_types.get(v.ctype, v.ctype))))
        out.append('\tsignals={%s},' % ', '.join(signals))
        if c.override is not None:
            ops = []
            for op in c.override.ops:
                base_call = None if (op.pure or op.inherited) else '%s__%s' % (c.short, op.name)
                ops.append('{%s, base=%s, ret=%s}' % (lua_string(op.name), lua_string(base_call) if base_call else 'nil',
                                                      self.ret(op, c.native)))
            prefix = lua_path(c)[:-len(D.lua_short(c.short))]
            # The override class's constructors mirror the class's, also an
            # abstract one's.
            mirrored = [f for f in funcs if f.kind == 'ctor'] if c.override.ctors else []
            out.append('\toverride={%s, ctors={%s}, delete=%s, ops={%s}},' % (
                lua_string(prefix + 'Lua__' + D.lua_short(c.short)), ', '.join(self.params(f, c.native) for f in mirrored),
                'true' if c.override.delete else 'false', ', '.join(ops)))
        out.append('}')
        return '\n'.join(out)


def generate(files, reg):
    g = Grammar(reg)
    blocks = []
    signal_types = {}
    includes = []
    for df in files:
        for inc in df.includes:
            if inc not in includes:
                includes.append(inc)
        for t in df.types:
            if t.native.startswith('Signal<'):
                signal_types[t.lua_type] = t.native
        for c in df.classes:
            blocks.append(g.emit_class(c))
    chunk = 'API = { classes = {} }\nlocal function C(t)\n\tt.native, t.path, t.type, t.base = t[1], t[2], t[3], t[4]\n' \
            '\tAPI.classes[#API.classes + 1] = t\nend\n' + '\n'.join(blocks) + '\n'
    if ')grammar"' in chunk:
        raise D.DeclError('the grammar holds its own delimiter')
    out = ['// Generated by lua/bindings/gen/emit_grammar.py from the declaration lists. Do not edit.',
           '#pragma once', '', '#include <tuple>', '#include <type_traits>', '']
    out += ['#include "%s"' % inc for inc in includes]
    out += ['#include "types/signals/signals.h"', '',
            'static const char API_GRAMMAR[] = R"grammar(' + chunk + ')grammar";', '',
            '// Emits a signal with value-initialised arguments, each an lvalue so',
            '// that a signal taking references takes them too.',
            'template <class M, class... P>',
            'inline void api_emit_signal(SignalCommon<M, MethodArgs<P...> > *p_signal) {',
            '\tstd::tuple<typename std::decay<P>::type...> values{};',
            '\tstd::apply([p_signal](auto &...p_value) { p_signal->call(p_value...); }, values);',
            '}', '',
            'struct ApiSignalEmitter {',
            '\tconst char *type;',
            '\tvoid (*emit)(void *p_signal);',
            '};', '',
            'static const ApiSignalEmitter API_SIGNAL_EMITTERS[] = {']
    for lua_type in sorted(signal_types):
        native = signal_types[lua_type]
        # A class pointer argument has no value-initialised stand-in that
        # the engine's own receivers take (a world's handler of a new pair
        # uses the pair): such a signal is reached through the objects'
        # operations alone.
        if '*' in native.replace('void*', ''):
            out.append('\t{ "%s", nullptr },' % lua_type)
            continue
        out.append('\t{ "%s", [](void *p_signal) { api_emit_signal(static_cast<%s *>(p_signal)); } },' % (lua_type, native))
    out += ['};', '']
    out.append(emit_sweep.generate(files, reg, g))
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True)
    ap.add_argument('--decl', nargs='+', required=True)
    args = ap.parse_args()
    reg = Registry()
    try:
        files = [D.read(p) for p in args.decl]
        for df in files:
            reg.add_file(df)
        reg.finish()
        text = generate(files, reg)
    except D.DeclError as e:
        sys.stderr.write('emit_grammar: %s\n' % e)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    if os.path.exists(args.out):
        with open(args.out) as fh:
            if fh.read() == text:
                return 0
    with open(args.out, 'w') as fh:
        fh.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
