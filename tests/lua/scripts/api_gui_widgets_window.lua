-- Widgets of the GUI script API in a real window, through the Lua window
-- harness (gui_window_harness.lua). Each function is one test.

local T = {}

local function centre_pixel(frame, dx)
	local p, s = frame:get_global_pos(), frame:get_size_cache()
	return { screen_pixel(p.x + (dx or s.x / 2), p.y + s.y / 2) }
end

-- A Lua class over the override button answers the normal button box with
-- a box of its own, and the window shows the button in that box's colour;
-- a plain button beside it shows the skin's box.
function T.lua_stylebox_override_changes_the_buttons_pixels()
	local red = GUI.Color(200, 10, 20)
	local box = GUI.StyleBox(2, red, red, red, false)
	local asked = {}
	class("RedButton", GUI.Lua__Button)
	function RedButton:stylebox(id)
		if id == GUI.SB_BUTTON_NORMAL then
			return box
		end
		asked[#asked + 1] = id
		return self:Button__stylebox(id)
	end
	local plain, restyled
	local gui = open_gui_window(320, 240, {
		function(g)
			local root = GUI.VBoxContainer()
			plain = GUI.Button("plain")
			restyled = RedButton:new("restyled")
			plain:set_minimum_size(GUI.Point(200, 40))
			restyled:set_minimum_size(GUI.Point(200, 40))
			root:add_frame(plain)
			root:add_frame(restyled)
			g.window:set_root_frame(root)
			g.window:set_size(GUI.Point(320, 240))
		end,
		function(g) end,
	})
	run_gui_window(gui)
	local c = gui.skin:get_stylebox(GUI.SB_BUTTON_NORMAL).flat.center
	check_list(centre_pixel(plain, 6), { c.r, c.g, c.b }, "the skin's box")
	check_list(centre_pixel(restyled, 6), { 200, 10, 20 }, "the Lua box")
	for _, id in ipairs(asked) do
		check(id ~= GUI.SB_BUTTON_NORMAL, "other ids through the base call")
	end
	close_gui_window(gui)
end

-- The rows of a list: the y of row i's middle, from the list's own heights.
local function list_row_y(list, count, i)
	local total = list:get_min_total_height()
	list:add_string("probe")
	local line = list:get_min_total_height() - total
	list:erase(count)
	local top = (total - line * count) / 2
	return list:get_global_pos().y + top + line * i + line / 2
end

-- A root window holding a list, a combo box, a tree and a button that opens
-- a popup menu, part of it built with the prelude's load_gui; synthetic
-- events select a list row, expand a tree item and choose a menu item, and
-- each Lua handler runs once with its arguments.
function T.composite_widgets_end_to_end()
	local h = LuaSignalHandler:create()
	local log = {}
	local ui = {}
	local menu, list, tree, item
	local combo_rows = {}
	local gui = open_gui_window(320, 400, {
		function(g)
			local root = GUI.VBoxContainer()
			g.window:set_root_frame(root)
			load_gui(ui, {
				type = GUI.VBoxContainer,
				name = "box",
				"Pick one",
				{ type = GUI.List, name = "list" },
				{ type = GUI.ComboBox, name = "combo" },
				{ type = { GUI.Tree, 1 }, name = "tree" },
				{ type = { GUI.Button, "menu" }, name = "button" },
			}, root)
			list = ui.list
			for _, s in ipairs({ "zero", "one", "two" }) do
				list:add_string(s)
			end
			list:set_minimum_size(GUI.Point(200, 60))
			ui.combo:add_string("red")
			ui.combo:add_string("green")
			tree = ui.tree
			tree:set_minimum_size(GUI.Point(200, 60))
			local top = tree:create_item()
			top:set_text(0, "top")
			item = tree:create_item(top)
			item:set_text(0, "leaf")
			top:set_collapsed(true)
			top:set_show_collapsed(true)
			menu = GUI.PopUpMenu(g.window)
			menu:add_item("first", 11)
			menu:add_item("second", 12)
			h:connect_signal(list.selected_signal, "Signal<Method1<int> >", function(i) log[#log + 1] = "list " .. i end)
			h:connect_signal(ui.combo.selected_signal, "Signal<Method1<int> >", function(i) log[#log + 1] = "combo " .. i end)
			h:connect_signal(top.collapsed_signal, "Signal<Method>", function() log[#log + 1] = "collapsed " .. tostring(top:is_collapsed()) end)
			h:connect_signal(menu.selected_id_signal, "Signal<Method1<int> >", function(id) log[#log + 1] = "menu " .. id end)
			h:connect_signal(ui.button.pressed_signal, "Signal<Method>", function()
				log[#log + 1] = "button"
				local p = ui.button:get_global_pos()
				menu:popup(GUI.Point(p.x, p.y + ui.button:get_size_cache().y))
			end)
			g.window:set_size(GUI.Point(320, 400))
		end,
		function(g)
			local y = list_row_y(list, 3, 1)
			combo_rows.line = (list_row_y(list, 3, 1) - list_row_y(list, 3, 0))
			combo_rows.top = y - list:get_global_pos().y - combo_rows.line * 1.5
			local x = list:get_global_pos().x + 20
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, false))
		end,
		function(g)
			-- The combo box's arrow, at its right end.
			local p, s = ui.combo:get_global_pos(), ui.combo:get_size_cache()
			local x, y = p.x + s.x - 4, p.y + s.y / 2
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, false))
		end,
		function(g) end,
		function(g)
			-- The second row of the list that opened below the combo box.
			local p, s = ui.combo:get_global_pos(), ui.combo:get_size_cache()
			local x, y = p.x + 20, p.y + s.y + combo_rows.top + combo_rows.line * 1.5
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, false))
		end,
		function(g) end,
		function(g)
			-- The expander zone of the tree's top row: the guide's width from
			-- the content's left edge.
			local box = g.skin:get_stylebox(GUI.SB_TREE_NORMAL)
			local m = box.mode == GUI.StyleBox.MODE_NONE and 0 or box.flat.margin
			local p = tree:get_global_pos()
			local x = p.x + m + g.skin:get_constant(GUI.C_TREE_GUIDE_WIDTH) / 2
			local y = p.y + m + 3
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, false))
		end,
		function(g)
			local p = ui.button:get_global_pos() + GUI.Point(5, 5)
			g.loop:event(mouse_button_event(p.x, p.y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(p.x, p.y, GUI.BUTTON_LEFT, false))
		end,
		function(g) end,
		function(g)
			-- The second of the menu's two rows.
			local p, s = menu:get_pos(), menu:get_size()
			local x, y = p.x + s.x / 2, p.y + s.y * 3 / 4
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(x, y, GUI.BUTTON_LEFT, false))
		end,
		function(g) end,
	})
	run_gui_window(gui)
	check_list(log, { "list 1", "combo 1", "collapsed false", "button", "menu 12" }, "handlers in order, once each")
	check_eq(list:get_selected(), 1, "row selected")
	check_eq(ui.combo:get_size(), 2, "combo filled")
	check_eq(tolua.type(ui.box), "GUI::VBoxContainer", "built by load_gui")
	check_eq(tolua.type(ui.list), "GUI::List", "named by load_gui")
	close_gui_window(gui)
end

return T
