"""Checks of a declaration list that no single wrapper can make: what nil
means to a class pointer, whether a function that could store a class
argument says what becomes of it (README, "What objects keep"), and whether
a function that returns a class pointer or reference says what its result is
to the script (README, "What a result is")."""

import re

import decl as D

# Functions that by their name may store what they are given.
STORING = re.compile(r'^(set|add|register)_')
NULL_DEFAULTS = {'nullptr', 'NULL', '0'}


def where(df, c, line, what):
    return '%s:%d: %s (%s)' % (df.path, line, what, c.native)


def class_arguments(reg, c, f):
    """The parameters whose argument the object could keep a pointer to: a
    class pointer, or a class by reference."""
    found = []
    for p in f.params:
        if p.length:
            continue
        t = reg.classify(p.ctype, c.native)
        if (t.kind == 'classptr' and not t.inout) or (t.kind == 'class' and t.ref):
            found.append(p)
    return found


def check_nullable(reg, df, c, f):
    for p in f.params:
        t = reg.classify(p.ctype, c.native) if not p.length else None
        if p.nullable and (t is None or t.kind != 'classptr'):
            raise D.DeclError(where(df, c, f.line, '%s: only a class pointer is nullable: %s' % (f.name, p.name)))
        if t is not None and t.kind == 'classptr' and not p.nullable and p.default in NULL_DEFAULTS:
            raise D.DeclError(where(df, c, f.line, '%s: %s defaults to null but refuses nil: mark it nullable' % (
                f.name, p.name)))


def check_hold(reg, df, c, f):
    if not (f.kind == 'ctor' or STORING.match(f.name)):
        if f.nokeep:
            raise D.DeclError(where(df, c, f.line, '%s: nokeep is for constructors and set_, add_, register_ functions'
                                    % f.name))
        return
    held = class_arguments(reg, c, f)
    if not held:
        if f.nokeep:
            raise D.DeclError(where(df, c, f.line, '%s: nokeep without a class argument' % f.name))
        return
    if f.keep and f.nokeep:
        raise D.DeclError(where(df, c, f.line, '%s: both keep and nokeep' % f.name))
    if not f.keep and not f.nokeep:
        raise D.DeclError(where(df, c, f.line, '%s takes %s and says neither keep nor nokeep:REASON (%s)' % (
            f.name if f.kind != 'ctor' else 'constructor', ', '.join(p.name for p in held),
            ', '.join(sorted(D.NOKEEP_REASONS)))))


def returns_object(reg, c, f):
    """Whether f's result names an object rather than copying it: a class
    pointer, or a class by reference."""
    if f.kind == 'ctor' or f.ret == 'void':
        return False
    t = reg.classify(f.ret, c.native)
    return t.kind == 'classptr' or (t.kind == 'class' and t.ref)


def check_returns(reg, df, c, f):
    if not returns_object(reg, c, f):
        if f.returns:
            raise D.DeclError(where(df, c, f.line, '%s: %s is for a class pointer or reference result' % (f.name, f.returns)))
        return
    if not f.returns:
        raise D.DeclError(where(df, c, f.line, '%s returns %s and says not what it is to the script (%s)' % (
            f.name, f.ret, ', '.join(sorted(D.RETURN_KINDS)))))


def returned_objects(reg, df):
    """Every function of a list that returns a class pointer or reference:
    (class, function, kind), in declaration order."""
    found = []
    for c in df.classes:
        for f in c.items:
            if isinstance(f, D.Function) and returns_object(reg, c, f):
                found.append((c.native, f.name, f.returns))
    return found


def check_enum_arrays(reg, df, c, f):
    # An array or buffer of an enumeration would carry whatever numbers a
    # table holds into the engine (or an override's table back into it),
    # element by element, unchecked: the lists declare none.
    for p in f.params:
        if p.elem is None:
            continue
        t = reg.classify(p.elem, c.native)
        if t.kind == 'number' and t.base in reg.enums:
            raise D.DeclError(where(df, c, f.line, '%s: %s is an array of the enumeration %s, whose elements '
                                    'would go unchecked' % (f.name, p.name, t.base)))


def copied_classes(reg):
    """The classes Lua owns copies of: the value result of a function, or
    made by a copy constructor."""
    if getattr(reg, 'copied', None) is None:
        copied = set()
        for native, c in reg.classes.items():
            for i in c.items:
                if not isinstance(i, D.Function):
                    continue
                if i.kind == 'ctor' and len(i.params) == 1 and \
                        reg.classify(i.params[0].ctype, native).base == native:
                    copied.add(native)
                elif i.ret != 'void':
                    t = reg.classify(i.ret, native)
                    if t.kind == 'class' and not t.ref:
                        copied.add(t.base)
        reg.copied = copied
    return reg.copied


def holds_address(reg, c):
    """Whether a value class (one Lua owns copies of) holds an engine
    address: a method of the value gives a class pointer, or it has a class
    pointer variable."""
    if not c.collect or c.abstract or reg.is_iobj(c.native) or c.native not in copied_classes(reg):
        return False
    for i in c.items:
        # A part lies within the value itself: its handle ends with it.
        if isinstance(i, D.Function) and i.kind in ('method', 'operator') and i.ret != 'void' and not i.part:
            if reg.classify(i.ret, c.native).kind == 'classptr':
                return True
        if isinstance(i, D.Variable) and not i.static and reg.classify(i.ctype, c.native).kind == 'classptr':
            return True
    return False


def check_names(reg, df, c):
    """A value class that holds an engine address states what it names: a
    copy Lua owns outlives what the address names unless something checks."""
    if holds_address(reg, c) and c.names is None:
        raise D.DeclError(where(df, c, c.line, 'a value class that holds an engine address states its kind '
                                '(names:place or names:kept)'))
    if c.names == 'kept':
        for i in c.items:
            if isinstance(i, D.Function) and i.kind in ('method', 'operator') and i.ret != 'void' \
                    and reg.classify(i.ret, c.native).kind == 'classptr':
                raise D.DeclError(where(df, c, i.line, '%s: names:kept is for class pointer variables; a method '
                                        'that gives an address it holds is names:place' % i.name))


def check_file(reg, df):
    """Raises DeclError at the first declaration that breaks a rule."""
    for c in df.classes:
        check_names(reg, df, c)
        functions = [i for i in c.items if isinstance(i, D.Function)]
        if c.override is not None:
            functions += c.override.ops
        for f in functions:
            check_nullable(reg, df, c, f)
            check_enum_arrays(reg, df, c, f)
            if f not in (c.override.ops if c.override is not None else []):
                check_hold(reg, df, c, f)
                check_returns(reg, df, c, f)
        for v in c.items:
            if isinstance(v, D.Variable) and v.nullable and reg.classify(v.ctype, c.native).kind != 'classptr':
                raise D.DeclError(where(df, c, v.line, 'only a class pointer is nullable: %s' % v.name))


def nullable_parameters(reg, df):
    """Every nullable class pointer of a list: (class, function or variable,
    parameter or None), in declaration order."""
    found = []
    for c in df.classes:
        functions = [i for i in c.items if isinstance(i, D.Function)]
        if c.override is not None:
            functions += c.override.ops
        for f in functions:
            for p in f.params:
                if p.nullable:
                    found.append((c.native, f.name, p.name))
        for v in c.items:
            if isinstance(v, D.Variable) and v.nullable:
                found.append((c.native, v.name, None))
    return found
