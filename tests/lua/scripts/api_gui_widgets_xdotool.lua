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
	check_error("field 'get_text' of a deleted object", function() editor:get_text() end)
	check_error("field 'get_text' of a deleted object", function() button:get_text() end)
	check_error("field 'get_size' of a deleted object", function() combo:get_size() end)
	close_gui_window(gui)
end

-- A delete takes effect for the player at once: the dialog leaves its
-- window at the delete, though it is freed only at the frame's end. A second
-- click on the OK button's place, delivered in the same frame right after
-- the real click that deleted the dialog, reaches neither the button nor its
-- handler, and the dialog's place is no longer its.
function T.a_deleted_dialog_takes_no_more_input_in_that_frame()
	local root, dialog, ok_button, handler, at
	local closed, second_click = 0, nil
	local gui
	gui = open_gui_window(320, 240, {
		function(g)
			root, dialog, ok_button, handler = dialog_with_ok_button(g, function()
				closed = closed + 1
				dialog:delete()
			end)
		end,
		function(g)
			at = ok_button:get_global_pos() + ok_button:get_size_cache() / 2
			check(xdotool(string.format("mousemove --sync --window %%w %d %d click 1", at.x, at.y)), "xdotool click")
		end,
	})
	gui.after_event = function()
		if closed == 1 and not second_click then
			local frame = gui.loop.frames
			gui.translator:push_event(mouse_button_event(at.x, at.y, GUI.BUTTON_LEFT, true))
			gui.translator:push_event(mouse_button_event(at.x, at.y, GUI.BUTTON_LEFT, false))
			second_click = {
				same_frame = gui.loop.frames == frame,
				waiting = tolua.type(ok_button) == "GUI::Button",
				hit = root:get_child_at_pos(at, GUI.Point(320, 240), nil),
			}
		end
	end
	gui.done = function() return second_click ~= nil end
	run_gui_window(gui)
	check_eq(gui.timed_out or false, false, "the click arrived in time")
	check_eq(second_click.same_frame, true, "the second click came in the frame of the first")
	check_eq(second_click.waiting, true, "the button was not freed yet at the second click")
	check_eq(closed, 1, "the deleted dialog's button took no second click")
	check_eq(second_click.hit, nil, "nothing of the dialog is found at its place")
	check_eq(tolua.type(dialog), "deleted GUI::VBoxContainer", "the dialog's handle is deleted")
	check_error("field 'get_text' of a deleted object", function() ok_button:get_text() end)
	close_gui_window(gui)
end

return T
