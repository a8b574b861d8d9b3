"""Writes what the kinds sweep needs to know of every class, read from the
declaration lists, beside the script API's grammar (emit_grammar.py calls
it): which handles a script can hold into an object, how the object ends,
what its override class is handed and returns, and the cases the sweep runs.

The header gains
  API_KINDS        a Lua chunk, run after API_GRAMMAR, that adds to each
                   class of API:
                     members   its class-typed variables and arrays (their
                               handles point into the object)
                     vars      its readable plain variables (what a use of a
                               handle reads)
                     getters   its methods that name an object (a class
                               pointer or reference result) with the kind
                               the list gives (part, owned, tracked, noref,
                               made, given, lasting)
                     ends      its operations that end parts of it or
                               replace what it holds: ends:parts,
                               ends:p_x, and keep setters
                     frame     true for the toolkit's frames
                   and to each override operation: args, the positions
                   and classes of its class-typed parameters, and
                   class_ret, the class of a class pointer result;
  API_SWEEP_CASES  the sweep's cases: for each class, one of each action
                   that its declarations make possible (see sweep_cases);
  API_SWEEP_SIGNALS
                   every signal, named by its class and its own name.
A class or function added to a list joins both with no other edit.
"""

import decl as D


def lua_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def c_ident(text):
    out = ''
    for ch in text:
        out += ch if ch.isalnum() else '_'
    return out.strip('_')


# The result kinds that name something of an object or of another engine
# object (README, "What a result is"): a handle the script holds into it.
# The others name the object itself or what it was given, what it made for
# the script, or the engine's lasting objects.
HOLDING = {'part', 'part:unkept', 'owned', 'tracked', 'noref'}


class Kinds:
    def __init__(self, reg, grammar):
        self.reg = reg
        self.grammar = grammar

    def derives(self, native, base):
        return base in self.reg.ancestry(native)

    def class_of(self, ctype, scope):
        t = self.reg.classify(ctype, scope)
        if t.kind in ('class', 'classptr'):
            return t
        return None

    def members(self, c):
        out = []
        for i in c.items:
            if isinstance(i, D.Variable) and not i.static and not i.ctype.startswith('Signal<'):
                t = self.class_of(i.ctype, c.native)
                if t and t.kind == 'class':
                    out.append('{%s, %s}' % (lua_string(i.name), lua_string(t.lua_type or t.base)))
            elif isinstance(i, D.Array) and i.ctype not in ('char', 'unsigned char'):
                t = self.class_of(i.ctype, c.native)
                if t and t.kind == 'class':
                    out.append('{%s, %s, array=true}' % (lua_string(i.name), lua_string(t.lua_type or t.base)))
        return out

    def vars(self, c):
        out = []
        for i in c.items:
            if isinstance(i, D.Variable) and not i.static:
                t = self.reg.classify(i.ctype, c.native)
                if t.kind in ('number', 'bool', 'string') and not t.ptr:
                    out.append(lua_string(i.name))
        return out

    def getters(self, c):
        out = []
        for f in c.items:
            if isinstance(f, D.Function) and f.kind == 'method' and f.returns:
                out.append('{%s, %s, kind=%s}' % (lua_string(f.lua_name), self.grammar.params(f, c.native),
                                                  lua_string(f.returns)))
        return out

    def ends(self, c):
        out = []
        for f in c.items:
            if not isinstance(f, D.Function) or f.kind != 'method':
                continue
            if f.ends:
                out.append('{%s, %s, what=%s}' % (lua_string(f.lua_name), self.grammar.params(f, c.native),
                                                  lua_string('ends:' + f.ends)))
            elif f.keep == 'keep' and f.lua_name.startswith('set_'):
                out.append('{%s, %s, what="replace"}' % (lua_string(f.lua_name), self.grammar.params(f, c.native)))
        return out

    def op(self, c, op):
        args = []
        n = 0
        for p in op.params:
            t = self.reg.classify(p.ctype, c.native)
            if t.kind == 'state':
                continue
            n += 1
            if t.kind in ('class', 'classptr'):
                args.append('{%d, %s}' % (n, lua_string(t.lua_type or t.base)))
        ret = self.reg.classify(op.ret, c.native)
        class_ret = lua_string(ret.lua_type or ret.base) if ret.kind == 'classptr' else 'nil'
        return '{%s, args={%s}, class_ret=%s}' % (lua_string(op.name), ', '.join(args), class_ret)

    def emit_class(self, c):
        fields = ['members={%s}' % ', '.join(self.members(c)),
                  'vars={%s}' % ', '.join(self.vars(c)),
                  'getters={%s}' % ', '.join(self.getters(c)),
                  'ends={%s}' % ', '.join(self.ends(c)),
                  'frame=%s' % ('true' if self.derives(c.native, 'GUI::Frame') else 'false')]
        if c.override is not None:
            fields.append('ops={%s}' % ', '.join(self.op(c, op) for op in c.override.ops))
        return 'K(%s, {%s})' % (lua_string(c.native), ', '.join(fields))

    def sweep_cases(self, c):
        """The actions the sweep takes on c, one case each:
          parts_past_<way>   every handle into the object (members, getters'
                             results of a HOLDING kind) kept, the object ended that way
                             (delete, collect, or an operation that ends or
                             replaces its parts), then each handle used;
          getter_deleted     a delete of each such getter's result, then
                             the object's own operations;
          override_<action>  a script class of its override class whose
                             every operation, the first time the engine
                             calls it, raises, clears its container,
                             replaces its window's root, deletes itself,
                             keeps its class arguments (used after the
                             call), skips the base call, or returns a
                             wrong object from a class pointer result;
          loose_window, cycle_parent, clear_handback
                             for a frame: given a window while loose, held
                             through set_parent by a container that does
                             not list it, handed back by a clear()."""
        actions = []
        funcs = [f for f in c.items if isinstance(f, D.Function)]
        holding = [f for f in funcs if f.kind == 'method' and f.returns in HOLDING]
        has_parts = bool(self.members(c) or holding)
        if has_parts:
            ways = []
            if c.delete:
                ways.append('delete')
            ways.append('collect')
            for f in funcs:
                if f.kind == 'method' and (f.ends or (f.keep == 'keep' and f.lua_name.startswith('set_'))):
                    if f.lua_name not in ways:
                        ways.append(f.lua_name)
            actions += ['parts_past_' + w for w in ways]
        if holding:
            actions.append('getter_deleted')
        if c.override is not None and c.override.ctors:
            actions += ['override_raise', 'override_clear', 'override_replace', 'override_delete_self']
            if any(self.reg.classify(p.ctype, c.native).kind in ('class', 'classptr')
                   for op in c.override.ops for p in op.params):
                actions.append('override_keep_args')
            if any(not (op.pure or op.inherited) for op in c.override.ops):
                actions.append('override_skip_base')
            if any(self.reg.classify(op.ret, c.native).kind == 'classptr' for op in c.override.ops):
                actions.append('override_wrong_result')
        if self.derives(c.native, 'GUI::Frame'):
            actions += ['loose_window', 'cycle_parent', 'clear_handback']
        return actions


def generate(files, reg, grammar):
    """The text the grammar's header gains."""
    k = Kinds(reg, grammar)
    blocks = []
    cases = []
    signals = []
    for df in files:
        for c in df.classes:
            blocks.append(k.emit_class(c))
            name = c_ident(reg.lua_types[c.native])
            for action in k.sweep_cases(c):
                cases.append('\t{ "%s_%s", "%s", "%s" },' % (name, action, c.native, action))
            for v in c.items:
                if isinstance(v, D.Variable) and v.ctype.startswith('Signal<'):
                    signals.append('\t{ "%s_%s", "%s", "%s" },' % (name, v.name, c.native, v.name))
    chunk = ('local function K(native, t)\n\tfor _, c in ipairs(API.classes) do\n'
             '\t\tif c.native == native then\n\t\t\tfor k, v in pairs(t) do c[k] = v end\n'
             '\t\t\tif c.override then\n\t\t\t\tfor i, op in ipairs(t.ops or {}) do\n'
             '\t\t\t\t\tc.override.ops[i].args, c.override.ops[i].class_ret = op.args, op.class_ret\n'
             '\t\t\t\tend\n\t\t\tend\n\t\t\treturn\n\t\tend\n\tend\nend\n' + '\n'.join(blocks) + '\n')
    if ')kinds"' in chunk:
        raise D.DeclError('the kinds hold their own delimiter')
    out = ['', '// The kinds sweep\'s view of every class (lua/bindings/gen/emit_sweep.py).',
           'static const char API_KINDS[] = R"kinds(' + chunk + ')kinds";', '',
           'struct ApiSweepCase {',
           '\tconst char *name;',
           '\tconst char *native;',
           '\tconst char *action;',
           '};', '',
           'static const ApiSweepCase API_SWEEP_CASES[] = {']
    out += cases
    out += ['};', '', '// Every signal: its class and name.', 'static const ApiSweepCase API_SWEEP_SIGNALS[] = {']
    out += signals
    out += ['};', '']
    return '\n'.join(out)
