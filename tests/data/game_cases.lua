-- Cases for the game loop's way back onto the level (data/scripts/game.lua),
-- run by the game program itself without a window: a real level and theme
-- catalogue, a stand-in character body and panel.
-- Prints "PASS name" or "FAIL name: why" per case, then "done".

require("scripts/game.lua")
local content = require("scripts/content.lua")
local level = require("scripts/level.lua")

local support = require("case_support.lua")
local case, expect = support.case, support.expect

local function near(a, b)
	return math.abs(a - b) < 1e-4
end

-- The catalogue: the sample pack's three theme types (brick, moss, slate).
local catalogue = Quillmere.MapData:get_singleton() or Quillmere.MapData()
local BRICK, MOSS, SLATE = 0, 1, 2
for _, t in ipairs({ "TYPE_BOX", "TYPE_HALF_BLOCK", "TYPE_FLOOR" }) do
	local model = Quillmere.FloorThemeModel()
	model.floor_type = Quillmere[t]
	catalogue:add_floor(model)
end

-- A character body that remembers what the loop does to it.
local function body_at(x, y, z)
	local b = { velocity_resets = 0, jump = true }
	b.transform = Matrix4()
	b.transform:set_translation(Vector3(x, y, z))
	function b:get_transform() return self.transform end
	function b:set_transform(m) self.transform = m end
	function b:reset_velocity() self.velocity_resets = self.velocity_resets + 1 end
	function b:set_jump(on) self.jump = on end
	return b
end

-- A game loop over `map` with the stand-ins; its methods are GameLoop's.
local function loop_over(map, body)
	local statuses = {}
	local loop = { map = map, body = body, panel = { set_status = function(_, t) table.insert(statuses, t) end } }
	setmetatable(loop, { __index = function(_, k) return GameLoop[k] end })
	return loop, statuses
end

local function position(loop)
	return loop.body:get_transform():get_translation()
end

-- The sample's shape: 3 floors of 12 by 12, cell size and floor height 2.
local function sample_map()
	local map = Quillmere.Map(2, 2, 3, level.COLUMNS, level.ROWS)
	return map
end

local START_C, START_R = level.START[2], level.START[3]

case("a fall a few floors below the level ends standing on the start cell", function()
	local map = sample_map()
	map:set_cell(0, START_C, START_R, content.make_cell(SLATE))
	local loop, statuses = loop_over(map, body_at(-3, -5.9, 7))
	loop:catch_fall()
	expect(near(position(loop).x, -3), "caught too early")
	loop.body.transform:set_translation(Vector3(-3, -6.1, 7))
	loop:catch_fall()
	local p = position(loop)
	-- On the slab's top (a tenth of the floor), the body's radius above it.
	expect(near(p.x, (START_C + 0.5) * 2) and near(p.z, (START_R + 0.5) * 2), "not on the start cell")
	expect(p.y > 0.2 + 0.45 and p.y < 0.2 + 0.45 + 0.05, "not standing on the slab: " .. p.y)
	expect(loop.body.velocity_resets == 1 and loop.body.jump == false, "not at rest")
	expect(#statuses == 1, "no word to the player")
	local f, c, r = loop:character_cell()
	expect(f == 0 and c == START_C and r == START_R, "cell " .. f .. " " .. c .. " " .. r)
end)

case("the start cell's highest block is the one stood on", function()
	local map = sample_map()
	map:set_cell(0, START_C, START_R, content.make_cell(BRICK))
	map:set_cell(1, START_C, START_R, content.make_cell(MOSS))
	local loop = loop_over(map, body_at(0, -100, 0))
	loop:catch_fall()
	local p = position(loop)
	expect(p.y > 3 + 0.45 and p.y < 3 + 0.45 + 0.05, "not on the half block of floor 1: " .. p.y)
end)

case("a start cell the level lacks gives the nearest cell with a block", function()
	-- Two by two: the start column and row clamp to cell (1, 1), which is
	-- empty; its neighbour (0, 1) holds a brick.
	local map = Quillmere.Map(2, 2, 1, 2, 2)
	map:set_cell(0, 0, 1, content.make_cell(BRICK))
	local loop = loop_over(map, body_at(20, 1, 20))
	expect(loop:character_outside_level(), "a body beside the grid is outside")
	loop:put_back()
	local p = position(loop)
	expect(near(p.x, 1) and near(p.z, 3) and p.y > 2.45 and p.y < 2.5, "at " .. p.x .. " " .. p.y .. " " .. p.z)
	expect(not loop:character_outside_level(), "put back inside")
end)

case("inside and outside the level", function()
	local map = sample_map()
	local cases = {
		{ 5, 0.7, 11, false }, { 0.1, 5, 23.9, false }, { -0.1, 0.7, 11, true }, { 24.1, 0.7, 11, true },
		{ 5, 0.7, -0.5, true }, { 5, 0.7, 24, true }, { 5, -0.5, 11, true },
	}
	for _, k in ipairs(cases) do
		local loop = loop_over(map, body_at(k[1], k[2], k[3]))
		expect(loop:character_outside_level() == k[4], k[1] .. " " .. k[2] .. " " .. k[3])
	end
end)

-- A level stream in the file form, written to `path`: strings as a 32-bit
-- count and their bytes, then (name, value) records and an empty name.
local function u32(v)
	return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, math.floor(v / 16777216) % 256)
end
local function str(s)
	return u32(#s) .. s
end
local function write_level(path, record, copies)
	local f = assert(io.open(path, "wb"))
	f:write(str("Quillmere::Map"))
	for _ = 1, copies do
		f:write(record)
	end
	f:write(str(""))
	f:close()
end

case("a refused download names why on the status line and keeps the level shown", function()
	local shown = sample_map()
	-- Each read by the engine from a level file (`record` written `copies`
	-- times), or a read's result as the engine gives it (`err` and its
	-- refusal).
	local cases = {
		-- A size cut short.
		{ record = str("size") .. string.char(40, 0, 0), copies = 1, status = "Level 65 refused: its stream is corrupt" },
		-- Arrays of one NIL, a pool block each: the read stops at the first
		-- past the bound, so its figure is a lower bound.
		{ record = str("a") .. string.char(24) .. u32(1) .. string.char(0), copies = 9000,
			status = "Level 65 refused: pool blocks at least 8193 past its bound 8192" },
		{ err = ERR_INVALID_DATA, refusal = "play-mode faces 68816 past its bound 65536",
			status = "Level 65 refused: play-mode faces 68816 past its bound 65536" },
		{ err = ERR_OUT_OF_MEMORY, refusal = "memory ran out while its stream was read",
			status = "Level 65 refused: memory ran out while its stream was read" },
	}
	for _, k in ipairs(cases) do
		local loop, statuses = loop_over(shown)
		loop.root = DummyNode()
		local server = {}
		local released = false
		if k.record then
			local path = "download.level"
			write_level(path, k.record, k.copies)
			function server:load_map_response(map) return map:load_from_file(path) end
		else
			local read = {
				get_read_refusal = function() return k.refusal end,
				get_item_parent = function() return nil end,
				release = function() released = true end,
			}
			loop.new_level = function() return read end
			function server:load_map_response() return k.err end
		end
		loop:net_handlers().downloaded(server, 65)
		expect(statuses[#statuses] == k.status, tostring(statuses[#statuses]))
		expect(released or (k.record and loop.root:get_child_count() == 0), "the refused level was kept: " .. k.status)
		expect(loop.map == shown, "the level shown was replaced: " .. k.status)
	end
end)

print("done")
