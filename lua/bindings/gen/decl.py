"""Reader of the script API declaration lists (*.decl).

A list declares, for one area of the script API, the headers to include, the
user types, the modules and the class blocks with their constructors,
functions, operators, variables, arrays, constants and override classes. Lines
are C++-like declarations; '#' starts a comment. See lua/bindings/api/README.md.
"""

import re


class DeclError(Exception):
    pass


class Param:
    def __init__(self, ctype, name, default, length=None, elem=None):
        self.ctype = ctype
        self.name = name
        self.default = default
        # An array of an override operation: its length (a number or the
        # name of another parameter) and its element type; ctype is then a
        # pointer to the element type.
        self.length = length
        self.elem = elem
        # A buffer ('in' or 'out') is an array that Lua passes or receives
        # as a table of its elements; count names what tells how many
        # elements an out buffer holds after the call ('return' or a
        # parameter), when that is not its length.
        self.buffer = None
        self.count = None
        # A number that must lie in its native type's range.
        self.checked = False
        # A class pointer that takes nil as null: the native code takes null
        # soundly (tests for it, or only compares or ignores the pointer),
        # or null means something (no parent window). Any other class
        # pointer refuses nil, which the engine would dereference.
        self.nullable = False
        # A count that sizes memory or work, refused above this expression
        # (max:EXPR).
        self.bound = None
        # An enumeration argument the engine answers for any whole number
        # of int's range (open): not refused for being none of the
        # constants.
        self.open = False


class Function:
    """A constructor, method, static function, operator or override slot."""

    def __init__(self):
        self.kind = 'method'  # ctor, method, static, operator
        self.ret = 'void'
        self.name = ''
        self.lua_name = ''
        self.params = []
        self.const = False
        self.pure = False
        self.inherited = False
        self.noref = False
        # The class pointer result lives inside the object (a member it
        # owns): its handle dies with the object's. 'unkept': only when no
        # object holds it (a range a script gave stays the script's).
        self.part = False
        self.part_when = None
        # A non-const method of a toolkit object that changes nothing of
        # the toolkit (a getter the native code does not declare const).
        self.reads = False
        # What a class pointer or reference result is to the script (one of
        # RETURN_KINDS; 'part' and 'noref' have their own flags too).
        self.returns = None
        # What the call frees of the object's parts: 'parts' (all of them)
        # or the name of a class pointer parameter (that one): their handles
        # end after the call.
        self.ends = None
        # What the object keeps of its class arguments (README, "keep"):
        # None, 'keep' (a constructor: for its life; a method: in place of
        # what the same function kept before), 'more' (one more, until a
        # 'less' function gets it back) or 'less'.
        self.keep = None
        # For a method's 'keep': an expression of self and the parameters
        # that gives what the object holds after the call, or None.
        self.keep_held = None
        # A flag parameter that would have the object free its argument:
        # passed as false.
        self.unowned = None
        # The slot a kept argument goes in, when not the function's Lua name.
        self.keep_slot = None
        # A constructor whose new object takes an object the script did not
        # pass (a level the current catalogue): the name of the setter whose
        # slot holds it, with that setter's keep:EXPR.
        self.holds = None
        self.left = None  # what is left to read, for the count of an out buffer
        # Why a function that could store a class argument declares no
        # keep (README, "What objects keep"): one of NOKEEP_REASONS.
        self.nokeep = None
        # (child, parent): the call makes child (self or a parameter) a
        # child of parent in a frame tree; refused when child is parent or
        # one of its ancestors, which would make a cycle.
        self.nocycle = None
        # A class pointer parameter the object keeps that must not be a part
        # of an object (its owner would free it under this one).
        self.nopart = None
        self.line = 0


class Variable:
    def __init__(self, ctype, name, static, readonly, line):
        self.ctype = ctype
        self.name = name
        self.native = name  # the member's own name when Lua sees another
        self.static = static
        self.readonly = readonly
        self.checked = False  # a number kept to its native type's range
        self.nullable = False  # a class pointer that may be assigned nil
        self.open = False  # an enumeration that takes any whole int
        self.line = line


class Array:
    def __init__(self, ctype, name, length, line):
        self.ctype = ctype
        self.name = name
        self.length = length
        self.line = line


class Override:
    def __init__(self):
        self.ops = []
        self.delete = True
        self.ctors = True


NAMES_KINDS = ('place', 'kept')


class Class:
    def __init__(self, name, module, outer):
        self.short = name
        self.module = module  # list of module names
        self.outer = outer  # enclosing Class or None
        self.base = ''
        self.collect = False
        self.iobj = False
        self.lua_type = None  # registered type name when it differs from the native one
        self.items = []  # in declaration order: Function, Variable, Array, ('const', name, expr), Class
        self.override = None
        self.delete = False
        self.abstract = False
        # What a value class holding engine addresses names ("place": an
        # iterator, checked against its container and place on each use;
        # "kept": its class pointer variables, which the bindings keep).
        self.names = None
        self.line = 0

    @property
    def native(self):
        prefix = ''
        if self.outer is not None:
            prefix = self.outer.native + '::'
        elif self.module:
            prefix = '::'.join(self.module) + '::'
        return prefix + self.short


class TypeDecl:
    def __init__(self, native, lua_type):
        self.native = native
        self.lua_type = lua_type


class Module:
    def __init__(self, name):
        self.name = name
        self.items = []


class DeclFile:
    def __init__(self, path):
        self.path = path
        self.includes = []
        self.types = []  # TypeDecl
        self.enums = []  # native names of numeric enumerations
        # Each enumeration's declared constants (native expressions); an
        # enumeration declared "open" takes any number of its type.
        self.enum_values = {}
        self.irefs = {}  # typedef -> engine class
        self.top = Module(None)
        self.classes = []  # every Class, nested ones included


def split_params(text):
    params, depth, cur = [], 0, ''
    for ch in text:
        if ch in '<(':
            depth += 1
        elif ch in '>)':
            depth -= 1
        if ch == ',' and depth == 0:
            params.append(cur)
            cur = ''
        else:
            cur += ch
    if cur.strip():
        params.append(cur)
    return [p.strip() for p in params if p.strip()]


def parse_param(text, line):
    default = None
    depth = 0
    for i, ch in enumerate(text):
        if ch in '<(':
            depth += 1
        elif ch in '>)':
            depth -= 1
        elif ch == '=' and depth == 0:
            default = text[i + 1:].strip()
            text = text[:i].strip()
            break
    checked = nullable = is_open = False
    bound = None
    while True:
        bm = re.match(r'^max:(\S+)\s+', text)
        if bm:
            # A count that sizes memory or work: above EXPR it is refused.
            bound = bm.group(1)
            text = text[bm.end():].strip()
        elif text.startswith('checked '):
            checked = True
            text = text[len('checked '):].strip()
        elif text.startswith('nullable '):
            nullable = True
            text = text[len('nullable '):].strip()
        elif text.startswith('open '):
            is_open = True
            text = text[len('open '):].strip()
        else:
            break
    am = re.match(r'^(.*?)([A-Za-z_][A-Za-z0-9_]*)\s*\[\s*([^\]]+?)\s*\]$', text)
    if am and am.group(1).strip():
        elem = normalize_type(am.group(1))
        length = am.group(3)
        bm = re.match(r'^(in|out)\s+(.+?)(?:\s*:\s*([A-Za-z_][A-Za-z0-9_]*))?$', length)
        param = Param(normalize_type(elem + ' *'), am.group(2), default, bm.group(2) if bm else length, elem)
        if bm:
            param.buffer = bm.group(1)
            param.count = bm.group(3)
        return param
    m = re.match(r'^(.*?)([A-Za-z_][A-Za-z0-9_]*)$', text)
    if not m or not m.group(1).strip():
        raise DeclError('line %d: parameter needs a type and a name: %r' % (line, text))
    param = Param(normalize_type(m.group(1)), m.group(2), default)
    param.checked = checked
    param.nullable = nullable
    param.bound = bound
    param.open = is_open
    return param


def normalize_type(text):
    t = ' '.join(text.split())
    t = re.sub(r'\s*([*&])', r'\1', t)
    t = re.sub(r'\s*,\s*', ',', t)
    t = re.sub(r'<\s*', '<', t)
    t = re.sub(r'\s*>', '>', t)
    # keep the blank between closing angle brackets, as the type names have it
    t = t.replace('>>', '> >').replace('>>', '> >')
    return t.strip()


# What a function's class pointer or reference result is to the script
# (README, "What a result is"): the generator refuses one that does not say.
RETURN_KINDS = {
    'part',  # the object's own: its handle ends with the object, or when the object frees it
    'part:unkept',  # the same, unless another object holds it (what a script gave stays the script's)
    'owned',  # another engine object's: its delete is refused, its handle ends with its memory
    'tracked',  # the toolkit's: the toolkit tells the bindings when it destroys it
    'noref',  # counted: the handle holds a reference
    'made',  # made for the script: the script deletes it
    'given',  # the object itself, an argument, or what a script gave the object (held)
    'lasting',  # the engine's, for as long as the state lives (a singleton, a registry)
}


# Why a constructor or a set_/add_/register_ function that takes a class
# argument does not keep it (README, "What objects keep").
NOKEEP_REASONS = {
    'owned',  # the object takes the argument over and frees it
    'copied',  # the object copies the value, never its address
    'call',  # the argument is used during the call alone
    'tracked',  # the argument tells the object when it goes, or frees it with itself
}


OPERATOR_RE = re.compile(r'^(?P<ret>.*?)\boperator\s*(?P<op>\+|-|\*|/|==|<|\[\]|[A-Za-z_][A-Za-z0-9_:<>, *]*?)\s*\((?P<params>.*)\)(?P<mods>.*)$')
FUNC_RE = re.compile(r'^(?P<ret>.*?)\b(?P<name>[A-Za-z_~][A-Za-z0-9_]*)\s*\((?P<params>.*)\)(?P<mods>.*)$')


def parse_function(text, cls, line):
    f = Function()
    f.line = line
    # The left: modifier is an expression, parentheses and all: taken off
    # before the declaration is split into its parts.
    lm = re.search(r'\s+left:(\S+)', text)
    if lm:
        f.left = lm.group(1)
        text = text[:lm.start()] + text[lm.end():]
    hm = re.search(r'\s+holds:(\S+)', text)
    if hm:
        f.holds = hm.group(1)
        text = text[:hm.start()] + text[hm.end():]
    # So is the keep: modifier's.
    km = re.search(r'\s+keep:(\S+)', text)
    if km:
        f.keep = 'keep'
        f.keep_held = km.group(1)
        text = text[:km.start()] + text[km.end():]
    words = text.split()
    if words[0] == 'static':
        f.kind = 'static'
        text = text[len('static'):].strip()
    elif words[0] == 'virtual':
        text = text[len('virtual'):].strip()
    m = OPERATOR_RE.match(text)
    if m and 'operator' in text:
        f.kind = 'operator'
        op = m.group('op').strip()
        ret = m.group('ret').strip()
        if ret == '':  # conversion operator
            ret = normalize_type(op)
            f.name = 'operator' + ret.replace(' ', '')
            # A raw pointer is a userdata to Lua (.const _userdata).
            if ret.endswith('void*'):
                f.lua_name = '.' + ret[:-len('void*')] + '_userdata'
            else:
                f.lua_name = '.' + lua_short(ret)
            f.conversion = True
        else:
            f.name = 'operator' + op
            f.conversion = False
            nparams = len(split_params(m.group('params')))
            f.lua_name = {'+': '.add', '-': '.sub', '*': '.mul', '/': '.div', '==': '.eq', '<': '.lt', '[]': '.geti'}[op]
        f.ret = normalize_type(ret)
        params, mods = m.group('params'), m.group('mods')
    else:
        m = FUNC_RE.match(text)
        if not m:
            raise DeclError('line %d: not a declaration: %r' % (line, text))
        name = m.group('name')
        ret = m.group('ret').strip()
        if ret == '' and name == cls.short.split('<')[0]:
            f.kind = 'ctor'
            f.name = 'new'
            f.lua_name = 'new'
        elif ret == '':
            raise DeclError('line %d: %s needs a return type' % (line, name))
        else:
            f.name = name
            f.lua_name = name
            f.ret = normalize_type(ret)
        params, mods = m.group('params'), m.group('mods')
    f.params = [parse_param(p, line) for p in split_params(params)]
    for word in mods.split():
        if word == 'const':
            f.const = True
        elif word == 'pure':
            f.pure = True
        elif word == 'inherited':
            f.inherited = True
        elif word == 'reads':
            f.reads = True
        elif word.startswith('ends:'):
            f.ends = word[len('ends:'):]
        elif word in RETURN_KINDS:
            if f.returns:
                raise DeclError('line %d: a result of two kinds: %s and %s' % (line, f.returns, word))
            f.returns = word
            f.noref = word == 'noref'
            f.part = word.startswith('part')
            f.part_when = 'unkept' if word == 'part:unkept' else None
        elif word == 'keep':
            f.keep = 'keep'
        elif word == 'keep+':
            f.keep = 'more'
        elif word == 'keep-':
            f.keep = 'less'
        elif word.startswith('nokeep:'):
            f.nokeep = word[len('nokeep:'):]
            if f.nokeep not in NOKEEP_REASONS:
                raise DeclError('line %d: unknown nokeep reason %r (one of %s)' % (
                    line, f.nokeep, ', '.join(sorted(NOKEEP_REASONS))))
        elif word.startswith('nocycle:'):
            parts = word[len('nocycle:'):].split(',')
            if len(parts) != 2 or not all(parts):
                raise DeclError('line %d: nocycle:CHILD,PARENT names two of self and the parameters' % line)
            f.nocycle = tuple(parts)
        elif word.startswith('nopart:'):
            f.nopart = word[len('nopart:'):]
        elif word.startswith('unowned:'):
            f.unowned = word[len('unowned:'):]
        elif word.startswith('in:'):
            f.declarer = word[3:]
        elif word.startswith('@'):
            f.lua_name = word[1:]
        elif word == 'override':
            pass
        else:
            raise DeclError('line %d: unknown modifier %r' % (line, word))
    return f


def lua_short(native):
    """Lua name of a type: without namespace or outer class, template
    punctuation turned into underscores."""
    depth, cut = 0, 0
    for i, ch in enumerate(native):
        if ch == '<':
            depth += 1
        elif ch == '>':
            depth -= 1
        elif ch == ':' and depth == 0:
            cut = i + 1
    short = native[cut:]
    return re.sub(r'[<>:,]', '_', short.replace(' ', ''))


def lua_path(c, separator):
    """Lua name of a class with its modules and outer classes, joined by
    separator."""
    parts = []
    x = c
    while x is not None:
        parts.insert(0, lua_short(x.short))
        x = x.outer
    return separator.join(list(c.module) + parts)


def read(path):
    df = DeclFile(path)
    stack = []  # open blocks: Module or Class or Override
    module_names = []
    with open(path) as fh:
        lines = fh.readlines()
    for number, raw in enumerate(lines, 1):
        text = raw.split('#', 1)[0].strip()
        if not text:
            continue
        words = text.split()
        head = words[0]
        current = stack[-1] if stack else df.top
        if head == 'end':
            if not stack:
                raise DeclError('%s:%d: end without a block' % (path, number))
            block = stack.pop()
            if isinstance(block, Module):
                module_names.pop()
            continue
        if isinstance(current, Override):
            f = parse_function(text, stack[-2], number)
            if f.kind == 'ctor':
                raise DeclError('%s:%d: override constructors mirror the class' % (path, number))
            current.ops.append(f)
            continue
        if head == 'include':
            df.includes.append(text[len('include'):].strip().strip('"'))
        elif head == 'type':
            m = re.match(r'^type\s+(.*?)(?:\s+as\s+"(.*)")?$', text)
            native = normalize_type(m.group(1))
            df.types.append(TypeDecl(native, m.group(2) or native))
        elif head == 'enum' and isinstance(current, Module) and module_names:
            # A module's enumeration: its constants go into the module table.
            prefix = '::'.join(module_names) + '::'
            df.enums.append(prefix + words[1])
            df.enum_values.setdefault(prefix + words[1], []).extend(prefix + name for name in words[2:])
            for name in words[2:]:
                current.items.append(('const', name, prefix + name))
        elif head == 'const' and isinstance(current, Module) and module_names and len(words) in (2, 4):
            expr = words[3] if len(words) == 4 else '::'.join(module_names) + '::' + words[1]
            current.items.append(('const', words[1], expr))
        elif head == 'enum' and not isinstance(current, Class):
            # A global enumeration: its constants are checked, not registered.
            df.enums.append(words[1])
            if words[2:] == ['open']:
                df.enum_values[words[1]] = None
            else:
                df.enum_values.setdefault(words[1], []).extend(words[2:])
        elif head == 'iref':
            df.irefs[words[1]] = words[2]
        elif head == 'module':
            mod = Module(words[1])
            (current.items).append(mod)
            stack.append(mod)
            module_names.append(words[1])
        elif head == 'class':
            m = re.match(r'^class\s+(.+?)(?:\s+:\s+(\S+))?((?:\s+(?:collect|iobj|abstract|names:\w+|as\s+"[^"]*"))*)$', text)
            if not m:
                raise DeclError('%s:%d: bad class line' % (path, number))
            outer = current if isinstance(current, Class) else None
            cls = Class(normalize_type(m.group(1)), list(module_names), outer)
            cls.base = normalize_type(m.group(2) or '')
            cls.line = number
            flags = m.group(3) or ''
            cls.collect = 'collect' in flags.split()
            cls.iobj = 'iobj' in flags.split()
            cls.abstract = 'abstract' in flags.split()
            nm = re.search(r'names:(\w+)', flags)
            if nm:
                if nm.group(1) not in NAMES_KINDS:
                    raise DeclError('%s:%d: unknown kind names:%s' % (path, number, nm.group(1)))
                cls.names = nm.group(1)
            am = re.search(r'as\s+"([^"]*)"', flags)
            if am:
                cls.lua_type = am.group(1)
            current.items.append(cls)
            df.classes.append(cls)
            stack.append(cls)
        elif isinstance(current, Class):
            cls = current
            if head == 'delete':
                cls.delete = True
                cls.items.append(('delete',))
            elif head == 'override':
                ov = Override()
                ov.delete = 'nodelete' not in words
                ov.ctors = 'noctor' not in words
                cls.override = ov
                stack.append(ov)
            elif head == 'enum':
                df.enums.append(cls.native + '::' + words[1])
                df.enum_values.setdefault(cls.native + '::' + words[1], []).extend(cls.native + '::' + name for name in words[2:])
                for name in words[2:]:
                    cls.items.append(('const', name, cls.native + '::' + name))
            elif head == 'const' and '(' not in text and len(words) in (2, 4):
                expr = words[3] if len(words) == 4 else cls.native + '::' + words[1]
                cls.items.append(('const', words[1], expr))
            elif '(' in text:
                f = parse_function(text, cls, number)
                cls.items.append(f)
            else:
                static = readonly = checked = nullable = is_open = False
                rest = text
                while True:
                    w = rest.split()[0]
                    if w == 'static':
                        static = True
                    elif w == 'readonly':
                        readonly = True
                    elif w == 'checked':
                        checked = True
                    elif w == 'nullable':
                        nullable = True
                    elif w == 'open':
                        is_open = True
                    else:
                        break
                    rest = rest[len(w):].strip()
                lua_name = None
                rm = re.match(r'^(.*?)\s+@([A-Za-z_][A-Za-z0-9_]*)$', rest)
                if rm:
                    rest, lua_name = rm.group(1), rm.group(2)
                am = re.match(r'^(.*?)([A-Za-z_][A-Za-z0-9_]*)\s*\[\s*(\d+)\s*\]$', rest)
                if am:
                    cls.items.append(Array(normalize_type(am.group(1)), am.group(2), int(am.group(3)), number))
                else:
                    vm = re.match(r'^(.*?)([A-Za-z_][A-Za-z0-9_]*)$', rest)
                    if not vm:
                        raise DeclError('%s:%d: bad variable' % (path, number))
                    var = Variable(normalize_type(vm.group(1)), vm.group(2), static, readonly, number)
                    if lua_name:
                        var.name = lua_name
                    var.checked = checked
                    var.nullable = nullable
                    var.open = is_open
                    cls.items.append(var)
        else:
            raise DeclError('%s:%d: unexpected %r' % (path, number, head))
    if stack:
        raise DeclError('%s: a block is not closed' % path)
    return df
