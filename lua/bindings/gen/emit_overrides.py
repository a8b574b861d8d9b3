"""Emits the override classes (Lua__X), whose virtual operations call Lua
overrides, and their bindings."""

import decl as D
from typesys import c_string, mangle, override_native


class OverrideEmitter:
    """Uses the wrappers and pushes of WrapperEmitter."""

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
        # While the Lua override runs, the code around the call still uses
        # this object: a delete or collection of it waits for a safe point.
        self.w('\t\t\tToluaEngineCall tolua_call(this, lua_state);')
        if op.params or op.ret != 'void':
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
        self.w('\t\t\ttolua_call.call(%d, %d);' % (1 + pushed, (1 if has_ret else 0) + len(out_buffers)))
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
        if k == 'number' and t.base in self.reg.enums:
            # What a Lua override returns for an enumeration is one of its
            # values, or an error: the engine's switches and tables never
            # see another. An error code is one of the engine's codes.
            value = 'tolua_tonumber(tolua_S, -1, 0)'
            if t.base == 'Error':
                test = 'corvane_is_error_code(%s)' % value
            else:
                array = '%s_results' % mangle(t.base)
                declaration = self.reg.enum_array(t.base, array)
                if declaration is None:
                    return '%s tolua_result = corvane_tonumber<%s>(%s);' % (t.base, t.base, value)
                self.w('\t\t\t' + declaration)
                test = 'corvane_is_one_of(%s, %s)' % (value, array)
            self.w('\t\t\tif (!%s) {' % test)
            self.w('\t\t\t\ttolua_error(tolua_S, %s, nullptr);' % c_string(
                "invalid result of Lua override '%s': not a constant of %s" % (label, t.base)))
            self.w('\t\t\t}')
            return '%s tolua_result = corvane_tonumber<%s>(%s);' % (t.base, t.base, value)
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
            # The base call keeps what the class's own function keeps, in
            # the same slot.
            for f in c.items:
                if isinstance(f, D.Function) and f.kind == 'method' and f.name == op.name and f.keep and \
                        len(f.params) == len(op.params):
                    b.keep, b.keep_held, b.unowned, b.keep_slot = f.keep, f.keep_held, f.unowned, f.lua_name
                # ... and refuses the cycles it refuses.
                if isinstance(f, D.Function) and f.kind == 'method' and f.name == op.name and f.nocycle and \
                        len(f.params) == len(op.params):
                    b.nocycle = f.nocycle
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
        # The object frees its handler: the handle ends with that memory.
        self.w('\tcorvane_push_named(tolua_S, (const void *)self->_signal_handler, "LuaSignalHandler");')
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
