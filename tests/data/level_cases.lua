-- Cases for the game's level check (data/scripts/level.lua) and for what a
-- hostile level costs the game on its way to it, run by the game program
-- itself without a window, over an object database of its own holding the
-- sample pack. Prints "PASS name" or "FAIL name: why" per case, then "done".

local content = require("scripts/content.lua")
local level = require("scripts/level.lua")

local support = require("case_support.lua")
local case, expect = support.case, support.expect
local item_count = support.item_count

-- The object database, holding the sample pack with its themes' and
-- items' scenes. The store is kept here: the registry does not hold it.
local _, db = support.sample_pack_db("levels.db", true)

-- The catalogue holds the pack's three themes, 0 to 2.
local catalogue = Quillmere.MapData:get_singleton() or Quillmere.MapData()
assert(content.load_pack(), "no pack")
local THEMES = catalogue:get_floor_count()
assert(THEMES == #content.THEMES, THEMES .. " themes")

local function block(theme)
	local c = Quillmere.Cell()
	c.floor_theme = theme
	return c
end

-- `map` as the check sees it, counting the cells it asks for one by one.
local function watched(map)
	local w = { cell_reads = 0 }
	setmetatable(w, { __index = function(_, name)
		return function(_, ...)
			if name == "get_cell" then
				w.cell_reads = w.cell_reads + 1
			end
			return map[name](map, ...)
		end
	end })
	return w
end

-- The largest grid there is: 255 floors of 255 by 255 cells.
local function largest_grid()
	local map = Quillmere.Map(2, 2, 1, 1, 1)
	map:set_map_size(255, 255, 255)
	return map
end

case("a level of the largest grid is checked by its stored blocks alone", function()
	local map = largest_grid()
	map:set_cell(0, 0, 0, block(0))
	map:set_cell(254, 254, 254, block(2))
	map:set_cell(7, 100, 3, block(1))
	local w = watched(map)
	local ok, why = level.check(w)
	expect(ok, "refused: " .. tostring(why))
	expect(w.cell_reads == 0, w.cell_reads .. " cells read one by one")
end)

case("an empty level of the largest grid is refused without reading its cells", function()
	local w = watched(largest_grid())
	local ok, why = level.check(w)
	expect(not ok and why == "empty level", tostring(why))
	expect(w.cell_reads == 0, w.cell_reads .. " cells read one by one")
end)

case("a block of a theme the catalogue lacks is refused", function()
	local map = largest_grid()
	map:set_cell(3, 3, 3, block(1))
	map:set_cell(200, 9, 9, block(3))
	local ok, why = level.check(map)
	expect(not ok and why == "unknown block theme", tostring(why))
	map:set_cell(200, 9, 9, Quillmere.Cell())
	expect(level.check(map), "the level without it is refused")
end)

--[[ Hostile levels, as level files (the property form: fixed-width
little-endian values, each string its byte count and its bytes), read by the
level reader the downloads and the cache use, then checked. ]]

local function u32(v)
	local b = {}
	for i = 1, 4 do
		b[i] = string.char(v % 256)
		v = math.floor(v / 256)
	end
	return table.concat(b)
end

-- The sizes the levels here use, as 32-bit floats.
local FLOAT_BITS = { [1] = 0x3F800000, [4] = 0x40800000, [255] = 0x437F0000 }
local function f32(v)
	return u32(assert(FLOAT_BITS[v], v))
end

local function str(s)
	return u32(#s) .. s
end

-- Variant records: the type byte, then the payload.
local NIL = string.char(0)
local function int(v)
	return string.char(2) .. u32(v)
end
local function ints(list)
	local t = {}
	for i, v in ipairs(list) do
		t[i] = u32(v)
	end
	return string.char(20) .. u32(#list) .. table.concat(t)
end
local function strings(list)
	local t = {}
	for i, s in ipairs(list) do
		t[i] = str(s)
	end
	return string.char(22) .. u32(#list) .. table.concat(t)
end
local function array_head(n)
	return string.char(24) .. u32(n)
end
local function size(columns, floors, rows)
	return string.char(40) .. f32(columns) .. f32(floors) .. f32(rows)
end

-- A level of the given (name, value) records, in order.
local function level_file(records)
	return str("Quillmere::Map") .. table.concat(records) .. str("")
end

-- The records of a level of the sample pack (named `copies` times), its
-- theme 0 and item 0 (the crate), one block at column 1 of row 1 of floor
-- `f`.
local function pack_records(copies, f)
	local packs = {}
	for i = 1, copies do
		packs[i] = content.PACK_PATH
	end
	return {
		str("cp_index") .. strings(packs),
		str("floor_cp_index") .. ints({ 0 }),
		str("floor_name_index") .. strings({ content.pack_path("floors", 0) }),
		str("item_cp_index") .. ints({ 0 }),
		str("item_name_index") .. strings({ content.pack_path("items", 0) }),
		str("floor/" .. f) .. ints({ 1, 1, 0x01000000 }),
	}
end

local function with(records, more)
	local all = {}
	for _, r in ipairs(records) do
		table.insert(all, r)
	end
	for _, r in ipairs(more) do
		table.insert(all, r)
	end
	return all
end

-- `n` crates, row by row, on a grid of 255 x 1 x 255.
local function crates(n)
	local records = with({ str("size") .. size(255, 1, 255) }, pack_records(1, 0))
	for i = 0, n - 1 do
		local key = (i % 255) * 256 + math.floor(i / 255) * 65536
		table.insert(records, str("item/" .. key) .. array_head(2) .. int(0) .. int(0))
	end
	return level_file(records)
end

-- `n` (name, NIL) pairs, each name another one of 6 characters.
local function nil_pairs(n)
	local records = {}
	local count = u32(6)
	for i = 1, n do
		records[i] = count .. string.format("%06x", i) .. NIL
	end
	return level_file(records)
end

-- The records of pack_records, the pack named `n` times, each time spelled
-- another way the object database takes for its one path: blanks around
-- it, leading, doubled and trailing slashes.
local function spelled_pack_records(n, f)
	local packs = {}
	for i = 0, n - 1 do
		local inner = string.rep("/", 1 + math.floor(i / 16) % 8)
		packs[i + 1] = string.rep(" ", i % 4) .. string.rep("/", math.floor(i / 4) % 4)
			.. content.PACK_PATH:gsub("/", inner) .. string.rep("/", math.floor(i / 128) % 2)
			.. string.rep(" ", math.floor(i / 256))
	end
	local records = pack_records(1, f)
	records[1] = str("cp_index") .. strings(packs)
	return records
end

local PACK_ID = db:get_ID(content.PACK_PATH)

-- Each case: what makes the level's bytes, and what reading and checking
-- it gives:
-- `refused` (the read fails and the level shown stays as it was), or the
-- check's verdict (true, or its reason) with the blocks and items read.
local HOSTILE = {
	{
		name = "a grid of 255 x 255 x 255 and nothing else",
		bytes = function() return level_file({ str("size") .. size(255, 255, 255) }) end,
		verdict = "empty level", blocks = 0,
	},
	{
		name = "a grid of 255 x 255 x 255 with one block on its top floor",
		bytes = function() return level_file(with({ str("size") .. size(255, 255, 255) }, pack_records(1, 254))) end,
		verdict = true, blocks = 1,
	},
	{
		name = "2,000 records naming a stored object by its ID",
		bytes = function()
			local record = string.char(100, 1) .. u32(PACK_ID)
			return level_file(with(pack_records(1, 0), { str("records") .. array_head(2000) .. string.rep(record, 2000) }))
		end,
		refused = true,
	},
	{
		name = "16,000 crates, past what a read may take",
		bytes = function() return crates(16000) end,
		refused = true,
	},
	{
		name = "1,500 crates",
		bytes = function() return crates(1500) end,
		verdict = true, blocks = 1, items = 1500,
	},
	{
		name = "the pack named 5,000 times",
		bytes = function() return level_file(with({ str("size") .. size(4, 1, 4) }, pack_records(5000, 0))) end,
		verdict = true, blocks = 1,
	},
	{
		name = "the pack spelled 16,384 ways",
		bytes = function() return level_file(with({ str("size") .. size(4, 1, 4) }, spelled_pack_records(16384, 0))) end,
		verdict = true, blocks = 1,
	},
	{
		name = "the pack named 16,385 times, past what an index holds",
		bytes = function() return level_file(with({ str("size") .. size(4, 1, 4) }, pack_records(16385, 0))) end,
		refused = true,
	},
	{
		name = "a variant array of 5 M NILs",
		bytes = function() return level_file({ str("nils") .. array_head(5000000) .. string.rep(NIL, 5000000) }) end,
		refused = true,
	},
	{
		name = "700,000 (name, NIL) pairs",
		bytes = function() return nil_pairs(700000) end,
		refused = true,
	},
}

-- The level shown before each hostile one: one block and a crate at
-- column 3 of row 2.
local function shown_level()
	local map = Quillmere.Map(2, 2, 1, 4, 4)
	map:set_map_data(catalogue)
	map:set_item_parent(SceneNode())
	local path = "shown.level"
	local f = assert(io.open(path, "wb"))
	f:write(level_file(with({ str("size") .. size(4, 1, 4) }, with(pack_records(1, 0), {
		str("item/" .. (3 * 256 + 2 * 65536)) .. array_head(2) .. int(0) .. int(0),
	}))))
	f:close()
	assert(map:load_from_file(path) == OK, "the shown level does not load")
	return map
end

for _, k in ipairs(HOSTILE) do
	case("hostile level: " .. k.name, function()
		local map = shown_level()
		expect(map:get_stored_cell_count() == 1 and map:has_item(0, 3, 2), "the shown level")
		local path = "hostile.level"
		local f = assert(io.open(path, "wb"))
		f:write(k.bytes())
		f:close()
		local err = map:load_from_file(path)
		-- The catalogue as it was: a pack already registered is not
		-- registered again, however often a level names it.
		expect(catalogue:get_floor_count() == THEMES, catalogue:get_floor_count() .. " themes")
		if k.refused then
			expect(err ~= OK, "read")
			expect(map:get_column_count() == 4 and map:get_stored_cell_count() == 1 and map:has_item(0, 3, 2),
				"the level shown changed")
			return
		end
		expect(err == OK, "refused: " .. tostring(err))
		local w = watched(map)
		local ok, why = level.check(w)
		expect(w.cell_reads == 0, w.cell_reads .. " cells read one by one")
		expect((k.verdict == true and ok) or (not ok and why == k.verdict), "check: " .. tostring(ok) .. " " .. tostring(why))
		-- The shown level's block and crate were cleared by the read's size.
		expect(map:get_stored_cell_count() == k.blocks, map:get_stored_cell_count() .. " blocks")
		if k.items then
			expect(item_count(map) == k.items, item_count(map) .. " items")
		end
	end)
end

-- Showing a level is paid for before it is shown. Blocks of the pack's
-- theme 0 (a box) on `floors` floors of 255 x 255 where at(f, c, r) holds.
local FLOORS_BITS = { [1] = 0x3F800000, [2] = 0x40000000 }
local function blocks_level(floors, at)
	local records = {
		str("size") .. string.char(40) .. f32(255) .. u32(FLOORS_BITS[floors]) .. f32(255),
		str("cp_index") .. strings({ content.PACK_PATH }),
		str("floor_cp_index") .. ints({ 0 }),
		str("floor_name_index") .. strings({ content.pack_path("floors", 0) }),
	}
	for f = 0, floors - 1 do
		local words = {}
		for r = 0, 254 do
			local row = {}
			for c = 0, 254 do
				if at(f, c, r) then
					row[#row + 1] = c * 16777216
				end
			end
			if #row > 0 then
				words[#words + 1] = r
				words[#words + 1] = #row
				for _, w in ipairs(row) do
					words[#words + 1] = w
				end
			end
		end
		records[#records + 1] = str("floor/" .. f) .. ints(words)
	end
	return level_file(records)
end

-- The face bounds, as the refusal of two full floors of blocks names them,
-- and the most rows of 255 blocks one floor may hold within them (2 x 255k
-- + 2 x (255 + k) faces in either mode).
local function face_bound()
	local map = Quillmere.Map(2, 2, 3, 255, 255)
	map:set_map_data(catalogue)
	local cell = block(0)
	for _, f in ipairs({ 0, 2 }) do
		for r = 0, 254 do
			for c = 0, 254 do
				map:set_cell(f, c, r, cell)
			end
		end
	end
	local why = map:get_show_refusal()
	local play = tonumber(why:match("play%-mode faces %d+ past its bound (%d+)"))
	local edit = tonumber(why:match("edit%-mode faces %d+ past its bound (%d+)"))
	assert(play and edit, "no face bounds in \"" .. why .. "\"")
	return math.min(play, edit)
end
local BOUND_ROWS = math.min(255, math.floor((face_bound() - 510) / 512))

-- Read as the game reads a download: into a fresh level, shown only when
-- the read and the check pass.
local SHOWN = {
	{
		name = "a checkerboard of 2 floors (every block shows six faces)",
		bytes = function() return blocks_level(2, function(f, c, r) return (f + c + r) % 2 == 0 end) end,
		refused = true,
	},
	{
		name = "a floor of 255 columns of blocks, as many rows as the face bounds allow",
		bytes = function() return blocks_level(1, function(_, _, r) return r < BOUND_ROWS end) end,
		blocks = 255 * BOUND_ROWS,
	},
}

for _, k in ipairs(SHOWN) do
	case("shown level: " .. k.name, function()
		local shown = shown_level()
		local path = "shown_cost.level"
		local f = assert(io.open(path, "wb"))
		f:write(k.bytes())
		f:close()
		local map = Quillmere.Map()
		map:set_map_data(catalogue)
		map:set_item_parent(SceneNode())
		local err = map:load_from_file(path)
		expect(shown:get_stored_cell_count() == 1 and shown:has_item(0, 3, 2), "the level shown changed")
		if k.refused then
			expect(err ~= OK, "read")
			expect(map:get_stored_cell_count() == 0, map:get_stored_cell_count() .. " blocks left in the refused level")
			return
		end
		expect(err == OK, "refused: " .. tostring(err))
		local ok, why = level.check(map)
		expect(ok, "check: " .. tostring(why))
		expect(map:get_stored_cell_count() == k.blocks, map:get_stored_cell_count() .. " blocks")
		map:set_edit_mode(true)
		map:generate_bundles()
		expect(map:get_stored_cell_count() == k.blocks, "blocks after the edit-mode bundles")
	end)
end

print("done")
