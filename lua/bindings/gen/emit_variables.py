"""Emits the getters and setters of variables, char arrays and arrays."""

import decl as D
from typesys import Type, c_string, mangle


class VariableEmitter:
    """Uses the argument checks, reads and pushes of WrapperEmitter."""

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
            # Points into the owner: no copy, no collector. The handle ends
            # when the memory layer frees the block the member lies in.
            name = ('const ' if t.const else '') + t.lua_type
            self.w('\tcorvane_push_named(tolua_S, (const void *)&%s, %s);' % (access, c_string(name)))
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
            self.emit_enum_check(t, 'lua_isnumber(tolua_S, 2)', 'lua_tonumber(tolua_S, 2)', 'the value', "assignment to variable '%s'" % v.name,
                                 v.open)
            self.emit_assign(t, access, 2, 'variable assignment', c.native, v.nullable)
            if t.kind == 'classptr' and not v.static:
                # The object keeps what a script assigned in place of what
                # was assigned before (see the README, "keep").
                self.w('\tcorvane_keep(tolua_S, 1, %s, %s, 2, %s);' % (
                    '(IObj *)self' if self.reg.is_iobj(owner) else 'nullptr', c_string(v.name),
                    self.held_state(t, 'tolua_value', None)))
            self.w('\treturn 0;')
            self.w('}')
            self.w()
        return 'tolua_variable(tolua_S, %s, %s, %s);' % (c_string(v.name), getter, setter)

    def emit_assign(self, t, target, pos, what, scope, nullable=False):
        vt = Type(t.text, t.kind, t.base, True, True, t.ptr, t.lua_type, t.target)
        self.w('\ttolua_Error tolua_err;')
        check = self.check(vt if t.kind == 'class' else t, pos, False, None, nullable)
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
                    self.w('\tcorvane_push_named(tolua_S, (const void *)&%s, %s);' % (access, c_string(t.lua_type)))
                else:
                    self.w('\t' + self.push(t, access))
                self.w('\treturn 1;')
            else:
                self.emit_assign(t, access, 3, 'variable assignment', c.native)
                self.w('\treturn 0;')
            self.w('}')
            self.w()
        return 'tolua_array(tolua_S, %s, %s, %s);' % (c_string(a.name), names[0], names[1])
