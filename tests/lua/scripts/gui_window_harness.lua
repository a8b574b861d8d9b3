-- The Lua window harness of the GUI script API: a real window with the
-- platform object, the renderer's painter, the GUI timer and the default skin
-- under a root GUI.Window, and a Lua scene main loop that hands events to the
-- event translator and repaints the GUI in draw_user. A test program that
-- loads it gives pin_gl_libraries(), read_screen(width, height) and
-- screen_pixel(x, y) (see tests/lua/gui_api_window).

-- The harness: returns a table with main, painter, timer, skin, window,
-- translator and loop. steps[i](gui) runs in frame i's iteration; the loop
-- ends one frame after the last step, so that frame draws its outcome, or,
-- when gui.done is set, once gui.done() holds after the last step. Waiting
-- on gui.done is bounded per step: a done function that sends the next
-- input of a sequence calls gui.next_step(), and each step may take
-- gui.step_bound_ms (STEP_BOUND_MS, the test program's, by default); when
-- one takes longer the loop ends and gui.timed_out is true. gui.after_event,
-- when set, is called with each event once the translator has delivered it,
-- in the same frame.
function open_gui_window(width, height, steps)
	local mode = VideoMode()
	mode.width = width
	mode.height = height
	local gui = { width = width, height = height, steps = steps or {} }
	function gui.next_step()
		gui.started = gui.main:get_running_time()
	end
	gui.main = Main:create(mode)
	check(gui.main ~= nil, "platform object")
	pin_gl_libraries()
	gui.painter = PainterRenderer()
	gui.painter:set_screen_size(GUI.Point(width, height))
	gui.timer = GUI_Timer()
	gui.skin = GUI.Skin()
	gui.skin:set_default()
	gui.window = GUI.Window(gui.painter, gui.timer, gui.skin)
	gui.translator = GUI_EventTranslator(gui.window)

	class("GuiHarnessLoop", Lua__SceneMainLoop)
	function GuiHarnessLoop:__init__()
		self.frames = 0
		self.drawn = 0
		self.events = 0
	end
	function GuiHarnessLoop:event_user(event)
		self.events = self.events + 1
		gui.translator:push_event(event)
		if gui.after_event then
			gui.after_event(event)
		end
	end
	function GuiHarnessLoop:iteration_user(dt)
		gui.timer:poll()
		self.frames = self.frames + 1
		local step = gui.steps[self.frames]
		if step then
			step(gui)
			if self.frames == #gui.steps then
				gui.next_step()
			end
		end
		if self.frames <= #gui.steps then
			return false
		end
		if not gui.started then
			gui.next_step()
		end
		if not gui.done or gui.done() then
			return true
		end
		gui.timed_out = gui.main:get_running_time() - gui.started > (gui.step_bound_ms or STEP_BOUND_MS)
		return gui.timed_out
	end
	function GuiHarnessLoop:draw_user()
		local r = Renderer:get_singleton()
		local projection = Matrix4()
		projection:set_orthogonal(0, gui.width, gui.height, 0, -1, 1)
		r:render_set_matrix(Renderer.MATRIX_PROJECTION, projection)
		r:render_set_matrix(Renderer.MATRIX_CAMERA, Matrix4())
		r:render_set_matrix(Renderer.MATRIX_WORLD, Matrix4())
		r:render_primitive_set_material(r:get_gui_material())
		gui.window:check_for_updates()
		gui.window:redraw_all()
		r:frame_end()
		read_screen(gui.width, gui.height)
		self.drawn = self.drawn + 1
	end
	gui.loop = GuiHarnessLoop:new()
	gui.main:set_main_loop(gui.loop)
	return gui
end

function run_gui_window(gui)
	gui.main:run()
end

function close_gui_window(gui)
	if gui.translator then
		gui.translator:delete()
	end
	if gui.window then
		gui.window:delete()
	end
	gui.timer:delete()
	gui.painter:delete()
	gui.skin:delete()
	-- The platform object holds its main loop for as long as it lives.
	gui.main:delete()
	gui.loop:delete()
end

-- A synthetic mouse button event at (x, y).
function mouse_button_event(x, y, button, pressed)
	local e = InputEvent()
	e.type = InputEvent.MOUSE_BUTTON
	e.mouse_button.button_index = button
	e.mouse_button.pressed = pressed
	e.mouse_button.x = x
	e.mouse_button.y = y
	e.mouse_button.global_x = x
	e.mouse_button.global_y = y
	return e
end

-- The commonest dialog, made the root of gui.window at 320 by 240: a box
-- with a label and an OK button in a root box. on_pressed is connected to
-- the button's pressed_signal. Returns the root, the dialog, the button and
-- the signal handler, which the caller keeps for as long as it listens.
function dialog_with_ok_button(gui, on_pressed)
	local root = GUI.VBoxContainer()
	local dialog = GUI.VBoxContainer()
	dialog:add_frame(GUI.Label("Saved"))
	local ok_button = GUI.Button("OK")
	dialog:add_frame(ok_button)
	root:add_frame(dialog)
	gui.window:set_root_frame(root)
	gui.window:set_size(GUI.Point(320, 240))
	local handler = LuaSignalHandler:create()
	check(handler:connect_signal(ok_button.pressed_signal, "Signal<Method>", on_pressed) >= 0,
		"pressed_signal connected")
	return root, dialog, ok_button, handler
end
