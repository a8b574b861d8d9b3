-- The GUI framework's frames, widgets, containers, windows and painter as
-- scripts see them. Each function is one test, run in a fresh engine state.

local T = {}

local frame_overridable = {
	"stylebox", "font", "bitmap", "constant", "color", "set_in_window", "check_minimum_size", "get_cursor",
	"set_cursor", "get_tooltip", "adjust_minimum_size", "update", "set_minimum_size", "get_minimum_size", "resize",
	"get_child_at_pos", "draw_tree", "resize_tree", "draw", "mouse_button", "mouse_doubleclick", "mouse_motion", "key",
	"mouse_enter", "mouse_leave", "focus_enter", "focus_leave", "window_hid", "skin_changed", "get_global_pos",
	"next_in_focus", "prev_in_focus", "set_window", "set_parent", "get_parent", "get_type", "find_closest_focusable_to",
}

local function base_calls(prefix, names)
	local out = { "tolua__set_instance" }
	for _, name in ipairs(names) do
		out[#out + 1] = prefix .. "__" .. name
	end
	return out
end

-- Per class: Lua path, type name, base, collector, constructors, delete,
-- functions, variables (all read-only signals here) and constants.
local classes = {
	{ path = "GUI.PainterPrivate", type = "GUI::PainterPrivate" },
	{ path = "GUI.FramePrivate", type = "GUI::FramePrivate" },
	{ path = "GUI.WidgetPrivate", type = "GUI::WidgetPrivate" },
	{ path = "GUI.ContainerPrivate", type = "GUI::ContainerPrivate" },
	{ path = "GUI.Frame", type = "GUI::Frame", base = "SignalTarget", collect = true, ctors = false, delete = true,
		funcs = { "check_minimum_size", "add_stylebox_override", "add_font_override", "add_bitmap_override",
			"add_constant_override", "add_color_override", "get_cursor", "set_cursor", "set_tooltip", "get_tooltip",
			"adjust_minimum_size", "update", "set_fill_vertical", "set_fill_horizontal", "can_fill_vertical",
			"can_fill_horizontal", "get_focus_mode", "set_focus_mode", "has_focus", "get_focus", "set_clipping",
			"is_clipping", "set_minimum_size", "get_minimum_size", "resize", "get_size_cache", "get_child_at_pos",
			"draw_tree", "resize_tree", "draw", "mouse_button", "mouse_doubleclick", "mouse_motion", "key",
			"mouse_enter", "mouse_leave", "focus_enter", "focus_leave", "window_hid", "skin_changed", "get_global_pos",
			"get_assigned_size", "next_in_focus", "prev_in_focus", "set_window", "get_window", "set_parent",
			"get_parent", "get_type", "show", "hide", "is_visible", "set_bg_on_updates", "has_bg_on_updates",
			"is_far_parent_of", "find_closest_focusable_to" },
		vars = { "deleted_signal" }, readonly = { "deleted_signal" } },
	{ path = "GUI.Lua__Frame", type = "GUI::Lua__Frame", base = "GUI::Frame", collect = true, ctors = true, delete = true,
		funcs = base_calls("Frame", { "stylebox", "font", "bitmap", "constant", "color", "set_in_window",
			"check_minimum_size", "get_cursor", "set_cursor", "get_tooltip", "adjust_minimum_size", "update", "resize",
			"get_child_at_pos", "resize_tree", "mouse_enter", "mouse_leave", "focus_enter", "focus_leave", "window_hid",
			"skin_changed", "get_global_pos", "next_in_focus", "prev_in_focus", "set_window", "set_parent",
			"get_parent", "get_type" }),
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Widget", type = "GUI::Widget", base = "GUI::Frame", collect = true, ctors = true, delete = true,
		funcs = { "set_minimum_size", "get_minimum_size", "resize", "draw", "mouse_button", "mouse_doubleclick",
			"mouse_motion", "key" } },
	{ path = "GUI.Lua__Widget", type = "GUI::Lua__Widget", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = base_calls("Widget", { "get_minimum_size_internal", "set_minimum_size", "get_minimum_size", "resize",
			"draw", "mouse_button", "mouse_doubleclick", "mouse_motion", "key" }) },
	{ path = "GUI.ChildIterator", type = "GUI::ChildIterator", collect = true, ctors = true,
		funcs = { ".mul", "get", "empty", "end" } },
	{ path = "GUI.Container", type = "GUI::Container", base = "GUI::Frame", collect = true, ctors = false, delete = true,
		funcs = { "check_minimum_size", "get_child_pos", "get_child_size", "next_in_focus", "prev_in_focus",
			"set_minimum_size", "get_minimum_size", "first_child", "next_child", "is_child", "set_stylebox_override",
			"clear" },
		vars = { "top_size_adjust_signal" }, readonly = { "top_size_adjust_signal" } },
	{ path = "GUI.Container.Element", type = "GUI::Container::Element", collect = true, ctors = true, delete = true,
		funcs = { "set_rect" }, vars = { "rect", "frame", "next", "prev" } },
	{ path = "GUI.Lua__Container", type = "GUI::Lua__Container", base = "GUI::Container", collect = true, ctors = true,
		delete = true, funcs = base_calls("Container", { "skin_changed", "create_new_element", "resize_tree",
			"check_minimum_size", "set_minimum_size", "get_minimum_size" }) },
	{ path = "GUI.Window", type = "GUI::Window", base = "SignalTarget", collect = true, ctors = true, delete = true,
		funcs = { "set_no_local_updates", "set_no_stretch_root_frames", "update", "set_tree_size_changed",
			"get_painter", "get_timer", "set_root_frame", "get_root_frame", "get_root", "get_parent", "set_pos",
			"get_pos", "set_size", "get_size", "get_global_pos", "redraw_all", "check_for_updates", "raise", "show",
			"hide", "mouse_button", "mouse_motion", "mouse_doubleclick", "key", "stop_event", "is_visible",
			"get_focused_child", "set_focus", "clear_focus", "frame_request_resize",
			"get_skin", "skin_changed", "get_mode", "frame_hide_notify" },
		vars = { "popup_cancel_signal", "key_unhandled_signal", "skin_changed_signal", "update_signal", "frame_signal" },
		readonly = { "popup_cancel_signal", "key_unhandled_signal", "skin_changed_signal", "update_signal", "frame_signal" },
		consts = { SIZE_NORMAL = 0, SIZE_CENTER = 1, SIZE_TOPLEVEL_CENTER = 2, SIZE_HCENTER = 3,
			MODE_NORMAL = 0, MODE_MODAL = 1, MODE_POPUP = 2 } },
	{ path = "GUI.Lua__Window", type = "GUI::Lua__Window", base = "GUI::Window", collect = true, ctors = true,
		delete = true, funcs = { "tolua__set_instance", "Window__skin_changed" } },
	{ path = "GUI.Painter", type = "GUI::Painter", collect = true, ctors = false, delete = true,
		funcs = { "get_clip_rect", "get_local_rect", "push_clip_rect", "pop_clip_rect", "reset_clip_rect_stack",
			"push_local_rect", "pop_local_rect", "reset_local_rect_stack", "draw_rect", "draw_fill_rect",
			"load_bitmap", "load_xpm", "create_bitmap", "get_bitmap_pixel", "set_bitmap_pixel", "is_bitmap_valid",
			"draw_bitmap", "draw_line", "draw_circle", "draw_tiled_bitmap_region", "draw_tiled_bitmap",
			"get_bitmap_size", "remove_bitmap", "draw_text", "draw_char", "get_font_char_width",
			"get_font_string_width", "get_font_height", "get_font_ascent", "get_font_descent", "create_font",
			"is_font_valid", "erase_font", "erase_font_and_bitmaps", "font_add_char", "draw_stylebox",
			"get_stylebox_margin", "get_stylebox_min_size", "get_stylebox_offset", "draw_arrow", "update_screen",
			"update_screen_rect", "get_display_size", "set_cursor_pos", "get_fullscreen_mode_count",
			"get_fullscreen_mode", "set_fullscreen", "is_fullscreen", "set_key_repeat", "get_key_repeat_rate",
			"get_key_repeat_delay", "set_window_icon", "set_cursor_visible", "set_default_cursor_bitmap",
			"set_cursor_bitmap", "set_display_title" } },
	{ path = "GUI.Lua__Painter", type = "GUI::Lua__Painter", base = "GUI::Painter", collect = true, ctors = true,
		delete = true, funcs = base_calls("Painter", { "draw_fill_rect", "draw_circle", "draw_tiled_bitmap_region",
			"draw_tiled_bitmap", "draw_text", "draw_char", "get_font_char_width", "get_font_string_width",
			"get_font_height", "get_font_ascent", "get_font_descent", "create_font", "is_font_valid", "erase_font",
			"erase_font_and_bitmaps", "font_add_char" }) },
	{ path = "GUI.BoxContainer", type = "GUI::BoxContainer", base = "GUI::Container", collect = true, ctors = true,
		delete = true, funcs = { "set_separation", "add_frame" } },
	{ path = "GUI.Lua__BoxContainer", type = "GUI::Lua__BoxContainer", base = "GUI::BoxContainer", collect = true,
		ctors = true, delete = true, funcs = base_calls("BoxContainer", { "stylebox" }) },
	{ path = "GUI.VBoxContainer", type = "GUI::VBoxContainer", base = "GUI::BoxContainer", collect = true, ctors = true },
	{ path = "GUI.HBoxContainer", type = "GUI::HBoxContainer", base = "GUI::BoxContainer", collect = true, ctors = true },
	{ path = "GUI.Lua__VBoxContainer", type = "GUI::Lua__VBoxContainer", base = "GUI::VBoxContainer", collect = true,
		ctors = true, delete = false, funcs = base_calls("VBoxContainer", { "stylebox" }) },
	{ path = "GUI.FixedContainer", type = "GUI::FixedContainer", base = "GUI::Container", collect = true, ctors = true,
		delete = true, funcs = { "add_frame", "set_child_pos", "set_child_size", "get_child_pos", "get_child_size",
			"resize" } },
	{ path = "GUI.Lua__FixedContainer", type = "GUI::Lua__FixedContainer", base = "GUI::FixedContainer",
		collect = true, ctors = true, delete = true, funcs = base_calls("FixedContainer", { "resize" }) },
	{ path = "GUI.ScrollContainer", type = "GUI::ScrollContainer", base = "GUI::Container", collect = true,
		ctors = true, delete = true, funcs = { "set_expand_h", "set_expand_v", "get_expand_h", "get_expand_v",
			"set_scroll_h", "set_scroll_v", "get_scroll_h", "get_scroll_v", "get_h_range", "get_v_range", "set_frame" } },
	{ path = "GUI.Lua__ScrollContainer", type = "GUI::Lua__ScrollContainer", base = "GUI::ScrollContainer",
		collect = true, ctors = true, delete = true, funcs = { "tolua__set_instance" } },
	{ path = "GUI.CenterContainer", type = "GUI::CenterContainer", base = "GUI::Container", collect = true,
		ctors = true, delete = true, funcs = { "set_frame", "set_expand_h", "has_expand_h", "set_expand_v",
			"has_expand_v" } },
	{ path = "GUI.GridContainer", type = "GUI::GridContainer", base = "GUI::Container", collect = true, ctors = true,
		delete = true, funcs = { "add_frame", "set_separation" }, consts = { VCACHE_RESIZE_EVERY = 4 } },
	{ path = "GUI.Lua__GridContainer", type = "GUI::Lua__GridContainer", base = "GUI::GridContainer",
		collect = true, ctors = true, delete = true, funcs = { "tolua__set_instance" } },
	{ path = "GUI.StackContainer", type = "GUI::StackContainer", base = "GUI::Container", collect = true,
		ctors = true, delete = true, funcs = { "add_frame", "raise", "raise_frame" },
		vars = { "child_raised_signal" }, readonly = { "child_raised_signal" } },
	{ path = "GUI.Lua__StackContainer", type = "GUI::Lua__StackContainer", base = "GUI::StackContainer",
		collect = true, ctors = true, delete = true, funcs = base_calls("StackContainer", { "stylebox" }) },
}

function T.frame_container_window_structure()
	check_classes(classes)
	-- Base calls exist only for operations that have an engine implementation.
	for _, name in ipairs({ "draw", "key", "mouse_button", "set_minimum_size", "find_closest_focusable_to" }) do
		check_eq(rawget(GUI.Lua__Frame, "Frame__" .. name), nil, "no base call of pure " .. name)
	end
	check_eq(rawget(GUI.Lua__Container, "Container__resize_internal"), nil, "no base call of resize_internal")
	check_eq(rawget(GUI.Lua__Window, "Window__key"), nil, "Lua__Window overrides only skin_changed")
end

function T.signal_types()
	local w = GUI.Widget()
	local box = GUI.VBoxContainer()
	local win = GUI.Window()
	local stack = GUI.StackContainer()
	local cases = {
		{ w.deleted_signal, "Signal<Method>" },
		{ box.top_size_adjust_signal, "Signal<Method1<GUI::Size> >" },
		{ win.key_unhandled_signal, "Signal<Method5<unsigned long,unsigned long,bool,bool,int> >" },
		{ win.popup_cancel_signal, "Signal<Method>" },
		{ win.frame_signal, "Signal<Method>" },
		{ stack.child_raised_signal, "Signal<Method1<int> >" },
	}
	for i, case in ipairs(cases) do
		check_eq(tolua.type(case[1]), case[2], "signal " .. i)
	end
	check_error("variable 'deleted_signal' is read-only", function()
		w.deleted_signal = w.deleted_signal
	end)
end

function T.widget_calls()
	local w = GUI.Widget()
	check_eq(tolua.type(w), "GUI::Widget", "made by a call")
	w:set_minimum_size(GUI.Point(5, 6))
	check_eq(w:get_minimum_size().y, 6, "minimum size")
	w:set_tooltip("tip")
	check_eq(w:get_tooltip(), "tip", "tooltip")
	check_eq(w:get_tooltip(GUI.Point(3, 3)), "tip", "tooltip at a position")
	w:set_cursor(3, GUI.Point(1, 2))
	check_eq(w:get_cursor(), 3, "cursor")
	local hotspot = GUI.Point()
	check_eq(w:get_cursor(GUI.Point(), hotspot), 3, "cursor at a position")
	check_eq(hotspot.y, 2, "hotspot written back")
	check_eq(w:get_cursor(GUI.Point(), nil), 3, "no hotspot")
	w:set_focus_mode(GUI.FOCUS_ALL)
	check_eq(w:get_focus_mode(), GUI.FOCUS_ALL, "focus mode")
	w:set_fill_horizontal(false)
	check_eq(w:can_fill_horizontal(), false, "fill")
	w:hide()
	check_eq(w:is_visible(), false, "hidden")
	w:update()
	w:update(true)
	w:update(true, GUI.Rect())
	check_eq(w:get_type(), "Frame", "type")
	check_eq(w:get_window(), nil, "no window")
	check_eq(w:get_parent(), nil, "no parent")
	local found, distance = w:find_closest_focusable_to(GUI.Point(), GUI.DOWN, 77)
	check_eq(distance ~= nil, true, "in-out distance returned")
end

function T.lua_frame_pure_operations_raise()
	local f = GUI.Lua__Frame()
	f:tolua__set_instance({})
	local p, r = GUI.Point(), GUI.Rect()
	local cases = {
		{ "set_minimum_size", function() f:set_minimum_size(p) end },
		{ "get_minimum_size", function() f:get_minimum_size() end },
		{ "draw_tree", function() f:draw_tree(p, p, r) end },
		{ "draw", function() f:draw(p, p, r) end },
		{ "mouse_button", function() f:mouse_button(p, 1, true, 0) end },
		{ "mouse_doubleclick", function() f:mouse_doubleclick(p, 0) end },
		{ "mouse_motion", function() f:mouse_motion(p, p, 0) end },
		{ "key", function() f:key(65, 0, true, false, 0) end },
		{ "find_closest_focusable_to", function() f:find_closest_focusable_to(p, GUI.UP, 0) end },
	}
	for _, case in ipairs(cases) do
		check_error("pure-virtual method Frame::" .. case[1] .. " not implemented.", case[2])
	end
	f:delete()
end

function T.lua_overrides_reach_lua_and_base_calls_reach_the_engine()
	local f = GUI.Lua__Frame()
	local drawn = {}
	f:tolua__set_instance({
		get_minimum_size = function(self) return GUI.Point(7, 8) end,
		draw = function(self, pos, size, exposed) drawn[#drawn + 1] = size.x end,
		get_type = function(self) return "LuaFrame" end,
		stylebox = function(self, id) return GUI.StyleBox(id, GUI.Color(1), GUI.Color(2)) end,
	})
	check_eq(f:get_minimum_size().x, 7, "override result")
	f:draw(GUI.Point(), GUI.Point(4, 4), GUI.Rect())
	check_list(drawn, { 4 }, "draw reached Lua")
	check_eq(f:get_type(), "LuaFrame", "string result")
	check_eq(f:Frame__get_type(), "Frame", "base call")
	f:delete()

	local w = GUI.Lua__Widget()
	w:tolua__set_instance({
		get_minimum_size_internal = function(self) return GUI.Point(30, 40) end,
	})
	-- Outside a window a widget's minimum size is its own setting.
	w:set_minimum_size(GUI.Point(50, 1))
	check_eq(w:Widget__get_minimum_size_internal().x, 0, "base call")
	check_eq(w:get_minimum_size().x, 50, "custom size")
	w:delete()
end

function T.child_iterator_walks_children_newest_first()
	local box = GUI.VBoxContainer()
	local a, b = GUI.Widget(), GUI.Widget()
	box:add_frame(a)
	box:add_frame(b, 1)
	check(box:is_child(a), "is_child")
	local it = box:first_child()
	check_eq(tolua.type(it), "GUI::ChildIterator", "iterator")
	check(rawequal(it:get(), b), "newest first")
	check(rawequal(GUI.ChildIterator[".mul"](it), b), ".mul with the iterator alone")
	check_error("error in function '.mul'", function() return it * 1 end)
	check_eq(it["end"](it), false, "end by index")
	it = box:next_child(it)
	check(rawequal(it:get(), a), "then the older")
	it = box:next_child(it)
	check_eq(it["end"](it), true, "end")
	check_eq(it:empty(), true, "empty")
	check_eq(it:get(), nil, "no frame at the end")
	check_eq(tolua.type(GUI.ChildIterator()), "GUI::ChildIterator", "made by a call")
end

function T.layout_containers()
	local fixed = GUI.FixedContainer()
	local w = GUI.Widget()
	fixed:add_frame(w, GUI.Point(3, 4), GUI.Point(10, 11))
	check_eq(fixed:get_child_pos(w).y, 4, "fixed position")
	fixed:set_child_size(w, GUI.Point(20, 21))
	check_eq(fixed:get_child_size(w).x, 20, "fixed size")
	local center = GUI.CenterContainer()
	center:set_expand_h(true)
	check_eq(center:has_expand_h(), true, "expand")
	local grid = GUI.GridContainer(3)
	grid:add_frame(GUI.Widget(), true)
	local scroll = GUI.ScrollContainer()
	scroll:set_scroll_v(true)
	check_eq(scroll:get_scroll_v(), true, "scroll")
	check_eq(tolua.type(scroll:get_v_range()), "GUI::RangeBase", "range")
	local stack = GUI.StackContainer()
	local raised = {}
	local h = LuaSignalHandler:create()
	h:connect_signal(stack.child_raised_signal, "Signal<Method1<int> >", function(i) raised[#raised + 1] = i end)
	stack:add_frame(GUI.Widget())
	stack:add_frame(GUI.Widget(), true)
	stack:raise(0)
	check(#raised >= 1, "child_raised_signal reached Lua")
	local e = GUI.Container.Element()
	check_eq(e.frame, nil, "element frame")
	check_error("invalid type in variable assignment.", function() e.rect = 3 end)
end

function T.error_texts()
	local cases = {
		{ "invalid 'self' in function 'show'", function() GUI.Window.show(nil) end },
		{ "invalid 'self' in function 'show'", function() GUI.Frame.show(nil) end },
		{ "error in function 'set_minimum_size'", function() GUI.Widget():set_minimum_size({}) end },
		{ "error in function 'set_tooltip'", function() GUI.Widget():set_tooltip("a", "surplus") end },
		{ "error in function 'add_frame'", function() GUI.VBoxContainer():add_frame(GUI.Point()) end },
		{ "variable 'top_size_adjust_signal' is read-only", function()
			local box = GUI.VBoxContainer()
			box.top_size_adjust_signal = box.top_size_adjust_signal
		end },
		{ "invalid type in variable assignment.", function() GUI.Container.Element().next = 5 end },
	}
	for i, case in ipairs(cases) do
		check_error(case[1], case[2])
	end
	check_eq(GUI.Frame.new, nil, "Frame has no constructor")
	check_eq(GUI.Container.new, nil, "Container has no constructor")
	check_eq(GUI.Painter.new, nil, "Painter has no constructor")
end

-- A frame added to a container, or made a window's root frame, and a window
-- with a parent window belong to the engine: Lua's collector leaves them to
-- their owner, whoever is collected first. The sanitizer reports a frame or
-- window destroyed twice.
function T.engine_owned_frames_are_destroyed_once()
	local box = GUI.VBoxContainer()
	local child = GUI.Widget()
	box:add_frame(child)
	child = nil
	full_gc()
	check_eq(box:first_child():get():get_type(), "Frame", "the child outlives its userdata")
	box = nil
	full_gc()

	do
		local b = GUI.HBoxContainer()
		b:add_frame(GUI.Widget())
		b:add_frame(GUI.VBoxContainer())
	end
	full_gc()

	local win = GUI.Window()
	win:set_root_frame(GUI.VBoxContainer())
	full_gc()
	check_eq(tolua.type(win:get_root_frame()), "GUI::Container", "root frame kept")
	local sub = GUI.Window(win)
	sub = nil
	full_gc()
	check_eq(win:get_root_frame() ~= nil, true, "window intact")
	win = nil
	full_gc()

	-- Both collected in one cycle, child windows and root frames included.
	do
		local w = GUI.Window()
		local r = GUI.VBoxContainer()
		w:set_root_frame(r)
		r:add_frame(GUI.Widget())
		local s = GUI.Window(w)
		s:set_root_frame(GUI.CenterContainer())
	end
	full_gc()
end

-- Userdata of frames and windows that the engine destroyed raise the
-- invalid-self error instead of reaching freed memory.
function T.destroyed_frames_and_windows_leave_empty_userdata()
	local box = GUI.VBoxContainer()
	local w = GUI.Widget()
	local inner = GUI.VBoxContainer()
	local deep = GUI.Widget()
	box:add_frame(w)
	box:add_frame(inner)
	inner:add_frame(deep)
	local deleted = 0
	local h = LuaSignalHandler:create()
	h:connect_signal(w.deleted_signal, "Signal<Method>", function() deleted = deleted + 1 end)
	box:delete()
	check_eq(deleted, 1, "deleted_signal")
	for _, f in ipairs({ w, inner, deep }) do
		check_error("field 'show' of a deleted object", function() f:show() end)
		check_error("field 'get_minimum_size' of a deleted object", function() f:get_minimum_size() end)
	end
	check_error("field 'deleted_signal' of a deleted object", function() return w.deleted_signal end)

	local root = GUI.Window()
	local child = GUI.Window(root)
	local frame = GUI.CenterContainer()
	child:set_root_frame(frame)
	root:delete()
	check_error("field 'show' of a deleted object", function() child:show() end)
	check_error("field 'set_frame' of a deleted object", function() frame:set_frame(GUI.Widget()) end)
	full_gc()

	-- A Lua class instance attached to a destroyed override frame.
	local holder = GUI.VBoxContainer()
	local lw = GUI.Lua__Widget()
	lw:tolua__set_instance({ get_minimum_size_internal = function() return GUI.Point(1, 1) end })
	holder:add_frame(lw)
	holder:delete()
	check_error("field 'get_minimum_size' of a deleted object", function() lw:get_minimum_size() end)
	full_gc()
end

function T.lua_window_overrides_only_skin_changed()
	local w = GUI.Lua__Window()
	check_eq(tolua.type(w), "GUI::Lua__Window", "override type")
	local calls = {}
	w:tolua__set_instance({
		skin_changed = function(self) calls[#calls + 1] = "skin_changed" end,
		key = function(self) calls[#calls + 1] = "key" end,
		draw = function(self) calls[#calls + 1] = "draw" end,
	})
	GUI.Window.skin_changed(w)
	check_list(calls, { "skin_changed" }, "the engine's call reached Lua")
	w:Window__skin_changed()
	check_list(calls, { "skin_changed" }, "the base call is the engine's")
	-- A root window (painter, timer and skin unset) taking a key and a redraw:
	-- the engine's own operations, never Lua's functions of those names.
	local root = GUI.Lua__Window(nil, nil, nil)
	root:tolua__set_instance({
		key = function(self) calls[#calls + 1] = "key" end,
		draw = function(self) calls[#calls + 1] = "draw" end,
	})
	GUI.Window.key(root, 65, 0, true, false, 0)
	root:redraw_all()
	check_list(calls, { "skin_changed" }, "key and draw stay the engine's")
	root:delete()
	local child = GUI.Lua__Window(w, GUI.Window.MODE_NORMAL)
	check(rawequal(child:get_parent(), w), "made with a parent")
	w:delete()
	check_error("field 'get_parent' of a deleted object", function() child:get_parent() end)
end

function T.lua_painter_overrides_and_xpm()
	local p = GUI.Lua__Painter()
	local fills, pixels, made = {}, {}, {}
	p:tolua__set_instance({
		draw_fill_rect = function(self, pos, size, color, clip)
			fills[#fills + 1] = { pos.x, size.x, color.r, clip and "clip" or "plain" }
		end,
		create_bitmap = function(self, size, mode, alpha)
			made[#made + 1] = size.x .. "x" .. size.y
			return 5
		end,
		set_bitmap_pixel = function(self, bitmap, pos, color, alpha)
			pixels[#pixels + 1] = pos.x .. "," .. pos.y .. "=" .. color.r
		end,
		get_clip_rect = function(self) return GUI.Rect(GUI.Point(1, 2), GUI.Point(3, 4)) end,
	})
	-- Both slots reach Lua's function. The clipped slot has an engine
	-- implementation (its base call), which cuts the rectangle and calls the
	-- plain, pure one.
	local clip = GUI.Rect(GUI.Point(4, 4), GUI.Point(2, 2))
	p:draw_fill_rect(GUI.Point(2, 0), GUI.Point(6, 6), GUI.Color(9))
	p:draw_fill_rect(GUI.Point(0, 0), GUI.Point(10, 10), GUI.Color(8), clip)
	p:Painter__draw_fill_rect(GUI.Point(0, 0), GUI.Point(10, 10), GUI.Color(7), clip)
	check_eq(#fills, 3, "fills")
	check_list(fills[1], { 2, 6, 9, "plain" }, "plain slot")
	check_list(fills[2], { 0, 10, 8, "clip" }, "clipped slot")
	check_list(fills[3], { 4, 2, 7, "plain" }, "base call cut to the clip")
	check_eq(p:get_clip_rect().size.y, 4, "class result")
	check_error("pure-virtual method Painter::draw_rect not implemented.", function()
		p:draw_rect(GUI.Point(), GUI.Point(), GUI.Color())
	end)
	local xpm = { "2 1 2 1", "a c #FF0000", "b c #000000", "ab" }
	check_eq(p:load_xpm(xpm), 5, "bitmap id")
	check_list(made, { "2x1" }, "bitmap made")
	check_eq(pixels[1], "0,0=255", "first pixel")
	check_eq(p:load_xpm(xpm, 2), -1, "too few lines")
	check_eq(p:load_xpm(xpm, 99), 5, "count cut to the table")
	check_error("error in function 'load_xpm'.", function() p:load_xpm({ "2 1 2 1", 7 }) end)
	check_error("error in function 'load_xpm'.", function() p:load_xpm("2 1 2 1") end)
	p:delete()
end

-- The prelude's add lands on the real container classes: add_frame on
-- containers of several children, set_frame on those of one.
function T.prelude_add_reaches_the_real_containers()
	check_eq(type(rawget(GUI.Container, "add")), "function", "GUI.Container.add")
	local box = GUI.VBoxContainer()
	local w = GUI.Widget()
	check(rawequal(box:add(w), w), "add returns the frame")
	check(box:is_child(w), "added with add_frame")
	local center = GUI.CenterContainer()
	local inner = GUI.Widget()
	center:add(inner)
	check(rawequal(center:first_child():get(), inner), "set with set_frame")
	check_eq(getmetatable(GUI.Container), debug.getregistry()["GUI::Frame"], "the real class, based on GUI.Frame")
end

-- A cleared container hands its frames back: one that the script still holds
-- is Lua's again and goes when the script lets go of it.
function T.cleared_frames_return_to_lua()
	local box = GUI.VBoxContainer()
	local w = GUI.Widget()
	local deleted = 0
	local h = LuaSignalHandler:create()
	h:connect_signal(w.deleted_signal, "Signal<Method>", function() deleted = deleted + 1 end)
	box:add_frame(w)
	full_gc()
	check_eq(deleted, 0, "the container holds it")
	box:clear()
	check_eq(w:get_parent(), nil, "handed back")
	full_gc()
	check_eq(deleted, 0, "the script holds it")
	w = nil
	full_gc()
	check_eq(deleted, 1, "collected once the script let go")
	box:delete()
end

-- Tree items destroyed by their tree (clear, or the tree deleted) leave the
-- script's userdata raising the invalid-self error; new items get their own.
function T.destroyed_tree_items_leave_empty_userdata()
	local tree = GUI.Tree()
	local root = tree:create_item()
	local child = tree:create_item(root)
	child.note = "old item"
	tree:clear()
	for _, item in ipairs({ root, child }) do
		check_error("field 'get_cell_mode' of a deleted object", function() item:get_cell_mode(0) end)
	end
	local fresh = tree:create_item()
	check(not rawequal(fresh, root) and not rawequal(fresh, child), "a fresh userdata")
	check_eq(fresh.note, nil, "no peer table carried over")
	local kid = tree:create_item(fresh)
	tree:delete()
	check_error("field 'get_cell_mode' of a deleted object", function() kid:get_cell_mode(0) end)
	full_gc()
end

return T
