-- Cases for the game's Save (data/scripts/game.lua), run by the game program
-- itself without a window over an object database of its own: a level that
-- is not the stored object (as a downloaded one is) is saved where the next
-- start loads it, a refused save leaves the stored level as it was, and a
-- level past a bound of the level read is neither saved nor uploaded.
-- Prints "PASS name" or "FAIL name: why" per case, then "done".

require("scripts/game.lua")
local content = require("scripts/content.lua")
local level = require("scripts/level.lua")

local support = require("case_support.lua")
local case, expect = support.case, support.expect
local item_count = support.item_count

-- The object database, holding the sample pack with its themes' scenes.
local sql, db = support.sample_pack_db("save.db", false)
local persist = IAPI_Persist:get_singleton()
local catalogue = Quillmere.MapData()
local pack = assert(content.load_pack(), "no pack")
local base = catalogue:get_pack_index(pack)
local BRICK, MOSS, SLATE = base + level.BRICK, base + level.MOSS, base + level.SLATE
local pack_rows = 1 + #content.THEMES

-- Every stored row beside the pack's as "id path".
local function rows()
	local list = {}
	assert(sql:query("SELECT id, path FROM objects WHERE id > " .. pack_rows .. " ORDER BY id") == OK)
	local more = not sql:cursor_is_at_end()
	while more do
		local _, id = sql:cursor_get_column(0, Variant())
		local _, path = sql:cursor_get_column(1, Variant())
		table.insert(list, tostring(id) .. " " .. tostring(path))
		more = sql:cursor_next()
	end
	return table.concat(list, ", ")
end

-- A level of the sample's shape: slate on floor 0, `theme` in the editor's
-- start cell.
local EDIT_F, EDIT_C, EDIT_R = level.EDIT_START[1], level.EDIT_START[2], level.EDIT_START[3]
local function level_with(theme)
	local map = Quillmere.Map(2, 2, 3, level.COLUMNS, level.ROWS)
	map:set_map_data(catalogue)
	for c = 0, level.COLUMNS - 1 do
		for r = 0, level.ROWS - 1 do
			map:set_cell(0, c, r, content.make_cell(SLATE))
		end
	end
	map:set_cell(EDIT_F, EDIT_C, EDIT_R, content.make_cell(theme))
	return map
end

-- A game loop playing `map`, with a stand-in panel; its methods are
-- GameLoop's. The statuses and the output lines are gathered.
local function loop_over(map)
	local seen = { statuses = {}, lines = {} }
	local loop = { map = map, root = SceneNode() }
	loop.panel = { set_status = function(_, t) table.insert(seen.statuses, t) end }
	setmetatable(loop, { __index = function(_, k) return GameLoop[k] end })
	return loop, seen
end

-- Saves through the loop, gathering what it prints.
local function save(loop, seen)
	local print_ = print
	print = function(line) table.insert(seen.lines, line) end
	local ok, err = pcall(loop.save, loop)
	print = print_
	assert(ok, err)
end

-- The save's last printed line names the stored level's path.
local function expect_saved(seen)
	expect(seen.lines[#seen.lines] == "saved /levels/sample", tostring(seen.lines[#seen.lines]))
end

-- The level the next start shows.
local function next_start_level()
	local map, why = loop_over(nil):load_stored_level()
	expect(map, "the stored level does not load: " .. tostring(why))
	return map
end

-- The theme in the editor's start cell of the level the next start shows,
-- as its number within the pack (a level that loads the pack again may
-- register its themes again, under other catalogue numbers).
local function stored_theme()
	local map = next_start_level()
	local model = catalogue:get_floor(map:get_cell(EDIT_F, EDIT_C, EDIT_R).floor_theme)
	return base + model.floor_index
end

-- Uploads through the loop over a server that counts what it is asked;
-- gives the status lines and the count.
local function upload(loop)
	local net = require("scripts/net.lua")
	local statuses, asked = {}, 0
	local session = net.new_session({ host = "127.0.0.1", port = 1, user = "u", password = "p" },
		function(t) table.insert(statuses, t) end)
	session.server = {
		request_create_user = function() asked = asked + 1; return OK end,
		get_account_call = function() return Quillmere.MapServer.ACCOUNT_CALL_ANSWERED end,
		request_upload_map = function() asked = asked + 1; return OK end,
	}
	loop.session = session
	local set_status = loop.panel.set_status
	loop.panel.set_status = function(_, t) table.insert(statuses, t) end
	local ok, err = pcall(loop.upload, loop)
	loop.panel.set_status = set_status
	assert(ok, err)
	return statuses, asked
end

case("a save after a download replaces the stored level and names the path it is at", function()
	local stored = level_with(BRICK)
	expect(persist:save(stored, level.PATH) == OK, "the stored level")
	local stored_rows = rows()
	expect(stored_rows == stored:get_ID() .. " /levels/sample", stored_rows)

	local downloaded = level_with(MOSS)
	local loop, seen = loop_over(downloaded)
	save(loop, seen)
	expect(seen.statuses[#seen.statuses] == "Saved /levels/sample", tostring(seen.statuses[#seen.statuses]))
	expect_saved(seen)
	expect(rows() == stored_rows, "rows now: " .. rows())
	expect(downloaded:get_ID() == stored:get_ID(), "the playing level is not the stored one")
	expect(stored_theme() == MOSS, "the next start shows the old level")

	-- Saved again after an edit: the same row.
	downloaded:set_cell(EDIT_F, EDIT_C, EDIT_R, content.make_cell(SLATE))
	save(loop, seen)
	expect(rows() == stored_rows and stored_theme() == SLATE, "a second save")
end)

case("a refused save says so and keeps the stored level", function()
	local before = rows()
	local theme = stored_theme()
	local downloaded = level_with(BRICK)
	local loop, seen = loop_over(downloaded)
	-- The database refuses to rewrite the stored row.
	assert(sql:query("CREATE TRIGGER refuse BEFORE UPDATE ON objects BEGIN SELECT RAISE(ABORT, 'refused'); END") == OK)
	save(loop, seen)
	assert(sql:query("DROP TRIGGER refuse") == OK)
	local status = seen.statuses[#seen.statuses] or ""
	expect(status:find("^Save failed") and status:find("unchanged"), status)
	expect(#seen.lines == 1 and seen.lines[1]:find("^save failed %d+$"), tostring(seen.lines[1]))
	expect(downloaded:get_ID() == -1, "the playing level took an ID")
	expect(rows() == before, "rows now: " .. rows())
	expect(stored_theme() == theme, "the stored level changed")

	-- Nothing is left half done: the same save goes through now.
	save(loop, seen)
	expect_saved(seen)
	expect(rows() == before and stored_theme() == BRICK, "the save after the refusal")
end)

case("a level's song plays only from the music folder, also after a save and the next start", function()
	local default = "res://music/level.xm"
	local songs = {
		{ "theme.xm", "res://music/theme.xm" },
		{ "res://music/level.xm", default },
		{ "res://music/Other_2-b.xm", "res://music/Other_2-b.xm" },
		{ string.rep("a", 64) .. ".xm", "res://music/" .. string.rep("a", 64) .. ".xm" },
		{ string.rep("a", 65) .. ".xm", default },
		{ "", default },
		{ "/etc/passwd", default },
		{ "../level.xm", default },
		{ "res://music/../game.cfg", default },
		{ "res://music/../../outside.xm", default },
		{ "res://music/sub/a.xm", default },
		{ "res://music/", default },
		{ "res://scripts/game.lua", default },
		{ "user://a.xm", default },
		{ "file:///tmp/a.xm", default },
		{ "C:\\music\\a.xm", default },
		{ "a.lua", default },
		{ "a.XM", default },
		{ "a.xm.lua", default },
		{ ".xm", default },
		{ "-a.xm", default },
		{ "_a.xm", default },
		{ "a b.xm", default },
		{ "a.xm\n", default },
		{ "caf\195\169.xm", default },
	}
	for _, k in ipairs(songs) do
		local map = level_with(SLATE)
		map:set("song", k[1])
		local got = GameLoop.song_file(map)
		expect(got == k[2], string.format("%q gives %q", k[1], got))
	end
	expect(GameLoop.song_file(level_with(SLATE)) == default, "a level without a song")

	-- A downloaded level naming a file elsewhere, saved: the next start
	-- loads the level with its text as stored, and plays the default song.
	for _, k in ipairs({ { "/etc/passwd", default }, { "theme.xm", "res://music/theme.xm" } }) do
		local downloaded = level_with(MOSS)
		downloaded:set("song", k[1])
		local loop, seen = loop_over(downloaded)
		save(loop, seen)
		expect_saved(seen)
		local map = next_start_level()
		expect(map:get("song") == k[1], "stored as " .. tostring(map:get("song")))
		expect(GameLoop.song_file(map) == k[2], k[1] .. " plays " .. GameLoop.song_file(map))
	end
end)

case("a level past a bound of the read is neither saved nor uploaded, and the status names each figure", function()
	local FIGURES = { "play-mode faces", "edit-mode faces", "play-mode bundles", "edit-mode bundles", "cell surfaces" }
	-- Blocks of brick on 255 x 255 floors; `put(f, c, r)` places one.
	local function big_level(floors, fill)
		local map = Quillmere.Map(2, 2, floors, 255, 255)
		map:set_map_data(catalogue)
		local cell = content.make_cell(BRICK)
		fill(function(f, c, r) map:set_cell(f, c, r, cell) end)
		return map
	end
	-- A block on the floors from 0 to `last`, `floor_step` apart, at every
	-- `cell_step`-th column and row.
	local function blocks(last, floor_step, cell_step)
		return function(put)
			for f = 0, last, floor_step do
				for r = 0, 254, cell_step do
					for c = 0, 254, cell_step do
						put(f, c, r)
					end
				end
			end
		end
	end
	-- A block in each edit-mode bundle of the floors from 0 to `last`, in
	-- twos by twos across the bundles' corners (4 faces each in edit mode,
	-- so that the bundles pass their bound within the face bounds).
	local function corners(last)
		return function(put)
			for f = 0, last do
				for r = 0, 254 do
					for c = 0, 254 do
						if (c % 20 == 9 or c % 20 == 10) and (r % 20 == 9 or r % 20 == 10) then
							put(f, c, r)
						end
					end
				end
			end
		end
	end
	local shapes = {
		-- The game's own editor can place these one block at a time.
		{ "two full floors of boxes", 2, blocks(1, 1, 1), { "play-mode faces", "edit-mode faces" } },
		{ "a block per play-mode bundle on 7 layers", 61, blocks(60, 10, 10), { "play-mode bundles" } },
		{ "a block per edit-mode bundle on 19 floors", 19, corners(18), { "edit-mode bundles" } },
	}
	local stored_rows = rows()
	local theme = stored_theme()
	for _, shape in ipairs(shapes) do
		local name = shape[1]
		local map = big_level(shape[2], shape[3])
		local why = map:get_show_refusal()
		for _, figure in ipairs(FIGURES) do
			local named = string.find(why, figure .. " ", 1, true) ~= nil
			local wanted = false
			for _, w in ipairs(shape[4]) do
				wanted = wanted or w == figure
			end
			expect(named == wanted, name .. ": " .. figure .. " in \"" .. why .. "\"")
		end
		expect(select(2, string.gsub(why, " past its bound ", "")) == #shape[4], name .. ": " .. why)

		local loop, seen = loop_over(map)
		save(loop, seen)
		local status = seen.statuses[#seen.statuses] or ""
		expect(status == "Save refused: " .. why .. ": the stored level is unchanged", name .. ": " .. status)
		expect(seen.lines[#seen.lines]:find("^save failed %d+$"), name .. ": " .. tostring(seen.lines[#seen.lines]))
		expect(map:get_ID() == -1, name .. ": the level took an ID")
		-- The next start shows what the player had.
		expect(rows() == stored_rows, name .. ": rows now " .. rows())
		expect(stored_theme() == theme, name .. ": the stored level changed")

		-- Upload: nothing asked of the server, nothing sent.
		local statuses, asked = upload(loop)
		expect(asked == 0, name .. ": the server was asked")
		expect(statuses[#statuses] == "Upload refused: " .. why .. ": nothing was sent", name .. ": " .. tostring(statuses[#statuses]))
		-- The engine's writer refuses it too.
		local server = Quillmere.MapServer("127.0.0.1", 1, "u", "p")
		expect(server:request_upload_map(map, Table_String_Variant_(), 0) ~= OK, name .. ": the request was made")
		expect(server:get_status() == Quillmere.MapServer.STATUS_NONE, name .. ": a request is under way")
	end

	-- Just under the bound: a block per edit-mode bundle on 18 floors is
	-- saved and shown at the next start (the others are in the engine's
	-- tests).
	local under = big_level(18, corners(17))
	expect(under:get_show_refusal() == "", under:get_show_refusal())
	local loop, seen = loop_over(under)
	save(loop, seen)
	expect_saved(seen)
	local shown = next_start_level()
	expect(shown:get_stored_cell_count() == 18 * 26 * 26, "stored cells: " .. shown:get_stored_cell_count())
end)

case("the editor refuses the block that would pass the budget, so the level on screen is saved and shown whole", function()
	-- 8,100 rows holding one block each (a download can bring that many),
	-- then the editor sets blocks in 60 rows more: the read takes one pool
	-- block per occupied row, so past its bound every further block is
	-- refused, the status names the figure, and the level stays savable.
	local map = Quillmere.Map(2, 2, 33, 255, 255)
	map:set_map_data(catalogue)
	local cell = content.make_cell(BRICK)
	local placed = 0
	for f = 0, 32 do
		for r = 0, 254 do
			if placed < 8100 then
				map:set_cell(f, 0, r, cell)
				placed = placed + 1
			end
		end
	end
	expect(map:get_show_refusal() == "", map:get_show_refusal())
	local loop, seen = loop_over(map)
	loop.edit = true
	loop.panel.selected_theme = function() return level.BRICK end
	local refused, set = 0, 0
	local last_refusal
	for i = 1, 60 do
		local row = placed + i - 1
		loop.cursor = { math.floor(row / 255), 0, row % 255 }
		local cells = map:get_stored_cell_count()
		loop:set_block()
		local status = seen.statuses[#seen.statuses] or ""
		if status:find("^Edit refused: ") then
			refused = refused + 1
			last_refusal = status
			expect(map:get_stored_cell_count() == cells, "a refused edit changed the level")
		else
			set = set + 1
			expect(map:get_stored_cell_count() == cells + 1, "status " .. status)
		end
	end
	expect(set > 0 and refused > 0, "set " .. set .. ", refused " .. refused)
	expect(last_refusal and last_refusal:find("pool blocks 8193 past its bound 8192: the level is unchanged$", 1, false),
		tostring(last_refusal))
	expect(map:get_show_refusal() == "", map:get_show_refusal())
	-- A clear is an edit too, and within the budget it is taken.
	loop.cursor = { 0, 0, 0 }
	loop:clear_block()
	expect(seen.statuses[#seen.statuses] == "Cleared 0 0 0", tostring(seen.statuses[#seen.statuses]))

	local cells = map:get_stored_cell_count()
	save(loop, seen)
	expect(seen.statuses[#seen.statuses] == "Saved /levels/sample", tostring(seen.statuses[#seen.statuses]))
	expect(next_start_level():get_stored_cell_count() == cells, "the next start does not show the saved level whole")
end)

-- The level check's refusals: what the next start and every download
-- would refuse is never saved, uploaded or made by the editor. --------------

-- The crate's and the lantern's scenes, stored once for the cases below
-- (the levels above hold no item).
local function store_item_scenes()
	for n = 0, #content.ITEMS - 1 do
		local path = content.pack_path("items", n)
		if db:get_ID(path) < 0 then
			expect(persist:save(Quillmere.MapItemScene(), path) == OK, "the scene of item " .. n)
		end
	end
end

-- A crate in every cell of floors 0 and 1 of `map`.
local CRATES = 2 * level.COLUMNS * level.ROWS
local function put_crates(map)
	for f = 0, 1 do
		for c = 0, level.COLUMNS - 1 do
			for r = 0, level.ROWS - 1 do
				local item = Quillmere.Item()
				item.node = content.load(content.pack_path("items", 0))
				item.content_pack = pack
				item.points = content.ITEM_POINTS
				map:add_item(f, c, r, item)
			end
		end
	end
end

-- The stored level's row as the database holds it: its ID, path and bytes.
local function stored_row()
	assert(sql:query("SELECT id, path, hex(data) FROM objects WHERE path = '/" .. level.PATH .. "'") == OK)
	if sql:cursor_is_at_end() then
		return "none"
	end
	local row = {}
	for column = 0, 2 do
		local _, v = sql:cursor_get_column(column, Variant())
		table.insert(row, tostring(v))
	end
	return table.concat(row, " ")
end

-- Calls the loop's `method` (an edit), gathering what it prints.
local function gathered(loop, seen, method)
	local print_ = print
	print = function(line) table.insert(seen.lines, line) end
	local ok, err = pcall(loop[method], loop)
	print = print_
	assert(ok, err)
end

case("the last block is not cleared, and a level the check refuses is neither saved nor uploaded", function()
	store_item_scenes()
	-- The player's level: one brick block under crates.
	local map = Quillmere.Map(2, 2, level.FLOORS, level.COLUMNS, level.ROWS)
	map:set_map_data(catalogue)
	map:set_item_parent(SceneNode())
	map:set_cell(EDIT_F, EDIT_C, EDIT_R, content.make_cell(BRICK))
	put_crates(map)
	local loop, seen = loop_over(map)
	save(loop, seen)
	expect_saved(seen)
	local stored = stored_row()

	-- Clear on the last block: refused before it is made, and said so.
	loop.edit = true
	loop.cursor = { EDIT_F, EDIT_C, EDIT_R }
	gathered(loop, seen, "clear_block")
	expect(seen.statuses[#seen.statuses] == "Edit refused: empty level: the level is unchanged",
		tostring(seen.statuses[#seen.statuses]))
	expect(seen.lines[#seen.lines] == "edit refused", tostring(seen.lines[#seen.lines]))
	expect(map:get_stored_cell_count() == 1 and not map:get_cell(EDIT_F, EDIT_C, EDIT_R):is_empty(), "the block went")
	expect(item_count(map) == CRATES, item_count(map) .. " crates")
	-- Beside another block the same Clear is taken, and the block set back.
	loop.cursor = { EDIT_F, EDIT_C + 1, EDIT_R }
	loop.panel.selected_theme = function() return level.MOSS end
	gathered(loop, seen, "set_block")
	loop.cursor = { EDIT_F, EDIT_C, EDIT_R }
	gathered(loop, seen, "clear_block")
	expect(seen.statuses[#seen.statuses] == string.format("Cleared %d %d %d", EDIT_F, EDIT_C, EDIT_R),
		tostring(seen.statuses[#seen.statuses]))
	loop.panel.selected_theme = function() return level.BRICK end
	gathered(loop, seen, "set_block")
	loop.cursor = { EDIT_F, EDIT_C + 1, EDIT_R }
	gathered(loop, seen, "clear_block")
	expect(map:get_stored_cell_count() == 1, map:get_stored_cell_count() .. " blocks")

	-- A level the check refuses, however it came to be (a script, a game
	-- before this one): Save and Upload name the check's reason, and the
	-- stored level, the database row and the next start stay as they were.
	local refusals = {
		{ "empty level", function() map:set_cell(EDIT_F, EDIT_C, EDIT_R, Quillmere.Cell()) end },
		{ "unknown block theme", function()
			map:set_cell(EDIT_F, EDIT_C, EDIT_R, content.make_cell(catalogue:get_floor_count()))
		end },
	}
	for _, k in ipairs(refusals) do
		local why = k[1]
		k[2]()
		expect(select(2, level.check(map)) == why, why .. ": the check gives " .. tostring(select(2, level.check(map))))
		local lines = #seen.lines
		save(loop, seen)
		expect(seen.statuses[#seen.statuses] == "Save refused: " .. why .. ": the stored level is unchanged",
			why .. ": " .. tostring(seen.statuses[#seen.statuses]))
		expect(#seen.lines == lines + 1 and seen.lines[#seen.lines]:find("^save failed %d+$"),
			why .. ": " .. tostring(seen.lines[#seen.lines]))
		expect(stored_row() == stored, why .. ": the stored row changed")
		local shown = next_start_level()
		expect(shown:get_stored_cell_count() == 1 and item_count(shown) == CRATES,
			why .. ": the next start shows " .. shown:get_stored_cell_count() .. " blocks, " .. item_count(shown) .. " crates")

		local statuses, asked = upload(loop)
		expect(asked == 0, why .. ": the server was asked")
		expect(#statuses == 1 and statuses[1] == "Upload refused: " .. why .. ": nothing was sent",
			why .. ": " .. tostring(statuses[#statuses]))
	end

	-- The block back: the same Save goes through, and the next start shows
	-- what it saved.
	map:set_cell(EDIT_F, EDIT_C, EDIT_R, content.make_cell(SLATE))
	save(loop, seen)
	expect_saved(seen)
	expect(stored_theme() == SLATE and item_count(next_start_level()) == CRATES, "the next start")
end)

-- Stores what a game that saved a level without a block left (crates on
-- no block), a level the start refuses; gives the stored row.
local function store_refused_level()
	store_item_scenes()
	local old = Quillmere.Map(2, 2, level.FLOORS, level.COLUMNS, level.ROWS)
	old:set_map_data(catalogue)
	old:set_item_parent(SceneNode())
	put_crates(old)
	expect(persist:replace(old, level.PATH) == OK, "the old level stored")
	return stored_row()
end

case("a start that refuses the stored level shows a stand-in, which Save never writes over it", function()
	local stored = store_refused_level()

	local loop, seen = loop_over(nil)
	local map, why = loop:start_level()
	expect(why == "Level: stored level refused: empty level", tostring(why))
	expect(map:get_stored_cell_count() == 0 and item_count(map) == 0 and map:get_column_count() == level.COLUMNS,
		"the stand-in")
	loop.map = map
	save(loop, seen)
	expect(seen.statuses[#seen.statuses] == "Save refused: empty level: the stored level is unchanged",
		tostring(seen.statuses[#seen.statuses]))
	expect(stored_row() == stored, "the stand-in was written over the stored level")
	local statuses, asked = upload(loop)
	expect(asked == 0 and statuses[1] == "Upload refused: empty level: nothing was sent", tostring(statuses[1]))

	-- A block set on the stand-in makes it a level of the player's: saved,
	-- and shown by the next start.
	loop.edit = true
	loop.cursor = { EDIT_F, EDIT_C, EDIT_R }
	loop.panel.selected_theme = function() return level.MOSS end
	gathered(loop, seen, "set_block")
	save(loop, seen)
	expect_saved(seen)
	local again, why_again = loop_over(nil):start_level()
	expect(why_again == nil and again:get_stored_cell_count() == 1 and stored_theme() == MOSS, tostring(why_again))
end)

case("the start's stand-in is never saved over the stored level until the player changes it", function()
	local stored = store_refused_level()

	local loop, seen = loop_over(nil)
	local map = loop:start_level()
	loop.map = map
	-- A block a script puts on the stand-in makes it a level the level rule
	-- takes; it still stands in for the stored level.
	map:set_cell(0, 0, 0, content.make_cell(SLATE))
	expect(level.verdict(map), "the level rule refuses the stand-in with a block")
	save(loop, seen)
	expect(seen.statuses[#seen.statuses] ==
		"Save refused: the level shown only stands in for the stored one: the stored level is unchanged",
		tostring(seen.statuses[#seen.statuses]))
	expect(seen.lines[#seen.lines]:find("^save failed %d+$"), tostring(seen.lines[#seen.lines]))
	expect(stored_row() == stored, "the stand-in was written over the stored level")

	-- An edit that leaves the cell as it was is no change of the player's.
	loop.edit = true
	loop.cursor = { 0, 0, 0 }
	loop.panel.selected_theme = function() return level.SLATE end
	gathered(loop, seen, "set_block")
	save(loop, seen)
	expect(seen.statuses[#seen.statuses]:find("^Save refused: the level shown only stands in"),
		tostring(seen.statuses[#seen.statuses]))
	expect(stored_row() == stored, "the stand-in was written over the stored level after an unchanged cell")

	-- The player's edit makes it theirs: saved, and shown by the next start.
	loop.cursor = { EDIT_F, EDIT_C, EDIT_R }
	loop.panel.selected_theme = function() return level.MOSS end
	gathered(loop, seen, "set_block")
	save(loop, seen)
	expect_saved(seen)
	expect(stored_theme() == MOSS, "the next start does not show the edited stand-in")

	-- A level shown in its place (a download) is the player's to save.
	store_refused_level()
	loop, seen = loop_over(nil)
	loop.set_editor_look = function() end
	loop.map = loop:start_level()
	loop:show_level(level_with(BRICK))
	save(loop, seen)
	expect_saved(seen)
	expect(stored_theme() == BRICK, "the next start does not show the level shown")
end)

case("a smaller level shown while the editor is on takes the cursor, and an edit says only what it changed", function()
	-- The editor on over a level of the sample's size, its cursor at the
	-- editor's start cell (column 4, row 3).
	local loop, seen = loop_over(level_with(SLATE))
	-- Without a window there is no renderer to make the editor's overlays.
	loop.set_editor_look = function() end
	loop.edit = true
	loop.cursor = { EDIT_F, EDIT_C, EDIT_R }
	loop.panel.selected_theme = function() return level.BRICK end
	-- A downloaded level of 4 by 4 on one floor: column 4 is past its grid.
	local small = Quillmere.Map(2, 2, 1, 4, 4)
	small:set_map_data(catalogue)
	small:set_cell(0, 0, 0, content.make_cell(SLATE))
	loop:show_level(small)
	local cur = loop.cursor
	expect(cur[1] == 0 and cur[2] == 3 and cur[3] == 3, "the cursor is at " .. table.concat(cur, " "))
	local edit = small:get_edit_data()
	expect(edit.current_col == 3 and edit.current_row == 3, "the level's cursor is at " .. edit.current_col .. " " ..
		edit.current_row)

	-- Set and Clear at once; each line says what the level now holds.
	local steps = {
		{ "set_block", "Set Brick at 0 3 3", 2 },
		{ "set_block", "Brick is already at 0 3 3: the level is unchanged", 2 },
		{ "clear_block", "Cleared 0 3 3", 1 },
		{ "clear_block", "No block at 0 3 3: the level is unchanged", 1 },
		{ "set_block", "Set Brick at 0 3 3", 2 },
	}
	for _, k in ipairs(steps) do
		gathered(loop, seen, k[1])
		expect(seen.statuses[#seen.statuses] == k[2], k[2] .. ": " .. tostring(seen.statuses[#seen.statuses]))
		expect(small:get_stored_cell_count() == k[3], k[2] .. ": " .. small:get_stored_cell_count() .. " blocks")
	end

	-- A cursor off the grid (a floor or a cell the level lacks) changes
	-- nothing and says so.
	for _, at in ipairs({ { 0, 4, 3 }, { 0, 0, 4 }, { 0, -1, 0 }, { 1, 0, 0 } }) do
		for _, method in ipairs({ "set_block", "clear_block" }) do
			loop.cursor = { at[1], at[2], at[3] }
			local lines = #seen.lines
			gathered(loop, seen, method)
			local where = method .. " at " .. table.concat(at, " ")
			expect(seen.statuses[#seen.statuses] == "Edit refused: the cursor is outside the level: the level is unchanged",
				where .. ": " .. tostring(seen.statuses[#seen.statuses]))
			expect(#seen.lines == lines + 1 and seen.lines[#seen.lines] == "edit refused", where .. ": no output line")
			expect(small:get_stored_cell_count() == 2, where .. ": " .. small:get_stored_cell_count() .. " blocks")
		end
	end

	-- Saved, and the next start shows the small level with the brick.
	save(loop, seen)
	expect_saved(seen)
	local shown = next_start_level()
	expect(shown:get_column_count() == 4 and shown:get_row_count() == 4 and shown:get_stored_cell_count() == 2,
		"the next start shows " .. shown:get_column_count() .. " by " .. shown:get_row_count() .. ", " ..
		shown:get_stored_cell_count() .. " blocks")
	local model = catalogue:get_floor(shown:get_cell(0, 3, 3).floor_theme)
	expect(base + model.floor_index == BRICK, "the next start's cell 0 3 3")
end)

persist:set_db(nil)
print("done")
