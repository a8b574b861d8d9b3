-- The GUI module's constants and its value types as scripts see them. Each
-- function is one test, run in a fresh engine state. ENGINE_GUI holds the
-- engine's own skin ids by name (made by the test from the engine's
-- enumerations), so the script checks its table against both.

local T = {}

-- The five runs of skin slot ids, in id order; the last name is the count.
local skin_runs = {
	{ run = "StyleBoxId", names = {
		"SB_EMPTY", "SB_ROOT_CONTAINER", "SB_CONTAINER", "SB_POPUP_BG", "SB_POPUP_MENU_BG", "SB_TOOLTIP_BG",
		"SB_SEPARATOR", "SB_WINDOWTOP", "SB_BUTTON_NORMAL", "SB_BUTTON_PRESSED", "SB_BUTTON_HOVER",
		"SB_BUTTON_FOCUS", "SB_BUTTON_CHECKED", "SB_BUTTON_UNCHECKED", "SB_BUTTON_DISABLED",
		"SB_CHECKBUTTON_NORMAL", "SB_CHECKBUTTON_PRESSED", "SB_CHECKBUTTON_HOVER", "SB_CHECKBUTTON_FOCUS",
		"SB_CHECKBUTTON_CHECKED", "SB_CHECKBUTTON_UNCHECKED", "SB_MENUBUTTON_NORMAL", "SB_MENUBUTTON_PRESSED",
		"SB_MENUBUTTON_HOVER", "SB_MENUBUTTON_FOCUS", "SB_MENUBUTTON_CHECKED", "SB_MENUBUTTON_UNCHECKED",
		"SB_OPTIONBUTTON_NORMAL", "SB_OPTIONBUTTON_PRESSED", "SB_OPTIONBUTTON_HOVER", "SB_OPTIONBUTTON_FOCUS",
		"SB_OPTIONBOX_NORMAL", "SB_OPTIONBOX_PRESSED", "SB_OPTIONBOX_HOVER", "SB_OPTIONBOX_FOCUS",
		"SB_MENUBOX_NORMAL", "SB_MENUBOX_PRESSED", "SB_MENUBOX_HOVER", "SB_MENUBOX_FOCUS", "SB_ARROWBUTTON_NORMAL",
		"SB_ARROWBUTTON_PRESSED", "SB_ARROWBUTTON_HOVER", "SB_ARROWBUTTON_FOCUS", "SB_WINDOWBUTTON_NORMAL",
		"SB_WINDOWBUTTON_PRESSED", "SB_WINDOWBUTTON_HOVER", "SB_WINDOWBUTTON_FOCUS", "SB_LIST_NORMAL",
		"SB_LIST_FOCUS", "SB_LIST_SELECTED", "SB_LIST_CURSOR", "SB_LIST_EDITOR_BG", "SB_TREE_NORMAL",
		"SB_TREE_FOCUS", "SB_TREE_SELECTED", "SB_TREE_CURSOR", "SB_TREE_EDITOR_BG", "SB_SLIDER_NORMAL_H",
		"SB_SLIDER_NORMAL_V", "SB_SLIDER_FOCUS", "SB_SLIDER_GRABBER_H", "SB_SLIDER_GRABBER_V",
		"SB_SCROLLBAR_NORMAL_H", "SB_SCROLLBAR_NORMAL_V", "SB_SCROLLBAR_FOCUS", "SB_SCROLLBAR_GRABBER_H",
		"SB_SCROLLBAR_GRABBER_V", "SB_LINE_EDIT_NORMAL", "SB_LINE_EDIT_FOCUS", "SB_TEXT_EDIT",
		"SB_TEXT_EDIT_FOCUS", "SB_PROGRESSBAR_FRAME", "SB_PROGRESSBAR_PROGRESS", "SB_TABBAR_LEFT",
		"SB_TABBAR_RIGHT", "SB_TABBAR_TAB", "SB_TABBAR_RAISED", "SB_TABBAR_FOCUS", "SB_COMBO_POPUP", "SB_TABBOX",
		"SB_MAX",
	} },
	{ run = "ColorId", names = {
		"COLOR_TOOLTIP_FONT", "COLOR_WINDOWTOP_FONT", "COLOR_WINDOWBUTTON_FONT", "COLOR_LABEL_FONT",
		"COLOR_LABEL_FONT_SHADOW", "COLOR_BUTTON_FONT", "COLOR_BUTTON_FONT_HOVER", "COLOR_BUTTON_SHORTCUT_FONT",
		"COLOR_CHECKBUTTON_FONT", "COLOR_CHECKBUTTON_SHORTCUT_FONT", "COLOR_CHECKBUTTON_FONT_HOVER",
		"COLOR_MENUBUTTON_FONT", "COLOR_MENUBUTTON_SHORTCUT_FONT", "COLOR_MENUBUTTON_FONT_HOVER",
		"COLOR_OPTIONBUTTON_FONT", "COLOR_OPTIONBUTTON_SHORTCUT_FONT", "COLOR_OPTIONBOX_FONT",
		"COLOR_OPTIONBOX_SHORTCUT_FONT", "COLOR_OPTIONBOX_FONT_HOVER", "COLOR_MENUBOX_FONT",
		"COLOR_LINE_EDIT_FONT", "COLOR_LINE_EDIT_FONT_SELECTED", "COLOR_TEXT_EDIT_FONT",
		"COLOR_TEXT_EDIT_FONT_SELECTED", "COLOR_LIST_FONT", "COLOR_LIST_FONT_SELECTED", "COLOR_TREE_FONT",
		"COLOR_TREE_FONT_SELECTED", "COLOR_TREE_GUIDES", "COLOR_TREE_GRID", "COLOR_PROGRESSBAR_FONT",
		"COLOR_PROGRESSBAR_FONT_PROGRESS", "COLOR_TABBAR_FONT", "COLOR_TABBAR_FONT_RAISED",
		"COLOR_ARROWBUTTON_ARROW_COLOR", "COLOR_LINE_EDIT_SELECTION", "COLOR_LINE_EDIT_CURSOR",
		"COLOR_TEXT_EDIT_SELECTION", "COLOR_TEXT_EDIT_CURSOR", "COLOR_UPDOWN", "COLOR_TEXT_VIEW_FONT",
		"COLOR_KNOB_BG", "COLOR_KNOB_HANDLE", "COLOR_MAX",
	} },
	{ run = "ConstantId", names = {
		"C_TOOLTIP_DISPLACEMENT", "C_SEPARATOR_EXTRA_MARGIN", "C_BOX_CONTAINER_DEFAULT_SEPARATION",
		"C_BUTTON_SEPARATION", "C_BUTTON_EXTRA_MARGIN", "C_BUTTON_DISPLACEMENT", "C_BUTTON_HAS_CHECKBOX",
		"C_BUTTON_LABEL_ALIGN_CENTER", "C_BUTTON_CHECKBOX_SIZE", "C_CHECKBUTTON_SEPARATION",
		"C_CHECKBUTTON_EXTRA_MARGIN", "C_CHECKBUTTON_DISPLACEMENT", "C_CHECKBUTTON_CHECKBOX_SIZE",
		"C_MENUBUTTON_SEPARATION", "C_MENUBUTTON_EXTRA_MARGIN", "C_MENUBUTTON_DISPLACEMENT",
		"C_MENUBUTTON_CHECKBOX_SIZE", "C_OPTIONBUTTON_SEPARATION", "C_OPTIONBUTTON_EXTRA_MARGIN",
		"C_OPTIONBUTTON_DISPLACEMENT", "C_OPTIONBOX_SEPARATION", "C_OPTIONBOX_EXTRA_MARGIN",
		"C_OPTIONBOX_DISPLACEMENT", "C_MENUBOX_SEPARATION", "C_MENUBOX_EXTRA_MARGIN", "C_MENUBOX_DISPLACEMENT",
		"C_ARROWBUTTON_ARROW_SIZE", "C_ARROWBUTTON_DISPLACEMENT", "C_LABEL_MARGIN", "C_LIST_SPACING",
		"C_LIST_HMARGIN", "C_TREE_HSPACING", "C_TREE_VSPACING", "C_TREE_GUIDE_WIDTH", "C_TREE_CHECK_SIZE",
		"C_TREE_GUIDE_BOX_SIZE", "C_LINE_EDIT_MARGIN", "C_LINE_EDIT_MIN_WIDTH", "C_TEXT_EDIT_LINE_SPACING",
		"C_SLIDER_GRABBER_SIZE", "C_SCROLLBAR_GRABBER_SIZE", "C_UPDOWN_ARROW_SIZE", "C_UPDOWN_MARGIN",
		"C_PROGRESSBAR_MARGIN", "C_COMBOBOX_POPUP_MAX_HEIGHT", "C_MARGIN_GROUP_SPACER_SIZE", "C_TABBAR_CENTERED",
		"C_TABBAR_TAB_SEPARATOR", "C_TABBOX_SEPARATION", "C_WINDOWBUTTON_DISPLACEMENT", "C_WINDOWBOX_SPACER",
		"C_KNOB_SIZE", "C_KNOB_HANDLE_AT_RADIUS", "C_KNOB_HANDLE_SIZE", "C_KNOB_ANGLE_BEGIN",
		"C_SPINBOX_LINE_EDIT_MIN_WIDTH", "C_MAX",
	} },
	{ run = "FontId", names = {
		"FONT_TOOLTIP", "FONT_LABEL", "FONT_BUTTON", "FONT_CHECKBUTTON", "FONT_MENUBUTTON", "FONT_OPTIONBUTTON",
		"FONT_OPTIONBOX", "FONT_MENUBOX", "FONT_LIST", "FONT_TREE", "FONT_LINE_EDIT", "FONT_TEXT_EDIT",
		"FONT_PROGRESSBAR", "FONT_TABBAR", "FONT_WINDOWTOP", "FONT_WINDOWBUTTON", "FONT_TEXT_VIEW", "FONT_MAX",
	} },
	{ run = "BitmapId", names = {
		"BITMAP_BUTTON_DEFAULT_ICON", "BITMAP_BUTTON_CHECKED", "BITMAP_BUTTON_UNCHECKED",
		"BITMAP_CHECKBUTTON_CHECKED", "BITMAP_CHECKBUTTON_UNCHECKED", "BITMAP_MENUBUTTON_CHECKED",
		"BITMAP_MENUBUTTON_UNCHECKED", "BITMAP_SLIDER_GRABBER_H", "BITMAP_SLIDER_GRABBER_V", "BITMAP_UPDOWN",
		"BITMAP_WINDOWBUTTON_CLOSE", "BITMAP_WINDOWBUTTON_MAXIMIZE", "BITMAP_WINDOWBUTTON_MINIMIZE",
		"BITMAP_SCROLLBAR_GRIP_V", "BITMAP_SCROLLBAR_GRIP_H", "BITMAP_ARROW_UP", "BITMAP_ARROW_DOWN",
		"BITMAP_ARROW_LEFT", "BITMAP_ARROW_RIGHT", "BITMAP_BUTTON_NORMAL", "BITMAP_BUTTON_PRESSED",
		"BITMAP_BUTTON_HOVER", "BITMAP_BUTTON_DISABLED", "BITMAP_BUTTON_ICON", "BITMAP_ICON_DEFAULT",
		"BITMAP_KNOB_ANIMATION", "BITMAP_MAX",
	} },
}

function T.skin_ids_are_dense_runs_matching_the_engine()
	local total = 0
	for _, run in ipairs(skin_runs) do
		for i, name in ipairs(run.names) do
			check_eq(GUI[name], i - 1, run.run .. " " .. name)
			check_eq(ENGINE_GUI[name], i - 1, "engine " .. name)
		end
		total = total + #run.names
	end
	check_eq(total, 227, "skin ids")
	local spot = {
		SB_MAX = 80, COLOR_MAX = 43, C_MAX = 56, FONT_MAX = 17, BITMAP_MAX = 26,
		SB_TEXT_EDIT = 69, SB_COMBO_POPUP = 78, C_LINE_EDIT_MIN_WIDTH = 37,
		C_COMBOBOX_POPUP_MAX_HEIGHT = 44, C_SPINBOX_LINE_EDIT_MIN_WIDTH = 55,
		COLOR_TEXT_EDIT_CURSOR = 38,
	}
	for name, value in pairs(spot) do
		check_eq(GUI[name], value, name)
	end
end

function T.special_ids_buttons_margins_directions_focus_orientation()
	local expected = {
		{ "INVALID_TIMER_ID", -1 }, { "INVALID_BITMAP_ID", -1 }, { "INVALID_FONT_ID", -1 },
		{ "BUTTON_LEFT", 1 }, { "BUTTON_MIDDLE", 2 }, { "BUTTON_RIGHT", 3 },
		{ "BUTTON_WHEEL_UP", 4 }, { "BUTTON_WHEEL_DOWN", 5 }, { "MOUSEBUTTON_MAX", 6 },
		{ "BUTTON_MASK_LEFT", 1 }, { "BUTTON_MASK_MIDDLE", 2 }, { "BUTTON_MASK_RIGHT", 4 },
		{ "MARGIN_LEFT", 0 }, { "MARGIN_TOP", 1 }, { "MARGIN_RIGHT", 2 }, { "MARGIN_BOTTOM", 3 },
		{ "UP", 0 }, { "LEFT", 1 }, { "DOWN", 2 }, { "RIGHT", 3 },
		{ "FOCUS_NONE", 0 }, { "FOCUS_CLICK", 1 }, { "FOCUS_ALL", 2 },
		{ "VERTICAL", 0 }, { "HORIZONTAL", 1 },
		{ "MODE_ALPHA_MASK", 0 }, { "MODE_PIXMAP", 1 },
	}
	for _, e in ipairs(expected) do
		check_eq(GUI[e[1]], e[2], e[1])
	end
end

function T.print_error_reports_in_the_gui_format()
	check_eq(GUI.Point.__print_error, nil, "not a class function")
	GUI.__print_error("f.cpp", 12, "m")
	check_list(engine_reports(), { "GUI: f.cpp:12 - m" }, "reports")
	check(string.find(engine_report_files()[1], "types/typedefs", 1, true), "reported by the toolkit's reporter")
	local bad = {
		{ {}, 12, "m" },
		{ "f.cpp", "twelve", "m" },
		{ "f.cpp", 12 },
		{ "f.cpp", 12, "m", "surplus" },
	}
	for _, args in ipairs(bad) do
		check_error("error in function '__print_error'.", GUI.__print_error, unpack(args))
	end
end

-- Per class: Lua path, type name, whether it is collected (what new_local
-- hands to Lua), its constructors and the absence of delete.
local value_types = {
	{ path = "Point", type = "GUI::Point", make = function() return GUI.Point(1, 2) end },
	{ path = "Rect", type = "GUI::Rect", make = function() return GUI.Rect() end },
	{ path = "Color", type = "GUI::Color", make = function() return GUI.Color(7) end },
	{ path = "StyleBox", type = "GUI::StyleBox", make = function() return GUI.StyleBox() end },
}

function T.value_type_structure()
	for _, c in ipairs(value_types) do
		local class = GUI[c.path]
		check(type(class) == "table", c.path)
		check_eq(tolua.type(c.make()), c.type, c.path .. " made by a call")
		check_eq(tolua.type(class:new_local()), c.type, c.path .. " new_local")
		-- new hands the object to the caller, who has no delete here.
		check_eq(type(class.new), "function", c.path .. " new")
		check_eq(class["delete"], nil, c.path .. " delete")
	end
	check_eq(GUI.StyleBox.Flat.new, nil, "StyleBox.Flat has no constructor")
	check_eq(tolua.type(GUI.StyleBox().flat), "GUI::StyleBox::Flat", "StyleBox.flat")
end

function T.point_width_and_height_alias_x_and_y()
	local p = GUI.Point(3, 4)
	check_eq(p.width, 3, "width")
	check_eq(p.height, 4, "height")
	p.width = 5
	check_eq(p.x, 5, "x after width")
	p.y = 9
	check_eq(p.height, 9, "height after y")
	local q = GUI.Point(p)
	check_eq(q.x, 5, "copy")
	check_eq(GUI.Point().x, 0, "default")
	local s = p + GUI.Point(1, 1)
	check_eq(s.x, 6, "add")
	check_eq((p - GUI.Point(1, 1)).y, 8, "sub")
	check_eq((p * 2).x, 10, "mul")
	check_eq((p / 5).x, 1, "div")
	check(p == GUI.Point(5, 9), "eq")
	p:swap_xy()
	check_eq(p.x, 9, "swap_xy")
	check_error("invalid type in variable assignment.", function()
		p.x = "many"
	end)
end

function T.rect_calls()
	local r = GUI.Rect(GUI.Point(0, 0), GUI.Point(10, 10))
	check(r:has_point(GUI.Point(9, 9)), "inside")
	check(not r:has_point(GUI.Point(10, 0)), "right edge outside")
	check(GUI.Rect():no_area(), "empty")
	check(GUI.Rect(GUI.Point(2, 2)):has_no_area(), "corner only")
	local c = r:clip(GUI.Rect(GUI.Point(5, 5), GUI.Point(10, 10)))
	check_eq(c.size.x, 5, "clip")
	local m = r:merge(GUI.Rect(GUI.Point(5, 5), GUI.Point(10, 10)))
	check_eq(m.size.y, 15, "merge")
	check(r:contains(GUI.Rect(GUI.Point(1, 1), GUI.Point(2, 2))), "contains")
	check(r:intersects_with(GUI.Rect(GUI.Point(10, 10), GUI.Point(1, 1))), "touching intersects")
	r.pos = GUI.Point(4, 4)
	check_eq(r.pos.x, 4, "pos assigned")
	check_error("invalid type in variable assignment.", function()
		r.size = 3
	end)
	check_error("error in function 'has_point'.\n     argument #2 is 'number'; 'const GUI::Point' expected.", function()
		r:has_point(3)
	end)
	check_error("invalid 'self' in function 'has_point'", function()
		GUI.Rect.has_point(nil, GUI.Point())
	end)
end

function T.color_constructors()
	local cases = {
		{ args = {}, rgba = { 0, 0, 0, 255 } },
		{ args = { 9 }, rgba = { 9, 9, 9, 255 } },
		{ args = { 1, 2, 3 }, rgba = { 1, 2, 3, 255 } },
		{ args = { 1, 2, 3, 4 }, rgba = { 1, 2, 3, 4 } },
	}
	for i, case in ipairs(cases) do
		local c = GUI.Color(unpack(case.args))
		check_list({ c.r, c.g, c.b, c.a }, case.rgba, "color " .. i)
	end
	check_eq(GUI.Color(3, 6, 9):get_v(), 6, "get_v")
end

function T.stylebox_arrays_and_modes()
	check_list({ GUI.StyleBox.MODE_NONE, GUI.StyleBox.MODE_FLAT, GUI.StyleBox.MODE_FLAT_BITMAP,
		GUI.StyleBox.MODE_BITMAP, GUI.StyleBox.MODE_CUSTOM_METHOD }, { 0, 1, 2, 3, 4 }, "modes")
	local box = GUI.StyleBox(2, GUI.Color(1), GUI.Color(2))
	check_eq(box.mode, GUI.StyleBox.MODE_FLAT, "flat box")
	check_eq(box.flat.margin, 2, "flat margin")
	check_eq(box.draw_center, false, "no centre")
	local full = GUI.StyleBox(1, GUI.Color(5), GUI.Color(1), GUI.Color(2))
	check_eq(full.flat.center.r, 5, "centre colour")
	check_eq(full.flat.blend, true, "default blend")
	for _, name in ipairs({ "margins", "bitmap_margins" }) do
		for i = 0, 3 do
			box[name][i] = i + 10
			check_eq(box[name][i], i + 10, name .. "[" .. i .. "]")
		end
		for _, bad in ipairs({ 4, -1 }) do
			check_error("array indexing out of range.", function()
				return box[name][bad]
			end)
			check_error("array indexing out of range.", function()
				box[name][bad] = 1
			end)
		end
	end
	box.flat.margin = 7
	check_eq(box.flat.margin, 7, "nested variable written through")
end

function T.skin_tables()
	local skin = GUI.Skin()
	check_eq(tolua.type(skin), "GUI::Skin", "made by a call")
	check_list({ skin:get_stylebox_count(), skin:get_color_count(), skin:get_constant_count(),
		skin:get_font_count(), skin:get_bitmap_count() }, { 80, 43, 56, 17, 26 }, "counts")
	check_eq(GUI.Skin(100):get_stylebox_count(), 100, "longer table")
	skin:set_constant(GUI.C_LIST_SPACING, 17)
	check_eq(skin:get_constant(GUI.C_LIST_SPACING), 17, "constant")
	skin:set_color(GUI.COLOR_LIST_FONT, GUI.Color(1, 2, 3))
	check_eq(skin:get_color(GUI.COLOR_LIST_FONT).g, 2, "colour")
	skin:set_stylebox(GUI.SB_LIST_NORMAL, GUI.StyleBox(3, GUI.Color(1), GUI.Color(2)))
	check_eq(skin:get_stylebox(GUI.SB_LIST_NORMAL).flat.margin, 3, "style box")
	skin:set_font_name(GUI.FONT_LIST, "Listing")
	check_eq(skin:find_font("listing"), GUI.FONT_LIST, "name, letter case ignored")
	check_eq(skin:find_bitmap("no such bitmap"), -1, "unknown name")
	skin:set_default()
	check_eq(skin:get_constant(GUI.C_LIST_SPACING) ~= 17, true, "set_default resets")
	skin:delete()
	check_error("error in function 'set_constant'.", function()
		GUI.Skin():set_constant("x", 1)
	end)
end

function T.skin_override_runs_set_default_extra()
	local skin = GUI.Lua__Skin()
	check_eq(tolua.type(skin), "GUI::Lua__Skin", "override type")
	local calls = 0
	skin:tolua__set_instance({
		set_default_extra = function(self)
			calls = calls + 1
			skin:set_constant(GUI.C_LIST_SPACING, 99)
		end,
	})
	skin:set_default()
	check_eq(calls, 1, "set_default_extra calls")
	check_eq(skin:get_constant(GUI.C_LIST_SPACING), 99, "extra applied after the defaults")
	skin:Skin__set_default_extra()
	check_eq(calls, 1, "base call is the engine's")
	check_error("variable '_signal_handler' is read-only", function()
		skin._signal_handler = nil
	end)
end

function T.timer_interface_has_no_constructor_and_an_override()
	check_eq(GUI.Timer.new, nil, "GUI.Timer.new")
	check_eq(GUI.Timer.new_local, nil, "GUI.Timer.new_local")
	check_eq(type(GUI.Timer["delete"]), "function", "GUI.Timer.delete")
	check_eq(rawget(GUI_Timer, "delete"), nil, "GUI_Timer's own delete")
	check_eq(GUI_Timer.MAX_TIMERS, nil, "GUI_Timer.MAX_TIMERS")
	check_eq(GUI.SignalTimer.INVALID_TIMER_ID, nil, "SignalTimer.INVALID_TIMER_ID")
	check_eq(GUI.SignalTimer.timeout, nil, "SignalTimer.timeout")
	local t = GUI.Lua__Timer()
	check_eq(tolua.type(t), "GUI::Lua__Timer", "override type")
	local removed = {}
	t:tolua__set_instance({
		get_tick_ms = function(self) return 1234 end,
		get_interval = function(self, id) return id * 10 end,
		remove_timer = function(self, id) removed[#removed + 1] = id end,
	})
	-- Through the interface's own wrappers: the engine's virtual calls.
	check_eq(GUI.Timer.get_tick_ms(t), 1234, "get_tick_ms")
	check_eq(t:get_interval(4), 40, "get_interval")
	t:remove_timer(7)
	check_list(removed, { 7 }, "remove_timer")
	check_error("pure-virtual method Timer::change_timer_interval not implemented.", function()
		t:change_timer_interval(1, 2)
	end)
	t:delete()
end

function T.file_system_factory_and_calls()
	for _, path in ipairs({ "FileSystem", "Lua__FileSystem", "RangeBase", "Lua__RangeBase" }) do
		check_eq(GUI[path].new, nil, path .. ".new")
		check_eq(GUI[path].new_local, nil, path .. ".new_local")
		check_eq(type(GUI[path]["delete"]), "function", path .. ".delete")
	end
	check_eq(GUI.FileSystem:has_instance_func(), true, "factory installed at start-up")
	check_error("error in function 'has_instance_func'.", function()
		GUI.FileSystem.has_instance_func(1)
	end)
	local fs = GUI.FileSystem:instance_func()
	check_eq(tolua.type(fs), "GUI::FileSystem", "made by the factory")
	write_test_file("seen.txt", "x")
	check_eq(fs:change_dir(TEST_DIR), false, "change_dir")
	check_eq(fs:file_exists(TEST_DIR .. "/seen.txt"), true, "file_exists")
	check_eq(fs:file_exists(TEST_DIR .. "/unseen.txt"), false, "no such file")
	check_eq(type(fs:get_current_dir()), "string", "current dir")
	check_eq(type(GUI.Lua__FileSystem.FileSystem__get_abs_dir_path), "function", "base call")
end

function T.range_values_and_signals()
	local r = GUI.Range()
	check_eq(tolua.type(r), "GUI::Range", "type")
	r:config(0, 100, 10, 1)
	check_list({ r:get_min(), r:get_max(), r:get(), r:get_step() }, { 0, 100, 10, 1 }, "config")
	check_eq(GUI.RangeBase.get_unit_value(r), 0.1, "base function on a range")
	check_eq(tolua.type(r.value_changed_signal), "Signal<Method1<double> >", "value signal type")
	check_eq(tolua.type(r.range_changed_signal), "Signal<Method>", "range signal type")
	local seen = {}
	local h = LuaSignalHandler:create()
	check(h:connect_signal(r.value_changed_signal, "Signal<Method1<double> >", function(v)
		seen[#seen + 1] = v
	end) >= 0, "connected")
	r:set(20)
	r:step_increment()
	check_list(seen, { 20, 21 }, "values handed to Lua")
	check_error("variable 'value_changed_signal' is read-only", function()
		r.value_changed_signal = r.range_changed_signal
	end)
	check_error("invalid 'self' in function 'set'", function()
		GUI.Range.set(nil, 1)
	end)
end

-- Point arithmetic and rectangle questions with values near the ends of the
-- int range are computed wide and held to them; a division by zero is
-- reported and gives (0, 0).
function T.point_and_rect_arithmetic_past_the_int_coordinates()
	local big, least = 2147483647, -2147483648
	local cases = {
		{ "sum", GUI.Point(big, 1) + GUI.Point(1, least), { big, least + 1 } },
		{ "difference", GUI.Point(least, big) - GUI.Point(1, -1), { least, big } },
		{ "product", GUI.Point(big, -3) * 2, { big, -6 } },
		{ "quotient", GUI.Point(least, 4) / -1, { big, -4 } },
		{ "by zero", GUI.Point(7, -7) / 0, { 0, 0 } },
	}
	for _, case in ipairs(cases) do
		check_list({ case[2].x, case[2].y }, case[3], case[1])
	end
	local far = GUI.Rect(GUI.Point(big - 5, big - 5), GUI.Point(big, big))
	check(far:has_point(GUI.Point(big, big)), "a far point inside")
	check(not far:intersects_with(GUI.Rect(GUI.Point(0, 0), GUI.Point(10, 10))), "apart")
	local m = far:merge(GUI.Rect(GUI.Point(least, least), GUI.Point(1, 1)))
	check_list({ m.pos.x, m.size.x }, { least, big }, "merge held to the largest int")
end

return T
