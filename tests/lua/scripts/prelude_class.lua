-- The class system of the prelude. Each function is one test, run in a
-- fresh engine state.

local T = {}

function T.class_table_is_a_global_registered_by_name()
	class("Animal")
	check_eq(type(Animal), "table", "global")
	check_eq(Animal[".classname"], "Animal", ".classname")
	check_eq(rawget(Animal, "__index"), Animal, "__index")
	check_eq(getmetatable(Animal), BaseClass, "parent")
	check_eq(class._global_objects.Animal, Animal, "_global_objects")
	check_eq(class.BaseClass, BaseClass, "class.BaseClass")
	check_eq(BaseClass[".classname"], "BaseClass", "BaseClass name")
	check_eq(getmetatable(BaseClass), nil, "BaseClass metatable")
	check_eq(select("#", class("Plant")), 0, "class returns nothing")
	check_eq(select("#", class.create(class, "Stone")), 0, "create returns nothing")
	check_eq(type(Stone), "table", "create makes the global")
end

function T.redefinition_keeps_the_table_and_instances_see_new_methods()
	class("A")
	local first = A
	function A:speak()
		return "old"
	end
	A.kept = 1
	local a = A:new()
	class("A")
	check_eq(A, first, "identity")
	check_eq(A.kept, 1, "existing field")
	function A:speak()
		return "new"
	end
	check_eq(a:speak(), "new", "existing instance")
end

function T.base_by_table_and_by_name()
	class("A")
	function A:who()
		return "A"
	end
	class("B", "A")
	class("C", B)
	check_eq(getmetatable(B), A, "B's parent by name")
	check_eq(getmetatable(C), B, "C's parent by table")
	check_eq(C:new():who(), "A", "inherited method")
end

function T.unknown_base_name_falls_back_to_base_class_silently()
	clear_engine_reports()
	local lines = capture_print(function()
		class("Lost", "NoSuchClass")
	end)
	check_eq(getmetatable(Lost), BaseClass, "parent")
	check_eq(#lines, 0, "printed lines")
	check_eq(#engine_reports(), 0, "engine reports")
	-- A global that is not a class made since the chunk ran is not a base.
	Stray = {}
	class("Lost2", "Stray")
	check_eq(getmetatable(Lost2), BaseClass, "parent of Lost2")
end

function T.a_class_cannot_derive_from_itself()
	class("A")
	class("B", "A")
	check_error("class A cannot derive from itself", function()
		class("A", "B")
	end)
	check_error("class A cannot derive from itself", function()
		class("A", A)
	end)
	check_eq(getmetatable(A), BaseClass, "A unchanged")
end

function T.new_makes_a_table_instance_with_its_own_signal_handler()
	class("A")
	local a, b = A:new(), A:new()
	check_eq(type(a), "table", "instance")
	check_eq(getmetatable(a), A, "metatable")
	check_eq(tolua.type(a._signal_handler), "LuaSignalHandler", "handler")
	check(rawget(a, "_signal_handler") ~= b._signal_handler, "handlers differ")
end

function T.constructor_chain_runs_root_first_with_the_parent_arguments()
	local log = {}
	class("A")
	function A:__init__(x)
		table.insert(log, "A" .. x)
		self.a = x
	end
	class("B", "A")
	function B:__init__(x)
		table.insert(log, "B" .. x)
		self.b = x
	end
	local b = B:new(1)
	check_list(log, { "A1", "B1" }, "without __parent_args__")
	check_eq(b.a + b.b, 2, "fields")

	log = {}
	function B:__parent_args__(x)
		return x + 1
	end
	b = B:new(1)
	check_list(log, { "A2", "B1" }, "with __parent_args__")
end

function T.three_levels_each_computing_its_parents_arguments()
	local log = {}
	class("Root")
	function Root:__init__(...)
		table.insert(log, "Root:" .. table.concat({ ... }, ","))
	end
	class("Middle", "Root")
	function Middle:__parent_args__(a, b)
		return b, a
	end
	function Middle:__init__(...)
		table.insert(log, "Middle:" .. table.concat({ ... }, ","))
	end
	class("Leaf", "Middle")
	function Leaf:__parent_args__(a)
		return a, "x"
	end
	function Leaf:__init__(...)
		table.insert(log, "Leaf:" .. table.concat({ ... }, ","))
	end
	Leaf:new("p")
	check_list(log, { "Root:x,p", "Middle:p,x", "Leaf:p" })
end

function T.arguments_keep_trailing_nils()
	local seen
	class("A")
	function A:__init__(...)
		seen = select("#", ...)
	end
	A:new(1, nil, nil)
	check_eq(seen, 3, "argument count")
	class("B", "A")
	function B:__parent_args__()
		return nil, nil
	end
	B:new()
	check_eq(seen, 2, "parent argument count")
end

function T.init_is_not_inherited()
	local count = 0
	class("A")
	function A:__init__()
		count = count + 1
	end
	class("B", "A")
	B:new()
	check_eq(count, 1, "A's __init__ runs once, at A's level")
	-- A's __parent_args__ runs at A's level only, not at B's.
	local calls = 0
	function A:__parent_args__(...)
		calls = calls + 1
		return ...
	end
	B:new()
	check_eq(calls, 1, "A's __parent_args__ calls")
	check_eq(count, 2, "A's __init__ calls")
end

function T.own_init_parent_result_is_ignored()
	local got
	class("A")
	function A:__init__()
		error("replaced by B's __init_parent__")
	end
	class("B", "A")
	function B:__parent_args__(x)
		return x * 10
	end
	function B:__init_parent__(arg, mt)
		got = { self = self, n = arg.n, first = arg[1], mt = mt }
		return { "another object" }
	end
	local b = B:new(3)
	check_eq(getmetatable(b), B, "instance kept")
	check_eq(got.self, b, "self")
	check_eq(got.n, 1, "packed count")
	check_eq(got.first, 30, "parent arguments")
	check_eq(got.mt, B, "class")
end

function T.construct_instance_returns_the_instance_when_init_object_gives_nothing()
	class("A")
	local saved = class.init_object
	class.init_object = function()
		return nil
	end
	local o = {}
	local ok, result = pcall(A.__construct_instance, A, o)
	class.init_object = saved
	check(ok, result)
	check_eq(result, o, "instance")
end

function T.class_can_replace_allocation_and_new()
	class("A")
	function A:__alloc_instance(instance)
		local o = BaseClass.__alloc_instance(self, instance)
		o.allocated_by = "A"
		return o
	end
	class("B", "A")
	check_eq(B:new().allocated_by, "A", "inherited __alloc_instance")
	function B:new(x)
		return "custom " .. x
	end
	check_eq(B:new(2), "custom 2", "own new")
end

function T.new_instance_with_an_existing_table()
	class("A")
	function A:__init__(x)
		self.x = x
	end
	local existing = {}
	local o = BaseClass.new_instance(A, existing, 7)
	-- A table that is not an engine object gets no peer: the class system
	-- keeps it as the instance.
	check_eq(o, existing, "instance")
	check_eq(existing.x, 7, "initialised")
end

function T.finalize_runs_each_own_finalizer_leaf_to_root_then_base()
	local log = {}
	class("A")
	function A:__finalize__()
		table.insert(log, "A")
	end
	class("B", "A")
	function B:__finalize__()
		table.insert(log, "B")
	end
	class("C", "B")
	function C:__finalize__()
		table.insert(log, "C")
	end
	class("D", "C") -- no finalizer of its own
	local d = D:new()
	local cleared = 0
	d._signal_handler = {
		clear_connections = function(h)
			cleared = cleared + 1
			table.insert(log, "handler")
		end,
	}
	class.finalize(d)
	check_list(log, { "C", "B", "A", "handler" })
	check_eq(cleared, 1, "handler cleared once")
end

function T.finalize_passes_the_object_and_ignores_values_without_class()
	class("A")
	local seen
	function A:__finalize__()
		seen = self
	end
	local a = A:new()
	class.finalize(a)
	check_eq(seen, a, "self")
	class.finalize(nil)
	class.finalize({})
	class.finalize(setmetatable({}, { __index = {} }))
	-- A userdata without a peer has no Lua part.
	class.finalize(LuaSignalHandler:create())
end

function T.base_finalizer_without_handler_does_nothing()
	class("A")
	local a = A:new()
	a._signal_handler = false
	BaseClass.__finalize__(a)
	BaseClass.__finalize__({})
	check_eq(select("#", BaseClass.__init__(a)), 0, "BaseClass:__init__")
end

-- Lua collects an instance and its handler in one cycle and runs their
-- finalizers newest first: a finalizer made before the instance runs after
-- the handler's collector. The handler's connections ended with it.
function T.finalize_after_the_handler_was_collected_in_the_same_cycle()
	class("A")
	local log = {}
	function A:__finalize__()
		table.insert(log, "A")
	end
	local seen = {}
	local function make()
		local holder = {}
		local proxy = newproxy(true)
		getmetatable(proxy).__gc = function()
			seen.collected = LuaSignalHandler.is_collected(holder.a._signal_handler)
			seen.ok, seen.err = pcall(class.finalize, holder.a)
		end
		holder.a = A:new()
		check_eq(LuaSignalHandler.is_collected(holder.a._signal_handler), false, "live handler")
	end
	make()
	collectgarbage("collect")
	check_eq(seen.collected, true, "handler collected first")
	check_eq(seen.err, nil, "finalizer error")
	check_eq(seen.ok, true, "finalized")
	check_list(log, { "A" })
end

-- Only a collected handler is passed over: any other value that is no
-- handler still fails the finalizer.
function T.base_finalizer_fails_on_a_value_that_is_no_handler()
	class("A")
	for _, value in ipairs({ 5, "text", {}, Vector3() }) do
		local a = A:new()
		a._signal_handler = value
		check_eq(pcall(class.finalize, a), false, tostring(value))
	end
end

function T.set_c_instance_looks_up_table_then_class_then_engine_object()
	class("Wrapper")
	function Wrapper:compute(x)
		return x + 100
	end
	local object = TestObject:new(9)
	local w = Wrapper:new()
	w.own = "mine"
	w:set_c_instance(object)
	check_eq(rawget(w, ".c_instance"), object, ".c_instance")
	check_eq(rawget(Wrapper, "__index"), class.base__index, "class __index")
	check_eq(w.own, "mine", "table field")
	check_eq(w:compute(1), 101, "class method first")
	check_eq(w.get_value, object.get_value, "engine method")
	check_eq(w:get_value(), 9, "engine method called with the table")
	check_eq(w.missing, nil, "missing key")
	check_eq(class.base__index(w, "own"), "mine", "base__index directly")
	-- Other instances of the class use the same lookup; without an engine
	-- object they end at the class.
	local other = Wrapper:new()
	check_eq(other:compute(2), 102, "other instance")
	check_eq(other.get_value, nil, "other instance has no engine object")
	object:delete()
end

function T.set_c_instance_binds_an_override_object_to_the_table()
	class("Wrapper")
	function Wrapper:compute(x)
		return x * 1000
	end
	local object = Lua__TestObject:new(1)
	check_eq(engine_compute(object, 2), 5, "engine operation before")
	local w = Wrapper:new()
	w:set_c_instance(object)
	check_eq(engine_compute(object, 2), 2000, "engine calls the table's method")
	object:delete()
end

function T.engine_class_base_sets_tolua_base_and_alloc()
	class("Thing", TestObject)
	check_eq(rawget(Thing, ".tolua_base"), TestObject, ".tolua_base")
	check_eq(rawget(Thing, "__alloc__"), class.alloc_tolua_base, "__alloc__")
	check_eq(getmetatable(Thing), BaseClass, "parent")
	class("Named", "Thing")
	check_eq(rawget(Named, ".tolua_base"), nil, "only the direct subclass")
end

function T.engine_class_instance_is_the_object_with_a_peer_table()
	class("Thing", TestObject)
	local got_args
	function Thing:__parent_args__(a, b)
		got_args = a .. "," .. b
		return a + b
	end
	function Thing:__init__(a, b)
		self.note = "made with " .. a .. " and " .. b
	end
	local thing = Thing:new(2, 3)
	check_eq(tolua.type(thing), "TestObject", "type")
	check_eq(got_args, "2,3", "parent arguments computed from the caller's")
	check_eq(thing:get_value(), 5, "engine constructor got the root's arguments")
	local peer = tolua.getpeer(thing)
	check_eq(getmetatable(peer), Thing, "peer's class")
	check_eq(rawget(peer, "note"), "made with 2 and 3", "field in the peer")
	check_eq(thing.note, "made with 2 and 3", "field read through the object")
	check_eq(tolua.type(rawget(peer, "_signal_handler")), "LuaSignalHandler", "handler in the peer")
	-- A plain engine class has no override: the engine runs its own code.
	function Thing:compute(x)
		return -1
	end
	check_eq(engine_compute(thing, 1), 7, "engine operation")
	thing:delete()
end

function T.override_class_instance_receives_engine_calls()
	class("Root", Lua__TestObject)
	function Root:compute(x)
		return x + self.bonus
	end
	function Root:__init__(v)
		self.bonus = 10
	end
	class("Leaf", "Root")
	function Leaf:__parent_args__(v)
		return v * 2
	end
	function Leaf:__init__(v)
		self.leaf = v
	end
	local leaf = Leaf:new(4)
	check_eq(tolua.type(leaf), "Lua__TestObject", "type")
	check_eq(leaf:get_value(), 8, "engine object made with the root's arguments")
	check_eq(leaf.leaf, 4, "leaf field")
	check_eq(engine_compute(leaf, 1), 11, "engine call reaches the Lua method")
	-- Redefining the method changes what the engine calls.
	function Leaf:compute(x)
		return x * 3
	end
	check_eq(engine_compute(leaf, 5), 15, "leaf method")
	-- The object knows its Lua value: the peer's fields are reached through it.
	local finalized = override_objects_finalized()
	local log = {}
	function Leaf:__finalize__()
		table.insert(log, "Leaf " .. self.leaf)
	end
	function Root:__finalize__()
		table.insert(log, "Root " .. self.bonus)
	end
	leaf:delete()
	check_eq(override_objects_finalized(), finalized + 1, "finalized")
	check_list(log, { "Leaf 4", "Root 10" })
end

function T.instance_script_and_construct_script_on_an_engine_object()
	class("Behaviour")
	local seen
	function Behaviour:__init__(...)
		seen = { self = self, n = select("#", ...) }
		self.ready = true
	end
	function Behaviour:compute(x)
		return x - 1
	end
	local object = Lua__TestObject:new(0)
	local o = instance_script(Behaviour, object)
	check_eq(o, object, "the object is the instance")
	local peer = tolua.getpeer(object)
	check_eq(getmetatable(peer), Behaviour, "peer's class")
	-- The override object's own handler serves the instance.
	check_eq(rawget(peer, "_signal_handler"), nil, "no handler of its own")
	check_eq(tolua.type(object._signal_handler), "LuaSignalHandler", "object's handler")
	check_eq(select("#", construct_script(Behaviour, o)), 0, "construct_script returns nothing")
	check_eq(seen.self, object, "self")
	check_eq(seen.n, 0, "no arguments")
	check_eq(object.ready, true, "field")
	-- Without tolua__set_instance the engine does not know the Lua value.
	check_eq(engine_compute(object, 3), 6, "engine operation")
	object:delete()
end

function T.instance_script_on_nothing_gives_a_table()
	class("Behaviour")
	local o = instance_script(Behaviour, nil)
	check_eq(type(o), "table", "instance")
	check_eq(getmetatable(o), Behaviour, "class")
	check_eq(tolua.type(o._signal_handler), "LuaSignalHandler", "own handler")
end

function T.instance_from_script_requires_the_class_module()
	write_test_file("widgets/button.lua", [[
		class("Button")
		function Button:__init__(page)
			self.page = page
		end
		return Button
	]])
	local b = class.instance_from_script("widgets/button.lua", 3)
	check_eq(getmetatable(b), Button, "class")
	check_eq(b.page, 3, "argument")
	write_test_file("not_a_class.lua", "return 5")
	check_error("script not_a_class.lua did not return a class", class.instance_from_script, "not_a_class.lua", 1)
end

function T.errors_in_constructors_propagate()
	class("A")
	function A:__init__()
		error("broken init")
	end
	check_error("broken init", A.new, A)
	class("B")
	function B:__finalize__()
		error("broken finalizer")
	end
	check_error("broken finalizer", class.finalize, B:new())
end

function T.class_functions_come_from_the_embedded_chunk()
	for _, f in ipairs({ class.create, class.finalize, BaseClass.new, class.base__index }) do
		check_eq(debug.getinfo(f, "S").source, "tolua embedded: lua/class.lua", "chunk name")
	end
end

function T.a_script_class_over_an_override_class_goes_with_its_last_handle()
	class("Dropped", GUI.Lua__Widget)
	local finalized = 0
	function Dropped:__parent_args__()
	end
	function Dropped:__init__(n)
		self.n = n
		self.timer = GUI.Lua__Timer()
	end
	function Dropped:__finalize__()
		finalized = finalized + 1
	end
	for i = 1, 40 do
		Dropped:new(i)
	end
	collectgarbage()
	collectgarbage()
	check_eq(finalized, 40, "finalizers run at the collection")
	-- Taken by a container, it lives on with its Lua part.
	local c = GUI.VBoxContainer()
	local d = Dropped:new(0)
	c:add_frame(d)
	local weak = setmetatable({ d }, { __mode = "v" })
	d = nil
	collectgarbage()
	collectgarbage()
	check_eq(finalized, 40, "held by its container")
	check_eq(weak[1].n, 0, "its fields live on")
	c:clear()
	collectgarbage()
	collectgarbage()
	check_eq(finalized, 41, "handed back and dropped")
end

return T
