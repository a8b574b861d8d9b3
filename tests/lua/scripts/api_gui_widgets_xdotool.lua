-- Widgets of the GUI script API under real X input (xdotool), through the
-- Lua window harness. Each function is one test.

local T = {}

-- A new user's first dialog: a button, a combo box and a text editor in a
-- window of their own. xdotool clicks the button and types into the editor;
-- the dialog is then deleted while the script still holds its widgets.
function T.dialog_takes_clicks_and_typing()
	local h = LuaSignalHandler:create()
	local pressed = 0
	local dialog, button, combo, editor
	local function click(frame, dx, dy)
		-- A frame's position is within its window; the dialog's is on the screen.
		local p = frame:get_global_pos() + dialog:get_global_pos()
		check(xdotool(string.format("mousemove --sync --window %%w %d %d click 1", p.x + dx, p.y + dy)), "xdotool click")
	end
	local steps = {
		function(g)
			g.window:set_root_frame(GUI.VBoxContainer())
			g.window:set_size(GUI.Point(320, 240))
			dialog = GUI.Window(g.window)
			local box = GUI.VBoxContainer()
			button = GUI.Button("OK")
			combo = GUI.ComboBox()
			combo:add_string("first")
			editor = GUI.TextEdit()
			editor:set_minimum_size(GUI.Point(200, 80))
			box:add_frame(button)
			box:add_frame(combo)
			box:add_frame(editor, 1)
			dialog:set_root_frame(box)
			dialog:set_pos(GUI.Point(20, 20))
			dialog:set_size(GUI.Point(240, 180))
			dialog:show()
			h:connect_signal(button.pressed_signal, "Signal<Method>", function() pressed = pressed + 1 end)
		end,
	}
	-- The window is mapped and the pointer inside it before the first click.
	for _ = 1, 5 do
		steps[#steps + 1] = function(g) end
	end
	steps[#steps + 1] = function(g)
		check(xdotool("mousemove --sync --window %w 300 220"), "xdotool move")
	end
	for _ = 1, 3 do
		steps[#steps + 1] = function(g) end
	end
	local gui = open_gui_window(320, 240, steps)
	-- Then each input goes once the one before has had its effect, however
	-- long the frames of a loaded machine take, each a step with its own
	-- bound: the button is clicked, the editor once the button has been
	-- pressed, the text typed once the editor has the focus. Ten frames
	-- follow the text, so that input that came twice would show.
	local stage, after = "start", 0
	gui.done = function()
		if stage == "start" then
			stage = "button"
			gui.next_step()
			click(button, 8, 6)
		elseif stage == "button" and pressed >= 1 then
			stage = "editor"
			gui.next_step()
			click(editor, 20, 20)
		elseif stage == "editor" and editor:has_focus() then
			stage = "type"
			gui.next_step()
			check(xdotool("type --delay 20 hello"), "xdotool type")
		elseif stage == "type" and editor:get_text() == "hello" then
			stage = "after"
			gui.next_step()
		elseif stage == "after" then
			after = after + 1
		end
		return after >= 10
	end
	run_gui_window(gui)
	check_eq(gui.timed_out or false, false, "the input arrived in time (at " .. stage .. ")")
	check_eq(pressed, 1, "pressed_signal's handler ran once")
	check_eq(editor:get_text(), "hello", "what was typed")
	check_eq(combo:get_size(), 1, "combo box intact")

	dialog:delete()
	check_error("invalid 'self' in function 'get_text'", function() editor:get_text() end)
	check_error("invalid 'self' in function 'get_text'", function() button:get_text() end)
	check_error("invalid 'self' in function 'get_size'", function() combo:get_size() end)
	close_gui_window(gui)
end

return T
