-- The GUI script API driven by real X input, as a new user would try it: a
-- script opens its window, builds a dialog, and xdotool clicks and types into
-- it. Run by the xdotool test program after gui_window_harness.lua.

local T = {}

function T.clicks_and_keys_reach_lua_handlers_and_widgets()
	local pressed = 0
	local button, edit, handler
	local gui
	gui = open_gui_window(320, 240, {
		function(g)
			local root = GUI.VBoxContainer()
			button = GUI.Button("Press me")
			edit = GUI.LineEdit()
			root:add_frame(button)
			root:add_frame(edit)
			g.window:set_root_frame(root)
			g.window:set_size(GUI.Point(320, 240))
			handler = LuaSignalHandler:create()
			check(handler:connect_signal(button.pressed_signal, "Signal<Method>", function()
				pressed = pressed + 1
			end) >= 0, "pressed_signal connected")
		end,
		function(g)
			local b = button:get_global_pos() + button:get_size_cache() / 2
			check(xdotool(string.format("mousemove --sync --window %d %d %d click 1", window_id(), b.x, b.y)),
				"xdotool started")
		end,
	})
	-- Each input goes once the one before has had its effect, however long
	-- the frames of a loaded machine take: the edit is clicked once the
	-- button has been pressed, and typed into once it has the focus. Each
	-- input is a step with its own bound.
	local stage = "button"
	gui.done = function()
		if stage == "button" and pressed >= 1 then
			stage = "edit"
			gui.next_step()
			local e = edit:get_global_pos() + edit:get_size_cache() / 2
			check(xdotool(string.format("mousemove --sync --window %d %d %d click 1", window_id(), e.x, e.y)),
				"xdotool started")
		elseif stage == "edit" and edit:has_focus() then
			stage = "type"
			gui.next_step()
			check(xdotool("type --delay 30 hello"), "xdotool started")
		end
		return stage == "type" and edit:get_text() == "hello"
	end
	run_gui_window(gui)
	check_eq(gui.timed_out or false, false, "the input arrived in time (at " .. stage .. ")")
	check_eq(pressed, 1, "the Lua handler of pressed_signal ran once")
	check_eq(edit:get_text(), "hello", "typed text")

	-- The script deletes the dialog while still holding its widgets.
	gui.translator:delete()
	gui.translator = nil
	gui.window:delete()
	gui.window = nil
	check_error("field 'get_text' of a deleted object", function() edit:get_text() end)
	check_error("field 'get_minimum_size' of a deleted object", function() button:get_minimum_size() end)
	close_gui_window(gui)
end

-- The commonest dialog: a box with an OK button whose own pressed_signal
-- handler deletes the box. The button's code goes on after the handler; the
-- box and its button are freed after the click, and their handles say so.
function T.a_dialog_deleted_by_its_own_button_goes_after_the_click()
	local dialog, ok_button, handler
	local closed = 0
	local gui
	gui = open_gui_window(320, 240, {
		function(g)
			local _
			_, dialog, ok_button, handler = dialog_with_ok_button(g, function()
				closed = closed + 1
				dialog:delete()
			end)
		end,
		function(g)
			local b = ok_button:get_global_pos() + ok_button:get_size_cache() / 2
			check(xdotool(string.format("mousemove --sync --window %d %d %d click 1", window_id(), b.x, b.y)),
				"xdotool started")
		end,
	})
	gui.done = function() return closed >= 1 end
	run_gui_window(gui)
	check_eq(gui.timed_out or false, false, "the click arrived in time")
	check_eq(closed, 1, "the OK button's handler ran once")
	check_eq(tolua.type(dialog), "deleted GUI::VBoxContainer", "the dialog's handle is deleted")
	check_error("field 'get_text' of a deleted object", function() ok_button:get_text() end)
	close_gui_window(gui)
end

return T
