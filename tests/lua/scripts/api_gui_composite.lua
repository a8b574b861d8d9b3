-- The composite widgets and the dialogs as scripts see them. Each function
-- is one test, run in a fresh engine state.

local T = {}

-- Per class: Lua path, type name, base, collector, constructors, delete,
-- functions, variables (with the read-only ones) and constants.
local classes = {
	{ path = "GUI.TextEdit", type = "GUI::TextEdit", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "delete_char", "delete_line", "select_all", "set_text", "get_text", "get_line", "set_line_spacing", "get_line_spacing", "set_col", "set_row", "get_col", "get_row", "set_readonly", "set_max_chars", "set_wrap", "append_at_cursor", "clear" },
		vars = { "text_changed_signal" }, readonly = { "text_changed_signal" } },
	{ path = "GUI.List", type = "GUI::List", base = "GUI::RangeOwner", collect = true, ctors = true, delete = true,
		funcs = { "get_type", "get_min_total_height", "get_size", "get_selection_size", "get_selected", "get_selected_string", "find_string_index", "add_string", "add_sorted_string", "get_string", "set_string", "erase", "select", "is_selected", "unselect", "set_multi_mode", "set_cursor_hint", "set_editable", "set_cursor_pos", "clear", "set_number_elements", "set_number_min_integers", "set_max_string_length", "get_max_string_length", "set_incremental_search" },
		vars = { "cursor_changed_signal", "selected_signal", "activated_signal", "item_edited_signal", "selection_changed_signal", "enter_pressed" }, readonly = { "cursor_changed_signal", "selected_signal", "activated_signal", "item_edited_signal", "selection_changed_signal", "enter_pressed" } },
	{ path = "GUI.Lua__List", type = "GUI::Lua__List", base = "GUI::List", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "List__get_type" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.Tree", type = "GUI::Tree", base = "GUI::Widget", collect = true, ctors = true, delete = true,
		funcs = { "clear", "create_item", "get_root_item", "set_column_min_width", "set_column_expand", "get_column_width", "set_hide_root", "get_selected", "set_select_mode", "unhide_all" },
		consts = { COLUMN_EXPAND = -1, SELECT_SINGLE = 0, SELECT_ROW = 1, SELECT_MULTI = 2 } },
	{ path = "GUI.TreeItem", type = "GUI::TreeItem", base = nil, collect = true, ctors = false, delete = true,
		funcs = { "set_cell_mode", "get_cell_mode", "set_checked", "is_checked", "set_text", "get_text", "set_bitmap", "get_bitmap", "set_range", "get_range", "set_collapsed", "set_show_collapsed", "is_collapsed", "get_show_collapsed", "get_next", "get_parent", "get_childs", "get_next_in_tree", "remove_child", "set_selectable", "is_selected", "select", "deselect", "set_editable", "is_editable", "set_custom_color", "clear_custom_color", "set_hiden", "is_hiden" },
		vars = { "double_click_signal", "selected_signal", "deselected_signal", "changed_signal", "edited_signal", "custom_popup_signal", "collapsed_signal" }, readonly = { "double_click_signal", "selected_signal", "deselected_signal", "changed_signal", "edited_signal", "custom_popup_signal", "collapsed_signal" } },
	{ path = "GUI.Lua__Tree", type = "GUI::Lua__Tree", base = "GUI::Tree", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.MenuButton", type = "GUI::MenuButton", base = "GUI::Button", collect = true, ctors = true, delete = false,
		funcs = { "is_checked", "set_checked" } },
	{ path = "GUI.Lua__MenuButton", type = "GUI::Lua__MenuButton", base = "GUI::MenuButton", collect = true, ctors = true, delete = false,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.ComboBox", type = "GUI::ComboBox", base = "GUI::HBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "get_line_edit", "get_size", "get_selected", "get_string", "find_string_index", "add_string", "add_sorted_string", "set_string", "erase", "select", "clear" },
		vars = { "selected_signal" }, readonly = { "selected_signal" },
		consts = { MODE_SELECT = 0, MODE_EDIT = 1, MODE_ADD = 2, MODE_HINTER = 3 } },
	{ path = "GUI.Lua__ComboBox", type = "GUI::Lua__ComboBox", base = "GUI::ComboBox", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.MenuBar", type = "GUI::MenuBar", base = nil, collect = true, ctors = true, delete = true,
		funcs = {  } },
	{ path = "GUI.OptionBox", type = "GUI::OptionBox", base = "GUI::Button", collect = true, ctors = true, delete = true,
		funcs = { "add_item", "add_separator", "select", "get_selected", "get_text", "clear" },
		vars = { "selected_signal", "pre_show_signal" }, readonly = { "selected_signal", "pre_show_signal" } },
	{ path = "GUI.Lua__OptionBox", type = "GUI::Lua__OptionBox", base = "GUI::OptionBox", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.FileDialog", type = "GUI::FileDialog", base = "GUI::Window", collect = true, ctors = true, delete = true,
		funcs = { "update_file_list", "get_file_count", "get_path", "get_file", "get_dir", "get_extra_vb", "get_window_box", "add_filter", "clear_filter_list", "get_mode", "show", "set_dir", "set_incremental_search", "set_custom_filesystem" },
		vars = { "file_on_cursor_signal", "file_activated_signal", "dir_selected_signal", "multi_file_activated_signal" }, readonly = { "file_on_cursor_signal", "file_activated_signal", "dir_selected_signal", "multi_file_activated_signal" },
		consts = { MODE_OPEN = 0, MODE_OPEN_MULTI = 1, MODE_OPEN_DIR = 2, MODE_SAVE = 3 } },
	{ path = "GUI.Lua__FileDialog", type = "GUI::Lua__FileDialog", base = "GUI::FileDialog", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "FileDialog__ignore_filter", "FileDialog__file_selected" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.MenuBox", type = "GUI::MenuBox", base = "GUI::Button", collect = true, ctors = true, delete = true,
		funcs = { "add_item", "add_separator", "clear" },
		vars = { "item_selected_signal", "pre_show_signal" }, readonly = { "item_selected_signal", "pre_show_signal" } },
	{ path = "GUI.Lua__MenuBox", type = "GUI::Lua__MenuBox", base = "GUI::MenuBox", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.PopUpMenu", type = "GUI::PopUpMenu", base = "GUI::Window", collect = true, ctors = true, delete = true,
		funcs = { "add_item", "add_check_item", "add_separator", "clear", "popup", "is_item_checked", "get_item_text", "get_item_icon", "get_item_userdata", "has_ID" },
		vars = { "selected_id_userdata_signal", "checked_id_userdata_signal", "selected_id_signal", "checked_id_signal", "pre_show_signal" }, readonly = { "selected_id_userdata_signal", "checked_id_userdata_signal", "selected_id_signal", "checked_id_signal", "pre_show_signal" } },
	{ path = "GUI.Lua__PopUpMenu", type = "GUI::Lua__PopUpMenu", base = "GUI::PopUpMenu", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.MessageBox", type = "GUI::MessageBox", base = "GUI::Window", collect = true, ctors = true, delete = true,
		funcs = { "get_window_box", "get_custom_vb", "show", "get_ok_button" } },
	{ path = "GUI.SpinBox", type = "GUI::SpinBox", base = "GUI::HBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "get_line_edit", "set_preffix", "set_suffix", "get_range", "set_range" } },
	{ path = "GUI.Lua__SpinBox", type = "GUI::Lua__SpinBox", base = "GUI::SpinBox", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "SpinBox__range_changed", "SpinBox__value_changed", "SpinBox__range_ptr_changed" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = "GUI.NumericInputDialog", type = "GUI::NumericInputDialog", base = "GUI::Window", collect = true, ctors = true, delete = false,
		funcs = { "show" },
		vars = { "entered_number_signal" }, readonly = { "entered_number_signal" } },
	{ path = "GUI.StringInputDialog", type = "GUI::StringInputDialog", base = "GUI::Window", collect = true, ctors = true, delete = false,
		funcs = { "show" },
		vars = { "entered_string_signal" }, readonly = { "entered_string_signal" } },
	{ path = "GUI.QuestionInputDialog", type = "GUI::QuestionInputDialog", base = "GUI::Window", collect = true, ctors = true, delete = false,
		funcs = { "clear", "add_button", "show", "get_vb" },
		vars = { "button_pressed_signal" }, readonly = { "button_pressed_signal" } },
	{ path = "GUI.OptionInputDialog", type = "GUI::OptionInputDialog", base = "GUI::Window", collect = true, ctors = true, delete = false,
		funcs = { "clear", "add_option", "show" },
		vars = { "option_selected_signal" }, readonly = { "option_selected_signal" } },
	{ path = "GUI.ColorPicker", type = "GUI::ColorPicker", base = "GUI::HBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "set_color", "get_color", "get_alpha" },
		vars = { "color_changed_signal" }, readonly = { "color_changed_signal" } },
	{ path = "GUI.ListBox", type = "GUI::ListBox", base = "GUI::HBoxContainer", collect = true, ctors = true, delete = true,
		funcs = { "get_list" } },

}

function T.composite_classes_as_listed()
	check_classes(classes)
	check_nothing_more(classes)
	-- Override classes that register no delete of their own.
	for _, path in ipairs({ "Lua__VBoxContainer", "Lua__CheckButton", "Lua__MenuButton" }) do
		check_eq(rawget(GUI[path], "delete"), nil, path .. ".delete")
	end
	-- Only the spellings the toolkit has always had.
	local absent = {
		{ GUI.TreeItem, "get_children" }, { GUI.TreeItem, "set_hidden" }, { GUI.TreeItem, "is_hidden" },
		{ GUI.SpinBox, "set_prefix" },
	}
	for _, a in ipairs(absent) do
		check_eq(rawget(a[1], a[2]), nil, a[2])
	end
	check_eq(GUI.MenuBar.set_text, nil, "a menu bar has nothing but its constructor and delete")
	GUI.MenuBar():delete()
end

-- A root window on the test painter and the GUI timer on the test clock.
-- The window only points at its timer and skin: the script keeps them for
-- as long as the window lives.
local services = {}
local function test_window()
	local timer, skin = GUI_Timer(), GUI.Skin()
	services[#services + 1] = { timer, skin }
	local win = GUI.Window(test_painter(), timer, skin)
	win:set_size(GUI.Point(320, 240))
	return win
end

-- A file system a script hands a dialog stays the script's: the flag that
-- would have the dialog free it is passed as false, and the dialog keeps it
-- while it uses it.
function T.a_dialog_keeps_the_file_system_a_script_gives_it()
	local win = test_window()
	local fd = GUI.FileDialog(win)
	local fs = GUI.FileSystem:instance_func()
	fd:set_custom_filesystem(fs, true)
	local probe = weak_probe(fs)
	fs = nil
	check(survives_gc(probe), "kept by the dialog")
	fd:set_dir(TEST_DIR)
	check_error("attempt to delete an object another object holds", function() probe[1]:delete() end)
	fd:delete()
	check(not survives_gc(probe), "released with the dialog, and freed once")
end

-- Per override class, which of five operations the engine hands to Lua: an
-- operation that the class lists reaches the Lua function, any other stays
-- the engine's.
local overridable = {
	{ "List", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "Tree", { get_type = true, skin_changed = true, window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "MenuButton", { skin_changed = true, window_hid = true } },
	{ "ComboBox", { window_hid = true, focus_leave = true, mouse_leave = true } },
	{ "OptionBox", { skin_changed = true, window_hid = true } },
	{ "FileDialog", { skin_changed = true } },
	{ "MenuBox", { skin_changed = true, window_hid = true } },
	{ "PopUpMenu", {  } },
	{ "SpinBox", { window_hid = true, focus_leave = true, mouse_leave = true } },
}

function T.override_classes_hand_the_listed_operations_to_lua()
	check_override_operations(overridable, test_window())
end

-- Each row: the arguments after the menu, and the id, text, icon, whether
-- the item holds the userdata, and (for check items) its check state.
function T.popup_menu_add_item_overloads()
	local menu = GUI.PopUpMenu(test_window())
	-- A bound object passes as userdata by its address; the menu hands the
	-- address back as a light userdata.
	local anchor = GUI.Point(1, 2)
	menu:add_item("seed", 99, anchor)
	local ud = menu:get_item_userdata(99)
	check_eq(type(ud), "userdata", "light userdata back")
	menu:clear()
	local rows = {
		{ { "a", 5, ud, 0, false }, 5, "a", -1, true },
		{ { "b", ud, 0, false }, 6, "b", -1, true },
		{ { 3, "c", 10, ud, 0, false }, 10, "c", 3, true },
		{ { 3, "d", ud, 0, false }, 11, "d", 3, true },
		{ { "e", 20, ud }, 20, "e", -1, true },
		{ { "e2", 22 }, 22, "e2", -1, false },
		{ { "f", ud }, 23, "f", -1, true },
		{ { "f2" }, 24, "f2", -1, false },
		{ { 4, "g", 30, ud }, 30, "g", 4, true },
		{ { 4, "g2", 31 }, 31, "g2", 4, false },
		{ { 4, "h", ud }, 32, "h", 4, true },
		{ { 4, "h2" }, 33, "h2", 4, false },
	}
	local check_rows = {
		{ { "i", 40, true, ud }, 40, "i", -1, true, true },
		{ { "i2", 41 }, 41, "i2", -1, false, false },
		{ { "j", true, ud }, 42, "j", -1, true, true },
		{ { "j2" }, 43, "j2", -1, false, false },
		{ { 5, "k", 50, true, ud }, 50, "k", 5, true, true },
		{ { 5, "l", false, ud }, 51, "l", 5, true, false },
		{ { 5, "l2", 52 }, 52, "l2", 5, false, false },
		{ { 5, "l3" }, 53, "l3", 5, false, false },
	}
	local function verify(row, what)
		local id = row[2]
		check(menu:has_ID(id), what .. ": id " .. id)
		check_eq(menu:get_item_text(id), row[3], what .. " text")
		check_eq(menu:get_item_icon(id), row[4], what .. " icon")
		check_eq(menu:get_item_userdata(id) == ud, row[5], what .. " userdata")
	end
	for i, row in ipairs(rows) do
		menu:add_item(unpack(row[1]))
		verify(row, "add_item row " .. i)
	end
	for i, row in ipairs(check_rows) do
		menu:add_check_item(unpack(row[1]))
		verify(row, "add_check_item row " .. i)
		check_eq(menu:is_item_checked(row[2]), row[6], "add_check_item row " .. i .. " checked")
	end
	check_error("error in function 'add_item'.", function() menu:add_item({}) end)
	check_error("error in function 'add_check_item'.", function() menu:add_check_item({}) end)
	menu:delete()
end

-- Menu and option boxes queue their items until they enter a window.
function T.menu_and_option_box_add_item()
	local win = test_window()
	local box = GUI.VBoxContainer()
	win:set_root_frame(box)
	local option = GUI.OptionBox("pick")
	option:add_item("one")
	option:add_item("two", 7)
	option:add_item(2, "three", 9)
	option:add_item(2, "four")
	box:add_frame(option)
	win:check_for_updates()
	check_eq(option:get_text(0), "one", "implicit id")
	check_eq(option:get_text(7), "two", "explicit id")
	check_eq(option:get_text(9), "three", "with an icon")
	check_eq(option:get_text(10), "four", "next id")
	option:select(9)
	check_eq(option:get_selected(), 9, "selected")
	local menu = GUI.MenuBox("menu")
	menu:add_item("x", 3)
	menu:add_item(1, "y")
	menu:add_separator()
	box:add_frame(menu)
	win:check_for_updates()
	check_error("error in function 'add_item'.", function() menu:add_item(true) end)
end

function T.tree_selection_items_and_constants()
	check_eq(GUI.Tree.COLUMN_EXPAND, -1, "COLUMN_EXPAND")
	local tree = GUI.Tree(2)
	local root = tree:create_item()
	local a = tree:create_item(root)
	local b = tree:create_item(root)
	a:set_text(0, "a")
	b:set_text(1, "b")
	check(rawequal(tree:get_root_item(), root), "root item")
	check(rawequal(root:get_childs(), a), "get_childs")
	check(rawequal(a:get_next(), b), "get_next")
	check_eq(b:get_text(1), "b", "text")
	local found, item, column = tree:get_selected(nil, 0)
	check_eq(found, false, "nothing selected")
	b:select(1)
	found, item, column = tree:get_selected(nil, 0)
	check_eq(found, true, "selected")
	check(rawequal(item, b), "the item")
	check_eq(column, 1, "the column")
	check(rawequal(tree:get_selected(), b), "no-argument form")
	found, item, column = tree:get_selected(nil)
	check(found and rawequal(item, b) and column == 1, "the column is optional")
	for i, name in ipairs({ "CELL_MODE_STRING", "CELL_MODE_CHECK", "CELL_MODE_RANGE", "CELL_MODE_BITMAP", "CELL_MODE_CUSTOM" }) do
		check_eq(GUI[name], i - 1, name)
	end
	a:set_cell_mode(0, GUI.CELL_MODE_CHECK)
	check_eq(a:get_cell_mode(0), GUI.CELL_MODE_CHECK, "cell mode")
	a:set_checked(0, true)
	check_eq(a:is_checked(0), true, "checked")
	a:set_hiden(true)
	check_eq(a:is_hiden(), true, "hidden")
	tree:unhide_all()
	check_eq(a:is_hiden(), false, "unhidden")
	-- Clearing the tree destroys its items: userdata held by Lua raise.
	tree:clear()
	check_error("field 'get_text' of a deleted object", function() b:get_text(0) end)
	tree:delete()
end

-- A Lua class over the override file dialog that ignores the filter sees
-- every file, and its file_selected hears each entry the cursor reaches.
function T.lua_file_dialog_overrides()
	write_test_file("fd/a.txt", "a")
	write_test_file("fd/b.dat", "b")
	local win = test_window()
	local function walk(ignore)
		local fd = GUI.Lua__FileDialog(win)
		local selected = {}
		function fd:ignore_filter()
			return ignore
		end
		function fd:file_selected(text)
			selected[#selected + 1] = text
			self:FileDialog__file_selected(text)
		end
		fd:tolua__set_instance(fd)
		fd:set_dir(TEST_DIR .. "/fd")
		fd:add_filter("Text", "*.txt")
		fd:show(GUI.FileDialog.MODE_OPEN)
		for _ = 1, 3 do
			fd:key(0, KEY_DOWN, true, false, 0)
			fd:key(0, KEY_DOWN, false, false, 0)
		end
		check_eq(fd:FileDialog__ignore_filter(), false, "base call")
		-- Its third overridable operation, without a base call of its own.
		local skin_changes = 0
		function fd:skin_changed()
			skin_changes = skin_changes + 1
		end
		GUI.Window.skin_changed(fd)
		check_eq(skin_changes, 1, "skin_changed reached Lua")
		check_eq(fd.FileDialog__skin_changed, nil, "no base call for skin_changed")
		fd:delete()
		return selected
	end
	check_list(walk(false), { "a.txt" }, "the filter holds")
	check_list(walk(true), { "a.txt", "b.dat" }, "every file under the filter")
end

function T.lua_popup_menu_is_never_called()
	local win = test_window()
	local menu = GUI.Lua__PopUpMenu(win)
	local called = 0
	menu:tolua__set_instance({ skin_changed = function() called = called + 1 end })
	GUI.Window.skin_changed(menu)
	win:skin_changed()
	check_eq(called, 0, "skin_changed stays the engine's")
	menu:delete()
end

function T.lua_spin_box_hears_value_changed()
	local sb = GUI.Lua__SpinBox()
	local values = {}
	function sb:value_changed(v)
		values[#values + 1] = v
	end
	sb:tolua__set_instance(sb)
	local range = sb:get_range()
	range:config(0, 100, 0, 1)
	values = {}
	range:set(42)
	check_list(values, { 42 }, "value_changed with the new value")
	sb:SpinBox__value_changed(3)
	check_list(values, { 42 }, "the base call stays in the engine")
	sb:delete()
end

-- Every signal variable: its registered type, and a Lua function connects.
local signals = {
	{ "GUI.TextEdit", "text_changed_signal", "Signal<Method>" },
	{ "GUI.List", "cursor_changed_signal", "Signal<Method1<int> >" },
	{ "GUI.List", "selected_signal", "Signal<Method1<int> >" },
	{ "GUI.List", "activated_signal", "Signal<Method1<int> >" },
	{ "GUI.List", "item_edited_signal", "Signal<Method2<int,String> >" },
	{ "GUI.List", "selection_changed_signal", "Signal<Method>" },
	{ "GUI.List", "enter_pressed", "Signal<Method>" },
	{ "GUI.TreeItem", "double_click_signal", "Signal<Method1<int> >" },
	{ "GUI.TreeItem", "selected_signal", "Signal<Method1<int> >" },
	{ "GUI.TreeItem", "deselected_signal", "Signal<Method1<int> >" },
	{ "GUI.TreeItem", "changed_signal", "Signal<Method1<int> >" },
	{ "GUI.TreeItem", "edited_signal", "Signal<Method1<int> >" },
	{ "GUI.TreeItem", "custom_popup_signal", "Signal<Method2<int,GUI::Rect> >" },
	{ "GUI.TreeItem", "collapsed_signal", "Signal<Method>" },
	{ "GUI.ComboBox", "selected_signal", "Signal<Method1<int> >" },
	{ "GUI.OptionBox", "selected_signal", "Signal<Method1<int> >" },
	{ "GUI.OptionBox", "pre_show_signal", "Signal<Method>" },
	{ "GUI.FileDialog", "file_on_cursor_signal", "Signal<Method1<String> >" },
	{ "GUI.FileDialog", "file_activated_signal", "Signal<Method1<String> >" },
	{ "GUI.FileDialog", "dir_selected_signal", "Signal<Method1<String> >" },
	{ "GUI.FileDialog", "multi_file_activated_signal", "Signal<Method>" },
	{ "GUI.MenuBox", "item_selected_signal", "Signal<Method1<int> >" },
	{ "GUI.MenuBox", "pre_show_signal", "Signal<Method>" },
	{ "GUI.PopUpMenu", "selected_id_userdata_signal", "Signal<Method2<int,_userdata> >" },
	{ "GUI.PopUpMenu", "checked_id_userdata_signal", "Signal<Method3<int,bool,_userdata> >" },
	{ "GUI.PopUpMenu", "selected_id_signal", "Signal<Method1<int> >" },
	{ "GUI.PopUpMenu", "checked_id_signal", "Signal<Method2<int,bool> >" },
	{ "GUI.PopUpMenu", "pre_show_signal", "Signal<Method>" },
	{ "GUI.NumericInputDialog", "entered_number_signal", "Signal<Method1<double> >" },
	{ "GUI.StringInputDialog", "entered_string_signal", "Signal<Method1<String> >" },
	{ "GUI.QuestionInputDialog", "button_pressed_signal", "Signal<Method1<int> >" },
	{ "GUI.OptionInputDialog", "option_selected_signal", "Signal<Method2<int,String> >" },
	{ "GUI.ColorPicker", "color_changed_signal", "Signal<Method>" },
}

function T.signal_variables_are_typed_and_connect()
	local win = test_window()
	local made = {
		["GUI.TreeItem"] = function() return GUI.Tree():create_item() end,
	}
	local windows = {}
	for _, path in ipairs({ "GUI.FileDialog", "GUI.PopUpMenu", "GUI.NumericInputDialog", "GUI.StringInputDialog",
		"GUI.QuestionInputDialog", "GUI.OptionInputDialog" }) do
		windows[path] = true
	end
	local h = LuaSignalHandler:create()
	for _, row in ipairs(signals) do
		local path, name, type_name = row[1], row[2], row[3]
		local class = GUI[string.sub(path, 5)]
		local object = made[path] and made[path]() or (windows[path] and class(win) or class())
		check_eq(tolua.type(object[name]), type_name, path .. "." .. name)
		check(h:connect_signal(object[name], type_name, function() end) >= 0, path .. "." .. name .. " connects")
		h:clear_connections()
	end
end

-- A custom cell's popup signal gives the column and a rectangle below the
-- cell, a copy that stays valid after the emission.
function T.tree_custom_popup_signal_gives_a_rect_copy()
	local win = test_window()
	local box = GUI.VBoxContainer()
	win:set_root_frame(box)
	local tree = GUI.Tree(1)
	box:add_frame(tree, 1)
	tree:set_hide_root(true)
	local item = tree:create_item(tree:create_item())
	item:set_text(0, "custom")
	item:set_cell_mode(0, GUI.CELL_MODE_CUSTOM)
	item:set_editable(0, true)
	win:check_for_updates()
	local got = {}
	local h = LuaSignalHandler:create()
	h:connect_signal(item.custom_popup_signal, "Signal<Method2<int,GUI::Rect> >", function(column, rect)
		got[#got + 1] = { column, rect }
	end)
	local b = win:get_skin():get_stylebox(GUI.SB_TREE_NORMAL)
	local m = b.mode == GUI.StyleBox.MODE_NONE and 0 or b.flat.margin
	local p, s = tree:get_global_pos(), tree:get_size_cache()
	local at = GUI.Point(p.x + s.x - m - 2, p.y + m + 3)
	win:mouse_button(at, GUI.BUTTON_LEFT, true, 0)
	win:mouse_button(at, GUI.BUTTON_LEFT, false, 0)
	check_eq(#got, 1, "custom_popup_signal once")
	check_eq(got[1][1], 0, "the column")
	full_gc()
	local r = got[1][2]
	check_eq(tolua.type(r), "GUI::Rect", "a rectangle")
	check(r.size.x > 0 and r.size.y > 0, "with the cell's size")
	check(r.pos.y > p.y, "below the row's top")
end

-- Signals reach Lua functions with their arguments.
function T.signals_reach_lua()
	local h = LuaSignalHandler:create()
	local log = {}
	local list = GUI.List()
	list:add_string("zero")
	list:add_string("one")
	check_eq(tolua.type(list.item_edited_signal), "Signal<Method2<int,String> >", "item_edited_signal type")
	h:connect_signal(list.selected_signal, "Signal<Method1<int> >", function(i) log[#log + 1] = "selected " .. i end)
	list:select(1)
	check_list(log, { "selected 1" }, "List.selected_signal")

	-- An editable list edits its selected row in place: Return opens the
	-- editor, the typed text and Return end it.
	local win = test_window()
	local box = GUI.VBoxContainer()
	win:set_root_frame(box)
	local elist = GUI.List()
	box:add_frame(elist, 1)
	elist:add_string("zero")
	elist:add_string("one")
	elist:set_editable(true)
	win:check_for_updates()
	elist:select(1, true)
	elist:set_cursor_pos(1)
	elist:get_focus()
	local edits = {}
	h:connect_signal(elist.item_edited_signal, "Signal<Method2<int,String> >", function(i, text)
		edits[#edits + 1] = { i, text }
	end)
	local function press(unicode, code)
		win:key(unicode, code, true, false, 0)
		win:key(unicode, code, false, false, 0)
	end
	press(13, KEY_RETURN)
	win:check_for_updates()
	press(string.byte("x"), KEY_x)
	press(13, KEY_RETURN)
	check_eq(#edits, 1, "item_edited_signal once")
	check_list(edits[1], { 1, "x" }, "index and text")
	check_eq(elist:get_string(1), "x", "row changed")

	local menu = GUI.PopUpMenu(test_window())
	local anchor = GUI.Point()
	menu:add_item("seed", 1, anchor)
	local ud = menu:get_item_userdata(1)
	check_eq(tolua.type(menu.selected_id_userdata_signal), "Signal<Method2<int,_userdata> >", "userdata signal type")
	check_eq(tolua.type(menu.checked_id_userdata_signal), "Signal<Method3<int,bool,_userdata> >", "checked signal type")
	check(h:connect_signal(menu.selected_id_userdata_signal, "Signal<Method2<int,_userdata> >",
		function(id, data) log[#log + 1] = { id, data } end) >= 0, "connected")
	-- Choosing the item hands back the pointer given to add_item.
	log = {}
	local mwin = menu:get_parent()
	menu:popup(GUI.Point(10, 10))
	mwin:check_for_updates()
	local p, s = menu:get_pos(), menu:get_size()
	mwin:mouse_motion(GUI.Point(p.x + s.x / 2, p.y + s.y / 2), GUI.Point(), 0)
	mwin:mouse_button(GUI.Point(p.x + s.x / 2, p.y + s.y / 2), GUI.BUTTON_LEFT, true, 0)
	mwin:mouse_button(GUI.Point(p.x + s.x / 2, p.y + s.y / 2), GUI.BUTTON_LEFT, false, 0)
	check_eq(#log, 1, "selected_id_userdata_signal once")
	check_eq(log[1][1], 1, "the id")
	check_eq(type(log[1][2]), "userdata", "a light userdata")
	check(log[1][2] == ud, "the pointer given to add_item")

	local item = GUI.Tree():create_item()
	check_eq(tolua.type(item.custom_popup_signal), "Signal<Method2<int,GUI::Rect> >", "custom_popup_signal type")
end

-- A script's timer service that passes the window's callbacks on to the
-- engine's own and then fails to pass their removal on (its remove_timer
-- raises, or drops the call): the callbacks end with the window, and a poll
-- after the window is freed calls nothing.
function T.a_script_timer_service_that_fails_to_remove_leaves_nothing_armed()
	local real = GUI_Timer()
	if not ForwardingTimer then
		class("ForwardingTimer", GUI.Lua__Timer)
	end
	local removals = {
		raises = function(self, id) error("no removal") end,
		drops = function(self, id) end,
	}
	for name, remove in pairs(removals) do
		local service = ForwardingTimer:new()
		local forwarded = 0
		service.create_timer = function(self, m, interval)
			forwarded = forwarded + 1
			-- Nor does a thread take the callback on.
			check_error("a callback lent to a script cannot start a thread", function()
				return Thread.create(m)
			end)
			return real:create_timer(m, interval)
		end
		service.remove_timer = remove
		service.get_tick_ms = function(self) return real:get_tick_ms() end
		local win = GUI.Window(test_painter(), service, GUI.Skin())
		check(forwarded > 0, name .. ": the window armed a timer through the service")
		win:delete()
		win = nil
		collectgarbage()
		collectgarbage()
		advance_clock(1000)
		real:poll()
		service:delete()
	end
	real:delete()
end

return T
