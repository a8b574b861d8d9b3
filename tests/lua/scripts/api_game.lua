-- The level layer as scripts see it: levels, their grid, items and editor
-- state, the theme catalogue, the level-server client, variant files and the
-- static helpers. Each function is one test, run in a fresh engine state.

local T = {}

local Q = "Quillmere."

local function rgba(r, g, b, a)
	local c = Color()
	c.r, c.g, c.b, c.a = r, g, b, a
	return c
end

local classes = {
	{ path = Q .. "FloorThemeModel", type = "Quillmere::FloorThemeModel", collect = true, ctors = true,
		vars = { "content_pack", "floor_index", "floor_type", "lod_texture_index", "model", "lod", "editor_model",
			"volume", "color" } },
	{ path = Q .. "ContentPack", type = "Quillmere::ContentPack", vars = { "pack", "floor_index" } },
	{ path = Q .. "MapData", type = "Quillmere::MapData", collect = true, ctors = true, delete = true,
		funcs = { "get_floor_lod", "add_content_pack", "get_content_pack_count", "get_content_pack", "get_pack_index",
			"add_floor", "get_floor_index", "get_floor_count", "get_floor", "clear", "get_singleton" },
		consts = { FLOOR_LOD_DIVISOR = 16 } },
	{ path = Q .. "Map", type = "Quillmere::Map", base = "IAPI", collect = true, ctors = true, delete = true,
		funcs = { "get_name", "set", "get", "get_property_list", "get_property_hint", "get_method_list", "get_location",
			"generate_bundles", "generate_bundle", "generate_bundle_at", "request_bundle_refresh",
			"request_bundle_refresh_at", "refresh_bundles", "get_bundles", "get_bundle_idx", "get_bundle_pos",
			"get_bundle_size_cr", "get_bundle_size_floor", "clear", "release", "add_item", "remove_item", "get_item", "has_item",
			"notify_items", "serialize_to_file", "load_from_file", "get_item_map", "get_floor_count", "get_floor",
			"get_row_count", "get_column_count", "get_floor_height", "get_cell_size", "set_cell", "get_cell",
			"get_stored_cell_count", "get_highest_stored_theme", "get_show_refusal", "edit_set_current_cell", "edit_set_grid_color", "edit_set_cursor_color", "edit_set_selection_color",
			"edit_set_floor_materials", "set_edit_mode", "is_edit_mode", "edit_set_active_level", "edit_set_selection",
			"edit_set_current_floor_material", "edit_set_current_cell_material", "edit_set_floors_visible",
			"get_edit_data", "edit_set_grid_material", "edit_set_grid_texture", "edit_set_cursor_material",
			"edit_set_grid_visible", "edit_set_path_visible", "edit_is_grid_visible", "edit_get_total_used_points",
			"set_skybox", "get_skybox", "set_item_parent", "get_item_parent", "set_map_size", "find_item_pos",
			"find_item_type", "get_position_for_item", "get_game_iapi", "set_id", "set_next_level_id", "get_id",
			"get_next_level_id", "set_map_data" },
		vars = { "bundle_material" },
		consts = { DEFAULT_FLOORS = 100, DEFAULT_FLOOR_HEIGHT = 2, DEFAULT_CELL_SIZE = 2, BUNDLE_SIZE_CR_PLAY_MODE = 10,
			BUNDLE_SIZE_CR_DESIGN_MODE = 10, BUNDLE_SIZE_FLOOR_PLAY_MODE = 10, BUNDLE_SIZE_FLOOR_DESIGN_MODE = 1 } },
	{ path = Q .. "Map.Edit", type = "Quillmere::Map::Edit",
		vars = { "edit_mode", "current_floor", "current_row", "current_col", "active_level", "floors_below_count",
			"floors_above_count", "cursor_width", "cursor_height", "grid_color", "cursor_color", "selection_color",
			"selection_floor", "selection_start_col", "selection_start_row", "selection_end_col", "selection_end_row",
			"material_floor_below", "material_floor_above", "current_floor_material", "current_cell_material",
			"grid_material", "grid_texture", "grid_visible", "path_visible", "cursor_material", "total_used_points" } },
	{ path = Q .. "Map.BundleBlock", type = "Quillmere::Map::BundleBlock", collect = true, ctors = true,
		vars = { "mesh", "last_pass", "aabb", "needs_refresh" } },
	{ path = Q .. "MapRender", type = "Quillmere::MapRender", base = "Node", collect = true, ctors = true,
		delete = true, funcs = { "get_map", "get_static_volume", "debug_set_force_camera" } },
	{ path = Q .. "Lua__MapRender", type = "Quillmere::Lua__MapRender", base = "Quillmere::MapRender",
		collect = true, ctors = true, delete = true, funcs = { "tolua__set_instance", "MapRender__get_static_volume" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = Q .. "Cell", type = "Quillmere::Cell", collect = true, ctors = true, funcs = { "is_empty" },
		vars = { "floor_flags", "floor_orientation", "floor_theme", "col" }, consts = { FLOOR_EMPTY = 65535 } },
	{ path = Q .. "Row", type = "Quillmere::Row", base = "DVector<Quillmere::Cell>", funcs = { "find" } },
	{ path = Q .. "Floor", type = "Quillmere::Floor", collect = true, ctors = true, delete = true,
		funcs = { "get_column_count", "get_row_count", "get_row", "set_cell", "get_cell", "is_empty" },
		consts = { DEFAULT_COLUMNS = 100, DEFAULT_ROWS = 100 } },
	{ path = Q .. "Item", type = "Quillmere::Item", collect = true, ctors = true,
		vars = { "orientation", "node", "content_pack", "points" } },
	{ path = Q .. "Lua__Map", type = "Quillmere::Lua__Map", base = "Quillmere::Map", collect = true, ctors = true,
		delete = true, funcs = { "tolua__set_instance", "Map__call", "Map__get_name", "Map__set", "Map__get",
			"Map__get_property_list", "Map__get_property_hint", "Map__get_method_list" },
		vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	{ path = Q .. "MapItemScene", type = "Quillmere::MapItemScene", base = "SceneNode", collect = true,
		ctors = true, delete = true, funcs = { "set_nodes_state", "set_teleport_mode", "set_map", "set_position",
			"get_orientation", "get_position", "get_map" } },
	{ path = Q .. "MapServer", type = "Quillmere::MapServer", collect = true, ctors = true, delete = true,
		funcs = { "create_user", "request_map", "request_listing", "request_upload_map", "request_get",
			"request_login", "store_local_map", "store_local_map_response", "load_local_map", "get_local_listing",
			"get_local_screenshot", "poll", "get_progress", "get_request_size", "get_status", "get_user_info",
			"set_user_info", "get_request_response_vector", "get_request_response", "load_map_response",
			"get_last_upload_id", "clear", "get_failure_reason", "get_account_call", "request_create_user" },
		consts = { COLUMN_NONE = 0, COLUMN_NAME = 1, COLUMN_RATING = 2, COLUMN_AUTHOR = 3, COLUMN_DOWNLOADS = 4,
			STATUS_NONE = 0, STATUS_IN_PROGRESS = 1, STATUS_READY = 2, STATUS_ERROR = 3,
			REQUEST_NONE = 0, REQUEST_GET = 1, REQUEST_UPLOAD_MAP = 2, REQUEST_DOWNLOAD_MAP = 3, REQUEST_ACCOUNT = 4,
			PLAYLIST_OWN = 1, PLAYLIST_NEW = 2, PLAYLIST_STARRED = 3, PLAYLIST_MOST_RATED = 4, PLAYLIST_MOST_PLAYED = 5,
			PLAYLIST_ALL = 6, PLAYLIST_CLUB = 7, PLAYLIST_GAMES = 8, PLAYLIST_LOTD = 9,
			ACCOUNT_CALL_NONE = 0, ACCOUNT_CALL_ANSWERED = 1, ACCOUNT_CALL_UNREACHED = 2, ACCOUNT_CALL_ENDED = 3,
			ACCOUNT_CALL_NO_ANSWER = 4, ACCOUNT_CALL_SERVER_ERROR = 5 } },
	{ path = "VariantFile", collect = true, ctors = true, delete = true,
		funcs = { "get", "set", "has_var", "load", "save", "clear" } },
	{ path = "HelpersC", funcs = {} },
}

-- Every function of HelpersC with its overload count (the two-colour tint
-- and the default-taking helpers have several).
local helpers = {
	rigidbody_look_at = 2, rigidbody_look_up = 2, rigidbody_remove_angular_velocity = 1,
	rigidbody_remove_side_velocity = 3, rigidbody_remove_linear_velocity = 1, rigidbody_can_see_point = 2,
	rigidbody_accelerate_to = 1, get_gravity_normal = 1, vector_horizontal = 1, vector_height = 1,
	rigidbody_finds_floor = 2, has_floor_on_location = 1, intersect_segment = 2, get_map = 1, get_child_type = 1,
	rigidbody_intersect_volume = 2, intersect_volume_and_fetch_separation = 2, reset_neighbours = 1,
	set_neighbour_size = 1, get_neighbour_size = 1, set_neighbour_collector_position = 1, collect_neighbour = 1,
	is_neighbour = 1, get_neighbour_squared_distance = 1, is_debug = 1, crow_set_vars = 1,
	crow_circular_movement = 1, crow_advance_time = 1, render_node = 1, process_node = 1, mix_textures_begin = 2,
	mix_textures_add = 1, mix_textures_end = 1, mix_bitmap_color = 2, mix_image_color = 1, encrypt_db = 1,
}

for name in pairs(helpers) do
	table.insert(classes[#classes].funcs, name)
end

function T.classes_are_registered_as_listed()
	check_classes(classes)
	-- No override class of a level server, a row or a variant file.
	check_eq(rawget(Quillmere, "Lua__Row"), nil, "no Lua__Row")
	check_eq(rawget(Quillmere, "Lua__MapServer"), nil, "no Lua__MapServer")
end

function T.module_constants_run_dense()
	local runs = {
		{ "CELL_RIGHT", "CELL_BACK", "CELL_LEFT", "CELL_FRONT", "CELL_TOP", "CELL_BOTTOM", "CELL_ORIENTATION_MAX" },
		{ "TYPE_BOX", "TYPE_HALF_BLOCK", "TYPE_FLOOR", "TYPE_FLOOR_NONE", "FLOOR_TYPE_MAX" },
	}
	for _, run in ipairs(runs) do
		for value, name in ipairs(run) do
			check_eq(Quillmere[name], value - 1, "Quillmere." .. name)
		end
	end
	check_eq(type(Quillmere), "table", "module table")
	check_eq(rawget(_G, "CELL_RIGHT"), nil, "module constants stay in the module")
end

-- A cell is a four-byte value of unsigned fields: writes wrap as the
-- native widths do, and FLOOR_EMPTY is the largest 16-bit value, not -1.
function T.cells_are_unsigned_values()
	local c = Quillmere.Cell()
	check_eq(c.floor_theme, 65535, "empty theme")
	check_eq(c:is_empty(), true, "new cell empty")
	check_eq(c.floor_orientation, Quillmere.CELL_LEFT, "default orientation")
	c.floor_theme = 7
	c.floor_orientation = Quillmere.CELL_FRONT
	c.floor_flags = 63
	c.col = 200
	check_eq(c:is_empty(), false, "themed cell")
	local copy = Quillmere.Cell(c)
	copy.floor_theme = 9
	check_eq(c.floor_theme, 7, "the copy is independent")
	check_list({ copy.floor_flags, copy.floor_orientation, copy.floor_theme, copy.col }, { 63, 3, 9, 200 }, "copy")
	c.floor_theme = -1
	check_eq(c.floor_theme, 65535, "-1 wraps to the largest 16-bit value")
	c.col = 256
	check_eq(c.col, 0, "the column is one byte")
end

function T.level_grid_set_and_get()
	local m = Quillmere.Map(2, 2, 3, 5, 4)
	check_list({ m:get_floor_count(), m:get_column_count(), m:get_row_count() }, { 3, 5, 4 }, "size")
	check_eq(m:get_floor_height(), 2, "floor height")
	check_eq(m:get_cell_size(), 2, "cell size")
	local c = Quillmere.Cell()
	c.floor_theme = 4
	m:set_cell(1, 3, 2, c)
	local got = m:get_cell(1, 3, 2)
	check_eq(tolua.type(got), "Quillmere::Cell", "a cell comes back by value")
	check_eq(got.floor_theme, 4, "stored theme")
	got.floor_theme = 11
	check_eq(m:get_cell(1, 3, 2).floor_theme, 4, "the returned cell is a copy")
	check_eq(m:get_cell(0, 3, 2):is_empty(), true, "other floor empty")
	-- A nil cell is a null pointer: the cell is emptied.
	m:set_cell(1, 3, 2, nil)
	check_eq(m:get_cell(1, 3, 2):is_empty(), true, "nil clears")
	-- An index outside the level is reported and answers an empty cell.
	clear_engine_reports()
	check_eq(m:get_cell(7, 0, 0):is_empty(), true, "outside")
	check_list(engine_reports(), { "Index p_floor out of size (floor_count)." }, "report")
	-- Floors and their rows.
	m:set_cell(0, 1, 0, c)
	m:set_cell(0, 3, 0, c)
	local floor = m:get_floor(0)
	check_eq(tolua.type(floor), "Quillmere::Floor", "floor type")
	check_eq(floor:get_cell(3, 0).floor_theme, 4, "the floor shows the level's cell")
	local row = floor:get_row(0)
	check_eq(tolua.type(row), "Quillmere::Row", "row type")
	check_list({ row:find(1), row:find(2), row:find(3), row:find(9) }, { 0, 1, 1, 2 }, "find")
	check_eq(floor:get_row(1):find(0), -1, "a row without cells")
	check_eq(m:get_floor(3), nil, "no such floor")
end

-- A row offers Lua only find: its base is a type without class block.
function T.row_has_only_find_and_no_collector()
	local reg = debug.getregistry()
	check_eq(getmetatable(Quillmere.Row), reg["DVector<Quillmere::Cell>"], "base")
	check_eq(rawget(Quillmere.Row, ".collector"), nil, "no collector")
	check_eq(rawget(Quillmere.Row, "new"), nil, "no constructor")
	local names = {}
	for k, v in pairs(Quillmere.Row) do
		if type(v) == "function" and type(k) == "string" and not k:find("^[._]") then
			table.insert(names, k)
		end
	end
	check_list(names, { "find" }, "functions")
end

function T.floors_stand_alone()
	local f = Quillmere.Floor()
	check_list({ f:get_column_count(), f:get_row_count(), f:is_empty() and 1 or 0 }, { 100, 100, 1 }, "default floor")
	f:delete()
	f = Quillmere.Floor(3, 2)
	local c = Quillmere.Cell()
	c.floor_theme = 1
	f:set_cell(2, 1, c)
	check_eq(f:is_empty(), false, "not empty")
	check_eq(f:get_cell(2, 1).floor_theme, 1, "cell")
end

-- get_edit_data points into the level: later edits show through it.
function T.edit_data_is_a_constant_view_of_the_level()
	local m = Quillmere.Map(2, 2, 4, 10, 10)
	local e = m:get_edit_data()
	check_eq(tolua.type(e), "const Quillmere::Map::Edit", "type")
	check_eq(e.edit_mode, false, "not editing")
	m:set_edit_mode(true)
	m:edit_set_current_cell(2, 3, 4, 2, 1)
	m:edit_set_selection(1, 2, 3, 5, 6)
	m:edit_set_grid_color(rgba(1, 2, 3, 4))
	m:edit_set_grid_visible(false)
	check_eq(e.edit_mode, true, "edit mode seen later")
	check_list({ e.current_floor, e.current_col, e.current_row, e.cursor_width, e.cursor_height }, { 2, 3, 4, 2, 1 },
		"current cell")
	check_list({ e.selection_floor, e.selection_start_col, e.selection_start_row, e.selection_end_col,
		e.selection_end_row }, { 1, 2, 3, 5, 6 }, "selection")
	check_eq(tolua.type(e.grid_color), "Color", "colour member")
	check_list({ e.grid_color.r, e.grid_color.g, e.grid_color.b, e.grid_color.a }, { 1, 2, 3, 4 }, "grid colour")
	check_eq(e.grid_visible, false, "grid hidden")
	check_eq(m:edit_is_grid_visible(), false, "and says so")
	check_eq(m:is_edit_mode(), true, "is_edit_mode")
	check_eq(e.grid_material, nil, "no material yet")
end

-- Object members are counted references: boxed when read, nil clears them,
-- and the holder keeps the object alive.
function T.object_variables_are_boxed_and_take_nil()
	local reg = debug.getregistry()
	local item = Quillmere.Item()
	local pack = IAPI_Layer()
	item.content_pack = pack
	check(rawequal(item.content_pack, pack), "the same userdata comes back")
	check(reg.tolua_irefbox[item.content_pack] ~= nil, "boxed")
	-- The item's reference keeps the object when Lua lets go of it.
	local level = Quillmere.Map(2, 2, 1, 3, 3)
	level:set_id(77)
	item.content_pack = level
	level = nil
	pack = nil
	full_gc()
	check_eq(item.content_pack:get_id(), 77, "the item keeps the level alive")
	item.content_pack = nil
	check_eq(item.content_pack, nil, "nil clears")
	check_error("invalid type in variable assignment.", function()
		item.content_pack = 5
	end)
	-- A theme's volume likewise.
	local model = Quillmere.FloorThemeModel()
	local sphere = SphereVolume(2)
	model.volume = sphere
	check(rawequal(model.volume, sphere), "volume comes back")
	check(reg.tolua_irefbox[model.volume] ~= nil, "volume boxed")
	model.volume = nil
	check_eq(model.volume, nil, "volume cleared")
	-- Copies share the references.
	level = Quillmere.Map()
	item.content_pack = level
	item.points = 3
	local copy = Quillmere.Item(item)
	check(rawequal(copy.content_pack, level), "copy shares")
	check_eq(copy.points, 3, "points copied")
end

function T.item_positions_and_static_location()
	local key = 2 + 5 * 256 + 7 * 65536
	check_list({ Quillmere.Map:get_location(key, 0, 0, 0) }, { 2, 5, 7 }, "floor, column, row")
	check_error("error in function 'get_location'", function()
		Quillmere.Map.get_location(Quillmere.Map(), key, 0, 0, 0)
	end)
	local m = Quillmere.Map(2, 2, 3, 8, 8)
	local t = m:get_position_for_item(1, 2, 3, Quillmere.CELL_RIGHT)
	local p = t:get_translation()
	check_list({ p.x, p.y, p.z }, { 5, 2, 7 }, "item position")
	-- In-out numbers come back after the result, in parameter order.
	local wide = Quillmere.Map(2, 2, 3, 30, 30)
	check_list({ wide:get_bundle_pos(wide:get_bundle_idx(0, 12, 25), 0, 0, 0) }, { 0, 10, 20 }, "bundle corner")
	check_eq(m:has_item(0, 1, 1), false, "no item")
	check_eq(m:get_item(0, 1, 1).points, 0, "an absent item is a default one")
	check_eq(tolua.type(m:get_item_map()), "const std::map<Quillmere::ItemMapPosition,Quillmere::Item>", "item map")
	-- An item without a scene is refused.
	clear_engine_reports()
	m:add_item(0, 1, 1, Quillmere.Item())
	check_eq(m:has_item(0, 1, 1), false, "refused")
	check_list(engine_reports(), { "Condition ' !p_item.node ' failed." }, "report")
end

function T.level_identity_and_property_form()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	m:set_id(12)
	m:set_next_level_id(13)
	check_list({ m:get_id(), m:get_next_level_id() }, { 12, 13 }, "ids")
	check_eq(m:get_name(), "Map", "name")
	check_eq(m:get_type(), "Quillmere::Map", "type")
	m:set("name", "first")
	m:set("description", "two floors")
	local path = TEST_DIR .. "/level.map"
	check_eq(m:serialize_to_file(path), OK, "saved")
	local back = Quillmere.Map()
	check_eq(back:load_from_file(path), OK, "loaded")
	check_list({ back:get_floor_count(), back:get_column_count(), back:get_row_count() }, { 2, 4, 4 }, "size restored")
	check_eq(back:get("name"), "first", "name restored")
	check_eq(back:get("description"), "two floors", "description restored")
	check(back:load_from_file(TEST_DIR .. "/none.map") ~= OK, "a missing file fails")
	local hint = m:get_property_hint("name")
	check_eq(tolua.type(hint), "IAPI::PropertyHint", "hint by value")
	local list = List_IAPI__PropertyInfo_()
	m:get_property_list(list)
	check(list:size() > 0, "properties listed")
end

function T.map_data_catalogue()
	check_eq(Quillmere.MapData:get_singleton(), nil, "no catalogue yet")
	local data = Quillmere.MapData()
	check(rawequal(Quillmere.MapData:get_singleton(), data), "the new catalogue is the singleton")
	check_eq(data:get_floor_count(), 0, "empty")
	local model = Quillmere.FloorThemeModel()
	model.floor_type = Quillmere.TYPE_HALF_BLOCK
	model.color = rgba(10, 20, 30, 255)
	check_eq(data:add_floor(model), 0, "first theme")
	check_eq(data:get_floor_count(), 1, "one theme")
	local stored = data:get_floor(0)
	check_eq(tolua.type(stored), "const Quillmere::FloorThemeModel", "a constant view")
	check_eq(stored.floor_type, Quillmere.TYPE_HALF_BLOCK, "type kept")
	check_eq(stored.color.g, 20, "colour kept")
	check_eq(stored.model, nil, "no model")
	local pack = IAPI_Layer()
	data:add_content_pack(pack)
	check_eq(data:get_content_pack_count(), 1, "one pack")
	check(rawequal(data:get_content_pack(0), pack), "the pack itself")
	-- A pack is known by the catalogue index of its first theme, which comes
	-- after the theme added before it.
	check_eq(data:get_pack_index(pack), 1, "pack index")
	check_eq(data:get_pack_index(IAPI_Layer()), -1, "unknown pack")
	data:clear()
	check_eq(data:get_floor_count(), 0, "cleared")
	data:delete()
	check_eq(Quillmere.MapData:get_singleton(), nil, "deleting the catalogue ends the singleton")
end

function T.level_server_without_a_server()
	local server = Quillmere.MapServer("127.0.0.1", 1)
	check_eq(server:get_status(), Quillmere.MapServer.STATUS_NONE, "idle")
	check_eq(server:get_user_info(server:set_user_info("secret")), "secret", "user info round trip")
	check(server:set_user_info("secret") ~= "secret", "scrambled")
	clear_engine_reports()
	check_eq(server:request_map(4), FAILED, "nobody listens")
	check_eq(server:get_status(), Quillmere.MapServer.STATUS_NONE, "still idle")
	local reports = engine_reports()
	check_eq(reports[#reports], "Condition ' request_client.connect(host, port) != 0 ' failed. returned: FAILED",
		"report")
	check_eq(server:get_request_response(), "", "no reply")
	server:clear()
	server:delete()
end

-- After delete the script's handle names no client: every use is an error
-- that says the object was deleted (never freed memory), and the script goes
-- on.
function T.deleted_level_server_client_refuses_calls()
	local server = Quillmere.MapServer("127.0.0.1", 1)
	server:delete()
	check_eq(tolua.type(server), "deleted Quillmere::MapServer", "type")
	local uses = {
		{ "attempt to index field 'request_create_user' of a deleted object (Quillmere::MapServer)", function()
			return server:request_create_user("user", "password", "user@example.com", 1)
		end },
		{ "argument #1 is 'deleted Quillmere::MapServer'", function()
			return Quillmere.MapServer.request_create_user(server, "user", "password", "user@example.com", 1)
		end },
		{ "attempt to index field 'STATUS_NONE' of a deleted object", function() return server.STATUS_NONE end },
		{ "attempt to assign field 'host' of a deleted object", function() server.host = "x" end },
		{ "argument #2 is 'deleted Quillmere::MapServer'", function() return Variant(server) end },
		{ "attempt to index field 'delete' of a deleted object", function() server:delete() end },
		{ "argument #1 is 'deleted Quillmere::MapServer'", function() Quillmere.MapServer.delete(server) end },
	}
	for _, u in ipairs(uses) do
		check_error(u[1], u[2])
	end
	full_gc()
	local other = Quillmere.MapServer("127.0.0.1", 1)
	check_eq(other:get_status(), Quillmere.MapServer.STATUS_NONE, "a new client works")
	other:delete()
end

-- The local cache: a level stored from a table of values and loaded back
-- into another level. The table goes by value: the caller's keeps the level.
function T.level_server_local_cache_round_trip()
	local server = Quillmere.MapServer("127.0.0.1")
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	m:set_id(31)
	m:set("name", "cached")
	local values = Table_String_Variant_()
	values:set("id", 31)
	values:set("map", m)
	values:set("author", "someone")
	local path = TEST_DIR .. "/map_31"
	check_eq(server:store_local_map(values, path), OK, "stored")
	check(rawequal(values:get("map"), m), "the caller's table still holds the level")
	local back = Quillmere.Map()
	check_eq(server:load_local_map(31, back, path), OK, "loaded")
	check_eq(back:get("name"), "cached", "name")
	check_list({ back:get_floor_count(), back:get_column_count(), back:get_row_count() }, { 2, 4, 4 }, "size")
	local f = VariantFile()
	check_eq(f:load(path), OK, "a variant file")
	check_eq(f:get("author"), "someone", "the table's other values")
	check_eq(f:get("id"), 31, "id")
	clear_engine_reports()
	check_eq(server:load_local_map(31, nil, path), ERR_INVALID_PARAMETER, "no level to load into")
	check_eq(server:store_local_map(Table_String_Variant_(), path), ERR_INVALID_DATA, "nothing to store")
	check_list(engine_reports(), { "Condition ' p_map.is_null() ' failed. returned: ERR_INVALID_PARAMETER",
		"Condition ' !p_table.has(\"map\") ' failed. returned: ERR_INVALID_DATA" }, "reports")
end

function T.variant_files_round_trip()
	local path = TEST_DIR .. "/values.vf"
	local f = VariantFile()
	f:set("name", "level one")
	f:set("count", 5)
	f:set("where", Vector3(1, 2, 3))
	check_eq(f:save(path), OK, "saved")
	local g = VariantFile()
	check_eq(g:load(path), OK, "loaded")
	check_eq(g:has_var("count"), true, "has count")
	check_eq(g:has_var("missing"), false, "no such value")
	check_eq(g:get("name"), "level one", "string")
	check_eq(g:get("count"), 5, "number")
	check_eq(tolua.type(g:get("where")), "Vector3", "vector")
	check_eq(g:get("missing"), nil, "absent value is nil")
	g:clear()
	check_eq(g:has_var("name"), false, "cleared")
	check(g:load(TEST_DIR .. "/none.vf") ~= OK, "missing file")
end

-- HelpersC has no instances: every function is called on the class table.
function T.helpers_are_class_functions()
	check_eq(rawget(HelpersC, "new"), nil, "no constructor")
	check_eq(rawget(HelpersC, ".collector"), nil, "not collected")
	check_eq(HelpersC:is_debug(), false, "is_debug")
	HelpersC:encrypt_db()
	-- Every wrapper wants the class table first: an object there is refused
	-- by the first overload as much as by the last.
	for name in pairs(helpers) do
		check_error("error in function '" .. name .. "'", HelpersC[name], Quillmere.Cell())
	end
	-- Without a scene there is no gravity: vectors keep all their height.
	local g = HelpersC:get_gravity_normal()
	check_list({ g.x, g.y, g.z }, { 0, 0, 0 }, "no world, no gravity")
	HelpersC:set_neighbour_size(100)
	check_eq(HelpersC:get_neighbour_size(), 64, "neighbour slots are capped")
	HelpersC:set_neighbour_size(3)
	check_eq(HelpersC:get_neighbour_size(), 3, "neighbour size")
	check_eq(HelpersC:get_map(), nil, "no level shown")
	check_eq(HelpersC:intersect_segment(Vector3(0, 0, 0), Vector3(0, 1, 0)), nil, "no world to hit")
	check_eq(HelpersC:get_child_type(nil, "Node", true), nil, "no node")
	local tinted = HelpersC:mix_image_color(Image(), rgba(255, 0, 0, 255))
	check_eq(tolua.type(tinted), "Image", "a tinted copy by value")
end

-- The helpers' overloads each take their own trailing arguments; what they
-- leave out takes the helper's defaults.
function T.helper_overloads_reach_their_arguments()
	local body = RigidBody(SphereVolume(1), 1)
	local function v(x, y, z)
		return Vector3(x, y, z)
	end
	local cases = {
		-- side velocity about the body's Z axis, every side part removed
		{ function() HelpersC:rigidbody_remove_side_velocity(body) end, { 0, 0, 4 } },
		{ function() HelpersC:rigidbody_remove_side_velocity(body, 0.5) end, { 1, 1.5, 4 } },
		{ function() HelpersC:rigidbody_remove_side_velocity(body, 1, v(1, 0, 0)) end, { 2, 0, 0 } },
		{ function() HelpersC:rigidbody_remove_side_velocity(body, 1, v(1, 0, 0), v(0, 3, 0)) end, { 2, 3, 0 } },
		{ function() HelpersC:rigidbody_remove_linear_velocity(body) end, { 0, 0, 0 } },
		{ function() HelpersC:rigidbody_remove_linear_velocity(body, 0.25) end, { 1.5, 2.25, 3 } },
	}
	for i, case in ipairs(cases) do
		body:set_linear_velocity(v(2, 3, 4))
		case[1]()
		local u = body:get_linear_velocity()
		check_list({ u.x, u.y, u.z }, case[2], "case " .. i)
	end
	check_error("error in function 'rigidbody_remove_side_velocity'", function()
		HelpersC:rigidbody_remove_side_velocity(body, 1, v(1, 0, 0), v(0, 3, 0), 5)
	end)
	-- Without a world nothing is hit and no floor is found.
	check_eq(HelpersC:rigidbody_finds_floor(body), false, "no floor")
	check_eq(HelpersC:rigidbody_finds_floor(body, v(1, 0, 0), 2), false, "no floor ahead")
	check_eq(HelpersC:rigidbody_intersect_volume(body), false, "nothing touched")
	check_eq(HelpersC:rigidbody_intersect_volume(body, 1, v(0, 1, 0)), false, "nothing touched ahead")
	local sep = HelpersC:intersect_volume_and_fetch_separation(nil, Matrix4())
	check_list({ sep.x, sep.y, sep.z }, { 0, 0, 0 }, "no volume, no separation")
	check_eq(HelpersC:intersect_segment(v(0, 0, 0), v(0, 1, 0), nil, 1), nil, "no world to hit")
end

-- An item's scene is a counted reference: boxed, shared with the level that
-- holds the item, cleared by nil.
function T.items_hold_their_scenes()
	local reg = debug.getregistry()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	local parent = DummyNode()
	m:set_item_parent(parent)
	local item = Quillmere.Item()
	local scene = Quillmere.MapItemScene()
	check_eq(tolua.type(scene), "Quillmere::MapItemScene", "scene type")
	item.node = scene
	item.points = 4
	check(rawequal(item.node, scene), "the same userdata comes back")
	check(reg.tolua_irefbox[item.node] ~= nil, "boxed")
	m:add_item(1, 2, 3, item)
	check_eq(m:has_item(1, 2, 3), true, "placed")
	local placed = m:get_item(1, 2, 3)
	check(rawequal(placed.node, scene), "the level holds the same scene")
	check_eq(placed.points, 4, "points")
	check_eq(m:edit_get_total_used_points(), 4, "points counted")
	check(rawequal(scene:get_map(), m), "the scene knows its level")
	check(rawequal(HelpersC:get_child_type(parent, "Quillmere::MapItemScene", false), scene), "attached below the parent")
	local where = scene:get_position()
	check_list({ where.x, where.y, where.z }, { 2, 1, 3 }, "the scene's cell: column, floor, row")
	scene:set_nodes_state(false)
	scene:set_nodes_state(true, nil)
	m:remove_item(1, 2, 3)
	check_eq(m:has_item(1, 2, 3), false, "removed")
	check_eq(m:edit_get_total_used_points(), 0, "points returned")
	check_eq(HelpersC:get_child_type(parent, "Quillmere::MapItemScene", false), nil, "detached")
	item.node = nil
	check_eq(item.node, nil, "nil clears")
end

-- A released level lets go of its items and cells at once, while the
-- script still holds it, and its handle stays safe to touch.
function T.a_released_level_lets_go_and_stays_safe_to_touch()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	local parent = DummyNode()
	m:set_item_parent(parent)
	local item = Quillmere.Item()
	local scene = Quillmere.MapItemScene()
	item.node = scene
	m:add_item(1, 2, 3, item)
	local c = Quillmere.Cell()
	c.floor_theme = 0
	m:set_cell(0, 1, 1, c)
	m:set("name", "Kept")
	m:release()
	check_eq(HelpersC:get_child_type(parent, "Quillmere::MapItemScene", false), nil, "the item left its parent")
	check_eq(scene:get_parent(), nil, "the scene has no parent")
	check_eq(m:get_floor_count(), 0, "no floors")
	check_eq(m:get_stored_cell_count(), 0, "no cells")
	check_eq(m:has_item(1, 2, 3), false, "no item")
	check_eq(m:get_item_parent(), nil, "no item parent")
	check_eq(m:get("name"), "", "no name")
	-- Touching what is gone reports; nothing is freed twice.
	clear_engine_reports()
	check_eq(m:get_cell(0, 1, 1):is_empty(), true, "an empty cell")
	check(#engine_reports() > 0, "reported")
	m:release()
	m:set_map_size(1, 3, 3)
	check_eq(m:get_floor_count(), 1, "usable again")
end

-- The level node, and a Lua class over its override class whose static
-- volume the engine asks for.
function T.level_node_and_its_lua_override()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	local r = Quillmere.MapRender(m, nil)
	check_eq(tolua.type(r), "Quillmere::MapRender", "node type")
	check(rawequal(r:get_map(), m), "its level")
	check_eq(tolua.type(r:get_static_volume()), "Rect3", "box by value")
	r:debug_set_force_camera(nil)
	class("ScriptRender", Quillmere.Lua__MapRender)
	function ScriptRender:get_static_volume()
		local box = self:MapRender__get_static_volume()
		box.size.y = box.size.y + 100
		return box
	end
	local sr = ScriptRender:new(m, nil)
	check_eq(tolua.type(sr), "Quillmere::Lua__MapRender", "override type")
	local own = sr:MapRender__get_static_volume()
	local seen = Quillmere.MapRender.get_static_volume(sr)
	check_eq(seen.size.y, own.size.y + 100, "the engine's call answered by Lua")
	check_eq(seen.size.x, own.size.x, "the rest from the base call")
	check_eq(sr:get_name(), r:get_name(), "get_name falls back")
end

-- A Lua class over the override class of levels keeps the override's own
-- type, is attached, and answers the engine's calls.
local function define_level()
	class("ScriptLevel", Quillmere.Lua__Map)
	function ScriptLevel:__init__()
		self.label = "cellar"
		self.asked = {}
	end
	function ScriptLevel:get_name()
		return "scripted " .. self.label
	end
	function ScriptLevel:get(path)
		table.insert(self.asked, path)
		if path == "lua/answer" then
			return 42
		end
		return self:Map__get(path)
	end
end

function T.lua_level_keeps_its_override_type()
	define_level()
	local level = ScriptLevel:new()
	check_eq(tolua.type(level), "Quillmere::Lua__Map", "override type")
	check_eq(level.label, "cellar", "Lua fields reached")
	-- The engine's virtual calls find the Lua methods.
	check_eq(Quillmere.Map.get_name(level), "scripted cellar", "get_name through the engine")
	check_eq(level:Map__get_name(), "Map", "base call")
	check_eq(IAPI.get(level, "lua/answer"), 42, "get answered by Lua")
	IAPI.set(level, "name", "cave")
	check_eq(IAPI.get(level, "name"), "cave", "base call inside the override")
	check_list(level.asked, { "lua/answer", "name" }, "what was asked")
	-- Operations Lua does not define keep the engine's behaviour.
	check_eq(level:get_type(), "Quillmere::Map", "get_type falls back")
	check(level._signal_handler ~= nil, "signal handler")
	-- Made and pushed again by the engine, it keeps the same userdata.
	local m = Quillmere.Lua__Map()
	check_eq(tolua.type(m), "Quillmere::Lua__Map", "plain construction")
	check_eq(Quillmere.Map.get_name(m), "Map", "detached: the engine's own")
end

-- For the engine-side test.
T.make_level = function()
	define_level()
	return ScriptLevel:new()
end

function T.argument_errors_name_the_function()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	check_error("invalid 'self' in function 'get_cell'", function()
		Quillmere.Map.get_cell(nil, 0, 0, 0)
	end)
	check_error("error in function 'get_cell'", function()
		m:get_cell("a", 0, 0)
	end)
	check_error("error in function 'get_cell'", function()
		m:get_cell(0, 0, 0, 0)
	end)
	check_error("error in function 'add_item'", function()
		m:add_item(0, 0, 0, nil)
	end)
	check_error("error in function 'new'", function()
		Quillmere.Map("x")
	end)
end

return T
