"""Emits the wrapper functions: argument checks and reads, result pushes,
methods, constructors, delete and collectors."""

import re

import decl as D
from typesys import Type, c_string, mangle


class WrapperEmitter:
    """Writes through w(); reg is the Registry of every known type."""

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
            if et.kind == 'class':
                # The wrapper's own storage ends with the call: a handle named
                # within it (an override's element, a member read through one,
                # a result that points into it) ends before its memory goes.
                self.storage_ends.append('corvane_end_extent(%s_values.data(), %s_values.size() * sizeof(%s));' % (
                    local, local, et.base))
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

    def emit_checks(self, conds, params, types, pos, prev, lua_name, own, no_argument):
        """The argument checks of a wrapper: conds holds the test of the
        first position when it is self or the class table, pos is the first
        argument's position, and no_argument(p, t) tells a parameter
        that takes no argument. A failing check goes on to the overload prev,
        or raises the error of lua_name; then numbers are range-checked.
        Returns each parameter's position (None for those without one)."""
        positions = []
        for p, t in zip(params, types):
            if no_argument(p, t):
                positions.append(None)
                continue
            c = self.check(t, pos, p.default is not None, own, p.nullable)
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
        return positions

    def emit_enum_check(self, t, present, value, what, where, is_open=False):
        """A number given for an enumeration is refused unless it is one of
        its declared constants: the engine never holds a value its own
        switches and tables do not know. An open one (where the engine
        itself answers for a value it does not list) takes any whole number
        of int's range instead, which its enumeration (declared with int as
        its underlying type) holds as it is."""
        if is_open:
            if t.kind != 'number' or t.base not in self.reg.enums:
                raise D.DeclError('only an enumeration is open: %s' % what)
            self.w('\tif (%s && !corvane_is_whole<int>(%s)) {' % (present, value))
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string(
                '%s is not a whole number of int\'s range in %s' % (what, where)))
            self.w('\t}')
            return
        if t.kind != 'number' or t.base not in self.reg.enums:
            return
        # One array per argument: two arguments may be of one enumeration.
        array = '%s_values_%d' % (mangle(t.base), len(self.out))
        declaration = self.reg.enum_array(t.base, array)
        if declaration is None:
            return
        self.w('\t' + declaration)
        self.w('\tif (%s && !corvane_is_one_of(%s, %s)) {' % (present, value, array))
        self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string('%s is not a constant of %s in %s' % (what, t.base, where)))
        self.w('\t}')

    def emit_range_checks(self, params, types, positions, lua_name):
        """A checked number outside its native type's range is refused
        rather than wrapped; an enumeration's number must be one of its
        constants."""
        for p, t, position in zip(params, types, positions):
            if p.bound and (t.kind != 'number' or position is None):
                raise D.DeclError('only a number argument can have a bound: %r' % p.name)
            if p.bound:
                self.w('\tif (lua_gettop(tolua_S) >= %d && !(tolua_tonumber(tolua_S, %d, 0) <= (lua_Number)(%s))) {' % (
                    position, position, p.bound))
                self.w('\t\tcorvane_bound_error(tolua_S, (lua_Number)(%s), %s);' % (
                    p.bound, c_string("argument #%d in function '%s'" % (position, lua_name))))
                self.w('\t}')
            if p.open and position is None:
                raise D.DeclError('only an enumeration argument is open: %r' % p.name)
            if position is not None:
                self.emit_enum_check(t, 'lua_gettop(tolua_S) >= %d' % position, 'tolua_tonumber(tolua_S, %d, 0)' % position,
                                     'argument #%d' % position, "function '%s'" % lua_name, p.open)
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

    def check(self, t, pos, has_default, own=None, nullable=False):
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
        if k == 'classptr' and nullable:
            name = ('const ' if t.const else '') + t.lua_type
            return self.own_first('!tolua_isusertype(tolua_S, %d, %s, %s, &tolua_err)' % (pos, c_string(name), d), pos, own,
                                  t.lua_type)
        if k == 'classptr':
            # tolua's check lets nil through as a null pointer, which the
            # engine would dereference: nil fails like any other wrong value.
            name = ('const ' if t.const else '') + t.lua_type
            test = '(tolua_isvaluenil(tolua_S, %d, &tolua_err) || !tolua_isusertype(tolua_S, %d, %s, 0, &tolua_err))' % (
                pos, pos, c_string(name))
            test = self.own_first(test, pos, own, t.lua_type)
            if has_default:
                return '(lua_gettop(tolua_S) >= %d && %s)' % (pos, test)
            return test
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
                # Names an object inside another or the engine's: its handle
                # ends when the memory layer frees the block it lies in.
                name = ('const ' if t.const else '') + t.lua_type
                return 'corvane_push_named(tolua_S, (const void *)&(%s), %s);' % (expr, c_string(name))
            return 'tolua_push_owned<%s>(tolua_S, %s, %s);' % (t.base, expr, c_string(t.lua_type))
        if k == 'classptr':
            if noref:
                return 'tolua_pushiobj_noref(tolua_S, (IObj *)(%s), %s);' % (expr, c_string(t.lua_type))
            name = ('const ' if t.const else '') + t.lua_type
            return 'corvane_push_named(tolua_S, (const void *)(%s), %s);' % (expr, c_string(name))
        if k == 'iref':
            return 'tolua_pushiobj(tolua_S, IRef<IObj>(%s), %s, false);' % (expr, c_string(t.lua_type))
        if k == 'variant':
            return 'tolua_pushVariant(tolua_S, %s);' % expr
        if k == 'voidptr':
            # Not a named push: a void* is opaque to scripts, which only pass
            # it on to a void* parameter.
            return 'tolua_pushuserdata(tolua_S, (void *)(%s));' % expr
        raise D.DeclError('cannot return %r' % t.text)

    # Names

    def lua_path(self, c):
        return D.lua_path(c, '_')

    def scope(self, c):
        return c.native

    # Wrappers

    def wrapper(self, name, prev, lua_name, self_check, params, scope, call, ret, invalid_self, has_self,
                noref=False, post=None, left=None, own=None, keeper=None, part=False, ends=None, made=False,
                changes=False):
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
        roles = self.buffer_roles(params)
        positions = self.emit_checks(conds, params, types, pos, prev, lua_name, own,
                                     lambda p, t: t.kind == 'state' or p.buffer == 'out' or p.name in roles)
        if has_self:
            # A value that holds a place (an iterator) is checked against it
            # before any use.
            if own in self.reg.places:
                self.w('\tcorvane_check_held(tolua_S, 1);')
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
                if t.kind in ('class', 'classptr') and position and t.base in self.reg.places:
                    self.w('\tcorvane_check_held(tolua_S, %d);' % position)
                self.w('\t' + self.read(t, position or 0, p.default, local))
                args.append('&' + local if t.numptr else local)
            locals_.append(local)
        # Nothing is made for the call before self is known to be there.
        if has_self:
            self.w('\tif (!self) {')
            self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("invalid 'self' in function '%s'" % invalid_self))
            self.w('\t}')
        if changes:
            # A change of the toolkit from a script the toolkit called
            # while it draws or measures is refused.
            self.w('\ttolua_refuse_toolkit_change(tolua_S, %s);' % c_string(lua_name))
        self.storage_ends = []
        copy_back = self.emit_array_args(params, types, locals_, args, lua_name)
        buffer_pushes = self.emit_buffers(params, types, locals_, args, lua_name, left, positions)
        if keeper:
            self.pass_unowned(keeper[0], args)
            copy_back += self.keep_lines(keeper, params, types, positions, locals_)
        if ends:
            copy_back += self.ends_lines(ends, params, types, locals_, ret, scope)
        # An error of a call the engine makes into Lua during the call (an
        # override's) comes back to the script here, once the engine has
        # returned.
        self.w('\tToluaBoundCall tolua_bound(tolua_S);')
        if has_self:
            # A delete or collection of the object during the call (from a
            # signal's handler or an override it runs) frees it only after.
            self.w('\tToluaBusy tolua_busy(self, tolua_S, true);')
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
            if made:
                # Made for the script: its delete is the script's.
                self.w('\ttolua_own_for_script(tolua_S, -1);')
            if part:
                if not (rt.kind == 'classptr' or (rt.kind == 'class' and rt.ref)) or (not has_self and part != 'owned'):
                    raise D.DeclError('%s: only a method\'s class pointer result is a part' % lua_name)
                if part == 'owned':
                    # Another engine object's, unless a script gave it and
                    # something holds it.
                    self.w('\tif (!corvane_is_held(tolua_S, -1)) {')
                    self.w('\t\tcorvane_note_engine_owned(tolua_S, -1);')
                    self.w('\t}')
                elif part == 'unkept':
                    # What a script gave the object and it holds stays the
                    # script's; anything else is the object's own.
                    self.w('\tif (!corvane_is_held(tolua_S, -1)) {')
                    self.w('\t\tcorvane_note_part(tolua_S, 1, lua_gettop(tolua_S));')
                    self.w('\t}')
                else:
                    self.w('\tcorvane_note_part(tolua_S, 1, lua_gettop(tolua_S));')
            count += 1
        for p, t, local in zip(params, types, locals_):
            if t.kind == 'buffer' and p.buffer == 'out':
                self.w('\t' + buffer_pushes.pop(0))
                count += 1
            elif t.inout and p.name not in roles:
                self.w('\t' + self.push(t, local))
                count += 1
        for line in self.storage_ends:
            self.w('\t' + line)
        self.w('\ttolua_bound.raise_kept();')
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
            keeper = None
            if f.keep or f.unowned or f.nocycle or f.nopart:
                keeper = (f, self.reg.lua_types.get(c.native, c.native), self.reg.is_iobj(target))
            self.wrapper(name, prev, f.lua_name, self_check, f.params, scope, call, f.ret, invalid, has_self, f.noref,
                         left=f.left, own=self_type, keeper=keeper, part=(f.part_when or 'part') if f.part else ('owned' if f.returns == 'owned' else False),
                         ends=f.ends, made=f.returns == 'made', changes=self.changes_toolkit(c, f, base_call))
            regs.append('corvane_method(tolua_S, %s, %s);' % (c_string(f.lua_name), name))
        return regs

    # The classes whose objects the toolkit holds while it draws or
    # measures.
    TOOLKIT_OBJECTS = ('GUI::Frame', 'GUI::Window', 'GUI::RangeBase', 'GUI::TreeItem')

    def changes_toolkit(self, c, f, base_call):
        """Whether a call of f changes a toolkit object: a method of one that
        is neither const nor marked reads. A base call is the engine's own
        operation, which a script's override of it runs in its place."""
        if f.kind not in ('method', 'operator') or f.const or f.reads or base_call:
            return False
        return any(a in self.TOOLKIT_OBJECTS for a in self.reg.ancestry(c.native))

    # What objects keep

    @staticmethod
    def kept_params(params, types, positions, locals_):
        """The parameters whose argument an object may keep a pointer to:
        a class pointer, or a class by reference; with the pointer's
        expression."""
        kept = []
        for p, t, position, local in zip(params, types, positions, locals_):
            if not position or p.length:
                continue
            if t.kind == 'classptr' and not t.inout:
                kept.append((p, t, position, local))
            elif t.kind == 'class' and t.ref:
                kept.append((p, t, position, '&' + local))
        return kept

    @staticmethod
    def held_state(t, pointer, held, absent='CORVANE_HOLDS_NOTHING'):
        """What the object holds in a slot after the call: the argument, or
        nothing (or, with absent, what it held before) for a null one; with
        held, whatever that expression of the object gives."""
        if held:
            return 'corvane_held_state((const void *)(%s), (const void *)(%s))' % (held, pointer)
        return '(%s) ? CORVANE_HOLDS_ARGUMENT : %s' % (pointer, absent)

    def pass_unowned(self, f, args):
        """A flag that would have the object free its argument is passed as
        false: what a script gives stays the script's (or Lua's), and the
        object keeps it instead."""
        if not f.unowned:
            return
        names = [p.name for p in f.params]
        if f.unowned not in names:
            raise D.DeclError('line %d: no parameter %r' % (f.line, f.unowned))
        if not f.keep:
            raise D.DeclError('line %d: an unowned argument must be kept' % f.line)
        i = names.index(f.unowned)
        args[i] = '((void)%s, false)' % args[i]

    def keep_lines(self, keeper, params, types, positions, locals_):
        """The lines after a method's call that record what its object keeps
        (see the README, "keep")."""
        f, owner_type, iobj = keeper
        self.emit_nocycle(f, params, types, positions, locals_)
        self.emit_nopart(f, params, types, positions)
        if not f.keep:
            return []
        kept = self.kept_params(params, types, positions, locals_)
        if not kept:
            raise D.DeclError('line %d: %s keeps no class argument' % (f.line, f.name))
        life = '(IObj *)self' if iobj else 'nullptr'
        lines = []
        if f.kind == 'static':
            if f.keep != 'more':
                raise D.DeclError('line %d: a static function keeps with "keep+"' % f.line)
            for p, t, position, pointer in kept:
                lines.append('if (%s) {' % pointer)
                lines.append('\tcorvane_keep_for_good(tolua_S, %s, %d);' % (c_string(owner_type), position))
                lines.append('}')
            return lines
        if f.keep == 'more':
            for p, t, position, pointer in kept:
                lines.append('if (%s) {' % pointer)
                lines.append('\tcorvane_keep_more(tolua_S, 1, %s, %d);' % (life, position))
                lines.append('}')
            return lines
        if f.keep == 'less':
            for p, t, position, pointer in kept:
                lines.append('corvane_keep_less(tolua_S, 1, %d);' % position)
            return lines
        names = {p.name: local for p, local in zip(params, locals_)}
        held = None
        if f.keep_held:
            held = re.sub(r'[A-Za-z_][A-Za-z0-9_]*', lambda m: names.get(m.group(0), m.group(0)), f.keep_held)
        # One slot per function (and class argument), and per value of its
        # number arguments (a column's range).
        numbers = [local for p, t, local in zip(params, types, locals_) if t.kind == 'number' and not p.length]
        for p, t, position, pointer in kept:
            slot = (f.keep_slot or f.lua_name) + (':' + p.name if len(kept) > 1 else '')
            if numbers:
                slot_expr = 'corvane_slot_name(%s, {%s}).c_str()' % (
                    c_string(slot), ', '.join('(long long)%s' % n for n in numbers))
            else:
                slot_expr = c_string(slot)
            lines.append('corvane_keep(tolua_S, 1, %s, %s, %d, %s);' % (
                life, slot_expr, position, self.held_state(t, pointer, held, 'CORVANE_HOLDS_OTHER')))
        return lines

    def ends_lines(self, ends, params, types, locals_, ret, scope):
        """The lines after a call that frees parts of its object (a list's
        clear, its erase of an element): the handles of what it freed end,
        as when the object itself goes."""
        if ends == 'parts':
            return ['corvane_forget_parts(tolua_S, (const void *)self);']
        names = {p.name: (local, t) for p, t, local in zip(params, types, locals_)}
        if ends not in names or names[ends][1].kind != 'classptr':
            raise D.DeclError('ends:%s names neither "parts" nor a class pointer parameter' % ends)
        local = names[ends][0]
        if ret == 'bool':
            # Only what the call did free: a false result freed nothing.
            return ['if (%s && tolua_ret) {' % local, '\tcorvane_end_object(tolua_S, (const void *)%s);' % local, '}']
        return ['if (%s) {' % local, '\tcorvane_end_object(tolua_S, (const void *)%s);' % local, '}']

    def emit_nocycle(self, f, params, types, positions, locals_):
        """A call that makes one frame the child of another refuses a child
        that is the parent itself or one of its ancestors: the tree would
        be a cycle, which the toolkit walks without end and frees twice.
        The toolkit refuses it too, with a report; the script gets an error
        that says so."""
        if not f.nocycle:
            return
        names = {p.name: (local, t, position) for p, t, position, local in zip(params, types, positions, locals_)}
        ends = []
        for end in f.nocycle:
            if end == 'self':
                ends.append(('self', None))
                continue
            if end not in names or names[end][1].kind != 'classptr' or names[end][1].inout:
                raise D.DeclError('line %d: nocycle names %r, neither self nor a class pointer parameter' % (f.line, end))
            ends.append((names[end][0], names[end][2]))
        (child, child_pos), (parent, parent_pos) = ends
        arg = child_pos or parent_pos
        what = 'argument #%d is the object itself or one of its ancestors' % arg if child_pos \
            else 'argument #%d is the object itself or one of its descendants' % arg
        self.w('\tif (%s && %s && %s->is_far_parent_of(%s)) {' % (child, parent, child, parent))
        self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string("%s in function '%s'" % (what, f.lua_name)))
        self.w('\t}')
        # Drawing, layout and input descend the tree a call a level: the
        # toolkit bounds its depth (GUI::MAX_NESTING) and refuses it too.
        self.w('\tif (%s && %s && !GUI::Container::nests_within_bound(%s, %s)) {' % (child, parent, child, parent))
        self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string(
            "argument #%d would nest frames deeper than the toolkit's bound in function '%s'" % (arg, f.lua_name)))
        self.w('\t}')

    def emit_nopart(self, f, params, types, positions):
        """A call that keeps its argument refuses one that is a part of an
        object (a range a widget owns): that owner frees it whenever it
        likes, and this object would go on using it. Its owner's own part
        is refused too: passed back as the script's (unowned), it would be
        nobody's to free."""
        if not f.nopart:
            return
        found = [(t, position) for p, t, position in zip(params, types, positions) if p.name == f.nopart]
        if f.kind == 'static' or not found or found[0][0].kind != 'classptr' or found[0][0].inout:
            raise D.DeclError('line %d: nopart names %r, not a class pointer parameter of a method' % (f.line, f.nopart))
        position = found[0][1]
        self.w('\tif (corvane_is_part(tolua_S, %d)) {' % position)
        self.w('\t\ttolua_error(tolua_S, %s, nullptr);' % c_string(
            "argument #%d is a part of an object in function '%s'" % (position, f.lua_name)))
        self.w('\t}')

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
        positions = self.emit_checks(conds, f.params, types, 2, prev, 'new', None, lambda p, t: t.kind == 'state')
        args = []
        for i, (p, t, position) in enumerate(zip(f.params, types, positions)):
            a = 'tolua_arg%d' % i
            self.w('\t' + self.read(t, position or 0, p.default, a))
            args.append(a)
        self.emit_array_args(f.params, types, list(args), args, 'new')
        self.pass_unowned(f, args)
        # A template type's commas would split the macro's argument.
        self.w('\tusing tolua_type = %s;' % target)
        self.w('\tcorvane_before_construction<tolua_type>();')
        # A constructor may call a script's overrides of its arguments.
        self.w('\tToluaBoundCall tolua_bound(tolua_S);')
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
            # The script's to delete, unless another object takes it over;
            # freed by the engine (a container's teardown), its handle ends.
            self.w('\tCorvaneMade<tolua_type> tolua_made(tolua_ret);')
            self.w('\tcorvane_push_named(tolua_S, (const void *)tolua_ret, %s);' % lua_type)
            self.w('\ttolua_own_for_script(tolua_S, -1);')
            if local:
                self.w('\ttolua_hand_over(tolua_S, lua_gettop(tolua_S), tolua_ret);')
            self.w('\ttolua_made.handed();')
        if target in self.reg.holders:
            # Whatever an object that was destroyed without Lua knowing kept
            # at this address is not the new object's.
            self.w('\tcorvane_new_holder(tolua_S, lua_gettop(tolua_S), %s);' % ('(IObj *)tolua_ret' if iobj else 'nullptr'))
        if f.holds:
            self.emit_ctor_holds(f, target, scope, iobj)
        if f.keep:
            if f.keep != 'keep' or f.keep_held:
                raise D.DeclError('line %d: a constructor keeps its arguments for the object\'s life: "keep"' % f.line)
            # The object points at these arguments without owning them: they
            # live as long as it does.
            locals_ = ['tolua_arg%d' % i for i in range(len(f.params))]
            for p, t, position, pointer in self.kept_params(f.params, types, positions, locals_):
                self.w('\tcorvane_keep(tolua_S, lua_gettop(tolua_S), %s, %s, %d, %s);' % (
                    '(IObj *)tolua_ret' if iobj else 'nullptr', c_string('new:' + p.name), position,
                    self.held_state(t, pointer, None)))
        self.w('\ttolua_bound.raise_kept();')
        self.w('\treturn 1;')
        self.w('}')
        self.w()

    def emit_ctor_holds(self, f, target, scope, iobj):
        """A new object that takes an object the script did not pass (a
        level the current catalogue) holds it in its setter's slot, as if
        the setter had been called: it lives while the object points at it,
        and the setter replaces it."""
        owner = self.reg.classes.get(target) or self.reg.classes.get(scope)
        setters = [g for g in (owner.items if owner else [])
                   if isinstance(g, D.Function) and g.name == f.holds and g.keep == 'keep' and g.keep_held]
        if not setters:
            raise D.DeclError('line %d: holds:%s names no setter with keep:EXPR' % (f.line, f.holds))
        g = setters[0]
        kept = [p for p in g.params if self.classify_param(p, scope).kind == 'classptr']
        if len(kept) != 1:
            raise D.DeclError('line %d: holds:%s names a setter of one class pointer' % (f.line, f.holds))
        t = self.classify_param(kept[0], scope)
        held = re.sub(r'\bself\b', 'tolua_ret', g.keep_held)
        # Nothing is held for an object that could not be handed to Lua.
        self.w('\tif (tolua_ret && !lua_isnil(tolua_S, -1) && (%s)) {' % held)
        self.w('\t\tcorvane_push_named(tolua_S, (const void *)(%s), %s);' % (held, c_string(t.lua_type)))
        self.w('\t\tcorvane_keep(tolua_S, lua_gettop(tolua_S) - 1, %s, %s, lua_gettop(tolua_S), CORVANE_HOLDS_ARGUMENT);' % (
            '(IObj *)tolua_ret' if iobj else 'nullptr', c_string(g.keep_slot or g.lua_name)))
        self.w('\t\tlua_pop(tolua_S, 1);')
        self.w('\t}')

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
        # An object that another object holds (or a descendant of it) is not
        # deleted under it.
        self.w('\tcorvane_check_delete(tolua_S, 1);')
        # A script deletes only what was made for it: what the engine owns
        # is freed by its owner, which goes on using it until then. An
        # engine object's delete lets go of the script's reference alone,
        # so only a part of another object is refused.
        if iobj:
            self.w('\tif (corvane_is_part(tolua_S, 1)) {')
            self.w('\t\tcorvane_refuse_unowned_delete(tolua_S, 1);')
            self.w('\t}')
        else:
            self.w('\tcorvane_refuse_unowned_delete(tolua_S, 1);')
        # The handle is left inert: a later use of it is an error that says
        # the object was deleted, never a use of freed memory.
        # The teardown may call overrides of other objects: their errors
        # come back here.
        self.w('\tToluaBoundCall tolua_bound(tolua_S);')
        if iobj:
            self.w('\tcorvane_delete_iobj(tolua_S, 1, (IObj *)self);')
        else:
            self.w('\tcorvane_delete_plain(tolua_S, 1, self);')
        self.w('\ttolua_bound.raise_kept();')
        self.w('\treturn 0;')
        self.w('}')
        self.w()

    def emit_collector(self, native):
        # The C++ type decides whether the userdata holds an engine object
        # (the collector lets go of its box) or a plain one (it is deleted).
        name = 'tolua_collect_%s' % mangle(native)
        flags = []
        if native in self.reg.holders:
            flags.append('CORVANE_HOLDER')
        if native in self.reg.kept:
            flags.append('CORVANE_KEPT')
        self.w('int %s(lua_State *tolua_S) {' % name)
        if flags:
            self.w('\treturn corvane_collect<%s, %s>(tolua_S);' % (native, ' | '.join(flags)))
        else:
            self.w('\treturn corvane_collect<%s>(tolua_S);' % native)
        self.w('}')
        self.w()
        return name
