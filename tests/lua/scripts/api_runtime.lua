-- Script resources, keyframe animations and their sets and the script
-- runtime classes as scripts see them. Each function is one test, run in a
-- fresh engine state.

local T = {}

local reflect = { "set", "get", "get_property_list", "get_property_hint", "call", "get_method_list" }

local function concat(...)
	local out = {}
	for _, list in ipairs({ ... }) do
		for _, v in ipairs(list) do
			table.insert(out, v)
		end
	end
	return out
end

local handler_vars = { "_signal_handler" }

local classes = {
	{ path = "ScriptInstance", base = "IAPI", funcs = { "construct" } },
	{ path = "Lua__ScriptInstance", base = "ScriptInstance", funcs = { "tolua__set_instance" },
		vars = handler_vars, readonly = handler_vars },
	{ path = "Script", base = "IAPI", collect = true, delete = true,
		funcs = { "parse", "load", "instance", "get_file", "set_storage_mode", "get_storage_mode", "set_storage_file" },
		consts = { STORAGE_FILE = 0, STORAGE_BUILT_IN = 1 } },
	{ path = "Lua__Script", base = "Script", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler_vars, readonly = handler_vars },
	{ path = "Animation", base = "IAPI", collect = true, ctors = true, delete = true,
		funcs = concat({ "IAPI_DEFAULT_INSTANCE_FUNC" }, reflect, { "clear", "add_track", "remove_track_by_index",
			"remove_track", "clear_track_keys_by_index", "clear_track_keys", "add_location_key", "add_rotation_key",
			"add_scale_key", "add_value_key", "get_value_track_state", "get_value_frame", "get_value_offset",
			"get_value_frames_count", "remove_value_key", "get_track_state", "has_track", "get_track_count",
			"get_track_name", "get_track_index", "set_loop", "has_loop", "set_on", "is_on", "set_length", "get_length",
			"import" }) },
	{ path = "Animation.Value", type = "Animation::Value", collect = true, vars = { "name", "value" } },
	{ path = "Animation.ValueTrackState", type = "Animation::ValueTrackState", collect = true, ctors = true,
		vars = { "has_frames", "start_frame", "end_frame" } },
	{ path = "Animation.TrackState", type = "Animation::TrackState", collect = true, ctors = true,
		vars = { "location", "rotation", "scale", "has_location", "has_rotation", "has_scale" } },
	{ path = "Lua__Animation", base = "Animation", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "Animation__set", "Animation__get", "Animation__get_property_list",
			"Animation__get_property_hint", "Animation__call", "Animation__get_method_list" },
		vars = handler_vars, readonly = handler_vars },
	{ path = "AnimationSet", base = "IAPI", collect = true, ctors = true, delete = true,
		funcs = concat(reflect, { "add_animation", "get_animation", "remove_animation", "get_animation_list",
			"add_blend_time", "get_blend_time", "clear_blend_time", "rename_animation", "delete_animation", "clear" }) },
	{ path = "Lua__AnimationSet", base = "AnimationSet", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "AnimationSet__set", "AnimationSet__get", "AnimationSet__get_property_list",
			"AnimationSet__get_property_hint", "AnimationSet__call", "AnimationSet__get_method_list" },
		vars = handler_vars, readonly = handler_vars },
	{ path = "LuaManager", collect = true,
		funcs = { "set_load_mode", "get_load_mode", "load_args", "create_lua_state", "get_lua_state", "finalize",
			"require", "do_file", "do_buffer", "load_file", "load_buffer", "get_singleton" },
		consts = { MODE_FILESYSTEM = 0, MODE_DATABASE = 1, MODE_FILESYSTEM_DATABASE = 2 } },
	{ path = "LuaManager.retop", type = "LuaManager::retop", collect = true, ctors = true, delete = true },
	{ path = "LuaManager.ptop", type = "LuaManager::ptop", collect = true, ctors = true, delete = true },
	{ path = "LuaSignalHandler", base = "SignalTarget", collect = true, delete = true,
		funcs = { "clear_connections", "connect_signal", "create", "is_collected" } },
	{ path = "Lua__LuaSignalHandler", base = "LuaSignalHandler", collect = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler_vars, readonly = handler_vars },
	{ path = "LuaIAPIFactory", collect = true,
		funcs = { "register_type", "instance_func", "get_singleton" } },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
end

function T.animation_tracks_and_sampling()
	local a = Animation()
	check_eq(a:add_track("hip"), 0, "first track")
	check_eq(a:add_track("knee"), 1, "second track")
	check_eq(a:get_track_count(), 2, "count")
	check_eq(a:get_track_index("knee"), 1, "index")
	check_eq(a:get_track_name(0), "hip", "name")
	check_eq(a:has_track("ankle"), false, "missing track")
	a:add_location_key(0, 0, Vector3(0, 0, 0))
	a:add_location_key(0, 1, Vector3(2, 4, 6))
	local state = Animation.TrackState()
	check_eq(a:get_track_state(0, 0.5, state), 0, "sampled")
	check_eq(state.has_location, true, "has location")
	check_eq(state.has_rotation, false, "no rotation keys")
	check_eq(state.location.y, 2, "halfway")
	check_eq(a:add_value_key(1, 0.25, "visible", true), 0, "value key")
	check_eq(a:get_value_frames_count(1), 1, "value frames")
	local v = a:get_value_frame(1, 0)
	check_eq(tolua.type(v), "Animation::Value", "value record")
	check_eq(v.name, "visible", "value name")
	check_eq(v.value, true, "value")
	local w = Animation.ValueTrackState()
	check_eq(a:get_value_track_state(1, 0.5, 0.5, w), 0, "window")
	check_eq(w.has_frames, true, "window holds the key")
	-- Refusals report and return their error code.
	clear_engine_reports()
	check_eq(a:add_track("hip"), -1, "duplicate name")
	check_eq(#engine_reports(), 1, "duplicate reported")
	check(a:get_track_state(7, 0, state) ~= 0, "bad track")
	a:remove_track("hip")
	check_eq(a:get_track_count(), 1, "removed")
	a:set_length(3)
	a:set_loop(true)
	check_eq(a:get_length(), 3, "length")
	check_eq(IAPI.get(a, "length"), 3, "length through the reflection")
	check_error("get_track_count", function()
		return Animation.get_track_count(Vector3())
	end)
end

function T.animation_set_holds_animations_by_name()
	local set = AnimationSet()
	local walk = Animation()
	set:add_animation("walk", walk)
	set:add_animation("run", Animation())
	check(set:get_animation("walk") ~= nil, "walk held")
	check_eq(tolua.type(set:get_animation("walk")), "Animation", "typed")
	set:add_blend_time("walk", "run", 0.5)
	check_eq(set:get_blend_time("walk", "run"), 0.5, "blend")
	set:rename_animation("run", "sprint")
	check_eq(set:get_animation("run"), nil, "old name gone")
	check(set:get_animation("sprint") ~= nil, "new name")
	set:remove_animation("walk")
	check_eq(set:get_animation("walk"), nil, "removed")
end

-- A Lua animation that extends the engine's reflection.
function T.lua_animation_extends_get_through_the_base_call()
	class("TaggedAnimation", Lua__Animation)
	function TaggedAnimation:get(path)
		if path == "tag" then
			return "lua"
		end
		return self:Animation__get(path)
	end
	local a = TaggedAnimation:new()
	check_eq(tolua.type(a), "Lua__Animation", "type")
	a:set_length(2)
	-- The engine's virtual get reaches the Lua override.
	check_eq(IAPI.get(a, "tag"), "lua", "Lua property")
	check_eq(IAPI.get(a, "length"), 2, "engine property through the base call")
	check_eq(a:get_type(), "Animation", "get_type not overridden")
end

function T.lua_script_must_implement_the_pure_operations()
	local s = Lua__Script()
	s:tolua__set_instance({})
	local cases = {
		{ "IAPI::set", function()
			IAPI.set(s, "x", Variant())
		end },
		{ "IAPI::get", function()
			return IAPI.get(s, "x")
		end },
		{ "Script::parse", function()
			return Script.parse(s, "return 1")
		end },
		{ "Script::load", function()
			return Script.load(s, "a.lua")
		end },
		{ "Script::instance", function()
			return Script.instance(s)
		end },
		{ "Script::get_file", function()
			return Script.get_file(s)
		end },
		{ "Script::set_storage_mode", function()
			Script.set_storage_mode(s, Script.STORAGE_FILE)
		end },
		{ "Script::get_storage_mode", function()
			return Script.get_storage_mode(s)
		end },
		{ "Script::set_storage_file", function()
			Script.set_storage_file(s, "a.lua")
		end },
	}
	for _, c in ipairs(cases) do
		check_error("pure-virtual method " .. c[1] .. " not implemented.", c[2])
	end
	-- Implemented in Lua, the operations answer.
	class("InlineScript", Lua__Script)
	function InlineScript:get_file()
		return "inline.lua"
	end
	function InlineScript:get_storage_mode()
		return Script.STORAGE_BUILT_IN
	end
	local t = InlineScript:new()
	check_eq(Script.get_file(t), "inline.lua", "file")
	check_eq(Script.get_storage_mode(t), Script.STORAGE_BUILT_IN, "mode")
end

return T
