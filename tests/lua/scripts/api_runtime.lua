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
	{ path = "LuaManager", collect = true, ctors = true, delete = true,
		funcs = { "set_load_mode", "get_load_mode", "load_args", "create_lua_state", "get_lua_state", "finalize",
			"require", "do_file", "do_buffer", "load_file", "load_buffer", "get_singleton" },
		consts = { MODE_FILESYSTEM = 0, MODE_DATABASE = 1, MODE_FILESYSTEM_DATABASE = 2 } },
	{ path = "LuaManager.retop", type = "LuaManager::retop", collect = true, ctors = true, delete = true },
	{ path = "LuaManager.ptop", type = "LuaManager::ptop", collect = true, ctors = true, delete = true },
	{ path = "LuaSignalHandler", base = "SignalTarget", collect = true, delete = true,
		funcs = { "clear_connections", "connect_signal", "create" } },
	{ path = "LuaIAPIFactory", collect = true, ctors = true, delete = true,
		funcs = { "register_type", "instance_func", "get_singleton" } },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
end

return T
