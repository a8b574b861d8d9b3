-- The game: the window, the level, the character, the editor, the panel,
-- the music and the level server.
--
-- Keys: the arrow keys walk (in the editor they move the cursor), Space
-- jumps, E toggles the editor, Escape quits. Progress lines on stdout:
-- "ready", "cell F C R" (the character entered a cell), "saved PATH" (the
-- path the database holds the level at), "save failed ERROR", "uploaded N",
-- "listed N", "playing N" (a downloaded level is on screen), then
-- "pool B records R" (the engine's dynamic-pool blocks and object records in
-- use with it on screen).

local content = require("scripts/content.lua")
local level = require("scripts/level.lua")
local panel_module = require("scripts/panel.lua")
local net = require("scripts/net.lua")

local WIDTH, HEIGHT = 800, 600
local VIEW_WIDTH = panel_module.X -- the 3D view is the part left of the panel

-- Engine key codes.
local KEY_ESCAPE = 7
local KEY_SPACE = 8
local KEY_e = 50
local KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT = 186, 187, 188, 189
-- The editor's cursor steps (column, row) per arrow key.
local CURSOR_MOVES = { [KEY_LEFT] = { -1, 0 }, [KEY_RIGHT] = { 1, 0 }, [KEY_UP] = { 0, -1 }, [KEY_DOWN] = { 0, 1 } }

local WALK_SPEED = 4.5
local CHARACTER_RADIUS = 0.45
local CHARACTER_MASS = 1.0
local JUMP_IMPULSE = 5.5
-- A character this many floors below the level's lowest floor has fallen
-- off it and is put back on its start cell.
local FALL_FLOORS = 3

local function out(line)
	print(line)
	io.stdout:flush()
end

local function settings()
	local vars = GlobalVars:get_singleton()
	local function text(key, default)
		local v = vars:get(key)
		if v == nil then
			return default
		end
		return tostring(v)
	end
	local function number(key, default)
		local v = tonumber(vars:get(key))
		if v == nil then
			return default
		end
		return math.floor(v)
	end
	return {
		host = text("http_resource_host", "127.0.0.1"),
		port = number("http_resource_port", 80),
		user = text("level_server_user", "player"),
		password = text("level_server_password", "secret"),
	}
end

-- The projection of the 3D view: a perspective whose centre is the centre
-- of the view left of the panel, not of the whole window.
local function view_projection()
	local projection = Matrix4()
	projection:set_projection(60, VIEW_WIDTH / HEIGHT, 0.1, 200)
	local shift = Matrix4()
	shift:set_translation(Vector3(-(WIDTH - VIEW_WIDTH) / WIDTH, 0, 0))
	local squeeze = Matrix4()
	squeeze:scale(Vector3(VIEW_WIDTH / WIDTH, 1, 1))
	return shift * squeeze * projection
end

class("GameLoop", Lua__SceneMainLoop)

function GameLoop:__init__()
	self.keys = {}
	self.quit = false
	self.edit = false
	self.last_cell = nil
	self.frames = 0
end

-- A new level with an item node of its own in the scene, so that the items
-- of a level that is refused or replaced go with it (see discard_level).
function GameLoop:new_level()
	local map = Quillmere.Map()
	map:set_map_data(Quillmere.MapData:get_singleton())
	local items = DummyNode()
	items:set_name("items")
	self.root:add_child(items)
	map:set_item_parent(items)
	return map
end

-- Lets a level that is replaced or refused go at once: the engine releases
-- its items, cells, bundles and script now, not when Lua's collector gets
-- round to the handle (a level's items live in the engine's pools, which a
-- few kept levels would fill), and its item node leaves the scene. The
-- handle stays safe to touch and holds an empty level.
function GameLoop:discard_level(map)
	local items = map:get_item_parent()
	map:release()
	if items then
		self.root:remove_child(items)
	end
end

-- The level at "levels/sample", checked, or nil and the reason.
function GameLoop:load_stored_level()
	local persist = IAPI_Persist:get_singleton()
	local db = persist:get_db()
	local id = db and db:get_ID(level.PATH) or -1
	if id < 0 then
		return nil, "no stored level"
	end
	local map = self:new_level()
	local loaded = persist:load(id, map)
	if not loaded then
		self:discard_level(map)
		return nil, "stored level does not load"
	end
	local ok, why = level.verdict(map)
	if not ok then
		self:discard_level(map)
		return nil, "stored level refused: " .. why
	end
	return map
end

function GameLoop:build_scene()
	self.root = SceneNode()
	self.root:set_name("root")
	self:set_scene_tree(self.root)

	self.camera = CameraNode()
	self.camera:set_name("camera")
	self.root:add_child(self.camera)
	self.camera:set_projection_matrix(view_projection())
	self:set_current_camera(self.camera)

	-- A light from above for what is drawn shaded (the far blocks' bundles).
	local renderer = Renderer:get_singleton()
	self.light = renderer:create_light()
	self.light:set_mode(Light.MODE_DIRECTIONAL)
	local down = Matrix4()
	down:set_lookat(Vector3(0, 0, 0), Vector3(-0.3, -1, -0.5), Vector3(0, 0, 1))
	self.light:set_matrix(down)
	local white = Color()
	white.r, white.g, white.b, white.a = 255, 255, 255, 255
	self.light:set_diffuse(white)
	self.light:set_ambient(white)
	renderer:get_spatial_indexer():add_global_light(self.light)

	local map, why = self:start_level()
	self.status_text = why
	self:show_level(map)
end

-- The level a start shows: the stored one, or else an empty stand-in of
-- the sample's floor size and the status line naming why. The loop keeps
-- the stand-in as such (self.stand_in) until the player's edit changes it,
-- and Save never writes it over the stored level the start refused,
-- whatever the level rule says of it; once edited it is a level of the
-- player's.
function GameLoop:start_level()
	local map, why = self:load_stored_level()
	if map then
		return map
	end
	map = self:new_level()
	map:set_map_size(1, level.COLUMNS, level.ROWS)
	self.stand_in = map
	return map, "Level: " .. why
end

-- Puts `map` on screen in place of the level shown so far, which is let go:
-- its render leaves the scene (and with it lets go of the level), then the
-- level itself is released.
function GameLoop:show_level(map)
	if self.render then
		self.root:remove_child(self.render)
		self.render = nil
	end
	if self.map and self.map ~= map then
		self:discard_level(self.map)
	end
	self.map = map
	if self.stand_in ~= map then
		self.stand_in = nil
	end
	self.render = Quillmere.MapRender(map, Quillmere.MapData:get_singleton())
	self.render:set_name("level")
	self.root:add_child(self.render)
	self:set_editor_look(map)
	map:set_edit_mode(self.edit)
	-- A level of another size than the last: the cursor kept from it is
	-- brought onto the nearest cell of this one's grid (and shown there
	-- when the editor is on).
	if self.cursor then
		self:fit_cursor()
		if self.edit then
			self:move_cursor(0, 0)
		end
	end
end

function GameLoop:make_character()
	local renderer = Renderer:get_singleton()
	self.body_node = PhysicsBodyNode()
	self.body_node:set_name("character")
	self.root:add_child(self.body_node)
	local volume = SphereVolume(CHARACTER_RADIUS)
	self.body = self.body_node:create_chacacter_body(volume, CHARACTER_MASS)
	self.body:set_walk_max_velocity(WALK_SPEED)
	self.body:set_jump_impulse(JUMP_IMPULSE)
	-- A resting body would freeze and ignore the walk.
	self.body:set_can_freeze(false)
	local look = MeshNode()
	look:set_name("look")
	look:set_mesh(content.make_box_mesh(0.8, 1.2, 0.8, "character"))
	local offset = Matrix4()
	offset:set_translation(Vector3(0, -CHARACTER_RADIUS, 0))
	look:set_local_matrix(offset)
	self.body_node:add_child(look)
	self:put_back()
end

-- The top of the highest block in column c, row r of the level, or nil when
-- none of its floors holds one there.
function GameLoop:block_top(c, r)
	local map = self.map
	local fh = map:get_floor_height()
	for f = map:get_floor_count() - 1, 0, -1 do
		local cell = map:get_cell(f, c, r)
		if cell and not cell:is_empty() then
			return (f + content.block_height(cell.floor_theme)) * fh
		end
	end
	return nil
end

-- Where the character starts on the level shown: the start cell (within the
-- grid), or else the nearest cell that holds a block, and the top it stands
-- on (nil when the level has no block at all).
function GameLoop:start_spot()
	local map = self.map
	local columns, rows = map:get_column_count(), map:get_row_count()
	local c0 = math.max(0, math.min(level.START[2], columns - 1))
	local r0 = math.max(0, math.min(level.START[3], rows - 1))
	for ring = 0, math.max(columns, rows) do
		for c = math.max(0, c0 - ring), math.min(columns - 1, c0 + ring) do
			for r = math.max(0, r0 - ring), math.min(rows - 1, r0 + ring) do
				if math.abs(c - c0) == ring or math.abs(r - r0) == ring then
					local top = self:block_top(c, r)
					if top then
						return c, r, top
					end
				end
			end
		end
	end
	return c0, r0, nil
end

-- Puts the character on its start cell, standing and at rest.
function GameLoop:put_back()
	local c, r, top = self:start_spot()
	local cs = self.map:get_cell_size()
	local m = Matrix4()
	m:set_translation(Vector3((c + 0.5) * cs, (top or 0) + CHARACTER_RADIUS + 0.02, (r + 0.5) * cs))
	self.body:set_jump(false)
	self.body:set_transform(m)
	self.body:reset_velocity()
end

-- Whether the character is off the level shown: beside its grid or below
-- its lowest floor.
function GameLoop:character_outside_level()
	local p = self:character_position()
	local cs = self.map:get_cell_size()
	local inside = p.x >= 0 and p.x < self.map:get_column_count() * cs and p.z >= 0 and
		p.z < self.map:get_row_count() * cs and p.y >= 0
	return not inside
end

-- A character that fell a few floors below the level goes back to its start.
function GameLoop:catch_fall()
	local y = self:character_position().y
	if y ~= y or y < -FALL_FLOORS * self.map:get_floor_height() then
		self:put_back()
		self.panel:set_status("You fell off the level: back at the start")
	end
end

function GameLoop:character_position()
	return self.body:get_transform():get_translation()
end

-- The cell the character stands in: floor, column, row.
function GameLoop:character_cell()
	local p = self:character_position()
	local cs = self.map:get_cell_size()
	local fh = self.map:get_floor_height()
	local feet = p.y - CHARACTER_RADIUS
	return math.floor((feet + 0.05) / fh), math.floor(p.x / cs), math.floor(p.z / cs)
end

-- A level names its song as it names its gameplay script: by the plain name
-- of a module directly in the music folder, 1 to SONG_STEM_MAX ASCII
-- letters, digits, "_" or "-" (the first a letter or digit), then ".xm";
-- the folder's prefix before the name is taken too (the sample level
-- stores that form). Levels come from outside, so any other text (a path
-- elsewhere, a folder, a scheme, a dot, an empty text) plays the default
-- song: a level never chooses which file opens.
local SONG_FOLDER = "res://music/"
local DEFAULT_SONG = SONG_FOLDER .. "level.xm"
local SONG_STEM_MAX = 64

-- The file the song of `map` plays from.
function GameLoop.song_file(map)
	local name = map and map:get("song")
	if type(name) ~= "string" then
		return DEFAULT_SONG
	end
	if string.sub(name, 1, #SONG_FOLDER) == SONG_FOLDER then
		name = string.sub(name, #SONG_FOLDER + 1)
	end
	local stem = string.match(name, "^([A-Za-z0-9][A-Za-z0-9_%-]*)%.xm$")
	if not stem or #stem > SONG_STEM_MAX then
		return DEFAULT_SONG
	end
	return SONG_FOLDER .. name
end

function GameLoop:make_audio()
	self.jump_sound = AudioSample()
	if self.jump_sound:load("res://sounds/jump.wav") ~= OK then
		self.jump_sound = nil
	end
	-- The song: its class is reached by type name only.
	local song_file = GameLoop.song_file(self.map)
	local song = IAPI_Persist:get_singleton():instance_type("AudioStreamXM")
	if song then
		song:set("file", song_file)
		if song.set_loop then
			song:set_loop(true)
		end
		song:call("play")
		self.song = song
	end
end

function GameLoop:make_panel()
	local names = {}
	for _, t in ipairs(content.THEMES) do
		table.insert(names, t.name)
	end
	local loop = self
	self.panel = panel_module.new(WIDTH, HEIGHT, names, {
		set_block = function() loop:set_block() end,
		clear_block = function() loop:clear_block() end,
		save = function() loop:save() end,
		upload = function() loop:upload() end,
		download = function(id) loop:download(id) end,
	})
	self.panel:set_status(self.status_text or "Arrows walk, Space jumps, E edits")
	self.session = net.new_session(settings(), function(text)
		loop.panel:set_status(text)
	end)
end

-- Editor ---------------------------------------------------------------------

local function color(r, g, b, a)
	local c = Color()
	c.r, c.g, c.b, c.a = r, g, b, a or 255
	return c
end

-- The editor's overlays: a grid texture over the active floor, and
-- see-through floors above and below it.
function GameLoop:set_editor_look(map)
	local renderer = Renderer:get_singleton()
	if not self.grid_material then
		local grid = renderer:create_texture()
		grid:load("res://textures/grid.png", Texture.FLAGS_DEFAULT)
		self.grid_texture = grid
		local m = renderer:create_material()
		m:set("flags/shaded", false)
		m:set("flags/double_sided", true)
		m:set("textures/diffuse", grid)
		self.grid_material = m
		local function see_through(alpha)
			local f = renderer:create_material()
			f:set("flags/shaded", false)
			f:set("vars/transparency", alpha)
			return f
		end
		self.below_material = see_through(0.5)
		self.above_material = see_through(0.85)
	end
	map:edit_set_grid_material(self.grid_material)
	map:edit_set_grid_texture(self.grid_texture)
	map:edit_set_grid_color(color(255, 255, 255, 200))
	map:edit_set_cursor_color(color(255, 255, 255, 40))
	map:edit_set_floor_materials(self.below_material, self.above_material)
end

function GameLoop:set_edit(on)
	self.edit = on
	self.map:set_edit_mode(on)
	if on then
		-- The cursor starts at the level's editor cell and stays where it
		-- was left for the rest of the run.
		self.cursor = self.cursor or { level.EDIT_START[1], level.EDIT_START[2], level.EDIT_START[3] }
		self:move_cursor(0, 0)
	end
end

-- Brings the cursor onto the nearest cell of the grid of the level shown.
function GameLoop:fit_cursor()
	local cur = self.cursor
	cur[1] = math.max(0, math.min(cur[1], self.map:get_floor_count() - 1))
	cur[2] = math.max(0, math.min(cur[2], self.map:get_column_count() - 1))
	cur[3] = math.max(0, math.min(cur[3], self.map:get_row_count() - 1))
end

-- Moves the cursor by `dc` columns and `dr` rows, kept within the grid of
-- the level shown, and shows it there.
function GameLoop:move_cursor(dc, dr)
	local cur = self.cursor
	cur[2], cur[3] = cur[2] + dc, cur[3] + dr
	self:fit_cursor()
	self.map:edit_set_current_cell(cur[1], cur[2], cur[3], 1, 1)
	self.map:edit_set_active_level(cur[1])
end

function GameLoop:set_block()
	if not self.edit then
		self.panel:set_status("Press E to edit first")
		return
	end
	local data = Quillmere.MapData:get_singleton()
	local pack = content.load_pack()
	if not pack then
		self.panel:set_status("No content pack")
		return
	end
	local theme = self.panel:selected_theme()
	local name = content.THEMES[theme + 1].name
	local changed, same = self:edit_cell(content.make_cell(data:get_pack_index(pack) + theme))
	local f, c, r = self.cursor[1], self.cursor[2], self.cursor[3]
	if changed then
		self.panel:set_status(string.format("Set %s at %d %d %d", name, f, c, r))
	elseif same then
		self.panel:set_status(string.format("%s is already at %d %d %d: the level is unchanged", name, f, c, r))
	end
end

function GameLoop:clear_block()
	if not self.edit then
		self.panel:set_status("Press E to edit first")
		return
	end
	local changed, same = self:edit_cell(Quillmere.Cell())
	local f, c, r = self.cursor[1], self.cursor[2], self.cursor[3]
	if changed then
		self.panel:set_status(string.format("Cleared %d %d %d", f, c, r))
	elseif same then
		self.panel:set_status(string.format("No block at %d %d %d: the level is unchanged", f, c, r))
	end
end

-- Whether cells `a` and `b` hold the same: both empty, or the same theme,
-- orientation and flags.
local function same_cell(a, b)
	if a:is_empty() or b:is_empty() then
		return a:is_empty() == b:is_empty()
	end
	return a.floor_theme == b.floor_theme and a.floor_orientation == b.floor_orientation and
		a.floor_flags == b.floor_flags
end

-- Puts `cell` into the cursor's cell (an empty cell clears it) unless the
-- level rule (level.verdict) would then refuse the level: a Clear of its
-- last block, or a block past a bound of its budget. The cell is put back
-- as it was and the status line names why in the words Save uses, so that
-- the level on screen can always be saved and is shown again at the next
-- start. A changed cell makes the start's stand-in a level of the
-- player's. A cursor outside the level's grid is refused
-- the same way. Gives true when the cell was changed; false and true when
-- it already held `cell` (the caller's status line says so); false alone
-- when the edit was refused (the status line names why).
-- What it costs, on every block set or cleared (optimised build): the
-- check looks at the stored blocks only, under 0.5 ms for a level of 8,100
-- rows or 130,000 blocks; the count writes the whole level and reads it
-- back with the read's own check, about 5 ms for a level of 8,100 rows
-- and 22 ms beside 2,400 items. An edit the check refuses is not counted.
function GameLoop:edit_cell(cell)
	local map = self.map
	local f, c, r = self.cursor[1], self.cursor[2], self.cursor[3]
	local function refuse(why)
		self.panel:set_status("Edit refused: " .. why .. ": the level is unchanged")
		out("edit refused")
		return false
	end
	if f < 0 or f >= map:get_floor_count() or c < 0 or c >= map:get_column_count() or r < 0 or
		r >= map:get_row_count() then
		return refuse("the cursor is outside the level")
	end
	local before = map:get_cell(f, c, r)
	if same_cell(before, cell) then
		return false, true
	end
	map:set_cell(f, c, r, cell)
	local ok, why = level.verdict(map)
	if not ok then
		map:set_cell(f, c, r, before)
		return refuse(why)
	end
	self.stand_in = nil
	return true
end

-- Stores the level on screen where the next start loads it, in place of
-- the level stored there (a downloaded level is another object than the
-- stored one), and names the path the database holds it at. A level the
-- next start would not show (level.verdict: the status line names why) is
-- not written and the stored level stays as it was; nor is the start's
-- stand-in as long as the player has not changed it, so a stored level the
-- start refused is never overwritten by it.
function GameLoop:save()
	local ok, why = level.verdict(self.map)
	if ok and self.map == self.stand_in then
		ok, why = false, "the level shown only stands in for the stored one"
	end
	if not ok then
		self.panel:set_status("Save refused: " .. why .. ": the stored level is unchanged")
		out("save failed " .. tostring(ERR_INVALID_DATA))
		return
	end
	local persist = IAPI_Persist:get_singleton()
	local err = persist:replace(self.map, level.PATH)
	if err ~= OK then
		self.panel:set_status("Save failed (error " .. tostring(err) .. "): the stored level is unchanged")
		out("save failed " .. tostring(err))
		return
	end
	local written = persist:get_db():get_path(self.map:get_ID())
	self.panel:set_status("Saved " .. written)
	out("saved " .. written)
end

-- The name and description an upload gives the level on screen: its own,
-- or the sample level's name and no description where it has none.
function GameLoop:upload_fields()
	local name = self.map:get("name")
	if type(name) ~= "string" or name == "" then
		name = level.NAME
	end
	local description = self.map:get("description")
	if type(description) ~= "string" then
		description = ""
	end
	return name, description
end

-- Uploads the level on screen; the session refuses a level by the level
-- rule (level.verdict), before the server is asked for anything.
function GameLoop:upload()
	local name, description = self:upload_fields()
	self.session:upload(self.map, name, description, level.verdict)
end

function GameLoop:download(id)
	self.session:download(id)
end

-- Server results.
function GameLoop:net_handlers()
	local loop = self
	return {
		uploaded = function(id)
			loop.panel:set_status("Uploaded as level " .. id)
			out("uploaded " .. id)
		end,
		listed = function(levels)
			loop.panel:show_levels(levels)
			loop.panel:set_status("Server has " .. #levels .. " levels")
			out("listed " .. #levels)
		end,
		downloaded = function(server, id)
			-- Read into a fresh level and check it; the level on screen stays
			-- unless the new one passes.
			local map = loop:new_level()
			local err = server:load_map_response(map)
			-- The read names whatever refused it (a corrupt stream, each
			-- figure past its bound as Save names its own, memory running
			-- out); the level rule names the rest.
			local ok, why = false, map:get_read_refusal()
			if err == OK then
				ok, why = level.verdict(map)
			elseif why == "" then
				-- No read ran: the reply was not there to read.
				why = "no reply to read (error " .. err .. ")"
			end
			if not ok then
				loop:discard_level(map)
				loop.panel:set_status("Level " .. id .. " refused: " .. why)
				return
			end
			loop:show_level(map)
			-- A character the new level does not hold would fall forever.
			if loop:character_outside_level() then
				loop:put_back()
			end
			loop.panel:set_status("Playing level " .. id)
			out("playing " .. id)
			out("pool " .. Memory:get_dynamic_blocks_used() .. " records " ..
				IAPI_Persist:get_singleton():get_records_used())
		end,
	}
end

-- Main loop ------------------------------------------------------------------

function GameLoop:init_user()
	-- Physics steps and the game nodes process only in game mode.
	self:set_process_flags(Node.MODE_FLAG_GAME)
	self:build_scene()
	self:make_character()
	self:make_audio()
	self:make_panel()
end

function GameLoop:event_user(event)
	if event.type == InputEvent.KEY then
		local key = event.key
		local code = key.scancode
		self.keys[code] = key.pressed
		if key.pressed and not key.echo then
			if code == KEY_ESCAPE then
				self.quit = true
				return
			elseif code == KEY_e then
				self:set_edit(not self.edit)
				return
			elseif code == KEY_SPACE and not self.edit then
				self:jump()
				return
			elseif self.edit then
				local m = CURSOR_MOVES[code]
				if m then
					self:move_cursor(m[1], m[2])
					return
				end
			end
		end
		if CURSOR_MOVES[code] then
			return
		end
	end
	self.panel:push_event(event)
end

function GameLoop:jump()
	if self.body:is_on_floor() then
		self.body:set_jump(true)
		if self.jump_sound then
			self.jump_sound:play(nil)
		end
	end
end

function GameLoop:walk()
	local dir = Vector3(0, 0, 0)
	if not self.edit then
		if self.keys[KEY_RIGHT] then dir.x = dir.x + 1 end
		if self.keys[KEY_LEFT] then dir.x = dir.x - 1 end
		if self.keys[KEY_DOWN] then dir.z = dir.z + 1 end
		if self.keys[KEY_UP] then dir.z = dir.z - 1 end
	end
	if dir.x ~= 0 or dir.z ~= 0 then
		dir:normalize()
	end
	self.body:set_target_dir(dir)
end

function GameLoop:follow_camera()
	local eye, target
	if self.edit then
		-- Straight down onto the cursor's cell: it lies at the view's centre.
		local cs = self.map:get_cell_size()
		local fh = self.map:get_floor_height()
		local cur = self.cursor
		target = Vector3((cur[2] + 0.5) * cs, cur[1] * fh, (cur[3] + 0.5) * cs)
		eye = Vector3(target.x, target.y + 14, target.z + 0.001)
	else
		target = self:character_position()
		eye = Vector3(target.x - 5, target.y + 8, target.z + 6)
	end
	local m = Matrix4()
	m:set_lookat(eye, target, Vector3(0, 1, 0))
	self.camera:set_global_matrix(m)
end

function GameLoop:report_cell()
	local f, c, r = self:character_cell()
	local key = f .. " " .. c .. " " .. r
	if key ~= self.last_cell then
		self.last_cell = key
		out("cell " .. key)
	end
end

function GameLoop:iteration_user(dt)
	self.frames = self.frames + 1
	self.panel:poll()
	self:walk()
	self:catch_fall()
	self:follow_camera()
	self:report_cell()
	self.handlers = self.handlers or self:net_handlers()
	self.session:poll(self.handlers)
	if self.frames == 2 then
		out("ready")
	end
	return self.quit
end

function GameLoop:draw_user()
	self.panel:draw()
end

function GameLoop:request_quit_user()
	self.quit = true
end

local game = {}

function game.run()
	local mode = VideoMode()
	mode.width, mode.height = WIDTH, HEIGHT
	local main = Main:create(mode)
	-- A platform object without a window draws nothing and its frame loop
	-- would not start: the game stops here with the reason.
	local why = main and main:get_window_error() or "no platform object"
	if not main or why ~= "" then
		error("the window cannot be opened: " .. why, 0)
	end
	main:set_window_title("Quillmere")
	content.register()
	if not Quillmere.MapData:get_singleton() then
		game.catalogue = Quillmere.MapData()
	end
	content.load_pack()
	local loop = GameLoop:new()
	main:set_main_loop(loop)
	main:run()
end

return game
