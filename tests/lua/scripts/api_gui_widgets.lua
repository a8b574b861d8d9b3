-- The basic widgets, the signal timer and the classes that attach the GUI
-- toolkit to the engine, as scripts see them. Each function is one test, run
-- in a fresh engine state.

local T = {}

-- Per class: Lua path, type name, base, collector, constructors, delete,
-- functions, variables (with the read-only ones) and constants.
local classes = {
	{ path = "GUI.Label", type = "GUI::Label", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "draw", "set_align", "get_align", "set_text", "get_text", "set_shadow_size", "set_shadow_offset", "set_alpha" },
		consts = { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 } },
	{ path = "GUI.BaseButton", type = "GUI::BaseButton", base = "GUI::Widget", collect = true, ctors = false, delete = true,
		funcs = { "set_disabled", "is_disabled", "is_pressed", "set_pressed", "set_toggle_mode" },
		vars = { "pressed_signal", "toggled_signal", "hover_signal" }, readonly = { "pressed_signal", "toggled_signal", "hover_signal" },
		consts = { DRAW_NORMAL = 0, DRAW_PRESSED = 1, DRAW_HOVER = 2, DRAW_DISABLED = 3 } },
	{ path = "GUI.Lua__BaseButton", type = "GUI::Lua__BaseButton", base = "GUI::BaseButton", collect = true, ctors = false, delete = true,
		funcs = { "tolua__set_instance", "BaseButton__pressed", "BaseButton__toggled", "BaseButton__get_type" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Button", type = "GUI::Button", base = "GUI::BaseButton", collect = true, ctors = true, delete = true,
		funcs = { "set_text", "set_icon", "get_accelerator", "get_text", "get_width", "has_icon", "has_transparent_bg", "has_text_over_icon", "get_icon", "set_shurtcut", "set_flat", "set_transparent_bg", "set_text_over_icon" } },
	{ path = "GUI.Lua__Button", type = "GUI::Lua__Button", base = "GUI::Button", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "Button__get_type", "Button__stylebox" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.ArrowButton", type = "GUI::ArrowButton", base = "GUI::BaseButton", collect = true, ctors = true, delete = true,
		funcs = { "set_page_increment", "set_dir", "get_dir", "set_range", "set_auto_hide" } },
	{ path = "GUI.Lua__ArrowButton", type = "GUI::Lua__ArrowButton", base = "GUI::ArrowButton", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Icon", type = "GUI::Icon", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "get_bitmap", "set_bitmap" },
		vars = { "draw_viewport_signal" }, readonly = { "draw_viewport_signal" } },
	{ path = "GUI.Lua__Icon", type = "GUI::Lua__Icon", base = "GUI::Icon", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "Icon__get_type" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.TabBar", type = "GUI::TabBar", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "get_selected_tab", "set_tab", "select_tab", "get_tab_count", "add_tab", "set_tab_visible", "is_tab_visible" },
		vars = { "pre_tab_changed_signal", "tab_changed_signal" }, readonly = { "pre_tab_changed_signal", "tab_changed_signal" } },
	{ path = "GUI.Lua__TabBar", type = "GUI::Lua__TabBar", base = "GUI::TabBar", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.WindowTop", type = "GUI::WindowTop", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "set_text" } },
	{ path = "GUI.Lua__WindowTop", type = "GUI::Lua__WindowTop", base = "GUI::WindowTop", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Lua__Label", type = "GUI::Lua__Label", base = "GUI::Label", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "Label__get_type" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.CustomLabel", type = "GUI::CustomLabel", base = "GUI::Label", collect = true, ctors = true, delete = true,
		funcs = { "set_font", "get_font", "set_skin_font", "get_skin_font" } },
	{ path = "GUI.Lua__CustomLabel", type = "GUI::Lua__CustomLabel", base = "GUI::CustomLabel", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.BitmapButton", type = "GUI::BitmapButton", base = "GUI::BaseButton", collect = true, ctors = true, delete = true,
		funcs = { "set_normal_bitmap", "set_pressed_bitmap", "set_hover_bitmap", "set_disabled_bitmap", "set_icon_bitmap" } },
	{ path = "GUI.RangeOwner", type = "GUI::RangeOwner", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "get_range", "set_range", "set_auto_hide" } },
	{ path = "GUI.Lua__RangeOwner", type = "GUI::Lua__RangeOwner", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "RangeOwner__range_changed", "RangeOwner__value_changed", "RangeOwner__range_ptr_changed" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.ProgressBar", type = "GUI::ProgressBar", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "set_suffix" } },
	{ path = "GUI.Lua__ProgressBar", type = "GUI::Lua__ProgressBar", base = "GUI::ProgressBar", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.TextView", type = "GUI::TextView", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "draw", "set_align", "get_align", "set_text", "set_resizeable", "get_text" },
		consts = { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_FILL = 3 } },
	{ path = "GUI.Lua__TextView", type = "GUI::Lua__TextView", base = "GUI::TextView", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "TextView__get_type" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.LineEdit", type = "GUI::LineEdit", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "select_all", "delete_char", "set_text", "get_text", "set_cursor_pos", "get_cursor_pos", "set_max_length", "append_at_cursor", "clear", "set_editable" },
		vars = { "text_changed_signal", "text_enter_signal", "lost_focus_signal", "non_editable_clicked_signal" }, readonly = { "text_changed_signal", "text_enter_signal", "lost_focus_signal", "non_editable_clicked_signal" } },
	{ path = "GUI.LineInput", type = "GUI::LineInput", base = "GUI::LineEdit", collect = true, ctors = true, delete = true,
		funcs = { "set_text", "set_key", "get_text", "set_cursor_pos", "get_cursor_pos", "set_max_length", "append_at_cursor", "clear", "set_editable" },
		vars = { "left_button_presses", "text_changed_signal", "text_enter_signal", "lost_focus_signal", "non_editable_clicked_signal" }, readonly = { "text_changed_signal", "text_enter_signal", "lost_focus_signal", "non_editable_clicked_signal" } },
	{ path = "GUI.ScrollBar", type = "GUI::ScrollBar", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "set_can_focus_by_default" } },
	{ path = "GUI.Lua__ScrollBar", type = "GUI::Lua__ScrollBar", base = "GUI::ScrollBar", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.HScrollBar", type = "GUI::HScrollBar", base = "GUI::ScrollBar", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.VScrollBar", type = "GUI::VScrollBar", base = "GUI::ScrollBar", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.UpDown", type = "GUI::UpDown", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = {  } },
	{ path = "GUI.Lua__UpDown", type = "GUI::Lua__UpDown", base = "GUI::UpDown", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.ButtonGroup", type = "GUI::ButtonGroup", base = "SignalTarget", collect = true, ctors = true, delete = true,
		funcs = { "clear", "set_current", "get_current", "add_button", "remove" },
		vars = { "current_button_changed_signal" }, readonly = { "current_button_changed_signal" } },
	{ path = "GUI.ButtonGroup.ButtonList", type = "GUI::ButtonGroup::ButtonList", base = "SignalTarget", collect = true, ctors = true, delete = false,
		funcs = { "activated" },
		vars = { "next", "button", "activated_signal" }, readonly = { "activated_signal" } },
	{ path = "GUI.Separator", type = "GUI::Separator", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = {  } },
	{ path = "GUI.VSeparator", type = "GUI::VSeparator", base = "GUI::Separator", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.HSeparator", type = "GUI::HSeparator", base = "GUI::Separator", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.ValueLabel", type = "GUI::ValueLabel", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "set_suffix", "set_align", "get_align", "set_range" },
		consts = { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2 } },
	{ path = "GUI.CheckButton", type = "GUI::CheckButton", base = "GUI::Button", collect = true, ctors = true, delete = false,
		funcs = { "is_checked", "set_checked" } },
	{ path = "GUI.Lua__CheckButton", type = "GUI::Lua__CheckButton", base = "GUI::CheckButton", collect = true, ctors = true, delete = false,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Slider", type = "GUI::Slider", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = {  } },
	{ path = "GUI.Lua__Slider", type = "GUI::Lua__Slider", base = "GUI::Slider", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.HSlider", type = "GUI::HSlider", base = "GUI::Slider", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.VSlider", type = "GUI::VSlider", base = "GUI::Slider", collect = true, ctors = true, delete = false,
		funcs = {  } },
	{ path = "GUI.WindowButton", type = "GUI::WindowButton", base = "GUI::BaseButton", collect = true, ctors = true, delete = true,
		funcs = {  },
		consts = { MODE_CLOSE = 0, MODE_FULL = 1, MODE_MIN = 2 } },
	{ path = "GUI.Lua__WindowButton", type = "GUI::Lua__WindowButton", base = "GUI::WindowButton", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.TabBox", type = "GUI::TabBox", base = "GUI::VBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "add_frame", "raise", "raise_frame", "get_tabs" } },
	{ path = "GUI.WindowBox", type = "GUI::WindowBox", base = "GUI::VBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "add_frame", "get_top_hb", "get_window_top" } },
	{ path = "GUI.MarginGroup", type = "GUI::MarginGroup", base = "GUI::VBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "add_frame", "get_label_hb", "set_label_text" } },
	{ path = "GUI.ScrollBox", type = "GUI::ScrollBox", base = "GUI::GridContainer", collect = true, ctors = true, delete = true,
		funcs = { "set_expand_h", "set_expand_v", "get_expand_h", "get_expand_v", "set_scroll_h", "set_scroll_v", "get_scroll_h", "get_scroll_v", "get_h_range", "get_v_range", "get_h_scrollbar", "get_v_scrollbar", "set_frame", "get_scroll_container" } },
	{ path = "GUI.SignalTimer", type = "GUI::SignalTimer", base = "SignalTarget", collect = true, ctors = true, delete = true,
		funcs = { "get_interval", "change_timer_interval" },
		vars = { "timeout_signal" }, readonly = { "timeout_signal" } },
	{ path = "PainterRenderer", type = "PainterRenderer", base = "GUI::Painter", collect = true, ctors = true, delete = true,
		funcs = { "set_screen_size", "create_bitmap_from_texture", "create_bitmap_from_image", "draw_cursor" } },
	{ path = "GUI_EventTranslator", type = "GUI_EventTranslator", base = nil, collect = true, ctors = true, delete = true,
		funcs = { "push_event" } },
	{ path = "GUI_Timer", type = "GUI_Timer", base = "GUI::Timer", collect = true, ctors = true, delete = false,
		funcs = { "poll" } },
	{ path = "GUI.ThemeLoader", type = "GUI::ThemeLoader", base = "SignalTarget", collect = true, ctors = true, delete = true,
		funcs = { "set_theme_path", "open" } },

}

function T.basic_widget_classes_as_listed()
	check_classes(classes)
	check_nothing_more(classes)
end

-- Only the spellings the toolkit has always had are registered.
function T.only_the_listed_spellings_exist()
	check_eq(type(GUI.Button.set_shurtcut), "function", "set_shurtcut")
	check_eq(GUI.Button.set_shortcut, nil, "set_shortcut")
	local b = GUI.Button("go")
	b:set_shurtcut(KEY_g)
	check_eq(b.set_shortcut, nil, "set_shortcut through an instance")
	b:delete()
end

function T.line_input_left_button_presses_is_a_writable_boolean()
	local saved = GUI.LineInput.left_button_presses
	check_eq(type(saved), "boolean", "boolean")
	GUI.LineInput.left_button_presses = not saved
	check_eq(GUI.LineInput.left_button_presses, not saved, "written")
	GUI.LineInput.left_button_presses = saved
	check_error("invalid type in variable assignment.", function() GUI.LineInput.left_button_presses = "yes" end)
	local li = GUI.LineInput("x")
	check_eq(tolua.type(li.text_enter_signal), "Signal<Method2<String,int> >", "LineInput.text_enter_signal")
	local le = GUI.LineEdit("x")
	check_eq(tolua.type(le.text_enter_signal), "Signal<Method1<String> >", "LineEdit.text_enter_signal")
	le:delete()
	check_eq(tolua.type(li.text_changed_signal), "Signal<Method1<String> >", "text_changed_signal")
	li:delete()
end

-- A class function: it takes the class table, and the default it sets holds
-- for the bars made after the call.
function T.scroll_bar_focus_default_is_a_class_function()
	local before = GUI.HScrollBar()
	GUI.ScrollBar:set_can_focus_by_default(false)
	local after = GUI.VScrollBar()
	check_eq(after:get_focus_mode(), GUI.FOCUS_NONE, "made after the call")
	check_eq(before:get_focus_mode(), GUI.FOCUS_ALL, "made before the call")
	GUI.ScrollBar:set_can_focus_by_default(true)
	check_eq(GUI.ScrollBar(GUI.HORIZONTAL):get_focus_mode(), GUI.FOCUS_ALL, "default restored")
	check_error("error in function 'set_can_focus_by_default'.", function()
		GUI.ScrollBar.set_can_focus_by_default(before, false)
	end)
	before:delete()
	after:delete()
end

function T.engine_attachment_classes()
	check(rawget(GUI_Timer, "delete") == nil, "GUI_Timer registers no delete of its own")
	local t = GUI_Timer()
	check(t.delete == GUI.Timer.delete, "GUI_Timer's delete is GUI.Timer's")
	t:poll()
	t:delete()
	check(GUI.Lua__BaseButton.new == nil, "no override base button from Lua")
	check_eq(type(GUI.ThemeLoader), "table", "ThemeLoader")
	check_eq(tolua.type(PainterRenderer()), "PainterRenderer", "painter made")
end

-- A root window on the test painter and the GUI timer on the test clock.
-- The window only points at its timer and skin: the script keeps them for
-- as long as the window lives.
local services = {}
local function test_window()
	local timer = GUI_Timer()
	local skin = GUI.Skin()
	services[#services + 1] = { timer, skin }
	local win = GUI.Window(test_painter(), timer, skin)
	win:set_size(GUI.Point(320, 240))
	return win, timer, skin
end

-- A root window points at its timer and skin without owning them: while
-- the window lives, the collector leaves them alone even when the script
-- keeps no reference of its own.
-- A script makes the configuration file over a file of its own and gives it
-- to the theme loader: opening a theme resets the window's skin to the
-- default look and then applies what the theme's skin.cfg sets.
function T.theme_loader_reads_a_theme_through_a_script_made_config_file()
	write_test_file("themes/plain/skin.cfg", table.concat({
		"separation = 1 ; before any section: ignored",
		"[constant_list]",
		"button_separation = 7.9 ; truncated",
		"[color_list]",
		"tooltip_font = 300,-1,20",
		"[stylebox]",
		"mode = flat",
		"name = box",
		"mode = flat",
		"flat_margin = 3",
		"color_center = 128",
		"draw_center = true",
		"[stylebox_list]",
		"button_normal = box",
		"button_pressed = nobody",
	}, "\n") .. "\n")
	local win, _, skin = test_window()
	skin:set_default()
	local sep = skin:find_constant("C_BUTTON_SEPARATION")
	local col = skin:find_color("COLOR_TOOLTIP_FONT")
	local normal = skin:find_stylebox("SB_BUTTON_NORMAL")
	local pressed = skin:find_stylebox("SB_BUTTON_PRESSED")
	check(sep >= 0 and col >= 0 and normal >= 0 and pressed >= 0, "skin names")
	local default_sep = skin:get_constant(sep)
	local default_pressed_mode = skin:get_stylebox(pressed).mode
	local default_normal = skin:get_stylebox(normal)
	local default_normal_look = string.format("%d/%d", default_normal.mode, default_normal.flat.margin)
	check(default_normal_look ~= string.format("%d/%d", GUI.StyleBox.MODE_FLAT, 3), "the theme changes the box")
	skin:set_constant(sep, default_sep + 50)

	local file = FileAccess:create()
	local config = ConfigFile(file)
	local loader = GUI.ThemeLoader(config, win)
	loader:set_theme_path(TEST_DIR .. "/themes")
	loader:open("plain")
	check_eq(skin:get_constant(sep), 7, "constant, truncated")
	local c = skin:get_color(col)
	check_eq(string.format("%d,%d,%d,%d", c.r, c.g, c.b, c.a), "44,255,20,255", "colour, low 8 bits")
	local box = skin:get_stylebox(normal)
	check_eq(box.mode, GUI.StyleBox.MODE_FLAT, "box mode")
	check_eq(box.flat.margin, 3, "box margin")
	local center = box.flat.center
	check_eq(string.format("%d,%d,%d,%d", center.r, center.g, center.b, center.a), "128,128,128,255", "grey centre")
	check_eq(box.draw_center, true, "draw_center")
	check_eq(skin:get_stylebox(pressed).mode, default_pressed_mode, "unknown box name leaves the default")

	-- A theme that is not there: the configuration file reports, and the
	-- skin is back to the default look.
	skin:set_constant(sep, default_sep + 50)
	clear_engine_reports()
	loader:open("missing")
	check(#engine_reports() >= 1, "missing skin.cfg reported")
	check_eq(skin:get_constant(sep), default_sep, "default constant again")
	local again = skin:get_stylebox(normal)
	check_eq(string.format("%d/%d", again.mode, again.flat.margin), default_normal_look, "default box again")
	clear_engine_reports()

	loader:delete()
	config:delete()
	file:delete()
end

function T.a_window_keeps_its_timer_and_skin_alive()
	local win = GUI.Window(test_painter(), GUI_Timer(), GUI.Skin())
	local timer = weak_probe(win:get_timer())
	full_gc()
	check(survives_gc(timer), "timer kept")
	win:set_size(GUI.Point(320, 240))
	local box = GUI.VBoxContainer()
	win:set_root_frame(box)
	box:add_frame(GUI.Button("b"))
	win:check_for_updates()
	win:redraw_all()
	check_eq(win:get_skin():get_constant(GUI.C_MAX - 1), GUI.Skin():get_constant(GUI.C_MAX - 1), "skin intact")
	local st = GUI.SignalTimer(win, 10)
	advance_clock(20)
	win:get_timer():poll()
	st:delete()
	win = nil
	full_gc()
	check(not survives_gc(timer), "released with the window")
end

-- A signal timer, an event translator and a theme loader point at their
-- window (the loader at its configuration file too), as the window points at
-- its services: each keeps what it points at, whose delete is refused
-- meanwhile, and lets go of it when it goes.
function T.objects_keep_their_window_and_its_services()
	local win = GUI.Window(test_painter(), GUI_Timer(), GUI.Skin())
	win:set_size(GUI.Point(320, 240))
	local st = GUI.SignalTimer(win, 10)
	local translator = GUI_EventTranslator(win)
	local loader = GUI.ThemeLoader(ConfigFile(FileAccessMemory()), win)
	local probe = weak_probe(win)
	win = nil
	check(survives_gc(probe), "the window lives while others hold it")
	check_eq(st:get_interval(0), 10, "the signal timer reaches the window's timer")
	loader:set_theme_path(TEST_DIR .. "/themes")
	loader:open("missing")
	local held = "attempt to delete an object another object holds"
	check_error(held .. " (GUI::Window)", function() probe[1]:delete() end)
	check_error(held, function() probe[1]:get_skin():delete() end)
	check_error(held, function() probe[1]:get_timer():delete() end)
	st:delete()
	translator:delete()
	check(survives_gc(probe), "the loader still holds it")
	loader:delete()
	check(not survives_gc(probe), "released once nothing holds it")
end

function T.signal_timer_fires_into_lua_after_its_interval()
	local win, timer = test_window()
	local st = GUI.SignalTimer(win, 100)
	check_eq(st:get_interval(0), 100, "interval")
	local fired = 0
	local h = LuaSignalHandler:create()
	check(h:connect_signal(st.timeout_signal, "Signal<Method>", function() fired = fired + 1 end) >= 0, "connected")
	timer:poll()
	advance_clock(60)
	timer:poll()
	check_eq(fired, 0, "not yet due")
	advance_clock(50)
	timer:poll()
	check_eq(fired, 1, "fired once")
	-- A new interval starts with the next period: 90 ms are left of this one.
	st:change_timer_interval(0, 500)
	check_eq(st:get_interval(0), 500, "new interval")
	advance_clock(100)
	timer:poll()
	check_eq(fired, 2, "the running period ends")
	advance_clock(480)
	timer:poll()
	check_eq(fired, 2, "the new interval holds")
	advance_clock(20)
	timer:poll()
	check_eq(fired, 3, "and ends")
	st:delete()
	advance_clock(1000)
	timer:poll()
	check_eq(fired, 3, "a deleted timer stays quiet")
end

-- A child window deleted by its own button's handler leaves at once, while
-- engine code below the handler still runs (the window is freed after it):
-- the rest of the input delivered meanwhile, a click at the button's place
-- or the key of the focus it had in the window that was active, reaches
-- nothing of it.
function T.a_window_deleted_by_its_button_takes_no_more_input()
	for _, second in ipairs({ "click", "key" }) do
		local win = test_window()
		local dlg = GUI.Window(win)
		local box = GUI.VBoxContainer()
		local ok = GUI.Button("OK")
		box:add_frame(ok)
		dlg:set_root_frame(box)
		dlg:show()
		win:check_for_updates()
		local at = dlg:get_pos() + ok:get_global_pos() + ok:get_size_cache() / 2
		local pressed, waiting = 0, nil
		local h = LuaSignalHandler:create()
		h:connect_signal(ok.pressed_signal, "Signal<Method>", function()
			pressed = pressed + 1
			dlg:delete()
		end)
		local r = GUI.Range()
		r:config(0, 10, 0, 1)
		h:connect_signal(r.value_changed_signal, "Signal<Method1<double> >", function()
			win:mouse_button(at, GUI.BUTTON_LEFT, true, 0)
			win:mouse_button(at, GUI.BUTTON_LEFT, false, 0)
			if second == "click" then
				win:mouse_button(at, GUI.BUTTON_LEFT, true, 0)
				win:mouse_button(at, GUI.BUTTON_LEFT, false, 0)
			else
				win:key(32, KEY_SPACE, true, false, 0)
				win:key(32, KEY_SPACE, false, false, 0)
			end
			waiting = tolua.type(ok) == "GUI::Button"
		end)
		r:set(5)
		check_eq(waiting, true, second .. ": the button was not freed yet")
		check_eq(pressed, 1, second .. ": the deleted window's button took nothing more")
		check_eq(tolua.type(dlg), "deleted GUI::Window", second .. ": the handle is deleted")
		h:delete()
		r:delete()
	end
end

-- A timer deleted from its own handler stops at the delete: a poll that
-- covers three of its intervals runs the handler once, though the timer is
-- freed only when the poll is over.
function T.a_signal_timer_deleted_by_its_handler_stops_at_once()
	local win, timer = test_window()
	local st = GUI.SignalTimer(win, 100)
	local fired = 0
	local h = LuaSignalHandler:create()
	h:connect_signal(st.timeout_signal, "Signal<Method>", function()
		fired = fired + 1
		if fired == 1 then
			st:delete()
		end
	end)
	timer:poll()
	advance_clock(350)
	timer:poll()
	check_eq(fired, 1, "no firing after the delete, in the same poll")
	check_eq(tolua.type(st), "deleted GUI::SignalTimer", "the handle is deleted")
	advance_clock(1000)
	timer:poll()
	check_eq(fired, 1, "nor later")
	h:delete()
end

-- The middle of a 200 x 40 button at the window's origin, left of its text.
local function paint_button(win, button)
	local box = GUI.HBoxContainer()
	win:set_root_frame(box)
	box:add_frame(button)
	box:add_frame(GUI.Widget(), 1)
	button:set_minimum_size(GUI.Point(200, 40))
	win:check_for_updates()
	clear_painter(0, 0, 0)
	win:redraw_all()
	return painter_pixel(6, 20)
end

local function same_color(r, g, b, c, what)
	check_list({ r, g, b }, { c.r, c.g, c.b }, what)
end

-- A Lua class over the override button answers the normal button box with
-- a box of its own: the button draws with it, and every other id goes to
-- the engine's lookup through the base call.
function T.lua_stylebox_override_restyles_a_button()
	local win, _, skin = test_window()
	local plain = GUI.Button("plain")
	local r, g, b = paint_button(win, plain)
	-- The root container's background differs from the button's.
	check(skin:get_stylebox(GUI.SB_ROOT_CONTAINER).flat.center.r ~= r, "the button drew")
	same_color(r, g, b, skin:get_stylebox(GUI.SB_BUTTON_NORMAL).flat.center, "plain button")

	local red = GUI.Color(200, 10, 20)
	local box = GUI.StyleBox(2, red, red, red, false)
	local others = {}
	local button = GUI.Lua__Button("restyled")
	function button:stylebox(id)
		if id == GUI.SB_BUTTON_NORMAL then
			return box
		end
		others[#others + 1] = id
		return self:Button__stylebox(id)
	end
	button:tolua__set_instance(button)
	local win2 = test_window()
	r, g, b = paint_button(win2, button)
	same_color(r, g, b, red, "restyled button")
	check_list(others, {}, "a plain button looks up its normal box only")
	-- Hovered, it asks for its hover box, which the base call takes from the
	-- skin.
	win2:mouse_motion(GUI.Point(10, 10), GUI.Point(), 0)
	win2:check_for_updates()
	clear_painter(0, 0, 0)
	win2:redraw_all()
	check(#others > 0, "other ids reach the override")
	for _, id in ipairs(others) do
		check(id ~= GUI.SB_BUTTON_NORMAL, "only other ids")
	end
	r, g, b = painter_pixel(6, 20)
	same_color(r, g, b, skin:get_stylebox(GUI.SB_BUTTON_HOVER).flat.center, "hover box from the skin")
end

function T.button_signals_reach_lua()
	local win = test_window()
	local b = GUI.Button("press")
	paint_button(win, b)
	local log = {}
	local h = LuaSignalHandler:create()
	h:connect_signal(b.pressed_signal, "Signal<Method>", function() log[#log + 1] = "pressed" end)
	h:connect_signal(b.toggled_signal, "Signal<Method1<bool> >", function(on) log[#log + 1] = on end)
	win:mouse_motion(GUI.Point(10, 10), GUI.Point(), 0)
	win:mouse_button(GUI.Point(10, 10), GUI.BUTTON_LEFT, true, 0)
	win:mouse_button(GUI.Point(10, 10), GUI.BUTTON_LEFT, false, 0)
	check_list(log, { "pressed" }, "a click")
	b:set_toggle_mode(true)
	log = {}
	win:mouse_button(GUI.Point(10, 10), GUI.BUTTON_LEFT, true, 0)
	win:mouse_button(GUI.Point(10, 10), GUI.BUTTON_LEFT, false, 0)
	check_eq(b:is_pressed(), true, "toggled on")
	check(log[#log] == true, "toggled_signal gave true")

	local tabs = GUI.TabBar()
	tabs:add_tab("a")
	tabs:add_tab("b")
	local changed = {}
	h:connect_signal(tabs.tab_changed_signal, "Signal<Method1<int> >", function(i) changed[#changed + 1] = i end)
	tabs:select_tab(1)
	check_list(changed, { 1 }, "tab_changed_signal")
	tabs:delete()
end

-- Error texts: one row per kind, over the classes of this group.
function T.error_texts()
	local b = GUI.Button("x")
	local cases = {
		{ "invalid 'self' in function 'set_text'", function() GUI.Label.set_text(nil, "x") end },
		{ "invalid 'self' in function 'get_text'", function() GUI.Button.get_text(nil) end },
		{ "error in function 'set_text'.", function() GUI.Label("a"):set_text({}) end },
		{ "argument #2 is 'table'", function() GUI.Label("a"):set_text({}) end },
		{ "error in function 'get_text'.", function() b:get_text(1) end },
		{ "error in function 'set_shurtcut'.", function() b:set_shurtcut("k") end },
		{ "error in function 'new'.", function() GUI.ArrowButton:new("up") end },
		{ "read-only", function() b.pressed_signal = 1 end },
		{ "invalid type in variable assignment.", function() GUI.LineInput.left_button_presses = 3 end },
	}
	for i, case in ipairs(cases) do
		check_error(case[1], case[2])
	end
	b:delete()
end

-- Every signal variable: its registered type, and a Lua function connects.
local signals = {
	{ "GUI.BaseButton", "pressed_signal", "Signal<Method>" },
	{ "GUI.BaseButton", "toggled_signal", "Signal<Method1<bool> >" },
	{ "GUI.BaseButton", "hover_signal", "Signal<Method1<bool> >" },
	{ "GUI.Icon", "draw_viewport_signal", "Signal<Method>" },
	{ "GUI.TabBar", "pre_tab_changed_signal", "Signal<Method1<int> >" },
	{ "GUI.TabBar", "tab_changed_signal", "Signal<Method1<int> >" },
	{ "GUI.LineEdit", "text_changed_signal", "Signal<Method1<String> >" },
	{ "GUI.LineEdit", "text_enter_signal", "Signal<Method1<String> >" },
	{ "GUI.LineEdit", "lost_focus_signal", "Signal<Method>" },
	{ "GUI.LineEdit", "non_editable_clicked_signal", "Signal<Method>" },
	{ "GUI.LineInput", "text_changed_signal", "Signal<Method1<String> >" },
	{ "GUI.LineInput", "text_enter_signal", "Signal<Method2<String,int> >" },
	{ "GUI.LineInput", "lost_focus_signal", "Signal<Method>" },
	{ "GUI.LineInput", "non_editable_clicked_signal", "Signal<Method>" },
	{ "GUI.ButtonGroup", "current_button_changed_signal", "Signal<Method1<int> >" },
	{ "GUI.ButtonGroup.ButtonList", "activated_signal", "Signal<Method1<GUI::ButtonGroup::ButtonList*> >" },
	{ "GUI.SignalTimer", "timeout_signal", "Signal<Method>" },
}

function T.signal_variables_are_typed_and_connect()
	local win = test_window()
	local made = {
		["GUI.BaseButton"] = function() return GUI.Button("b") end,
		["GUI.SignalTimer"] = function() return GUI.SignalTimer(win, 10) end,
		["GUI.ButtonGroup.ButtonList"] = function() return GUI.ButtonGroup.ButtonList() end,
	}
	local h = LuaSignalHandler:create()
	for _, row in ipairs(signals) do
		local path, name, type_name = row[1], row[2], row[3]
		local object = made[path] and made[path]() or GUI[string.sub(path, 5)]()
		check_eq(tolua.type(object[name]), type_name, path .. "." .. name)
		check(h:connect_signal(object[name], type_name, function() end) >= 0, path .. "." .. name .. " connects")
		h:clear_connections()
	end
end

function T.label_and_the_prelude_builder()
	local l = GUI.Label("hello", GUI.Label.ALIGN_RIGHT)
	check_eq(l:get_text(), "hello", "text")
	check_eq(l:get_align(), GUI.Label.ALIGN_RIGHT, "align")
	check_eq(tolua.type(l), "GUI::Label", "type")
	check_eq(l:get_type(), "Label", "engine type")
	l:delete()
end

-- Per override class, which of five operations the engine hands to Lua: an
-- operation that the class lists reaches the Lua function, any other stays
-- the engine's.
local overridable = {
	{ "Button", { get_type = true, skin_changed = true, window_hid = true } },
	{ "ArrowButton", { skin_changed = true, window_hid = true } },
	{ "Icon", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "TabBar", { skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "WindowTop", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "Label", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "CustomLabel", { skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "RangeOwner", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "ProgressBar", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "TextView", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "ScrollBar", { skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "UpDown", { skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "CheckButton", { skin_changed = true, window_hid = true } },
	{ "Slider", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "WindowButton", { skin_changed = true, window_hid = true } },
}

function T.override_classes_hand_the_listed_operations_to_lua()
	check_override_operations(overridable, test_window())
end

return T
