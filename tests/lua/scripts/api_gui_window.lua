-- GUI windows driven from Lua in a real window: the platform object, the
-- renderer's painter, the GUI timer and the default skin under a root
-- GUI.Window, and a Lua scene main loop that hands events to the event
-- translator and repaints the GUI in draw_user. Run by the window test
-- program, which gives read_screen and screen_pixel and loads the harness,
-- gui_window_harness.lua, first.

local T = {}

function T.lua_widgets_paint_and_take_clicks_in_a_window()
	local clicks, draws = {}, 0
	local gui
	class("Swatch", GUI.Lua__Widget)
	-- The widget's constructor takes none of the class's arguments.
	function Swatch:__parent_args__(color)
	end
	function Swatch:__init__(color)
		self.color = color
	end
	function Swatch:get_minimum_size_internal()
		return GUI.Point(60, 40)
	end
	function Swatch:draw(pos, size, exposed)
		draws = draws + 1
		-- Frames draw in the local rectangle that their container pushed.
		gui.painter:draw_fill_rect(GUI.Point(), size, self.color)
	end
	function Swatch:mouse_button(pos, button, pressed, mods)
		clicks[#clicks + 1] = { pos.x, pos.y, button, pressed }
	end

	local red, blue
	gui = open_gui_window(320, 240, {
		function(g)
			local root = GUI.VBoxContainer()
			red = Swatch:new(GUI.Color(255, 0, 0))
			blue = Swatch:new(GUI.Color(0, 0, 255))
			root:add_frame(red)
			root:add_frame(blue)
			g.window:set_root_frame(root)
			g.window:set_size(GUI.Point(320, 240))
		end,
		function(g)
			-- Through the loop's own event entry, as the platform delivers.
			local at = red:get_global_pos() + GUI.Point(5, 7)
			g.loop:event(mouse_button_event(at.x, at.y, GUI.BUTTON_LEFT, true))
			g.loop:event(mouse_button_event(at.x, at.y, GUI.BUTTON_LEFT, false))
		end,
		function(g) end,
	})
	run_gui_window(gui)

	check(gui.loop.drawn >= 3, "drawn each frame")
	check(draws >= 2, "the Lua draw ran")
	check_eq(gui.loop.events, 2, "events through event_user")
	check_eq(#clicks, 2, "press and release")
	check_list(clicks[1], { 5, 7, GUI.BUTTON_LEFT, true }, "press at the local position")
	check_eq(clicks[2][4], false, "release")
	for _, case in ipairs({ { red, { 255, 0, 0 } }, { blue, { 0, 0, 255 } } }) do
		local frame, rgb = case[1], case[2]
		local p = frame:get_global_pos()
		local s = frame:get_size_cache()
		check(s.x >= 60 and s.y >= 40, "laid out at its minimum size at least")
		check_list({ screen_pixel(p.x + s.x / 2, p.y + s.y / 2) }, rgb, "painted centre")
	end
	local p, s = blue:get_global_pos(), blue:get_size_cache()
	-- Below the last widget: the root container's style box of the skin.
	local box = gui.skin:get_stylebox(GUI.SB_ROOT_CONTAINER)
	check_eq(box.mode, GUI.StyleBox.MODE_FLAT, "flat root box")
	local c = box.flat.center
	check_list({ screen_pixel(p.x + s.x / 2, (p.y + s.y + 240) / 2) }, { c.r, c.g, c.b }, "background below")

	-- Deleting the window destroys its frames; the script still holds them.
	gui.translator:delete()
	gui.translator = nil
	gui.window:delete()
	check_error("field 'get_global_pos' of a deleted object", function() red:get_global_pos() end)
	check_error("field 'show' of a deleted object", function() blue:show() end)
	gui.window = nil
	close_gui_window(gui)
end

-- A window deleted by a handler of its own update_signal: check_for_updates
-- goes on with the window after the handler, which is freed after the call.
function T.a_window_deleted_in_its_update_handler_goes_after_the_update()
	local gui = open_gui_window(64, 64, {})
	local w = GUI.Window(gui.painter, gui.timer, gui.skin)
	w:set_root_frame(GUI.VBoxContainer())
	local handler = LuaSignalHandler:create()
	local updates = 0
	check(handler:connect_signal(w.update_signal, "Signal<Method>", function()
		updates = updates + 1
		w:delete()
	end) >= 0, "update_signal connected")
	w:check_for_updates()
	check_eq(updates, 1, "the handler ran once")
	check_eq(tolua.type(w), "deleted GUI::Window", "the handle is deleted")
	close_gui_window(gui)
end

return T
