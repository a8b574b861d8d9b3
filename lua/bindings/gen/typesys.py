"""The types the declaration lists know, and how a native type reaches
Lua (its kind)."""

import re

import decl as D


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
        # native -> its declared constants, or None for an open enumeration
        self.enum_values = {}
        self.irefs = {'IObjRef': 'IObj'}
        # IObjRef is a class of the script API in its own right, so a
        # parameter of it is a class named alone: nil is no reference and goes
        # on to the next overload (Variant(nil) is NIL, not an IOBJ holding
        # nothing). Other references to engine objects take nil as null.
        self.class_irefs = {'IObjRef'}
        self.iobj = set()
        # Classes whose objects may keep others (a function of theirs or
        # of a base keeps an argument, or they have a writable variable of
        # a class pointer), and classes whose objects may be kept.
        self.holders = set()
        self.kept = set()
        # Value classes checked against the addresses they hold on each use
        # (names:place), by native and registered name.
        self.places = set()

    def add_file(self, df):
        for t in df.types:
            self.lua_types[t.native] = t.lua_type
        for c in df.classes:
            self.classes[c.native] = c
            self.lua_types[c.native] = c.lua_type or c.native
            if c.names == 'place':
                self.places.update((c.native, c.lua_type or c.native))
            if c.override is not None:
                self.lua_types[override_native(c)] = override_native(c)
        self.enums.update(df.enums)
        for native, values in df.enum_values.items():
            known = self.enum_values.get(native, [])
            if values is None or known is None:
                self.enum_values[native] = None
            else:
                self.enum_values[native] = known + [v for v in values if v not in known]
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
        self.find_holders()

    def base_of(self, c):
        if not c.base:
            return None
        return self.lookup(c.base, '::'.join(c.native.split('::')[:-1]), self.classes)

    def ancestry(self, native):
        """The class and its bases, nearest first."""
        chain = []
        while native in self.classes and native not in chain:
            chain.append(native)
            native = self.base_of(self.classes[native])
        return chain

    def find_holders(self):
        holding, held = set(), set()
        for native, c in self.classes.items():
            for item in c.items:
                if isinstance(item, D.Function) and item.keep in ('keep', 'more'):
                    if item.kind != 'static':
                        holding.add(native)
                    for p in item.params:
                        if p.length:
                            continue
                        t = self.classify(p.ctype, native)
                        if t.kind in ('class', 'classptr'):
                            held.add(t.base)
                elif isinstance(item, D.Variable) and not item.readonly and not item.static:
                    t = self.classify(item.ctype, native)
                    if t.kind == 'classptr' and not t.const:
                        holding.add(native)
                        held.add(t.base)
        for native, c in self.classes.items():
            chain = self.ancestry(native)
            for marks, found in ((holding, self.holders), (held, self.kept)):
                if any(a in marks for a in chain):
                    found.add(native)
                    if c.override is not None:
                        found.add(override_native(c))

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

    def enum_constants(self, native):
        """The declared constants that a value of the enumeration native
        must be one of, or None when any number of its type is one (an open
        enumeration). An enumeration with neither cannot be checked."""
        values = self.enum_values.get(native, [])
        if values is not None and not values:
            raise D.DeclError('enumeration %s declares no constants (list them, or declare it open)' % native)
        return values

    def enum_array(self, native, name):
        """The C declaration of a static array, name, of the constants a
        value of the enumeration native must be one of, as Lua numbers; None
        for an open enumeration."""
        values = self.enum_constants(native)
        if values is None:
            return None
        return 'static const lua_Number %s[] = { %s };' % (name, ', '.join('(lua_Number)(%s)' % v for v in values))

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
