#!/usr/bin/env python3
"""Writes the script API's wrappers and override classes from the
declaration lists.

    bindgen.py --out DIR --group NAME [--known A.decl ...] --decl B.decl ...

Every list given with --decl becomes DIR/<list name>.gen.cpp with its
collectors, wrappers, override classes and the two functions
corvane_declare_<list name>(L) and corvane_register_<list name>(L).
DIR/<group>.gen.cpp calls them, for all lists in the given order, from
<group>_declare_types(L) and <group>_register(L). Lists given with --known
only make their types known (another group generated them). The output is a
function of the input alone, so the build can regenerate it at any time.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decl as D  # noqa: E402

NUMBERS = {
    'int', 'unsigned int', 'unsigned', 'short', 'unsigned short', 'long', 'unsigned long', 'long long',
    'unsigned long long', 'char', 'signed char', 'unsigned char', 'float', 'double', 'real_t', 'size_t',
    'Uint8', 'Sint8', 'Uint16', 'Sint16', 'Uint32', 'Sint32', 'Uint64', 'Sint64', 'Error', 'ObjID',
    'lua_Number', 'wchar_t', 'int8_t', 'uint8_t', 'int16_t', 'uint16_t', 'int32_t', 'uint32_t', 'int64_t', 'uint64_t',
}


def mangle(native):
    """Native type as part of a C name: '::' as '__', template punctuation as
    '_' (IAPI::PropertyInfo -> IAPI__PropertyInfo, DVector<real_t> ->
    DVector_real_t_)."""
    t = native.replace(' ', '').replace('::', '__')
    return re.sub(r'[<>,*&]', '_', t)


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Type:
    def __init__(self, text, kind, base, const, ref, ptr, lua_type=None, target=None):
        self.text = text
        self.kind = kind
        self.base = base
        self.const = const
        self.ref = ref
        self.ptr = ptr
        self.lua_type = lua_type
        self.target = target  # engine class of an IRef

    @property
    def inout(self):
        return (self.ref and not self.const and self.kind in ('number', 'bool', 'string', 'variant', 'classptr')) or self.numptr

    @property
    def numptr(self):
        return self.ptr and not self.const and self.kind == 'number'


class Registry:
    """Every type the lists know, by native name."""

    def __init__(self):
        self.classes = {}  # native -> Class
        self.lua_types = {}  # native -> registered type name
        self.enums = set()
        self.irefs = {'IObjRef': 'IObj'}
        # IObjRef is a class of the script API in its own right, so a
        # parameter of it is a class named alone: nil is no reference and goes
        # on to the next overload (Variant(nil) is NIL, not an IOBJ holding
        # nothing). Other references to engine objects take nil as null.
        self.class_irefs = {'IObjRef'}
        self.iobj = set()

    def add_file(self, df):
        for t in df.types:
            self.lua_types[t.native] = t.lua_type
        for c in df.classes:
            self.classes[c.native] = c
            self.lua_types[c.native] = c.lua_type or c.native
            if c.override is not None:
                self.lua_types[override_native(c)] = override_native(c)
        self.enums.update(df.enums)
        self.irefs.update(df.irefs)

    def finish(self):
        changed = True
        while changed:
            changed = False
            for native, c in self.classes.items():
                if native in self.iobj:
                    continue
                if c.iobj or native == 'IObj' or self.resolve_class(c.base) in self.iobj:
                    self.iobj.add(native)
                    changed = True
        for native, c in self.classes.items():
            if c.override is not None and native in self.iobj:
                self.iobj.add(override_native(c))

    def resolve_class(self, name):
        return name if name in self.classes or name in self.lua_types else name

    def lookup(self, name, scope, table):
        """name as seen from inside scope (a class or namespace path)."""
        parts = scope.split('::') if scope else []
        while parts:
            candidate = '::'.join(parts) + '::' + name
            if candidate in table:
                return candidate
            parts.pop()
        return name if name in table else None

    def is_iobj(self, native):
        return native in self.iobj

    def classify(self, text, scope=None):
        t = text.strip()
        const = False
        if t.startswith('const '):
            const = True
            t = t[6:].strip()
        ref = ptr = False
        if t.endswith('&'):
            ref = True
            t = t[:-1].strip()
        elif t.endswith('*'):
            ptr = True
            t = t[:-1].strip()
        if t.endswith(' const'):
            const = True
            t = t[:-6].strip()
        if ref and t.endswith('*'):
            # A class pointer by reference: in-out, returned after the result.
            ptr = True
            t = t[:-1].strip()
        base = t
        if base == 'void' and not ptr:
            return Type(text, 'void', base, const, ref, ptr)
        if base == 'void' and ptr:
            return Type(text, 'voidptr', base, const, ref, ptr)
        if base == 'lua_State' and ptr:
            return Type(text, 'state', base, const, ref, ptr)
        if base == 'lua_Object':
            return Type(text, 'raw', base, const, ref, ptr)
        if base == 'char' and ptr:
            return Type(text, 'cstr', base, const, ref, ptr)
        if base in NUMBERS:
            return Type(text, 'number', base, const, ref, ptr)
        enum = self.lookup(base, scope, self.enums)
        if enum:
            return Type(text, 'number', enum, const, ref, ptr)
        if base == 'bool':
            return Type(text, 'bool', base, const, ref, ptr)
        if base == 'String':
            return Type(text, 'string', base, const, ref, ptr)
        if base == 'Variant' and not ptr:
            return Type(text, 'variant', base, const, ref, ptr, 'Variant')
        m = re.match(r'^IRef<(.+)>$', base)
        if m or base in self.irefs:
            target = m.group(1).strip() if m else self.irefs[base]
            return Type(text, 'iref', base, const, ref, ptr, self.lua_types.get(target, target), target)
        base = self.lookup(base, scope, self.lua_types) or base
        if base in self.lua_types:
            return Type(text, 'classptr' if ptr else 'class', base, const, ref, ptr, self.lua_types[base])
        raise D.DeclError('unknown type %r' % text)


def override_native(c):
    prefix = c.native[:len(c.native) - len(c.short)]
    return prefix + 'Lua__' + c.short


class Emitter:
    def __init__(self, reg, df, area):
        self.reg = reg
        self.df = df
        self.area = area
        self.out = []
        self.register = []
        self.declared = []

    def w(self, line=''):
        self.out.append(line)

    # Argument checks and reads

    def classify_param(self, p, scope):
        if not p.length:
            return self.reg.classify(p.ctype, scope)
        et = self.reg.classify(p.elem, scope)
        if p.buffer:
            if et.kind not in ('number', 'bool', 'class'):
                raise D.DeclError('cannot take a buffer of %r' % p.elem)
            return Type(p.ctype, 'buffer', et.base, et.const, False, True, et.lua_type, et)
        if et.kind not in ('number', 'class'):
            raise D.DeclError('cannot take an array of %r' % p.elem)
        return Type(p.ctype, 'array', et.base, et.const, False, True, et.lua_type, et)

    def emit_array_args(self, params, types, locals_, args, lua_name):
        """An array parameter of a native call takes one value from Lua (a
        number, or an object or nil) that stands for each of its elements:
        the call gets an array of the length that the declaration names,
        filled with copies of it, so the engine never reads past what Lua
        gave. nil gives a null array and a length of 0. The first element of a
        writable array of objects is copied back into the object given.
        Returns the lines that do that, for after the call."""
        names = {p.name: local for p, local in zip(params, locals_)}
        copy_back = []

        def expr(text):
            return re.sub(r'[A-Za-z_][A-Za-z0-9_]*', lambda m: names.get(m.group(0), m.group(0)), text)

        for i, (p, t) in enumerate(zip(params, types)):
            if t.kind != 'array':
                continue
            local = locals_[i]
            et = t.target
            self.w('\tint %s_len = (int)(%s);' % (local, expr(p.length)))
            self.w('\tif (%s_len > CORVANE_MAX_ARRAY_ARGUMENT) {' % local)
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("array length out of range in function '%s'" % lua_name))
            self.w('\t}')
            self.w('\tstd::vector<%s> %s_values;' % (et.base, local))
            if et.kind == 'class':
                self.w('\tif (%s) {' % local)
                self.w('\t\t%s_values.assign((size_t)(%s_len > 0 ? %s_len : 0), *%s);' % (local, local, local, local))
                self.w('\t}')
                if p.length in names:
                    j = [q.name for q in params].index(p.length)
                    args[j] = '(%s ? %s : 0)' % (local, args[j])
                if not et.const:
                    copy_back.append('if (%s && !%s_values.empty()) {' % (local, local))
                    copy_back.append('\t*const_cast<%s *>(%s) = %s_values[0];' % (et.base, local, local))
                    copy_back.append('}')
            else:
                self.w('\t%s_values.assign((size_t)(%s_len > 0 ? %s_len : 0), %s);' % (local, local, local, local))
            args[i] = '(%s_values.empty() ? nullptr : %s_values.data())' % (local, local)
        return copy_back

    @staticmethod
    def buffer_roles(params):
        """Parameters that a buffer speaks for, so that Lua does not pass
        them: the length of an in buffer (the table's length) and the count
        of an out buffer (how many elements it holds after the call)."""
        roles = {}
        for p in params:
            if p.buffer == 'in':
                roles[p.length] = 'filled'
            elif p.buffer == 'out' and p.count and p.count != 'return':
                roles[p.count] = 'consumed'
        return roles

    def emit_buffers(self, params, types, locals_, args, lua_name, left, positions):
        """A buffer is a Lua table of its elements (numbers, booleans or
        objects, from index 1). An in buffer is copied from the table given,
        which must hold nothing else, and its length parameter is the
        table's length. An out buffer is made of the count asked for (its
        length parameter, or an expression of the object), which must lie
        between 0 and what is left to read; its elements come back as a new
        table after the call. Returns the lines that push those tables."""
        names = {p.name: local for p, local in zip(params, locals_)}
        pushes = []

        def expr(text):
            return re.sub(r'[A-Za-z_][A-Za-z0-9_]*', lambda m: names.get(m.group(0), m.group(0)), text)

        for i, (p, t, position) in enumerate(zip(params, types, positions)):
            if t.kind != 'buffer':
                continue
            local = locals_[i]
            et = t.target
            check_type = c_string(('const ' + et.lua_type) if et.kind == 'class' else '')
            if p.buffer == 'in':
                self.w('\tint %s_len = corvane_buffer_length<%s>(tolua_S, %d, %s);' % (local, et.base, position, check_type))
                self.w('\tif (%s_len < 0) {' % local)
                self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string(
                    "argument #%d must be a table of %s values in function '%s'" % (position, et.lua_type or et.base, lua_name)))
                self.w('\t}')
                self.w('\tCorvaneBuffer<%s> %s;' % (et.base, local))
                self.w('\tcorvane_buffer_from_table(tolua_S, %d, %s, %s_len);' % (position, local, local))
                j = [q.name for q in params].index(p.length)
                self.w('\t%s = %s_len;' % (locals_[j], local))
            else:
                pos_of = {q.name: position for q, position in zip(params, positions)}
                if pos_of.get(p.length):
                    # The count as Lua gave it, before a narrower type wraps it.
                    self.w('\tlong long %s_len = corvane_count(tolua_tonumber(tolua_S, %d, 0));' % (local, pos_of[p.length]))
                else:
                    self.w('\tlong long %s_len = (long long)(%s);' % (local, expr(p.length)))
                cond = '%s_len < 0 || %s_len > CORVANE_MAX_BUFFER_COUNT' % (local, local)
                if left:
                    self.w('\tlong long %s_left = (long long)(%s);' % (local, left))
                    cond += ' || (%s_left >= 0 && %s_len > %s_left)' % (local, local, local)
                self.w('\tif (%s) {' % cond)
                self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("count out of range in function '%s'" % lua_name))
                self.w('\t}')
                self.w('\tCorvaneBuffer<%s> %s;' % (et.base, local))
                self.w('\t%s.allocate((int)%s_len);' % (local, local))
                if p.count is None:
                    count = '%s.size' % local
                elif p.count == 'return':
                    count = 'corvane_buffer_count(tolua_ret, %s.size)' % local
                else:
                    count = 'corvane_buffer_count(%s, %s.size)' % (names[p.count], local)
                push_type = c_string(et.lua_type if et.kind == 'class' else '')
                pushes.append('corvane_push_buffer(tolua_S, %s.data.get(), %s, %s);' % (local, count, push_type))
            args[i] = '%s.data.get()' % local
        return pushes

    def emit_range_checks(self, params, types, positions, lua_name):
        """A checked number outside its native type's range is refused
        rather than wrapped."""
        for p, t, position in zip(params, types, positions):
            if not p.checked or position is None:
                continue
            if t.kind != 'number':
                raise D.DeclError('only a number can be checked: %r' % p.name)
            self.w('\tif (lua_gettop(tolua_S) >= %d && !corvane_in_range<%s>(tolua_tonumber(tolua_S, %d, 0))) {' % (position, t.base, position))
            self.w('\t\tcorvane_range_error<%s>(tolua_S, %s);' % (t.base, c_string("argument #%d in function '%s'" % (position, lua_name))))
            self.w('\t}')

    @staticmethod
    def own_first(test, pos, own, lua_type):
        """A check of a value of the class whose metatable the wrapper holds
        as its upvalue: that metatable itself passes at once, anything else
        goes through tolua's check as before."""
        if own is None or lua_type != own:
            return test
        return '(!corvane_is_own_class(tolua_S, %d) && %s)' % (pos, test)

    def check(self, t, pos, has_default, own=None):
        d = '1' if has_default else '0'
        k = t.kind
        if k == 'buffer':
            return '!tolua_istable(tolua_S, %d, 0, &tolua_err)' % pos
        if k == 'array' and t.target.kind == 'number':
            return '!tolua_isnumber(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k == 'array':
            return '!tolua_isusertype(tolua_S, %d, %s, %s, &tolua_err)' % (pos, c_string('const ' + t.lua_type), d)
        if k == 'number':
            return '!tolua_isnumber(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k == 'bool':
            return '!tolua_isboolean(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k in ('string', 'cstr'):
            return '!tolua_isstring(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k == 'class':
            name = ('const ' if (t.const or not t.ref) else '') + t.lua_type
            test = '(tolua_isvaluenil(tolua_S, %d, &tolua_err) || !tolua_isusertype(tolua_S, %d, %s, 0, &tolua_err))' % (
                pos, pos, c_string(name))
            test = self.own_first(test, pos, own, t.lua_type)
            if has_default:
                return '(lua_gettop(tolua_S) >= %d && %s)' % (pos, test)
            return test
        if k == 'classptr':
            name = ('const ' if t.const else '') + t.lua_type
            return self.own_first('!tolua_isusertype(tolua_S, %d, %s, %s, &tolua_err)' % (pos, c_string(name), d), pos, own,
                                  t.lua_type)
        if k == 'iref' and t.base in self.reg.class_irefs:
            test = '(tolua_isvaluenil(tolua_S, %d, &tolua_err) || !tolua_isiobj(tolua_S, %d, 0, &tolua_err))' % (pos, pos)
            if has_default:
                return '(lua_gettop(tolua_S) >= %d && %s)' % (pos, test)
            return test
        if k == 'iref':
            return '!tolua_isiobj(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k == 'variant':
            return '!tolua_isVariant(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k == 'voidptr':
            return '!tolua_isuserdata(tolua_S, %d, %s, &tolua_err)' % (pos, d)
        if k in ('state', 'raw'):
            return None
        raise D.DeclError('cannot take a parameter of type %r' % t.text)

    def read(self, t, pos, default, name):
        """Declaration of the local that holds the argument."""
        k = t.kind
        if k == 'array' and t.target.kind == 'number':
            return '%s %s = corvane_tonumber<%s>(tolua_tonumber(tolua_S, %d, 0));' % (t.base, name, t.base, pos)
        if k == 'array':
            return 'const %s *%s = (const %s *)tolua_tousertype(tolua_S, %d, 0);' % (t.base, name, t.base, pos)
        absent = 'lua_gettop(tolua_S) < %d' % pos
        if k == 'number':
            d = '(lua_Number)(%s)' % default if default else '0'
            return '%s %s = corvane_tonumber<%s>(tolua_tonumber(tolua_S, %d, %s));' % (t.base, name, t.base, pos, d)
        if k == 'bool':
            if default:
                return 'bool %s = %s ? (bool)(%s) : tolua_toboolean(tolua_S, %d, 0) != 0;' % (name, absent, default, pos)
            return 'bool %s = tolua_toboolean(tolua_S, %d, 0) != 0;' % (name, pos)
        if k == 'string':
            if default:
                return 'String %s = %s ? String(%s) : corvane_to_string(tolua_S, %d);' % (name, absent, default, pos)
            return 'String %s = corvane_to_string(tolua_S, %d);' % (name, pos)
        if k == 'cstr':
            return 'const char *%s = tolua_tostring(tolua_S, %d, %s);' % (name, pos, default or '0')
        if k == 'class':
            cq = 'const ' if t.const else ''
            if default:
                return '%s %s = %s ? %s(%s) : *(%s *)tolua_tousertype(tolua_S, %d, 0);' % (
                    t.base, name, absent, t.base, default, t.base, pos)
            if t.ref:
                return '%s%s &%s = *(%s%s *)tolua_tousertype(tolua_S, %d, 0);' % (cq, t.base, name, cq, t.base, pos)
            return '%s %s = *(%s *)tolua_tousertype(tolua_S, %d, 0);' % (t.base, name, t.base, pos)
        if k == 'classptr':
            cq = 'const ' if t.const else ''
            return '%s%s *%s = (%s%s *)tolua_tousertype(tolua_S, %d, %s);' % (cq, t.base, name, cq, t.base, pos, default or '0')
        if k == 'iref':
            return 'IRef<%s> %s = corvane_iref_cast<%s>(tolua_toiobj(tolua_S, %d, 0));' % (t.target, name, t.target, pos)
        if k == 'variant':
            if default:
                return 'Variant %s = %s ? Variant(%s) : tolua_toVariant(tolua_S, %d, 0);' % (name, absent, default, pos)
            return 'Variant %s = tolua_toVariant(tolua_S, %d, 0);' % (name, pos)
        if k == 'voidptr':
            return 'void *%s = tolua_touserdata(tolua_S, %d, %s);' % (name, pos, default or '0')
        if k == 'state':
            return 'lua_State *%s = tolua_S;' % name
        if k == 'raw':
            return 'int %s = lua_gettop(tolua_S) >= %d ? %d : 0;' % (name, pos, pos)
        raise D.DeclError('cannot read %r' % t.text)

    def push(self, t, expr, noref=False):
        k = t.kind
        if k == 'number':
            return 'tolua_pushnumber(tolua_S, (lua_Number)(%s));' % expr
        if k == 'bool':
            return 'tolua_pushboolean(tolua_S, (bool)(%s));' % expr
        if k == 'string':
            return 'corvane_push_string(tolua_S, %s);' % expr
        if k == 'cstr':
            return 'tolua_pushstring(tolua_S, (const char *)(%s));' % expr
        if k == 'class':
            if t.ref:
                name = ('const ' if t.const else '') + t.lua_type
                return 'tolua_pushusertype(tolua_S, (void *)&(%s), %s);' % (expr, c_string(name))
            return 'corvane_push_copy<%s>(tolua_S, %s, %s);' % (t.base, expr, c_string(t.lua_type))
        if k == 'classptr':
            if noref:
                return 'tolua_pushiobj_noref(tolua_S, (IObj *)(%s), %s);' % (expr, c_string(t.lua_type))
            name = ('const ' if t.const else '') + t.lua_type
            return 'tolua_pushusertype(tolua_S, (void *)(%s), %s);' % (expr, c_string(name))
        if k == 'iref':
            return 'tolua_pushiobj(tolua_S, IRef<IObj>(%s), %s, false);' % (expr, c_string(t.lua_type))
        if k == 'variant':
            return 'tolua_pushVariant(tolua_S, %s);' % expr
        if k == 'voidptr':
            return 'tolua_pushuserdata(tolua_S, (void *)(%s));' % expr
        raise D.DeclError('cannot return %r' % t.text)

    # Names

    def lua_path(self, c):
        parts = []
        x = c
        while x is not None:
            parts.insert(0, D.lua_short(x.short))
            x = x.outer
        return '_'.join(list(c.module) + parts)

    def scope(self, c):
        return c.native

    # Wrappers

    def wrapper(self, name, prev, lua_name, self_check, params, scope, call, ret, invalid_self, has_self,
                noref=False, post=None, left=None, own=None):
        """One method wrapper. self_check: C test of position 1 failing, or
        None when no position is used for self. call: function of the
        argument names giving the C++ call expression. own: the registered
        type of the class whose metatable the wrapper's closure holds
        (corvane_method), or None."""
        types = [self.classify_param(p, scope) for p in params]
        self.w('int %s(lua_State *tolua_S) {' % name)
        self.w('\ttolua_Error tolua_err;')
        conds = []
        pos = 1
        if self_check:
            conds.append(self_check)
            pos = 2
        positions = []
        roles = self.buffer_roles(params)
        for p, t in zip(params, types):
            if t.kind == 'state' or p.buffer == 'out' or p.name in roles:
                positions.append(None)
                continue
            c = self.check(t, pos, p.default is not None, own)
            if c:
                conds.append(c)
            positions.append(pos)
            pos += 1
        conds.append('!tolua_isnoobj(tolua_S, %d, &tolua_err)' % pos)
        self.w('\tif (' + ' ||\n\t\t\t'.join(conds) + ') {')
        if prev:
            self.w('\t\treturn %s(tolua_S);' % prev)
        else:
            self.w('\t\ttolua_error(tolua_S, %s, &tolua_err);' % c_string('#ferror in function \'%s\'.' % lua_name))
            self.w('\t\treturn 0;')
        self.w('\t}')
        self.emit_range_checks(params, types, positions, lua_name)
        if has_self:
            self.w('\t' + has_self)
        args = []
        locals_ = []
        for i, (p, t, position) in enumerate(zip(params, types, positions)):
            local = 'tolua_arg%d' % i
            if t.kind == 'buffer':
                args.append(None)
            elif p.name in roles:
                self.w('\t%s %s = 0;' % (t.base, local))
                args.append('&' + local if t.numptr else local)
            else:
                self.w('\t' + self.read(t, position or 0, p.default, local))
                args.append('&' + local if t.numptr else local)
            locals_.append(local)
        # Nothing is made for the call before self is known to be there.
        if has_self:
            self.w('\tif (!self) {')
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in function '%s'" % invalid_self))
            self.w('\t}')
        copy_back = self.emit_array_args(params, types, locals_, args, lua_name)
        buffer_pushes = self.emit_buffers(params, types, locals_, args, lua_name, left, positions)
        count = 0
        expr = call(args)
        rt = self.reg.classify(ret, scope) if ret != 'void' else None
        if rt is None:
            self.w('\t%s;' % expr)
            for line in copy_back:
                self.w('\t' + line)
        else:
            if rt.kind == 'class' and rt.ref:
                self.w('\t%s%s &tolua_ret = %s;' % ('const ' if rt.const else '', rt.base, expr))
            elif rt.kind == 'class':
                self.w('\t%s tolua_ret = %s;' % (rt.base, expr))
            else:
                self.w('\tauto &&tolua_ret = %s;' % expr)
            for line in copy_back:
                self.w('\t' + line)
            if post:
                self.w('\t' + post)
            self.w('\t' + self.push(rt, 'tolua_ret', noref))
            count += 1
        for p, t, local in zip(params, types, locals_):
            if t.kind == 'buffer' and p.buffer == 'out':
                self.w('\t' + buffer_pushes.pop(0))
                count += 1
            elif t.inout and p.name not in roles:
                self.w('\t' + self.push(t, local))
                count += 1
        self.w('\treturn %d;' % count)
        self.w('}')
        self.w()

    def emit_functions(self, c, funcs, target, self_type, lua_class_path, base_call=None, is_override=False):
        """Wrappers of a class's functions, numbered per Lua name. Returns
        registration lines."""
        regs = []
        counters = {}
        for f in funcs:
            if f == ('delete',):
                name = 'tolua_corvane_%s_delete00' % lua_class_path
                self.emit_delete(name, target, self_type)
                regs.append('tolua_function(tolua_S, "delete", %s);' % name)
                continue
            n = counters.get(f.lua_name, 0)
            counters[f.lua_name] = n + 1
            sym = re.sub(r'[^A-Za-z0-9_]', '_', f.lua_name) if f.kind == 'operator' else f.name
            if base_call:
                sym = f.lua_name
            name = 'tolua_corvane_%s_%s%02d' % (lua_class_path, sym, n)
            prev = 'tolua_corvane_%s_%s%02d' % (lua_class_path, sym, n - 1) if n else None
            scope = getattr(c, 'scope', None) or c.native
            if f.kind == 'ctor':
                for local in (False, True):
                    self.emit_ctor(name + ('_local' if local else ''), (prev + '_local' if local else prev) if prev else None,
                                   f, target, scope)
                regs.append('tolua_function(tolua_S, "new", %s);' % name)
                regs.append('tolua_function(tolua_S, "new_local", %s_local);' % name)
                regs.append('tolua_function(tolua_S, ".call", %s_local);' % name)
                continue
            if f.kind == 'static':
                self_check = '!tolua_isusertable(tolua_S, 1, %s, 0, &tolua_err)' % c_string(self_type)
                has_self = None
                call = lambda a, f=f: '%s::%s(%s)' % (target, f.name, ', '.join(a))
            else:
                st = ('const ' if f.const else '') + self_type
                self_check = self.own_first('!tolua_isusertype(tolua_S, 1, %s, 0, &tolua_err)' % c_string(st), 1,
                                            self_type, self_type)
                has_self = '%s%s *self = (%s%s *)tolua_tousertype(tolua_S, 1, 0);' % (
                    'const ' if f.const else '', target, 'const ' if f.const else '', target)
                if base_call:
                    call = lambda a, f=f: 'self->%s::%s(%s)' % (base_call, f.name, ', '.join(a))
                elif f.kind == 'operator':
                    call = self.operator_call(f)
                else:
                    call = lambda a, f=f: 'self->%s(%s)' % (f.name, ', '.join(a))
            invalid = f.lua_name if base_call else f.name
            self.wrapper(name, prev, f.lua_name, self_check, f.params, scope, call, f.ret, invalid, has_self, f.noref,
                         left=f.left, own=self_type)
            regs.append('corvane_method(tolua_S, %s, %s);' % (c_string(f.lua_name), name))
        return regs

    def operator_call(self, f):
        op = f.name[len('operator'):]
        if getattr(f, 'conversion', False):
            return lambda a: '(%s)(*self)' % f.ret
        if op == '[]' and f.lua_name == '.seti':
            return lambda a: '(*self)[%s] = %s' % (a[0], a[1])
        if op == '[]':
            return lambda a: '(*self)[%s]' % a[0]
        if op == '-' and not f.params:
            return lambda a: '-(*self)'
        if op == '*' and not f.params:
            return lambda a: '*(*self)'
        return lambda a: '(*self) %s %s' % (op, a[0])

    def emit_ctor(self, name, prev, f, target, scope):
        types = [self.classify_param(p, scope) for p in f.params]
        iobj = self.reg.is_iobj(target)
        local = name.endswith('_local')
        self.w('int %s(lua_State *tolua_S) {' % name)
        self.w('\ttolua_Error tolua_err;')
        conds = ['!tolua_isusertable(tolua_S, 1, %s, 0, &tolua_err)' % c_string(self.reg.lua_types[target])]
        pos = 2
        positions = []
        for p, t in zip(f.params, types):
            if t.kind == 'state':
                positions.append(None)
                continue
            c = self.check(t, pos, p.default is not None)
            if c:
                conds.append(c)
            positions.append(pos)
            pos += 1
        conds.append('!tolua_isnoobj(tolua_S, %d, &tolua_err)' % pos)
        self.w('\tif (' + ' ||\n\t\t\t'.join(conds) + ') {')
        if prev:
            self.w('\t\treturn %s(tolua_S);' % prev)
        else:
            self.w('\t\ttolua_error(tolua_S, "#ferror in function \'new\'.", &tolua_err);')
            self.w('\t\treturn 0;')
        self.w('\t}')
        self.emit_range_checks(f.params, types, positions, 'new')
        args = []
        for i, (p, t, position) in enumerate(zip(f.params, types, positions)):
            a = 'tolua_arg%d' % i
            self.w('\t' + self.read(t, position or 0, p.default, a))
            args.append(a)
        self.emit_array_args(f.params, types, list(args), args, 'new')
        # A template type's commas would split the macro's argument.
        self.w('\tusing tolua_type = %s;' % target)
        self.w('\tcorvane_before_construction<tolua_type>();')
        self.w('\ttolua_type *tolua_ret = memnew(tolua_type(%s));' % ', '.join(args))
        lua_type = c_string(self.reg.lua_types[target])
        if iobj:
            # Engine objects live by reference counting: whatever the name
            # of the constructor, Lua holds one keep-alive box, never a
            # second owner.
            self.w('\ttolua_pushiobj_noref(tolua_S, (IObj *)tolua_ret, %s);' % lua_type)
            self.w('\tif (tolua_ret && lua_isnil(tolua_S, -1)) {')
            self.w('\t\t// No reference record could be had: the object is nobody\'s.')
            self.w('\t\tmemdelete(tolua_ret);')
            self.w('\t}')
        else:
            self.w('\ttolua_pushusertype(tolua_S, (void *)tolua_ret, %s);' % lua_type)
            if local:
                self.w('\ttolua_register_gc(tolua_S, lua_gettop(tolua_S));')
        if f.keep:
            # The object points at these arguments without owning them: its
            # userdata keeps theirs alive.
            for t, position in zip(types, positions):
                if position and t.kind in ('class', 'classptr'):
                    self.w('\tcorvane_keep_argument(tolua_S, lua_gettop(tolua_S), %d);' % position)
        self.w('\treturn 1;')
        self.w('}')
        self.w()

    def emit_delete(self, name, target, lua_type):
        iobj = self.reg.is_iobj(target)
        self.w('int %s(lua_State *tolua_S) {' % name)
        self.w('\ttolua_Error tolua_err;')
        self.w('\tif (!tolua_isusertype(tolua_S, 1, %s, 0, &tolua_err) ||' % c_string(lua_type))
        self.w('\t\t\t!tolua_isnoobj(tolua_S, 2, &tolua_err)) {')
        self.w('\t\ttolua_error(tolua_S, "#ferror in function \'delete\'.", &tolua_err);')
        self.w('\t\treturn 0;')
        self.w('\t}')
        self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (target, target))
        self.w('\tif (!self) {')
        self.w('\t\ttolua_error(tolua_S, "invalid \'self\' in function \'delete\'", nullptr);')
        self.w('\t}')
        if iobj:
            self.w('\ttolua_iobj_delete(tolua_S, 1, (IObj *)self);')
        else:
            self.w('\tcorvane_delete_plain(tolua_S, self);')
        self.w('\treturn 0;')
        self.w('}')
        self.w()

    def emit_collector(self, native):
        # The C++ type decides whether the userdata holds an engine object
        # (the collector lets go of its box) or a plain one (it is deleted).
        name = 'tolua_collect_%s' % mangle(native)
        self.w('int %s(lua_State *tolua_S) {' % name)
        self.w('\treturn corvane_collect<%s>(tolua_S);' % native)
        self.w('}')
        self.w()
        return name

    def emit_variable(self, c, v):
        t = self.reg.classify(v.ctype, c.native)
        suffix = '%s_%s' % (mangle(c.native), v.name)
        getter = 'tolua_get_' + suffix
        owner = c.native
        self.w('int %s(lua_State *tolua_S) {' % getter)
        if v.static:
            access = '%s::%s' % (owner, v.native)
        else:
            self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (owner, owner))
            self.w('\tif (!self) {')
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in accessing variable '%s'" % v.name))
            self.w('\t}')
            access = 'self->%s' % v.native
        if t.kind == 'class':
            # Points into the owner: no copy, no collector.
            name = ('const ' if t.const else '') + t.lua_type
            self.w('\ttolua_pushusertype(tolua_S, (void *)&%s, %s);' % (access, c_string(name)))
        else:
            self.w('\t' + self.push(t, access))
        self.w('\treturn 1;')
        self.w('}')
        self.w()
        # A read-only variable refuses assignment (tolua++ would otherwise
        # store the value beside it, in the object's peer or the class table).
        setter = 'tolua_set_' + suffix
        if v.readonly or t.const:
            self.w('int %s(lua_State *tolua_S) {' % setter)
            self.w('\ttolua_error(tolua_S, %s, nullptr);' % c_string("variable '%s' is read-only" % v.name))
            self.w('\treturn 0;')
            self.w('}')
            self.w()
        else:
            setter = 'tolua_set_' + suffix
            self.w('int %s(lua_State *tolua_S) {' % setter)
            if not v.static:
                self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (owner, owner))
                self.w('\tif (!self) {')
                self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in accessing variable '%s'" % v.name))
                self.w('\t}')
            if v.checked:
                if t.kind != 'number':
                    raise D.DeclError('only a number can be checked: %r' % v.name)
                self.w('\tif (lua_isnumber(tolua_S, 2) && !corvane_in_range<%s>(lua_tonumber(tolua_S, 2))) {' % t.base)
                self.w('\t\tcorvane_range_error<%s>(tolua_S, %s);' % (t.base, c_string("assignment to variable '%s'" % v.name)))
                self.w('\t}')
            self.emit_assign(t, access, 2, 'variable assignment', c.native)
            self.w('\treturn 0;')
            self.w('}')
            self.w()
        return 'tolua_variable(tolua_S, %s, %s, %s);' % (c_string(v.name), getter, setter)

    def emit_assign(self, t, target, pos, what, scope):
        vt = Type(t.text, t.kind, t.base, True, True, t.ptr, t.lua_type, t.target)
        self.w('\ttolua_Error tolua_err;')
        check = self.check(vt if t.kind == 'class' else t, pos, False)
        self.w('\tif (%s) {' % check)
        self.w('\t\ttolua_error(tolua_S, %s, &tolua_err);' % c_string('#vinvalid type in %s.' % what))
        self.w('\t}')
        if t.kind == 'class':
            self.w('\t%s = *(const %s *)tolua_tousertype(tolua_S, %d, 0);' % (target, t.base, pos))
        else:
            plain = Type(t.text, t.kind, t.base, t.const, False, t.ptr, t.lua_type, t.target)
            self.w('\t' + self.read(plain, pos, None, 'tolua_value'))
            self.w('\t%s = tolua_value;' % target)

    def emit_char_array(self, c, a):
        """A char array is a string variable to scripts: the getter gives all
        its bytes (it need not hold a terminating zero), the setter copies at
        most its length and zeroes the rest."""
        suffix = '%s_%s' % (mangle(c.native), a.name)
        owner = c.native
        getter, setter = 'tolua_get_' + suffix, 'tolua_set_' + suffix
        for name in (getter, setter):
            self.w('int %s(lua_State *tolua_S) {' % name)
            self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (owner, owner))
            self.w('\tif (!self) {')
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in accessing variable '%s'" % a.name))
            self.w('\t}')
            if name == getter:
                self.w('\tlua_pushlstring(tolua_S, (const char *)self->%s, %d);' % (a.name, a.length))
                self.w('\treturn 1;')
            else:
                self.w('\ttolua_Error tolua_err;')
                self.w('\tif (!tolua_isstring(tolua_S, 2, 0, &tolua_err)) {')
                self.w('\t\ttolua_error(tolua_S, "#vinvalid type in variable assignment.", &tolua_err);')
                self.w('\t}')
                self.w('\tsize_t tolua_len = 0;')
                self.w('\tconst char *tolua_text = lua_tolstring(tolua_S, 2, &tolua_len);')
                self.w('\tsize_t tolua_n = tolua_len < %d ? tolua_len : %d;' % (a.length, a.length))
                self.w('\tmemset(self->%s, 0, %d);' % (a.name, a.length))
                self.w('\tmemcpy(self->%s, tolua_text, tolua_n);' % a.name)
                self.w('\treturn 0;')
            self.w('}')
            self.w()
        return 'tolua_variable(tolua_S, %s, %s, %s);' % (c_string(a.name), getter, setter)

    def emit_array(self, c, a, lua_class_path):
        t = self.reg.classify(a.ctype, c.native)
        owner = c.native
        names = []
        for kind in ('get', 'set'):
            name = 'tolua_%s_corvane_%s_%s' % (kind, lua_class_path, a.name)
            names.append(name)
            self.w('int %s(lua_State *tolua_S) {' % name)
            self.w('\tlua_pushstring(tolua_S, ".self");')
            self.w('\tlua_rawget(tolua_S, 1);')
            self.w('\t%s *self = (%s *)lua_touserdata(tolua_S, -1);' % (owner, owner))
            self.w('\tlua_pop(tolua_S, 1);')
            self.w('\tif (!self) {')
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in accessing variable '%s'" % a.name))
            self.w('\t}')
            self.w('\t{')
            self.w('\t\ttolua_Error tolua_err;')
            self.w('\t\tif (!tolua_isnumber(tolua_S, 2, 0, &tolua_err)) {')
            self.w('\t\t\ttolua_error(tolua_S, "#vinvalid type in array indexing.", &tolua_err);')
            self.w('\t\t}')
            self.w('\t}')
            self.w('\tint tolua_index = corvane_tonumber<int>(tolua_tonumber(tolua_S, 2, 0));')
            self.w('\tif (tolua_index < 0 || tolua_index >= %d) {' % a.length)
            self.w('\t\ttolua_error(tolua_S, "array indexing out of range.", nullptr);')
            self.w('\t}')
            access = 'self->%s[tolua_index]' % a.name
            if kind == 'get':
                if t.kind == 'class':
                    self.w('\ttolua_pushusertype(tolua_S, (void *)&%s, %s);' % (access, c_string(t.lua_type)))
                else:
                    self.w('\t' + self.push(t, access))
                self.w('\treturn 1;')
            else:
                self.emit_assign(t, access, 3, 'variable assignment', c.native)
                self.w('\treturn 0;')
            self.w('}')
            self.w()
        return 'tolua_array(tolua_S, %s, %s, %s);' % (c_string(a.name), names[0], names[1])

    # Override classes

    def emit_override_class(self, c):
        ov = c.override
        X = c.native
        short = 'Lua__' + c.short
        ns = c.module
        for n in ns:
            self.w('namespace %s {' % n)
        self.w('class %s : public %s, public ToluaBase {' % (short, c.short if ns else X))
        self.w('public:')
        self.w('\tLuaSignalHandler *_signal_handler;')
        self.w()
        ctors = [f for f in c.items if isinstance(f, D.Function) and f.kind == 'ctor'] if ov.ctors else []
        for f in ctors:
            params = ', '.join('%s %s' % (p.ctype, p.name) for p in f.params)
            args = ', '.join(p.name for p in f.params)
            self.w('\t%s(%s) :' % (short, params))
            self.w('\t\t\t%s(%s), _signal_handler(nullptr) {' % (c.short if ns else X, args))
            self.w('\t\tcorvane_override_constructed(this);')
            self.w('\t\t_signal_handler = corvane_new_signal_handler();')
            self.w('\t\tlua_state = nullptr;')
            self.w('\t}')
        self.w('\t~%s() override {' % short)
        self.w('\t\tdetach_instance();')
        self.w('\t\tif (_signal_handler) {')
        self.w('\t\t\tmemdelete(_signal_handler);')
        self.w('\t\t}')
        self.w('\t}')
        self.w()
        self.kept_members = []
        for op in ov.ops:
            self.emit_override_op(c, op)
        if self.kept_members:
            self.w('private:')
            for m in self.kept_members:
                self.w(m)
        self.w('};')
        for n in ns:
            self.w('} // namespace %s' % n)
        self.w()

    def emit_override_op(self, c, op):
        X = c.native
        types = [None if p.length else self.reg.classify(p.ctype, X) for p in op.params]
        params = ', '.join('%s %s' % (p.ctype, p.name) for p in op.params)
        const = ' const' if op.const else ''
        declarer = getattr(op, 'declarer', None) or c.short
        label = '%s::%s' % (declarer, op.name)
        self.w('\t%s %s(%s)%s override {' % (op.ret, op.name, params, const))
        self.w('\t\tif (push_method(%s, nullptr)) {' % c_string(op.name))
        self.w('\t\t\tlua_State *tolua_S = lua_state;')
        outs = []
        # Buffers reach the Lua override in the shapes a script calls with:
        # an in buffer as a table (its length not passed), an out buffer as
        # the table it returns after the result.
        roles = self.buffer_roles(op.params)
        out_buffers = []
        pushed = 0
        for p, t in zip(op.params, types):
            if p.buffer and p.count:
                raise D.DeclError('an override cannot count an out buffer: %r' % p.name)
            if p.buffer == 'out':
                out_buffers.append(p)
                continue
            if p.name in roles:
                continue
            if p.buffer == 'in':
                et = self.reg.classify(p.elem, X)
                self.w('\t\t\tcorvane_push_buffer(tolua_S, %s, (int)(%s), %s);' % (
                    p.name, p.length, c_string(et.lua_type if et.kind == 'class' else '')))
            elif p.length:
                outs += self.override_push_array(p, X)
            else:
                self.w('\t\t\t' + self.override_push(t, p.name))
            pushed += 1
        has_ret = op.ret != 'void'
        kept = None
        if has_ret:
            rt = self.reg.classify(op.ret, X)
            if rt.kind == 'class' and rt.ref:
                # A reference result outlives the call: the object keeps the
                # last copy that Lua returned.
                kept = 'tolua_kept_%s_%d' % (op.name, len(self.kept_members))
                self.kept_members.append('\t%s %s;' % (rt.base, kept))
        self.w('\t\t\tlua_call(tolua_S, %d, %d);' % (1 + pushed, (1 if has_ret else 0) + len(out_buffers)))
        for k, p in enumerate(out_buffers):
            et = self.reg.classify(p.elem, X)
            self.w('\t\t\tcorvane_buffer_from_result(tolua_S, %d, %s, (int)(%s), %s, %s);' % (
                k - len(out_buffers), p.name, p.length, c_string(('const ' + et.lua_type) if et.kind == 'class' else ''),
                c_string(label)))
        if out_buffers:
            self.w('\t\t\tlua_pop(tolua_S, %d);' % len(out_buffers))
        if kept:
            self.w('\t\t\t%s = corvane_result_copy<%s>(tolua_S, -1, %s, %s);' % (
                kept, rt.base, c_string('const ' + rt.lua_type), c_string(label)))
        elif has_ret:
            self.w('\t\t\t' + self.override_result(rt, label))
        if has_ret:
            self.w('\t\t\tlua_pop(tolua_S, 1);')
        for line in outs:
            self.w('\t\t\t' + line)
        self.w('\t\t\treturn%s;' % ((' ' + (kept or 'tolua_result')) if has_ret else ''))
        self.w('\t\t}')
        args = ', '.join(p.name for p in op.params)
        if op.pure:
            self.w('\t\tif (lua_state) {')
            self.w('\t\t\tToluaBase::raise_pure_missing(lua_state, %s);' % c_string(label))
            self.w('\t\t}')
            self.w('\t\tToluaBase::report_pure_without_state(%s);' % c_string(label))
            if has_ret:
                if kept:
                    self.w('\t\treturn %s;' % kept)
                elif rt.kind in ('classptr', 'voidptr', 'cstr'):
                    self.w('\t\treturn nullptr;')
                else:
                    # A value-initialised result (spelled through a
                    # template so that "unsigned char" is one type name).
                    self.w('\t\treturn corvane_zero<%s>();' % (rt.base if rt.kind not in ('iref',) else 'IRef<%s>' % rt.target))
        else:
            self.w('\t\treturn %s::%s(%s);' % (c.short if c.module else X, op.name, args))
        self.w('\t}')
        self.w()

    def override_push_array(self, p, scope):
        """Pushes an array argument as a Lua table of its elements (nil for a
        null pointer). A writable array of numbers is read back from the
        same table after the call: the Lua override fills it. Returns the
        read-back lines."""
        et = self.reg.classify(p.elem, scope)
        n = p.length
        elem = '%s[tolua_i]' % p.name
        if et.kind == 'class':
            lua_type = ('const ' if et.const else '') + et.lua_type
            push = 'tolua_pushusertype(tolua_S, (void *)&%s, %s);' % (elem, c_string(lua_type))
        elif et.kind in ('number', 'bool', 'iref'):
            push = self.push(et, elem)
        else:
            raise D.DeclError('cannot pass an array of %r' % p.elem)
        writable = et.kind == 'number' and not et.const
        if writable:
            self.w('\t\t\tint %s_ref = LUA_NOREF;' % p.name)
        self.w('\t\t\tif (%s) {' % p.name)
        self.w('\t\t\t\tlua_createtable(tolua_S, (int)(%s) > 0 ? (int)(%s) : 0, 0);' % (n, n))
        self.w('\t\t\t\tfor (int tolua_i = 0; tolua_i < (int)(%s); tolua_i++) {' % n)
        self.w('\t\t\t\t\t' + push)
        self.w('\t\t\t\t\tlua_rawseti(tolua_S, -2, tolua_i + 1);')
        self.w('\t\t\t\t}')
        if writable:
            self.w('\t\t\t\tlua_pushvalue(tolua_S, -1);')
            self.w('\t\t\t\t%s_ref = luaL_ref(tolua_S, LUA_REGISTRYINDEX);' % p.name)
        self.w('\t\t\t} else {')
        self.w('\t\t\t\tlua_pushnil(tolua_S);')
        self.w('\t\t\t}')
        if not writable:
            return []
        return ['if (%s_ref != LUA_NOREF) {' % p.name,
                '\tlua_rawgeti(tolua_S, LUA_REGISTRYINDEX, %s_ref);' % p.name,
                '\tfor (int tolua_i = 0; tolua_i < (int)(%s); tolua_i++) {' % n,
                '\t\tlua_rawgeti(tolua_S, -1, tolua_i + 1);',
                '\t\t%s = corvane_tonumber<%s>(tolua_tonumber(tolua_S, -1, (lua_Number)%s));' % (elem, et.base, elem),
                '\t\tlua_pop(tolua_S, 1);',
                '\t}',
                '\tlua_pop(tolua_S, 1);',
                '\tluaL_unref(tolua_S, LUA_REGISTRYINDEX, %s_ref);' % p.name,
                '}']

    def override_push(self, t, name):
        k = t.kind
        if k in ('number', 'bool') and t.ptr:
            # A buffer of numbers (or a flag to write): its address, for a
            # script to pass on.
            return 'tolua_pushuserdata(tolua_S, (void *)%s);' % name
        if k == 'class':
            lua_type = ('const ' if (t.const and t.ref) else '') + t.lua_type
            return 'tolua_pushusertype(tolua_S, (void *)&%s, %s);' % (name, c_string(lua_type))
        if k == 'classptr':
            return 'tolua_pushusertype(tolua_S, (void *)%s, %s);' % (name, c_string(t.lua_type))
        return self.push(t, name)

    def override_result(self, t, label):
        k = t.kind
        if k == 'number':
            return '%s tolua_result = corvane_tonumber<%s>(tolua_tonumber(tolua_S, -1, 0));' % (t.base, t.base)
        if k == 'bool':
            return 'bool tolua_result = tolua_toboolean(tolua_S, -1, 0) != 0;'
        if k == 'string':
            return 'String tolua_result = corvane_to_string(tolua_S, lua_gettop(tolua_S));'
        if k == 'variant':
            return 'Variant tolua_result = tolua_toVariant(tolua_S, -1, 0);'
        if k == 'iref':
            return 'IRef<%s> tolua_result = corvane_iref_cast<%s>(tolua_toiobj(tolua_S, -1, 0));' % (t.target, t.target)
        if k == 'classptr':
            return '%s *tolua_result = (%s *)tolua_tousertype(tolua_S, -1, 0);' % (t.base, t.base)
        if k == 'voidptr':
            return 'void *tolua_result = tolua_touserdata(tolua_S, -1, 0);'
        if k == 'cstr':
            # The text lives in the Lua string; the registry keeps the last
            # one returned alive, so the pointer stays valid after the pop.
            return 'const char *tolua_result = corvane_keep_cstr_result(tolua_S);'
        if k == 'class' and not t.ref:
            return '%s tolua_result = corvane_result_copy<%s>(tolua_S, -1, %s, %s);' % (
                t.base, t.base, c_string('const ' + t.lua_type), c_string(label))
        raise D.DeclError('an override cannot return %r' % t.text)

    def emit_override_bindings(self, c):
        ov = c.override
        native = override_native(c)
        X = c.native
        path = self.lua_path(c)
        ov_path = path[:len(path) - len(D.lua_short(c.short))] + 'Lua__' + D.lua_short(c.short)
        regs = []
        # The override class is collected when its class is.
        collector = self.emit_collector(native) if c.collect else 'nullptr'
        # tolua__set_instance
        name = 'tolua_corvane_%s_tolua__set_instance00' % ov_path
        self.w('int %s(lua_State *tolua_S) {' % name)
        self.w('\ttolua_Error tolua_err;')
        self.w('\tif (!tolua_isusertype(tolua_S, 1, %s, 0, &tolua_err) ||' % c_string(native))
        self.w('\t\t\t!tolua_isvalue(tolua_S, 2, 0, &tolua_err) ||')
        self.w('\t\t\t!tolua_isnoobj(tolua_S, 3, &tolua_err)) {')
        self.w('\t\ttolua_error(tolua_S, "#ferror in function \'tolua__set_instance\'.", &tolua_err);')
        self.w('\t\treturn 0;')
        self.w('\t}')
        self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (native, native))
        self.w('\tif (!self) {')
        self.w('\t\ttolua_error(tolua_S, "invalid \'self\' in function \'tolua__set_instance\'", nullptr);')
        self.w('\t}')
        self.w('\tself->attach_instance(tolua_S, 2);')
        self.w('\treturn 0;')
        self.w('}')
        self.w()
        regs.append('tolua_function(tolua_S, "tolua__set_instance", %s);' % name)
        base_ops = []
        for op in ov.ops:
            if op.pure or op.inherited:
                continue
            b = D.Function()
            b.__dict__.update(op.__dict__)
            b.lua_name = '%s__%s' % (c.short, op.name)
            b.kind = 'method'
            base_ops.append(b)
        regs += self.emit_functions(c, base_ops, native, native, ov_path, base_call=(c.short if c.module else X))
        items = []
        if ov.ctors:
            items += [f for f in c.items if isinstance(f, D.Function) and f.kind == 'ctor']
        if ov.delete:
            items.append(('delete',))
        fake = D.Class(c.short, c.module, c.outer)
        fake.short = 'Lua__' + c.short
        fake.scope = c.native  # names in its signatures are the base class's
        regs += self.emit_functions(fake, items, native, native, ov_path, is_override=True)
        getter = 'tolua_get_%s__signal_handler' % mangle(native)
        self.w('int %s(lua_State *tolua_S) {' % getter)
        self.w('\t%s *self = (%s *)tolua_tousertype(tolua_S, 1, 0);' % (native, native))
        self.w('\tif (!self) {')
        self.w('\t\ttolua_error(tolua_S, "invalid \'self\' in accessing variable \'_signal_handler\'", nullptr);')
        self.w('\t}')
        self.w('\ttolua_pushusertype(tolua_S, (void *)self->_signal_handler, "LuaSignalHandler");')
        self.w('\treturn 1;')
        self.w('}')
        self.w()
        setter = 'tolua_set_%s__signal_handler' % mangle(native)
        self.w('int %s(lua_State *tolua_S) {' % setter)
        self.w('\ttolua_error(tolua_S, "variable \'_signal_handler\' is read-only", nullptr);')
        self.w('\treturn 0;')
        self.w('}')
        self.w()
        regs.append('tolua_variable(tolua_S, "_signal_handler", %s, %s);' % (getter, setter))
        lua_name = 'Lua__' + D.lua_short(c.short)
        block = ['tolua_cclass(tolua_S, %s, %s, %s, %s);' % (c_string(lua_name), c_string(native), c_string(self.reg.lua_types[X]), collector),
                 'tolua_beginmodule(tolua_S, %s);' % c_string(lua_name),
                 '\tcorvane_fast_index(tolua_S);']
        block += ['\t' + r for r in regs]
        block.append('tolua_endmodule(tolua_S);')
        return block

    # Classes and modules

    def emit_class(self, c):
        path = self.lua_path(c)
        lua_type = self.reg.lua_types[c.native]
        self.declared.append(lua_type)
        collector = 'nullptr'
        if c.collect:
            collector = self.emit_collector(c.native)
        funcs = [i for i in c.items if (isinstance(i, D.Function) and not (c.abstract and i.kind == 'ctor')) or i == ('delete',)]
        regs_funcs = self.emit_functions(c, funcs, c.native, lua_type, path)
        consts = ['tolua_constant(tolua_S, %s, (lua_Number)(%s));' % (c_string(i[1]), i[2])
                  for i in c.items if isinstance(i, tuple) and i[0] == 'const']
        regs_vars = [self.emit_variable(c, v) for v in c.items if isinstance(v, D.Variable)]
        regs_arrays = [self.emit_char_array(c, a) if a.ctype in ('char', 'unsigned char') else self.emit_array(c, a, path)
                       for a in c.items if isinstance(a, D.Array)]
        nested = []
        for n in c.items:
            if isinstance(n, D.Class):
                nested += self.emit_class(n)
        # A base named from inside a module or class is looked up from there.
        base_native = (self.reg.lookup(c.base, '::'.join(c.native.split('::')[:-1]), self.reg.lua_types) or c.base) if c.base else c.base
        base = self.reg.lua_types.get(base_native, base_native)
        lua_name = D.lua_short(c.short)
        block = ['tolua_cclass(tolua_S, %s, %s, %s, %s);' % (c_string(lua_name), c_string(lua_type), c_string(base), collector),
                 'tolua_beginmodule(tolua_S, %s);' % c_string(lua_name),
                 '\tcorvane_fast_index(tolua_S);']
        block += ['\t' + r for r in consts + regs_funcs + regs_vars + regs_arrays]
        block += ['\t' + r for r in nested]
        block.append('tolua_endmodule(tolua_S);')
        if c.override is not None:
            self.declared.append(override_native(c))
            self.emit_override_class(c)
            block += self.emit_override_bindings(c)
        return block

    def emit_module(self, m):
        block = []
        for item in m.items:
            if isinstance(item, tuple) and item[0] == 'const':
                block.append('tolua_constant(tolua_S, %s, (lua_Number)(%s));' % (c_string(item[1]), item[2]))
            elif isinstance(item, D.Class):
                block += self.emit_class(item)
            elif isinstance(item, D.Module):
                inner = self.emit_module(item)
                block += ['tolua_module(tolua_S, %s, 0);' % c_string(item.name),
                          'tolua_beginmodule(tolua_S, %s);' % c_string(item.name)]
                block += ['\t' + r for r in inner]
                block.append('tolua_endmodule(tolua_S);')
        return block

    def generate(self):
        self.w('// Generated by lua/bindings/gen/bindgen.py from %s. Do not edit.' % os.path.basename(self.df.path))
        self.w()
        for inc in self.df.includes:
            self.w('#include "%s"' % inc)
        self.w('#include "lua/bindings/binding_support.h"')
        self.w()
        self.w('#pragma GCC diagnostic ignored "-Wunused-parameter"')
        self.w('#pragma GCC diagnostic ignored "-Wmissing-declarations"')
        self.w()
        body = self.emit_module(self.df.top)
        for t in self.df.types:
            self.declared.append(t.lua_type)
        self.w('void corvane_declare_%s(lua_State *tolua_S) {' % self.area)
        for name in self.declared:
            self.w('\ttolua_usertype(tolua_S, %s);' % c_string(name))
        self.w('}')
        self.w()
        self.w('void corvane_register_%s(lua_State *tolua_S) {' % self.area)
        for line in body:
            self.w('\t' + line)
        self.w('}')
        return '\n'.join(self.out) + '\n'


def registration_order(reg, files):
    """The lists in the order their class blocks are registered. A class block
    takes in its base's ancestry when it is registered (what the argument
    checks go by), so a base must be registered before the classes derived
    from it: a list goes after the lists that hold its classes' bases, and
    within a list a base comes first. Otherwise the order given stands."""
    home = {}
    for df in files:
        for c in df.classes:
            home[c.native] = df
    needs = {}
    for df in files:
        needs[df] = []
        registered = set()
        for c in df.classes:
            base = reg.lookup(c.base, c.native, home) if c.base else None
            if base in home:
                if home[base] is not df:
                    needs[df].append(home[base])
                elif base not in registered:
                    raise D.DeclError('%s: class %s comes before its base %s' % (df.path, c.native, base))
            registered.add(c.native)
    ordered = []
    visiting = []

    def visit(df):
        if df in ordered:
            return
        if df in visiting:
            raise D.DeclError('%s: the lists derive from each other\'s classes' % df.path)
        visiting.append(df)
        for other in needs[df]:
            visit(other)
        visiting.remove(df)
        ordered.append(df)

    for df in files:
        visit(df)
    return ordered


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as fh:
            if fh.read() == text:
                return
    with open(path, 'w') as fh:
        fh.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True)
    ap.add_argument('--group', required=True)
    ap.add_argument('--known', nargs='*', default=[])
    ap.add_argument('--decl', nargs='+', required=True)
    args = ap.parse_args()
    reg = Registry()
    try:
        known = [D.read(p) for p in args.known]
        files = [D.read(p) for p in args.decl]
        for df in known + files:
            reg.add_file(df)
        reg.finish()
        os.makedirs(args.out, exist_ok=True)
        areas = []
        for df in registration_order(reg, files):
            area = os.path.splitext(os.path.basename(df.path))[0]
            areas.append(area)
            text = Emitter(reg, df, area).generate()
            write_if_changed(os.path.join(args.out, area + '.gen.cpp'), text)
    except D.DeclError as e:
        sys.stderr.write('bindgen: %s\n' % e)
        return 1
    lines = ['// Generated by lua/bindings/gen/bindgen.py. Do not edit.', '', '#include <tolua++.h>', '']
    for a in areas:
        lines.append('void corvane_declare_%s(lua_State *tolua_S);' % a)
        lines.append('void corvane_register_%s(lua_State *tolua_S);' % a)
    lines += ['', 'void %s_declare_types(lua_State *tolua_S) {' % args.group]
    lines += ['\tcorvane_declare_%s(tolua_S);' % a for a in areas]
    lines += ['}', '', 'void %s_register(lua_State *tolua_S) {' % args.group]
    lines += ['\tcorvane_register_%s(tolua_S);' % a for a in areas]
    lines += ['}', '']
    write_if_changed(os.path.join(args.out, args.group + '.gen.cpp'), '\n'.join(lines))
    return 0


if __name__ == '__main__':
    sys.exit(main())
