-- Engine objects that the engine itself holds, as scripts reach them: the
-- start-up singletons, the settings store as an engine object, and the
-- variants made from objects and from nil. Each function is one test, run in
-- a fresh engine state with the start-up singletons in place: the
-- persistence registry, an object database, the settings store (held by the
-- test as start-up holds it), the manager and the factory of Lua types.

local T = {}

-- Each singleton with a call that needs it alive and whole.
local singletons = {
	{
		name = "GlobalVars",
		use = function(s)
			return s:get("test/marker")
		end,
		expected = "kept",
	},
	{
		name = "IAPI_Persist",
		use = function(s)
			return s:get_db() ~= nil and s:get_db():get_ID("no/such/object")
		end,
		expected = -1,
	},
	{
		name = "IAPI_DB",
		use = function(s)
			return s:get_path(12345)
		end,
		expected = "",
	},
	{
		name = "LuaManager",
		use = function(s)
			return s:get_load_mode()
		end,
		expected = LuaManager.MODE_FILESYSTEM,
	},
	{
		name = "LuaIAPIFactory",
		use = function(s)
			-- A Lua-defined type whose constructor hands out the settings
			-- store, made through the persistence registry.
			s:register_type("SettingsProbe", function()
				return GlobalVars:get_singleton()
			end, false)
			local made = IAPI_Persist:get_singleton():instance_type("SettingsProbe")
			return made ~= nil and made:get("test/marker")
		end,
		expected = "kept",
	},
}

function T.singletons_outlive_the_collection_of_their_userdata()
	GlobalVars:get_singleton():set("test/marker", "kept")
	for _, s in ipairs(singletons) do
		local class = _G[s.name]
		local object = class:get_singleton()
		check(object ~= nil, s.name .. " before")
		check_eq(s.use(object), s.expected, s.name .. " before")
		local probe = weak_probe(object)
		object = nil
		full_gc()
		-- Collection dropped Lua's hold on the object, and nothing more.
		local again = class:get_singleton()
		check(again ~= nil, s.name .. " after the collection")
		check_eq(s.use(again), s.expected, s.name .. " after the collection")
		again = nil
		full_gc()
		check_eq(s.use(class:get_singleton()), s.expected, s.name .. " after a second collection")
		probe = nil
	end
end

function T.settings_store_userdata_is_collected_and_the_store_kept()
	local probe = weak_probe(GlobalVars:get_singleton())
	check(not survives_gc(probe), "the userdata is collected")
	-- A new userdata for the same store.
	local g = GlobalVars:get_singleton()
	check_eq(tolua.type(g), "GlobalVars", "type")
	check_eq(g:get("path/db"), "db_sqlite", "a default entry")
end

-- Calls of every function of IObj and IAPI, made through the class's own
-- function, so that the check of the class that declares it is the one run.
-- (The class tables also hold tolua's events, "__index" and the like, and
-- the operators, named with a dot.)
local object_model_calls = {
	get_type = function(f, g)
		check_eq(f(g), "GlobalVars", "get_type")
	end,
	is_type = function(f, g)
		check_eq(f(g, "GlobalVars"), true, "is_type GlobalVars")
		check_eq(f(g, "IAPI"), true, "is_type IAPI")
		check_eq(f(g, "IObj"), true, "is_type IObj")
		check_eq(f(g, "Node"), false, "is_type Node")
	end,
	persist_as = function(f, g)
		check_eq(f(g), "GlobalVars", "persist_as")
	end,
	get_ID = function(f, g)
		check_eq(f(g), OBJ_INVALID_ID, "get_ID")
	end,
	get_type_static = function(f)
		check_eq(f(IObj), "IObj", "get_type_static")
	end,
	call_changed_signal = function(f, g)
		local got = {}
		local receiver = {}
		function receiver:changed(path)
			table.insert(got, path)
		end
		local id = g.property_changed_signal:connect(receiver, receiver.changed)
		f(g, "path/db")
		g.property_changed_signal:disconnect(id)
		check_eq(table.concat(got, ","), "path/db", "call_changed_signal emits the path")
	end,
	set = function(f, g)
		f(g, "test/through_iapi", 5)
		check_eq(g:get("test/through_iapi"), 5, "set")
	end,
	get = function(f, g)
		check_eq(f(g, "path/db"), "db_sqlite", "get")
	end,
	get_property_list = function(f, g)
		local list = List_IAPI__PropertyInfo_()
		f(g, list)
		check(list:size() >= 16, "get_property_list gives the entries, got " .. list:size())
	end,
	get_property_hint = function(f, g)
		check_eq(tolua.type(f(g, "path/db")), "IAPI::PropertyHint", "get_property_hint")
	end,
	call = function(f, g)
		check_eq(f(g, "no_such_method"), nil, "call of an unknown method")
	end,
	get_method_list = function(f, g)
		local list = List_IAPI__MethodInfo_()
		f(g, list)
		check(list:size() >= 0, "get_method_list")
	end,
	get_dependency_list = function(f, g)
		local list = List_int_()
		f(g, list)
		check_eq(list:size(), 0, "get_dependency_list")
	end,
	init = function(f, g)
		f(g)
	end,
	predelete = function(f, g)
		f(g)
	end,
	-- These would write, read or destroy the store: only their argument
	-- checks run here.
	serialize = function(f, g)
		check_error("error in function 'serialize'", f, g, {})
	end,
	deserialize = function(f, g)
		check_error("error in function 'deserialize'", f, g, {})
	end,
	serialize_creation_params = function(f, g)
		check_error("error in function 'serialize_creation_params'", f, g, {})
	end,
	deserialize_creation_params = function(f, g)
		check_error("error in function 'deserialize_creation_params'", f, g, {})
	end,
	delete = function(f, g)
		check_error("error in function 'delete'", f, g, 1)
	end,
}

function T.settings_store_passes_every_object_model_method()
	local g = GlobalVars:get_singleton()
	local called = 0
	for _, class in ipairs({ IObj, IAPI }) do
		for name, f in pairs(class) do
			if type(f) == "function" and not name:find("^[_.]") then
				local call = object_model_calls[name]
				check(call ~= nil, "a call for " .. name)
				call(f, g)
				called = called + 1
			end
		end
	end
	check_eq(called, 24, "functions of IObj and IAPI")
	check_eq(tolua.type(g.property_changed_signal), "Signal<Method1<const String&> >", "the signal variable of IAPI")
end

function T.settings_store_prints_as_an_engine_object()
	local g = GlobalVars:get_singleton()
	check_eq(tostring(g), "GlobalVars:" .. string.format("%d", OBJ_INVALID_ID), "text")
	check_eq(variant_tostring(g), tostring(g), "variant_tostring")
end

function T.variant_holds_the_settings_store()
	local g = GlobalVars:get_singleton()
	local makers = {
		function(o)
			return Variant(o)
		end,
		function(o)
			return Variant:new_local(o)
		end,
	}
	for _, make in ipairs(makers) do
		local v = make(g)
		check_eq(v:get_type(), Variant.IOBJ, "type")
		check(rawequal(v:get_IOBJ(), g), "the same object")
		check_eq(tostring(v), tostring(g), "text")
	end
	-- Its keep-alive box stands for it too.
	local box = get_registry().tolua_irefbox[g]
	check_eq(tolua.type(box), "IRef<IObj>", "box type")
	check(rawequal(Variant(box):get_IOBJ(), g), "the object of the box")
end

function T.variant_of_nil_is_nil()
	local made = {
		["Variant(nil)"] = Variant(nil),
		["Variant:new_local(nil)"] = Variant:new_local(nil),
		["Variant()"] = Variant(),
	}
	local owned = Variant:new(nil)
	made["Variant:new(nil)"] = owned
	for what, v in pairs(made) do
		check_eq(v:get_type(), Variant.NIL, what .. " type")
		check_eq(v:is_nil(), true, what .. " is_nil")
	end
	owned:delete()
end

return T
