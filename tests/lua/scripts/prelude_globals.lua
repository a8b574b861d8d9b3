-- The globals chunk of the prelude: message handler, require, signal
-- connection, slots, Lua signals, the GUI builder and tostring. Each function
-- is one test, run in a fresh engine state whose "res://" is an empty
-- directory (TEST_DIR).

local T = {}

local manager = LuaManager:get_singleton()

local function pack(...)
	return { n = select("#", ...), ... }
end

-- print_traceback and ERROR

function T.print_traceback_prints_the_traceback_and_returns_nothing()
	local lines, n = capture_print(function()
		return select("#", print_traceback("boom"))
	end)
	check_eq(n, 0, "results")
	check_eq(#lines, 1, "printed lines")
	check(starts_with(lines[1], "boom\nstack traceback:\n"), lines[1])

	-- As a message handler it leaves nil as the error value.
	local results
	lines = capture_print(function()
		results = pack(xpcall(function()
			error("deep failure", 0)
		end, print_traceback))
	end)
	check_eq(results.n, 2, "xpcall results")
	check_eq(results[1], false, "status")
	check_eq(results[2], nil, "error value")
	check(starts_with(lines[1], "deep failure\nstack traceback:\n"), lines[1])
end

function T.print_traceback_in_a_coroutine_shows_the_coroutine()
	local function marker_function()
		local lines = capture_print(print_traceback, "from the coroutine")
		return lines
	end
	local co = coroutine.create(function()
		local lines = marker_function()
		return lines
	end)
	local ok, lines = coroutine.resume(co)
	check(ok, lines)
	check_eq(#lines, 1, "printed lines")
	check(starts_with(lines[1], "from the coroutine\nstack traceback:\n"), lines[1])
	check(string.find(lines[1], "in function 'marker_function'", 1, true), "coroutine frame in " .. lines[1])
	-- Only the coroutine's stack: not the frames of the thread that resumed it.
	check(not string.find(lines[1], "'resume'", 1, true), "no resumer frame in " .. lines[1])
end

function T.error_prints_a_traceback_headed_error_and_goes_on()
	local after = false
	local lines = capture_print(function()
		ERROR("bad thing")
		ERROR({})
		after = true
	end)
	check(after, "execution goes on")
	check_eq(#lines, 2, "printed lines")
	check(starts_with(lines[1], "ERROR: bad thing\nstack traceback:\n"), lines[1])
	check(starts_with(lines[2], "ERROR: table: "), lines[2])
end

-- require: names, cache, environments

function T.require_resolves_names_below_res()
	write_test_file("ui/menu.lua", "return debug.getinfo(1, 'S').source")
	write_test_file("abs.lua", "return debug.getinfo(1, 'S').source")
	write_test_file("c:drive.lua", "return debug.getinfo(1, 'S').source")
	local absolute = TEST_DIR .. "/abs.lua"
	local cases = {
		{ "ui/menu.lua", "res://ui/menu.lua", "res://ui/menu.lua" },
		{ "res://ui/menu.lua", "res://ui/menu.lua", "res://ui/menu.lua" },
		{ absolute, absolute, absolute },
		-- A second character ":" keeps the name; the file loader still
		-- finds it below "res://".
		{ "c:drive.lua", "c:drive.lua", "res://c:drive.lua" },
	}
	for _, c in ipairs(cases) do
		_global_scripts[c[2]] = nil
		check_eq(require(c[1]), c[3], "chunk of " .. c[1])
		check(_global_scripts[c[2]] ~= nil, "cached under " .. c[2])
	end
end

function T.require_caches_and_force_runs_again()
	write_test_file("counted.lua", "runs = (runs or 0) + 1 return 'value ' .. runs")
	check_eq(require("counted.lua"), "value 1", "first")
	check_eq(require("counted.lua"), "value 1", "cached")
	check_eq(require("res://counted.lua"), "value 1", "same key")
	check_eq(runs, 1, "runs")
	check_eq(require("counted.lua", false, true), "value 2", "forced")
	check_eq(require("counted.lua"), "value 2", "forced result cached")
	check_eq(runs, 2, "runs after force")
end

function T.require_caches_nothing_and_false_as_true()
	write_test_file("nothing.lua", "runs = (runs or 0) + 1")
	write_test_file("false.lua", "return false")
	local first = pack(require("nothing.lua"))
	check_eq(first.n, 1, "one result")
	check_eq(first[1], nil, "first require of a module returning nothing")
	check_eq(require("nothing.lua"), true, "second require")
	check_eq(runs, 1, "ran once")
	check_eq(require("false.lua"), false, "first require of a module returning false")
	check_eq(require("false.lua"), true, "second require of it")
end

function T.require_returns_only_the_first_result()
	write_test_file("two.lua", "return 1, 2")
	check_eq(select("#", require("two.lua")), 1, "results")
end

function T.require_with_new_env_keeps_module_globals_private()
	write_test_file("private.lua", "leaked = 'module value' seen_print = print return getfenv(1)")
	local env = require("private.lua", true)
	check_eq(rawget(_G, "leaked"), nil, "global not leaked")
	check_eq(env.leaked, "module value", "global in the module's environment")
	check_eq(env.seen_print, print, "globals readable")
	check(env ~= _G, "private environment")
	check_eq(getmetatable(env).__index, _G, "environment reads the globals")

	write_test_file("shared.lua", "leaked = 'shared' return true")
	require("shared.lua")
	check_eq(leaked, "shared", "without new_env the module assigns globals")
end

function T.require_cache_holds_values_weakly()
	check_eq(getmetatable(_global_scripts).__mode, "v", "weak values")
	write_test_file("table.lua", "runs = (runs or 0) + 1 return { runs }")
	write_test_file("text.lua", "text_runs = (text_runs or 0) + 1 return 'text'")
	;(function()
		check_eq(require("table.lua")[1], 1, "first")
		check_eq(require("table.lua")[1], 1, "cached while held")
		require("text.lua")
	end)()
	full_gc()
	check_eq(require("table.lua")[1], 2, "loaded again once nothing holds it")
	check_eq(require("text.lua"), "text", "string result")
	check_eq(text_runs, 1, "string results stay cached")
end

function T.require_a_missing_file_prints_and_returns_nil()
	local lines, result = capture_print(function()
		return pack(require("missing.lua"))
	end)
	check_list(lines, { "file res://missing.lua not found" }, "printed")
	check_eq(result.n, 1, "one result")
	check_eq(result[1], nil, "result")
	check_list(engine_reports(), { "Unable to open file res://missing.lua" }, "engine reports")
	check_eq(_global_scripts["res://missing.lua"], nil, "not cached")
end

function T.require_a_module_that_does_not_compile_reports_it_with_a_traceback()
	write_test_file("bad.lua", "return +")
	local lines, result = capture_print(require, "bad.lua")
	check_eq(result, nil, "result")
	check_eq(#lines, 2, "printed lines")
	check(starts_with(lines[1], "[string \"res://bad.lua\"]:1: unexpected symbol near '+'\nstack traceback:\n"), lines[1])
	check_eq(lines[2], "file res://bad.lua not found", "second line")
	check_list(engine_reports(), { "error loading: [string \"res://bad.lua\"]:1: unexpected symbol near '+'" }, "engine reports")
end

function T.require_lets_a_module_error_propagate()
	write_test_file("boom.lua", "boom_runs = (boom_runs or 0) + 1 error('module failed')")
	check_error("res://boom.lua\"]:1: module failed", require, "boom.lua")
	check_eq(_global_scripts["res://boom.lua"], nil, "not cached")
	check_error("module failed", require, "boom.lua")
	check_eq(boom_runs, 2, "runs again")
end

-- A mode that is none of the manager's constants is kept, and require then
-- looks nowhere: the module is not found, even one the file system holds.
-- What is not a whole number of int's range is refused, the mode kept.
function T.an_unknown_load_mode_finds_no_module()
	local mode = manager:get_load_mode()
	write_test_file("there.lua", "return 1")
	manager:set_load_mode(7)
	check_eq(manager:get_load_mode(), 7, "mode kept as given")
	local lines, result = capture_print(function()
		return pack(require("there.lua"))
	end)
	manager:set_load_mode(mode)
	check_list(lines, { "file res://there.lua not found" }, "printed")
	check_eq(result.n, 1, "one result")
	check_eq(result[1], nil, "result")
	check_error("argument #2 is not a whole number of int's range in function 'set_load_mode'", function()
		manager:set_load_mode(0.5)
	end)
	check_eq(manager:get_load_mode(), mode, "mode kept")
end

function T.require_refuses_names_that_are_not_strings()
	check_error("bad argument #1 to 'require' (string expected, got nil)", require)
	check_error("(string expected, got table)", require, {})
end

-- require from the object database

-- Stands in for the persistence registry: stored script texts by database
-- path. Returns the list of paths asked for.
local function fake_database(entries)
	local ids, texts, lookups, loads = {}, {}, {}, {}
	local n = 0
	for path, text in pairs(entries) do
		n = n + 1
		ids[path] = n
		texts[n] = text
	end
	local db = {
		get_ID = function(self, path)
			table.insert(lookups, path)
			return ids[path] or OBJ_INVALID_ID
		end,
	}
	local persist = {
		get_db = function(self)
			return db
		end,
		load = function(self, id)
			table.insert(loads, id)
			if texts[id] == false then
				return nil
			end
			return {
				get = function(object, name)
					check_eq(name, "script_code", "property")
					return byte_array_variant(texts[id])
				end,
			}
		end,
	}
	IAPI_Persist = {
		get_singleton = function(self)
			return persist
		end,
	}
	return lookups, loads
end

function T.database_mode_looks_up_the_path_without_res()
	local lookups = fake_database({
		["/x.lua"] = "return debug.getinfo(1, 'S').source",
		["/dir/y.lua"] = "return 'y'",
	})
	manager:set_load_mode(LuaManager.MODE_DATABASE)
	write_test_file("x.lua", "return 'from the file'")
	check_eq(require("x.lua"), "res://x.lua", "chunk name")
	check_eq(require("x.lua"), "res://x.lua", "cached")
	check_eq(require("res://dir/y.lua"), "y", "nested path")
	check_list(lookups, { "/x.lua", "/dir/y.lua" }, "database paths")
end

function T.database_mode_missing_entry_prints_and_returns_nil()
	local lookups = fake_database({})
	manager:set_load_mode(LuaManager.MODE_DATABASE)
	local lines, result = capture_print(require, "nothing.lua")
	check_eq(result, nil, "result")
	check_list(lines, { "script /nothing.lua not found in database" }, "printed")
	check_list(engine_reports(), {}, "engine reports")
end

function T.database_mode_stored_script_that_does_not_compile()
	fake_database({ ["/bad.lua"] = "return +" })
	manager:set_load_mode(LuaManager.MODE_DATABASE)
	local lines, result = capture_print(require, "bad.lua")
	check_eq(result, nil, "result")
	check_eq(#lines, 1, "printed lines")
	check(starts_with(lines[1], "[string \"res://bad.lua\"]:1: unexpected symbol near '+'\nstack traceback:\n"), lines[1])
	check_list(engine_reports(), { "error loading: [string \"res://bad.lua\"]:1: unexpected symbol near '+'" }, "engine reports")
	check_eq(_global_scripts["res://bad.lua"], nil, "not cached")
end

function T.database_mode_runs_stored_scripts_like_files()
	fake_database({
		["/env.lua"] = "private = 1 return getfenv(1)",
		["/nothing.lua"] = "stored_runs = (stored_runs or 0) + 1",
		["/boom.lua"] = "error('stored failure')",
	})
	manager:set_load_mode(LuaManager.MODE_DATABASE)
	local env = require("env.lua", true)
	check_eq(rawget(_G, "private"), nil, "private environment")
	check_eq(env.private, 1, "module global")
	check_eq(require("nothing.lua"), nil, "first")
	check_eq(require("nothing.lua"), true, "second")
	check_eq(require("nothing.lua", false, true), nil, "forced")
	check_eq(stored_runs, 2, "runs")
	check_error("stored failure", require, "boom.lua")
end

function T.database_mode_without_database_or_object()
	manager:set_load_mode(LuaManager.MODE_DATABASE)
	IAPI_Persist = nil
	local lines, result = capture_print(require, "x.lua")
	check_eq(result, nil, "no registry")
	check_list(lines, { "script /x.lua not found in database" }, "printed without registry")

	local _, loads = fake_database({ ["/gone.lua"] = false })
	lines, result = capture_print(require, "gone.lua")
	check_eq(result, nil, "object that cannot be loaded")
	check_eq(#loads, 1, "load asked")
	check_list(lines, {}, "printed for an object that cannot be loaded")
end

function T.filesystem_database_mode_falls_back_from_files()
	local lookups = fake_database({
		["/both.lua"] = "return 'database'",
		["/only_db.lua"] = "return 'database only'",
		["/broken_file.lua"] = "return 'database copy'",
	})
	manager:set_load_mode(LuaManager.MODE_FILESYSTEM_DATABASE)
	write_test_file("both.lua", "return 'file'")
	write_test_file("broken_file.lua", "return +")
	check_eq(require("both.lua"), "file", "file first")
	check_eq(require("only_db.lua"), "database only", "database when no file")
	check_eq(require("broken_file.lua"), "database copy", "database when the file does not compile")
	check_list(lookups, { "/only_db.lua", "/broken_file.lua" }, "database paths")
	local lines, result = capture_print(require, "neither.lua")
	check_eq(result, nil, "missing everywhere")
	check_list(lines, { "script /neither.lua not found in database" }, "printed")
end

-- Script instances

function T.instance_and_construct_script_on_a_class()
	class("Behaviour")
	function Behaviour:__init__(...)
		self.argument_count = select("#", ...)
	end
	local o = instance_script(Behaviour, nil)
	check_eq(getmetatable(o), Behaviour, "class")
	check_eq(o.argument_count, nil, "not constructed yet")
	check_eq(select("#", construct_script(Behaviour, o)), 0, "returns nothing")
	check_eq(o.argument_count, 0, "constructed without arguments")
end

-- Signal connection

local function fake_handler(result)
	local calls = {}
	local handler = {
		connect_signal = function(self, signal, type_name, slot)
			table.insert(calls, { handler = self, signal = signal, type_name = type_name, slot = slot })
			return result
		end,
	}
	return handler, calls
end

function T.global_connect_signal_refuses_a_missing_signal_or_method()
	local handler, calls = fake_handler(5)
	local receiver = { _signal_handler = handler }
	local signal = {}
	local cases = {
		{ nil, receiver, "m" },
		{ false, receiver, "m" },
		{ signal, receiver, nil },
		{ signal, receiver, false },
	}
	for i, c in ipairs(cases) do
		check_eq(global_connect_signal(c[1], c[2], c[3]), -1, "case " .. i)
	end
	check_eq(#calls, 0, "handler not asked")

	-- No handler of the receiver and no global one.
	_global_signal_handler = nil
	check_eq(global_connect_signal(signal, {}, "m"), -1, "no handler")
	-- The receiver is indexed: nil is an error.
	check_error("attempt to index local 'instance'", global_connect_signal, signal, nil, "m")
end

function T.global_connect_signal_uses_the_receivers_handler_and_binds_a_slot()
	local handler, calls = fake_handler(42)
	local got
	local receiver = {
		_signal_handler = handler,
		hit = function(self, ...)
			got = pack(self, ...)
			return "hit"
		end,
	}
	local signal = LuaSignalHandler:create() -- any engine object stands for the signal
	check_eq(global_connect_signal(signal, receiver, "hit", 3), 42, "result")
	check_eq(#calls, 1, "calls")
	local call = calls[1]
	check_eq(call.handler, handler, "handler")
	check_eq(call.signal, signal, "signal")
	check_eq(call.type_name, "LuaSignalHandler", "type name")
	check_eq(getmetatable(call.slot), LuaSlot, "slot")
	check_eq(call.slot(1, 2), "hit", "slot result")
	check_list(got, { receiver, 1, 2, 3, n = 4 }, "method arguments")
end

function T.global_connect_signal_falls_back_to_the_global_handler()
	check_eq(tolua.type(_global_signal_handler), "LuaSignalHandler", "global handler made by the chunk")
	local handler, calls = fake_handler(7)
	_global_signal_handler = handler
	local receiver = { _signal_handler = false }
	check_eq(global_connect_signal("a signal", receiver, function() end), 7, "result")
	check_eq(calls[1].handler, handler, "global handler")
	check_eq(calls[1].type_name, "string", "type name of a plain value")
end

function T.add_connect_installs_connect_and_disconnect_on_signal_types()
	local refusing = { __newindex = function()
		error("set without rawset")
	end }
	local reg = {
		["Signal<Method>"] = setmetatable({}, refusing),
		["Signal<Method1<int> >"] = {},
		["Signal<not a table>"] = "text",
		["const Signal<Method>"] = {},
		["Node"] = {},
		[1] = {},
	}
	add_connect(reg)
	for _, key in ipairs({ "Signal<Method>", "Signal<Method1<int> >" }) do
		check_eq(rawget(reg[key], "connect"), global_connect_signal, key .. " connect")
		check_eq(rawget(reg[key], "disconnect"), global_disconnect_signal, key .. " disconnect")
	end
	check_eq(reg["Signal<not a table>"], "text", "non-table value")
	for _, key in ipairs({ "const Signal<Method>", "Node", 1 }) do
		check_eq(next(reg[key]), nil, "untouched " .. tostring(key))
	end
end

-- LuaSlot

function T.plain_slot_calls_the_function_with_call_then_bound_arguments()
	local got
	local function f(...)
		got = pack(...)
		return "r1", "r2"
	end
	local slot = LuaSlot(nil, f, 3, nil)
	check_eq(getmetatable(slot), LuaSlot, "metatable")
	check_eq(slot.static, true, "static")
	check_eq(slot.method, f, "method")
	check_eq(slot.instance, nil, "no receiver")
	check_eq(slot.coro, nil, "made on the main thread")
	check_eq(slot.bind.n, 2, "bound count")
	local results = pack(slot(1, nil))
	check_list(got, { 1, nil, 3, nil, n = 4 }, "arguments")
	check_list(results, { "r1", "r2", n = 2 }, "results")
	check_list(pack(slot:call(5)), { "r1", "r2", n = 2 }, "through call")
	check_list(got, { 5, 3, nil, n = 3 }, "arguments through call")
	check_eq(LuaSlot.call, LuaSlot.__call, "call is __call")

	local empty = LuaSlot:new(nil, nil)
	local r = pack(empty(1))
	check_eq(r.n, 1, "plain slot without method returns one nil")
	check_eq(r[1], nil, "nil")
	check_eq(getmetatable(empty), LuaSlot, "LuaSlot:new")
end

function T.bound_slot_appends_bound_arguments_after_the_emitted_ones()
	local got
	local receiver = {}
	function receiver:m(...)
		got = pack(self, ...)
	end
	local slot = LuaSlot(receiver, receiver.m, 3)
	check_eq(slot.static, nil, "not static")
	check_eq(getmetatable(slot.instance).__mode, "v", "weak receiver and method")
	check_eq(slot.instance.p, receiver, "receiver")
	slot(1, 2)
	check_list(got, { receiver, 1, 2, 3, n = 4 }, "arguments")
	-- Without bound arguments, exactly the call's.
	LuaSlot(receiver, "m")(nil, nil)
	check_list(got, { receiver, nil, nil, n = 3 }, "trailing nils kept")
end

function T.method_name_is_resolved_at_call_time()
	local receiver = {}
	function receiver:speak()
		return "old"
	end
	local slot = LuaSlot(receiver, "speak")
	check_eq(slot(), "old", "first")
	function receiver:speak()
		return "new"
	end
	check_eq(slot(), "new", "after redefinition")
	receiver.speak = nil
	check_error("slot method 'speak' not found in its receiver", slot)
end

function T.slot_with_a_collected_receiver_returns_nothing()
	local calls = 0
	local slot
	;(function()
		local receiver = {}
		function receiver:m()
			calls = calls + 1
			return 1
		end
		slot = LuaSlot(receiver, "m")
		check_eq(slot(), 1, "alive")
	end)()
	full_gc()
	check_eq(slot.instance.p, nil, "receiver collected")
	check_eq(select("#", slot()), 0, "results")
	check_eq(calls, 1, "not called")
end

function T.slot_holds_its_function_weakly()
	local receiver = {}
	local slot = LuaSlot(receiver, function()
		return "anonymous"
	end)
	full_gc()
	check_error("slot method was collected", slot)
end

function T.slot_records_the_coroutine_it_was_made_in()
	local co
	co = coroutine.create(function()
		return LuaSlot(nil, print)
	end)
	local ok, slot = coroutine.resume(co)
	check(ok, slot)
	check_eq(slot.coro, co, "coroutine")
end

function T.connection_collector_lives_as_long_as_the_slot()
	local receiver = {}
	local slot = LuaSlot(receiver, "m")
	local probe
	;(function()
		local col = {}
		probe = weak_probe(col)
		check_eq(select("#", slot:set_connection_collector(col)), 0, "returns nothing")
		check_eq(slot.collector[receiver], col, "held under the receiver")
		check_eq(getmetatable(slot.collector).__mode, "k", "weak keys")
	end)()
	check(survives_gc(probe), "kept alive by the slot")
	slot = nil
	check(not survives_gc(probe), "released with the slot")

	local plain = LuaSlot(nil, print)
	plain:set_connection_collector({})
	check_eq(plain.collector, nil, "plain slot")

	local dead
	;(function()
		dead = LuaSlot({}, "m")
	end)()
	full_gc()
	dead:set_connection_collector({})
	check_eq(dead.collector, nil, "collected receiver")
end

-- LuaSignal

function T.lua_signal_calls_its_slots_in_order()
	local log = {}
	local a = { name = "a" }
	local b = { name = "b" }
	local function note(self, ...)
		table.insert(log, self.name .. ":" .. table.concat({ ... }, ","))
		return "ignored"
	end
	a.note, b.note = note, note
	local s = LuaSignal()
	check_eq(getmetatable(s), LuaSignal, "metatable")
	check_eq(#s.slot_list, 0, "no slots")
	check_eq(getmetatable(LuaSignal:new()), LuaSignal, "LuaSignal:new")
	s:connect(a, "note", "x")
	s:connect(b, note)
	s:connect(nil, function(...)
		table.insert(log, "plain:" .. table.concat({ ... }, ","))
	end)
	check_eq(#s.slot_list, 3, "slots")
	check_eq(getmetatable(s.slot_list[1]), LuaSlot, "slot class")
	check_eq(select("#", s(1, 2)), 0, "emission returns nothing")
	check_eq(select("#", s:emit(3)), 0, "emit returns nothing")
	check_list(log, { "a:1,2,x", "b:1,2", "plain:1,2", "a:3,x", "b:3", "plain:3" })
	check_eq(LuaSignal.disconnect, nil, "no disconnect")
	check_eq(LuaSignal.emit, LuaSignal.__call, "emit is the call")
end

function T.lua_signal_error_stops_the_emission()
	local log = {}
	local s = LuaSignal()
	s:connect(nil, function()
		table.insert(log, 1)
	end)
	s:connect(nil, function()
		error("slot failed")
	end)
	s:connect(nil, function()
		table.insert(log, 3)
	end)
	check_error("slot failed", s.emit, s)
	check_list(log, { 1 })
end

function T.lua_signal_keeps_dead_slots_and_new_slots_wait()
	local s = LuaSignal()
	local calls = 0
	;(function()
		local gone = {}
		function gone:m()
			calls = calls + 1
		end
		s:connect(gone, "m")
	end)()
	full_gc()
	local later = 0
	s:connect(nil, function()
		s:connect(nil, function()
			later = later + 1
		end)
	end)
	s()
	check_eq(calls, 0, "collected receiver not called")
	check_eq(#s.slot_list, 3, "dead slot stays, new slot added")
	check_eq(later, 0, "slot connected during the emission waits")
	s()
	check_eq(later, 1, "called by the next emission")
end

-- load_gui

-- Widgets that log what happens to them. Every widget keeps the argument
-- lists of the add calls it received and its children.
local function widget_classes(log)
	class("Widget")
	function Widget:__init__(...)
		self.args = pack(...)
		self.children = {}
		self.added = {}
		table.insert(log, "new " .. tostring(self.args[1]))
	end
	function Widget:add(...)
		local args = pack(...)
		table.insert(self.added, args)
		local child = args[1]
		if type(child) == "table" then
			table.insert(self.children, child)
			table.insert(log, "add " .. tostring(child.args[1]) .. " to " .. tostring(self.args[1])
				.. " (title " .. tostring(child.title) .. ", parent title " .. tostring(self.title) .. ")")
		end
	end
	class("Label", "Widget")
	rawset(GUI.Label, "new", function(cls, text)
		check_eq(cls, GUI.Label, "label class")
		return Label:new(text)
	end)
end

local function clear(t)
	for k in pairs(t) do
		t[k] = nil
	end
end

function T.load_gui_builds_in_order()
	local log = {}
	widget_classes(log)
	local root = {}
	local parent = Widget:new("parent")
	clear(log)
	local inits = {}
	local tree = {
		type = { Widget, "window", 2 },
		name = "window",
		title = "Main",
		init = function(obj, p, r, t)
			table.insert(log, "init window (children " .. #obj.children .. ")")
			inits.window = { obj = obj, parent = p, root = r }
		end,
		"hello",
		{
			type = Widget,
			name = "button",
			title = "OK",
			init = function(obj)
				table.insert(log, "init button")
			end,
		},
	}
	local made = load_gui(root, tree, parent)
	check_eq(made, root.window, "result and named widget")
	check_list(made.args, { "window", 2, n = 2 }, "constructor arguments")
	check_eq(made.title, "Main", "property")
	check_list(log, {
		"new window",
		"add window to parent (title nil, parent title nil)",
		"new hello",
		"add hello to window (title nil, parent title Main)",
		"new nil",
		"add nil to window (title nil, parent title Main)",
		"init button",
		"init window (children 2)",
	})
	check_eq(inits.window.parent, parent, "init's parent")
	check_eq(inits.window.root, root, "init's root")
	check_eq(getmetatable(made.children[1]), Label, "string description is a label")
	check_eq(made.children[1].args[1], "hello", "label text")
	check_eq(root.button, made.children[2], "named child")
	check_eq(root.button.title, "OK", "child property")
	for _, key in ipairs({ "type", "name", "init", "add", "add_args" }) do
		check_eq(rawget(made, key), nil, "reserved key " .. key)
	end
end

function T.load_gui_add_arguments_and_own_add()
	local log = {}
	widget_classes(log)
	local parent = Widget:new("parent")
	local a = load_gui({}, { type = { Widget, "a" }, add_args = { "x", "y" } }, parent)
	check_list(parent.added[1], { a, "x", "y", n = 3 }, "widget first by default")
	local b = load_gui({}, { type = { Widget, "b" }, add_args = { "x", "y", self_pos = 2 } }, parent)
	check_list(parent.added[2], { "x", b, "y", n = 3 }, "widget at self_pos")
	local d = load_gui({}, { type = { Widget, "d" } }, parent)
	check_list(parent.added[3], { d, n = 1 }, "no add_args")

	local seen
	local tree
	tree = {
		type = { Widget, "c" },
		add_args = { "ignored" },
		add = function(obj, p, r, t)
			seen = { obj = obj, parent = p, root = r, tree = t }
		end,
	}
	local root = {}
	local c = load_gui(root, tree, parent)
	check_eq(seen.obj, c, "own add: object")
	check_eq(seen.parent, parent, "own add: parent")
	check_eq(seen.root, root, "own add: root")
	check_eq(seen.tree, tree, "own add: tree")
	check_eq(#parent.added, 3, "parent's add not called for c")
	check_eq(tree.add_args[1], "ignored", "add_args not changed")
	check_eq(#tree.add_args, 1, "add_args copied")
end

function T.load_gui_repeated_names_make_a_list_in_creation_order()
	local log = {}
	widget_classes(log)
	local root = {}
	local parent = Widget:new("parent")
	load_gui(root, {
		type = { Widget, "box" },
		{ type = { Widget, "first" }, name = "item" },
		{ type = { Widget, "second" }, name = "item" },
		{ type = { Widget, "third" }, name = "item" },
	}, parent)
	check_eq(#root.item, 3, "entries")
	check_eq(root.item[1].args[1], "first", "first")
	check_eq(root.item[2].args[1], "second", "second")
	check_eq(root.item[3].args[1], "third", "third")
	-- The first widget, a table, is not taken for the list.
	check_eq(rawget(root.item[1], 1), nil, "first widget unchanged")

	local engine_root = { item = "an engine widget" }
	load_gui(engine_root, { type = { Widget, "w" }, name = "item" }, nil)
	check_eq(engine_root.item[1], "an engine widget", "non-table value wrapped")
	check_eq(engine_root.item[2].args[1], "w", "appended")
	local listed = { item = {} }
	load_gui(listed, { type = { Widget, "w" }, name = "item" }, nil)
	check_eq(listed.item[1].args[1], "w", "appended to an existing list")
end

function T.load_gui_without_type_describes_the_parent()
	local log = {}
	widget_classes(log)
	local parent = Widget:new("parent")
	local root = {}
	local result = load_gui(root, { title = "set on parent", name = "not stored", "child" }, parent)
	check_eq(result, parent, "result")
	check_eq(parent.title, "set on parent", "property")
	check_eq(root["not stored"], nil, "no name without a widget")
	check_eq(parent.children[1].args[1], "child", "child added to the parent")
	local alone = load_gui(root, { type = { Widget, "alone" } }, nil)
	check_eq(alone.args[1], "alone", "made without a parent")
end

function T.container_add_uses_add_frame_or_set_frame()
	local add = rawget(GUI.Container, "add")
	check_eq(type(add), "function", "installed without metamethods")
	local log = {}
	local many = {
		add_frame = function(self, frame, ...)
			table.insert(log, "add_frame " .. frame .. " " .. select("#", ...))
		end,
	}
	local one = {
		set_frame = function(self, frame, ...)
			table.insert(log, "set_frame " .. frame .. " " .. table.concat({ ... }, ","))
		end,
	}
	check_eq(add(many, "f1", 1, 2), "f1", "returns the frame")
	check_eq(add(one, "f2", "a"), "f2", "returns the frame")
	check_list(log, { "add_frame f1 2", "set_frame f2 a" })
end

-- tostring and the shared metatables

function T.tostring_is_the_engines_and_keeps_the_standard_one()
	check_eq(tostring, variant_tostring, "tostring")
	check(old_tostring ~= variant_tostring and type(old_tostring) == "function", "old_tostring")
	check_eq(tostring(nil), "nil", "nil")
	check_eq(tostring(true), "true", "boolean")
	check_eq(tostring("text"), "text", "string")
	check(starts_with(tostring({}), "table: "), "table")
	check_eq(old_tostring(2.5), "2.5", "standard number text")
end

function T.shared_weak_metatables()
	check_eq(weak_val_mt.__mode, "v", "weak_val_mt")
	check_eq(weak_key_mt.__mode, "k", "weak_key_mt")
end

function T.globals_come_from_the_embedded_chunk()
	for _, f in ipairs({ print_traceback, require, global_connect_signal, load_gui, LuaSlot.__call }) do
		check_eq(debug.getinfo(f, "S").source, "tolua embedded: lua/globals.lua", "chunk name")
	end
end

return T
