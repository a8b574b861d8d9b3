-- Cases for the game's level check (data/scripts/level.lua), run by the game
-- program itself without a window on real levels and a real catalogue.
-- Prints "PASS name" or "FAIL name: why" per case, then "done".

local level = require("scripts/level.lua")

local function case(name, fn)
	local ok, err = pcall(fn)
	print((ok and "PASS " or "FAIL ") .. name .. (ok and "" or (": " .. tostring(err))))
end

local function expect(cond, what)
	if not cond then
		error(what, 2)
	end
end

-- A catalogue of three themes.
local catalogue = Quillmere.MapData:get_singleton() or Quillmere.MapData()
for _ = 1, 3 do
	catalogue:add_floor(Quillmere.FloorThemeModel())
end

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

print("done")
