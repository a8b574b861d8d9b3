-- Checks for the Lua test scripts. A failed check raises an error naming
-- what was checked, the expected and the actual value.

local function show(v)
	if type(v) == "string" then
		return string.format("%q", v)
	end
	return old_tostring(v)
end

function check(cond, what)
	if not cond then
		error("check failed: " .. tostring(what), 2)
	end
end

function check_eq(actual, expected, what)
	if actual ~= expected then
		error((what or "value") .. ": expected " .. show(expected) .. ", got " .. show(actual), 2)
	end
end

-- Compares two arrays (with their field n when present).
function check_list(actual, expected, what)
	what = what or "list"
	local n = expected.n or #expected
	local m = actual.n or #actual
	if m ~= n then
		local items = {}
		for i = 1, m do
			items[i] = show(actual[i])
		end
		error(what .. ": expected " .. n .. " entries, got " .. m .. " {" .. table.concat(items, ", ") .. "}", 2)
	end
	for i = 1, n do
		if actual[i] ~= expected[i] then
			error(what .. "[" .. i .. "]: expected " .. show(expected[i]) .. ", got " .. show(actual[i]), 2)
		end
	end
end

-- Calls f, which must fail with a message containing `part`.
function check_error(part, f, ...)
	local ok, message = pcall(f, ...)
	if ok then
		error("expected an error containing " .. show(part), 2)
	end
	if type(message) ~= "string" or not string.find(message, part, 1, true) then
		error("expected an error containing " .. show(part) .. ", got " .. show(message), 2)
	end
end

-- Whether `text` starts with `prefix`.
function starts_with(text, prefix)
	return type(text) == "string" and string.sub(text, 1, #prefix) == prefix
end

-- Calls f with the arguments while collecting what it prints: the printed
-- lines, then f's results. Errors propagate after print is restored.
function capture_print(f, ...)
	local lines = {}
	local saved = print
	print = function(...)
		local parts = {}
		for i = 1, select("#", ...) do
			parts[i] = tostring((select(i, ...)))
		end
		table.insert(lines, table.concat(parts, "\t"))
	end
	local results = { n = 0 }
	local args = { n = select("#", ...), ... }
	local ok, err = pcall(function()
		results = (function(...)
			return { n = select("#", ...), ... }
		end)(f(unpack(args, 1, args.n)))
	end)
	print = saved
	if not ok then
		error(err, 0)
	end
	return lines, unpack(results, 1, results.n)
end

function full_gc()
	collectgarbage("collect")
	collectgarbage("collect")
end

-- A table holding `v` weakly, for survives_gc.
function weak_probe(v)
	return setmetatable({ v }, { __mode = "v" })
end

-- Whether the value in the probe is still alive after a full collection.
function survives_gc(probe)
	full_gc()
	return probe[1] ~= nil
end

-- Checks one class of the script API against what the state holds. The
-- entry `e` gives: path (dotted Lua path), type (registered type name, the
-- path by default), base (registered type name of the base, or nil),
-- collect (whether a collector is registered), ctors (whether new, new_local
-- and .call exist), delete, funcs (names of functions), vars (names of
-- variables; readonly = names not checked for a setter: a read-only one
-- raises when written) and consts (name = value).
function check_class(e)
	local reg = debug.getregistry()
	local class = _G
	for part in string.gmatch(e.path, "[^.]+") do
		class = rawget(class, part)
		check(class ~= nil, e.path .. ": missing")
	end
	local type_name = e.type or e.path
	check(reg[type_name] == class, e.path .. ": registered as " .. type_name)
	check(type(reg["const " .. type_name]) == "table", e.path .. ": const form of " .. type_name)
	local parent = getmetatable(class)
	if e.base then
		check(parent == reg[e.base], e.path .. ": base " .. e.base)
	else
		check(parent == reg.tolua_commonclass, e.path .. ": no base")
	end
	check_eq(rawget(class, ".collector") ~= nil, e.collect and true or false, e.path .. " collector")
	local ctors = e.ctors and true or false
	check_eq(type(rawget(class, "new")) == "function", ctors, e.path .. ".new")
	check_eq(type(rawget(class, "new_local")) == "function", ctors, e.path .. ".new_local")
	check_eq(type(rawget(class, ".call")) == "function", ctors, e.path .. ".call")
	check_eq(type(rawget(class, "delete")) == "function", e.delete and true or false, e.path .. ".delete")
	for _, name in ipairs(e.funcs or {}) do
		check_eq(type(rawget(class, name)), "function", e.path .. "." .. name)
	end
	local readonly = {}
	for _, name in ipairs(e.readonly or {}) do
		readonly[name] = true
	end
	local get, set = rawget(class, ".get") or {}, rawget(class, ".set") or {}
	for _, name in ipairs(e.vars or {}) do
		check(get[name] ~= nil, e.path .. "." .. name .. " getter")
		if not readonly[name] then
			check(set[name] ~= nil, e.path .. "." .. name .. " setter")
		end
	end
	for name, value in pairs(e.consts or {}) do
		check_eq(class[name], value, e.path .. "." .. name)
	end
end

-- check_class over a list of entries.
function check_classes(list)
	for _, e in ipairs(list) do
		check_class(e)
	end
end

-- Checks that each class of the list registers nothing beyond what its
-- entry lists: its own functions, the constructors, delete and tolua's
-- events.
function check_nothing_more(list)
	for _, e in ipairs(list) do
		local class = _G
		for part in string.gmatch(e.path, "[^.]+") do
			class = rawget(class, part)
		end
		local listed = { new = true, new_local = true, delete = true }
		for _, name in ipairs(e.funcs or {}) do
			listed[name] = true
		end
		for name, value in pairs(class) do
			if type(name) == "string" and type(value) == "function" and not listed[name]
					and string.sub(name, 1, 1) ~= "." and string.sub(name, 1, 2) ~= "__" then
				error(e.path .. "." .. name .. " is not listed")
			end
		end
	end
end

-- Checks that every operation of an override list that has an engine
-- implementation is still dispatched to Lua when the Lua class defines it:
-- each call through the bound function of the engine class (or of the base
-- that declares it) reaches the instance. `ops` holds rows of the operation
-- name and its arguments (n = their count where the last is nil; ret = a
-- function making the Lua result).
function check_dispatch(object, class_table, label, ops)
	local seen = {}
	local instance = {}
	for _, op in ipairs(ops) do
		instance[op[1]] = function(self, ...)
			seen[op[1]] = true
			return op.ret and op.ret()
		end
	end
	object:tolua__set_instance(instance)
	for _, op in ipairs(ops) do
		-- The bound function of the class, or of the base that declares it.
		local bound = rawget(class_table, op[1]) or object[op[1]]
		bound(object, unpack(op, 2, op.n or table.maxn(op)))
		check(seen[op[1]], label .. ":" .. op[1] .. " reaches Lua")
	end
end

-- Checks that an override class whose Lua instance defines none of the
-- pure-virtual operations raises on each. Each case: the Lua class, the
-- engine class table, its type name and rows of an operation name and its
-- arguments (n = their count where the last is nil).
function check_pure_virtual(cases)
	for _, c in ipairs(cases) do
		local object = c[1]()
		object:tolua__set_instance({})
		for _, op in ipairs(c[4]) do
			check_error("pure-virtual method " .. c[3] .. "::" .. op[1] .. " not implemented.", function()
				return c[2][op[1]](object, unpack(op, 2, op.n or table.maxn(op)))
			end)
		end
		object:delete()
	end
end
