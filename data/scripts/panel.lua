-- The GUI panel on the right of the window.
--
-- Layout (window pixels, the window is 800x600; the 3D view is the
-- 600x600 square on the left):
--   the panel           x 600-800, y 0-600, light grey (196, 200, 208)
--   "Themes" title      x 610, y  10, 180x20
--   theme list          x 610, y  32, 180x66  (one toggle button per theme,
--                       22 pixels a row; the pressed one is the theme
--                       that "Set block" puts)
--   "Set block"         x 610, y 108, 180x28
--   "Clear block"       x 610, y 142, 180x28
--   "Save"              x 610, y 176, 180x28
--   "Upload"            x 610, y 210, 180x28
--   "Server levels"     x 610, y 250, 180x20
--   server listing      x 610, y 272, 180x250 (one row per level:
--                       "id  name  (designer)"; activating a row, by a
--                       double click, downloads that level)
--   status line         x 610, y 530, 180x60 (the last message)

local panel = {}

panel.X, panel.WIDTH = 600, 200
panel.BACKGROUND = GUI.Color(196, 200, 208)
panel.RECTS = {
	background = { 600, 0, 200, 600 },
	themes_title = { 610, 10, 180, 20 },
	themes = { 610, 32, 180, 66 },
	set_block = { 610, 108, 180, 28 },
	clear_block = { 610, 142, 180, 28 },
	save = { 610, 176, 180, 28 },
	upload = { 610, 210, 180, 28 },
	levels_title = { 610, 250, 180, 20 },
	levels = { 610, 272, 180, 250 },
	status = { 610, 530, 180, 60 },
}

-- A widget that fills its rectangle with the panel's colour.
function panel.make_background(window)
	if not PanelBackground then
		class("PanelBackground", GUI.Lua__Widget)
		function PanelBackground:draw(pos, size, exposed)
			-- The painter draws in the frame's own coordinates.
			self.window:get_painter():draw_fill_rect(GUI.Point(0, 0), size, panel.BACKGROUND)
		end
	end
	local background = PanelBackground:new()
	background.window = window
	return background
end

local Panel = {}
Panel.__index = Panel

-- Builds the GUI window of the whole screen with the panel in it.
-- `actions` holds the handlers: set_block, clear_block, save, upload,
-- download(id). The selected theme is read with selected_theme().
function panel.new(width, height, theme_names, actions)
	local self = setmetatable({}, Panel)
	self.width, self.height = width, height
	self.actions = actions
	self.painter = PainterRenderer()
	self.painter:set_screen_size(GUI.Point(width, height))
	self.skin = GUI.Skin()
	self.timer = GUI_Timer()
	self.window = GUI.Window(self.painter, self.timer, self.skin)
	self.root = GUI.FixedContainer()
	-- The root covers the whole window but paints nothing: the 3D view
	-- shows through left of the panel.
	local clear = GUI.Color(0, 0, 0, 0)
	self.root:set_stylebox_override(GUI.StyleBox(0, clear, clear, clear, true))
	self.window:set_root_frame(self.root)
	self.window:set_size(GUI.Point(width, height))
	self.translator = GUI_EventTranslator(self.window)

	local function place(frame, name)
		local r = panel.RECTS[name]
		self.root:add_frame(frame, GUI.Point(r[1], r[2]), GUI.Point(r[3], r[4]))
		return frame
	end

	place(self:label("Themes"), "themes_title")
	self.theme_group = GUI.ButtonGroup()
	self.theme_buttons = {}
	local r = panel.RECTS.themes
	for i, name in ipairs(theme_names) do
		local button = GUI.Button(name)
		button:set_toggle_mode(true)
		self.root:add_frame(button, GUI.Point(r[1], r[2] + (i - 1) * 22), GUI.Point(r[3], 22))
		self.theme_group:add_button(button)
		table.insert(self.theme_buttons, button)
	end
	self.theme_group:set_current(0)

	self.buttons = {}
	for _, b in ipairs({ { "set_block", "Set block" }, { "clear_block", "Clear block" }, { "save", "Save" },
		{ "upload", "Upload" } }) do
		local button = place(GUI.Button(b[2]), b[1])
		self.buttons[b[1]] = button
		button.pressed_signal:connect(self, self.on_button, b[1])
	end
	place(self:label("Server levels"), "levels_title")
	self.levels = place(GUI.List(), "levels")
	self.levels.activated_signal:connect(self, self.on_level_activated)
	self.level_ids = {}
	self.status = place(self:label(""), "status")
	-- The background: a frame that paints itself behind everything. The
	-- container draws its frames newest first, so it comes last.
	self.background = place(panel.make_background(self.window), "background")
	self.window:set_tree_size_changed()
	self.window:show()
	return self
end

function Panel:label(text)
	local label = GUI.Label()
	label:set_text(text)
	return label
end

function Panel:on_button(name)
	local action = self.actions[name]
	if action then
		action()
	end
end

function Panel:on_level_activated(index)
	local id = self.level_ids[index + 1]
	if id and self.actions.download then
		self.actions.download(id)
	end
end

function Panel:selected_theme()
	local i = self.theme_group:get_current()
	if i == nil or i < 0 then
		return 0
	end
	return i
end

-- Breaks a text into lines of at most `width` characters at spaces.
local function wrap(text, width)
	local lines, line = {}, ""
	for word in string.gmatch(text, "%S+") do
		if line ~= "" and #line + 1 + #word > width then
			table.insert(lines, line)
			line = word
		else
			line = line == "" and word or (line .. " " .. word)
		end
	end
	if line ~= "" then
		table.insert(lines, line)
	end
	return table.concat(lines, "\n")
end

-- The status line: the last message, wrapped to the panel's width.
function Panel:set_status(text)
	self.status:set_text(wrap(text, 24))
end

-- Shows the server's listing.
function Panel:show_levels(levels)
	self.level_ids = {}
	self.levels:clear()
	for _, l in ipairs(levels) do
		self.levels:add_string(string.format("%d  %s  (%s)", l.id, l.name, l.designer))
		table.insert(self.level_ids, l.id)
	end
end

function Panel:push_event(event)
	self.translator:push_event(event)
end

function Panel:poll()
	self.timer:poll()
end

-- Paints the GUI over the frame the camera drew: a 2D pass of its own.
function Panel:draw()
	local renderer = Renderer:get_singleton()
	renderer:frame_begin()
	-- The painter sets no render state: the GUI material (unlit, no depth)
	-- is in force while the panel paints.
	renderer:render_primitive_set_material(renderer:get_gui_material())
	local ortho = Matrix4()
	ortho:set_orthogonal(0, self.width, self.height, 0, -1, 1)
	renderer:render_set_matrix(Renderer.MATRIX_PROJECTION, ortho)
	renderer:render_set_matrix(Renderer.MATRIX_CAMERA, Matrix4())
	renderer:render_set_matrix(Renderer.MATRIX_WORLD, Matrix4())
	self.window:check_for_updates()
	self.window:redraw_all()
	renderer:frame_end()
end

return panel
