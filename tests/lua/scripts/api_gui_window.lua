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

-- A script draws through the renderer's painter with places and sizes near
-- the ends of the int range, with a font of its own whose ascent and glyph
-- widths are the largest int, from a widget whose minimum size is the
-- largest int: each frame is drawn, nothing overflows, and a shape costs
-- what of it can be seen.
function T.far_places_huge_sizes_and_a_script_font_draw_what_can_be_seen()
	local big, least = 2147483647, -2147483648
	local gui
	local draws = 0
	local far
	class("FarPainter", GUI.Lua__Widget)
	function FarPainter:__parent_args__()
	end
	function FarPainter:get_minimum_size_internal()
		return GUI.Point(big, big)
	end
	function FarPainter:draw(pos, size, exposed)
		local p = gui.painter
		p:draw_tiled_bitmap(1, GUI.Rect(GUI.Point(least, least), GUI.Point(big, big)))
		p:draw_tiled_bitmap(1, GUI.Rect(GUI.Point(0, 0), GUI.Point(big, big)), GUI.Point(least, big))
		p:draw_circle(GUI.Point(least, 0), GUI.Point(big, 40), GUI.Color(0, 255, 0))
		p:draw_fill_rect(GUI.Point(big - 20, 0), GUI.Point(100, 5), GUI.Color(0), GUI.Rect(GUI.Point(), GUI.Point(big, big)))
		p:draw_arrow(GUI.Point(0, 0), GUI.Point(big, big), GUI.UP, GUI.Color(0))
		local style = GUI.StyleBox(big, GUI.Color(0), GUI.Color(0), GUI.Color(0), false)
		p:draw_stylebox(style, GUI.Point(least, 60), GUI.Point(big, big))
		local f = p:create_font(10, big)
		p:font_add_char(f, 65, 0, GUI.Rect(GUI.Point(0, 0), GUI.Point(big, 6)), 0)
		p:draw_text(f, GUI.Point(0, 20), "AAA")
		p:draw_text(0, GUI.Point(big - 3, 20), "AAA")
		p:draw_text(0, GUI.Point(0, least), "AAA", GUI.DOWN)
		check_eq(p:get_font_string_width(f, "AAA"), big, "a string's width held to the largest int")
		p:erase_font(f)
		draws = draws + 1
	end

	gui = open_gui_window(320, 240, {
		function(g)
			local root = GUI.VBoxContainer()
			far = FarPainter:new()
			root:add_frame(far)
			g.window:set_root_frame(root)
			g.window:set_size(GUI.Point(320, 240))
		end,
		function(g) end,
		function(g) end,
	})
	run_gui_window(gui)

	check(draws >= 2, "the far drawing ran each frame")
	check_eq(far:get_minimum_size().x, big, "the minimum held to the largest int")
	-- The circle's middle columns fill its box's height: the widget's
	-- place is green where its box lies on the screen.
	local at = far:get_global_pos()
	check_list({ screen_pixel(at.x + 20, at.y + 30) }, { 0, 255, 0 }, "the circle where it can be seen")
	close_gui_window(gui)
end

return T
