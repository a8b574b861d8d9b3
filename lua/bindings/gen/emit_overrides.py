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
        has_ret = op.ret != 'void'
        rt = self.reg.classify(op.ret, X) if has_ret else None
        kept = None
        if has_ret and rt.kind == 'class' and rt.ref:
            # A reference result outlives the call: the object keeps the
            # last copy that Lua returned.
            kept = 'tolua_kept_%s_%d' % (op.name, len(self.kept_members))
            self.kept_members.append('\t%s %s;' % (rt.base, kept))
        # Buffers reach the Lua override in the shapes a script calls with:
        # an in buffer as a table (its length not passed), an out buffer as
        # the table it returns after the result.
        roles = self.buffer_roles(op.params)
        for p in op.params:
            if p.buffer and p.count:
                raise D.DeclError('an override cannot count an out buffer: %r' % p.name)
        out_buffers = [p for p in op.params if p.buffer == 'out']
        lends = any((t.kind in ('class', 'classptr') if t is not None else self.reg.classify(p.elem, X).kind == 'class')
                    and not p.buffer and p.name not in roles for p, t in zip(op.params, types))
        self.w('\t%s %s(%s)%s override {' % (op.ret, op.name, params, const))
        # Every Lua operation of the call runs inside one protected call (see
        # ToluaEngineCall): a Lua error (the override's, a refused result, a
        # collector step's) never unwinds the engine code that called; it
        # goes back to the script's bound call below, and the engine gets a
        # safe default. While the Lua override runs, the code around the call
        # still uses this object: a delete or collection of it waits for a
        # safe point.
        self.w('\t\tif (lua_state) {')
        self.w('\t\t\tlua_State *tolua_L = lua_state;')
        self.w('\t\t\tToluaEngineCall tolua_call(this, tolua_L);')
        if 'GUI::Painter' in self.reg.ancestry(X):
            # What the toolkit asks a script's painter it asks while it draws
            # or measures: the script may not change the toolkit meanwhile.
            self.w('\t\t\tGUI::Walk::Pass tolua_pass;')
        if lends:
            # Class arguments are the caller's: their handles end with the call.
            self.w('\t\t\tCorvaneLent tolua_lent;')
        if has_ret and not kept:
            self.w('\t\t\t' + self.result_declaration(rt))
        self.w('\t\t\tToluaCallStatus tolua_status = tolua_call.run([&](lua_State *tolua_S) -> bool {')
        self.indent = '\t\t\t\t'
        ind = self.indent
        self.w(ind + 'if (!push_method(%s, nullptr)) {' % c_string(op.name))
        if op.pure:
            self.w(ind + '\tToluaBase::raise_pure_missing(tolua_S, %s);' % c_string(label))
        self.w(ind + '\treturn false;')
        self.w(ind + '}')
        outs = []
        pushed = 0
        for p, t in zip(op.params, types):
            if p.buffer == 'out' or p.name in roles:
                continue
            if p.buffer == 'in':
                et = self.reg.classify(p.elem, X)
                self.w(ind + 'corvane_push_buffer(tolua_S, %s, (int)(%s), %s);' % (
                    p.name, p.length, c_string(et.lua_type if et.kind == 'class' else '')))
            elif p.length:
                outs += self.override_push_array(p, X)
            else:
                self.w(ind + self.override_push(t, p.name))
            pushed += 1
        self.w(ind + 'lua_call(tolua_S, %d, %d);' % (1 + pushed, (1 if has_ret else 0) + len(out_buffers)))
        for k, p in enumerate(out_buffers):
            et = self.reg.classify(p.elem, X)
            self.w(ind + 'corvane_buffer_from_result(tolua_S, %d, %s, (int)(%s), %s, %s);' % (
                k - len(out_buffers), p.name, p.length, c_string(('const ' + et.lua_type) if et.kind == 'class' else ''),
                c_string(label)))
        if out_buffers:
            self.w(ind + 'lua_pop(tolua_S, %d);' % len(out_buffers))
        if kept:
            self.w(ind + '%s = corvane_result_copy<%s>(tolua_S, -1, %s, %s);' % (
                kept, rt.base, c_string('const ' + rt.lua_type), c_string(label)))
        elif has_ret:
            self.w(ind + self.override_result(rt, label))
        if has_ret:
            self.w(ind + 'lua_pop(tolua_S, 1);')
        for line in outs:
            self.w(ind + line)
        self.w(ind + 'return true;')
        self.w('\t\t\t});')
        if lends:
            self.w('\t\t\ttolua_lent.end(tolua_L);')
        self.w('\t\t\tif (tolua_status != TOLUA_CALL_ABSENT) {')
        if out_buffers:
            # A failed call fills no out buffer: the engine reads zeros.
            self.w('\t\t\t\tif (tolua_status == TOLUA_CALL_FAILED) {')
            for p in out_buffers:
                self.w('\t\t\t\t\tcorvane_clear_buffer(%s, (int)(%s));' % (p.name, p.length))
            self.w('\t\t\t\t}')
        self.w('\t\t\t\treturn%s;' % ((' ' + (kept or 'tolua_result')) if has_ret else ''))
        self.w('\t\t\t}')
        self.w('\t\t}')
        args = ', '.join(p.name for p in op.params)
        if op.pure:
            self.w('\t\tToluaBase::report_pure_without_state(%s);' % c_string(label))
            if has_ret:
                if kept:
                    self.w('\t\treturn %s;' % kept)
                else:
                    self.w('\t\treturn %s;' % self.result_default(rt))
        else:
            self.w('\t\treturn %s::%s(%s);' % (c.short if c.module else X, op.name, args))
        self.w('\t}')
        self.w()

    def result_default(self, t):
        """What the engine gets from an override that failed, or from a pure
        operation with nothing to call: null, or a value-initialised result
        (spelled through a template so that "unsigned char" is one type
        name)."""
        if t.kind in ('classptr', 'voidptr', 'cstr'):
            return 'nullptr'
        if t.kind == 'iref':
            return 'IRef<%s>()' % t.target
        return 'corvane_zero<%s>()' % t.base

    def result_declaration(self, t):
        k = t.kind
        if k == 'classptr':
            spelled = '%s *' % t.base
        elif k == 'voidptr':
            spelled = 'void *'
        elif k == 'cstr':
            spelled = 'const char *'
        elif k == 'iref':
            spelled = 'IRef<%s> ' % t.target
        else:
            spelled = '%s ' % t.base
        return '%stolua_result = %s;' % (spelled, self.result_default(t))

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
            push = 'tolua_lent.push(tolua_S, &%s, %s);' % (elem, c_string(lua_type))
        elif et.kind in ('number', 'bool', 'iref'):
            push = self.push(et, elem)
        else:
            raise D.DeclError('cannot pass an array of %r' % p.elem)
        writable = et.kind == 'number' and not et.const
        if writable:
            self.w(self.indent + 'int %s_ref = LUA_NOREF;' % p.name)
        self.w(self.indent + 'if (%s) {' % p.name)
        self.w(self.indent + '\tlua_createtable(tolua_S, (int)(%s) > 0 ? (int)(%s) : 0, 0);' % (n, n))
        self.w(self.indent + '\tfor (int tolua_i = 0; tolua_i < (int)(%s); tolua_i++) {' % n)
        self.w(self.indent + '\t\t' + push)
        self.w(self.indent + '\t\tlua_rawseti(tolua_S, -2, tolua_i + 1);')
        self.w(self.indent + '\t}')
        if writable:
            self.w(self.indent + '\tlua_pushvalue(tolua_S, -1);')
            self.w(self.indent + '\t%s_ref = luaL_ref(tolua_S, LUA_REGISTRYINDEX);' % p.name)
        self.w(self.indent + '} else {')
        self.w(self.indent + '\tlua_pushnil(tolua_S);')
        self.w(self.indent + '}')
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
            # script to pass on. Not a named push: opaque to scripts.
            return 'tolua_pushuserdata(tolua_S, (void *)%s);' % name
        if k == 'class':
            # The caller's value or reference, for this call only.
            lua_type = ('const ' if (t.const and t.ref) else '') + t.lua_type
            return 'tolua_lent.push(tolua_S, &%s, %s);' % (name, c_string(lua_type))
        if k == 'classptr':
            return 'corvane_push_pointer_argument(tolua_lent, tolua_S, %s, %s);' % (name, c_string(t.lua_type))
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
                    return 'tolua_result = corvane_tonumber<%s>(%s);' % (t.base, value)
                self.w(self.indent + '' + declaration)
                test = 'corvane_is_one_of(%s, %s)' % (value, array)
            self.w(self.indent + 'if (!%s) {' % test)
            self.w(self.indent + '\ttolua_error(tolua_S, %s, nullptr);' % c_string(
                "invalid result of Lua override '%s': not a constant of %s" % (label, t.base)))
            self.w(self.indent + '}')
            return 'tolua_result = corvane_tonumber<%s>(%s);' % (t.base, value)
        if k == 'number':
            return 'tolua_result = corvane_tonumber<%s>(tolua_tonumber(tolua_S, -1, 0));' % t.base
        if k == 'bool':
            return 'tolua_result = tolua_toboolean(tolua_S, -1, 0) != 0;'
        if k == 'string':
            return 'tolua_result = corvane_to_string(tolua_S, lua_gettop(tolua_S));'
        if k == 'variant':
            return 'tolua_result = tolua_toVariant(tolua_S, -1, 0);'
        if k == 'iref':
            return 'tolua_result = corvane_iref_cast<%s>(tolua_toiobj(tolua_S, -1, 0));' % t.target
        if k == 'classptr':
            # Checked as an argument is: an object of the class, not
            # deleted, and for a toolkit frame's hooks one of the caller's
            # own tree.
            return 'tolua_result = corvane_result_pointer<%s>(tolua_S, -1, %s, %s, this);' % (
                t.base, c_string(t.lua_type), c_string(label))
        if k == 'voidptr':
            return 'tolua_result = tolua_touserdata(tolua_S, -1, 0);'
        if k == 'cstr':
            # The text lives in the Lua string; the registry keeps the last
            # one returned alive, so the pointer stays valid after the pop.
            return 'tolua_result = corvane_keep_cstr_result(tolua_S);'
        if k == 'class' and not t.ref:
            return 'tolua_result = corvane_result_copy<%s>(tolua_S, -1, %s, %s);' % (
                t.base, c_string('const ' + t.lua_type), c_string(label))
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
