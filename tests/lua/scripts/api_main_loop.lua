-- Input events, the video mode, the platform main object and the main loop
-- as scripts see them. Each function is one test, run in a fresh engine
-- state.

local T = {}

local classes = {
	{ path = "InputModifierStatus", collect = true, ctors = true, funcs = { ".eq" },
		vars = { "shift", "alt", "control", "meta" } },
	{ path = "InputEventKey", collect = true, ctors = true,
		vars = { "mod", "pressed", "scancode", "unicode", "echo" } },
	{ path = "InputEventMouse", collect = true, ctors = true,
		vars = { "mod", "pointer_index", "x", "y", "global_x", "global_y" } },
	{ path = "InputEventMouseButton", base = "InputEventMouse", collect = true, ctors = true,
		vars = { "button_index", "pressed", "doubleclick" } },
	{ path = "InputEventMouseMotion", base = "InputEventMouse", collect = true, ctors = true,
		vars = { "button_mask", "relative_x", "relative_y" } },
	{ path = "InputEventJoystickMotion", collect = true, ctors = true, vars = { "axis", "axis_value" } },
	{ path = "InputEventJoystickButton", collect = true, ctors = true, vars = { "button_index", "pressed" } },
	{ path = "InputEvent", collect = true, ctors = true,
		vars = { "type", "device_index", "mouse_motion", "mouse_button", "joy_motion", "joy_button", "key" },
		consts = { NONE = 0, KEY = 1, MOUSE_MOTION = 2, MOUSE_BUTTON = 3, JOYSTICK_MOTION = 4, JOYSTICK_BUTTON = 5 } },
	{ path = "VideoMode", collect = true, ctors = true, funcs = { "get_aspect" },
		vars = { "width", "height", "fullscreen", "resizable" } },
	{ path = "Main", collect = true, delete = true,
		funcs = { "get_singleton", "set_mouse_show", "set_mouse_grab", "is_mouse_grab", "get_mouse_pos",
			"set_window_title", "set_video_mode", "get_video_mode", "get_fullscreen_mode_list", "get_platform_name",
			"get_OS_name", "set_main_loop", "get_main_loop", "run", "get_running_time", "delay", "get_window_error",
			"create" } },
	{ path = "Lua__Main", base = "Main", collect = true, delete = true, funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "MainLoop", collect = true, delete = true,
		funcs = { "event", "request_quit", "init", "iteration", "draw", "finish", "set_main_loop" } },
	{ path = "Lua__MainLoop", base = "MainLoop", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "MainLoop__set_main_loop" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
end

function T.input_records_are_plain_values_with_nested_records()
	local e = InputEvent()
	check_eq(e.type, InputEvent.NONE, "fresh type")
	e.type = InputEvent.KEY
	e.key.scancode = 65
	e.key.pressed = true
	e.key.mod.shift = true
	check_eq(tolua.type(e.key), "InputEventKey", "nested record type")
	check_eq(e.key.scancode, 65, "scancode written through the nested record")
	check_eq(e.key.mod.shift, true, "modifier written through two records")
	e.mouse_button.x = 12
	e.mouse_button.button_index = 3
	check_eq(e.mouse_button.x, 12, "base variable of a derived record")
	-- Meta takes no part in the comparison of modifiers.
	local a, b = InputModifierStatus(), InputModifierStatus()
	b.meta = true
	check(a == b, "meta ignored")
	b.alt = true
	check(not (a == b), "alt compared")
end

function T.video_mode_defaults_and_aspect()
	local m = VideoMode()
	check_eq(m.width, 640, "width")
	check_eq(m.height, 480, "height")
	check_eq(m.fullscreen, false, "fullscreen")
	check_eq(m.resizable, true, "resizable")
	check(math.abs(m:get_aspect() - 640 / 480) < 1e-6, "aspect")
	m.width = 800
	m.height = 400
	check_eq(m:get_aspect(), 2, "aspect after writing")
end

function T.main_create_without_a_driver_reports_and_gives_nil()
	check_eq(Main:get_singleton(), nil, "no singleton yet")
	check_eq(Main:create(), nil, "no argument")
	check_eq(Main:create(VideoMode()), nil, "with a mode")
	check_list(engine_reports(), { "Condition ' !create_func ' failed. returned: __null",
		"Condition ' !create_func ' failed. returned: __null" }, "reports")
end

-- A main loop written wholly in Lua, over the override class.
local function define_loop()
	class("ScriptLoop", Lua__MainLoop)
	function ScriptLoop:__init__()
		self.journal = {}
		self.frames = 0
	end
	function ScriptLoop:init()
		table.insert(self.journal, "init")
	end
	function ScriptLoop:event(e)
		table.insert(self.journal, "event " .. tolua.type(e) .. " " .. e.key.scancode)
	end
	function ScriptLoop:request_quit()
		table.insert(self.journal, "request_quit")
	end
	function ScriptLoop:iteration(dt)
		self.frames = self.frames + 1
		table.insert(self.journal, "iteration " .. dt)
		return self.frames >= 3
	end
	function ScriptLoop:draw()
		table.insert(self.journal, "draw")
	end
	function ScriptLoop:finish()
		table.insert(self.journal, "finish")
	end
end

-- The platform object is the engine's: a script can neither make one nor
-- derive one (it would take the engine's place, and leave none when
-- collected). A Lua loop runs through the engine's virtual operations.
function T.engine_runs_a_lua_main_loop_and_refuses_a_lua_platform()
	define_loop()
	check_eq(Lua__Main.new, nil, "no platform constructor")
	check_error("non-callable", function()
		Lua__Main()
	end)
	local loop = ScriptLoop:new()
	check_eq(tolua.type(loop), "Lua__MainLoop", "loop type")
	-- Every call below goes through the engine's virtual operations.
	MainLoop.init(loop)
	local e = InputEvent()
	e.type = InputEvent.KEY
	e.key.scancode = 32
	MainLoop.event(loop, e)
	repeat
		local done = MainLoop.iteration(loop, 0.5)
		MainLoop.draw(loop)
	until done
	MainLoop.finish(loop)
	-- The event is the script's own record, so it keeps its userdata and type.
	check_list(loop.journal, { "init", "event InputEvent 32", "iteration 0.5", "draw", "iteration 0.5", "draw",
		"iteration 0.5", "draw", "finish" }, "journal")
	check_eq(MainLoop.iteration(loop, 0.25), true, "bound call answers what Lua returns")
	loop:delete()
end

-- For the engine-side test: a Lua loop the engine drives directly.
T.make_loop = function()
	define_loop()
	return ScriptLoop:new()
end

-- Every operation that the override classes treat as pure, with arguments
-- its wrapper accepts (n: the count when trailing ones are nil).
local pure_operations = {
	MainLoop = {
		{ "event", function()
			return InputEvent()
		end },
		{ "request_quit" }, { "init" }, { "iteration", 0.1 }, { "draw" }, { "finish" },
	},
}

function T.missing_pure_operations_raise()
	local objects = { MainLoop = Lua__MainLoop() }
	for class_name, operations in pairs(pure_operations) do
		local object = objects[class_name]
		object:tolua__set_instance({})
		for _, op in ipairs(operations) do
			local args = {}
			for i = 2, #op do
				args[i - 1] = type(op[i]) == "function" and op[i]() or op[i]
			end
			if op[1] == "set_video_mode" then
				args[1] = VideoMode()
			end
			check_error("pure-virtual method " .. class_name .. "::" .. op[1] .. " not implemented.", function()
				_G[class_name][op[1]](object, unpack(args, 1, op.n or #op - 1))
			end)
		end
	end
	-- set_main_loop of the loop has the engine's own behaviour to fall back to.
	objects.MainLoop:set_main_loop(objects.MainLoop)
	objects.MainLoop:MainLoop__set_main_loop(objects.MainLoop)
	objects.MainLoop:delete()
end

return T
