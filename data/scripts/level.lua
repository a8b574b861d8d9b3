-- The sample level: its layout (used by the builder), and the checks a level
-- passes before the game shows it.

local level = {}

level.PATH = "levels/sample"
level.FLOORS = 3
level.COLUMNS = 12
level.ROWS = 12
level.NAME = "Sample level"
level.DESCRIPTION = "Three themes on two floors, with crates and lanterns."

-- Theme numbers within the pack (content.THEMES).
local BRICK, MOSS, SLATE = 0, 1, 2
level.BRICK, level.MOSS, level.SLATE = BRICK, MOSS, SLATE

-- The character's start: floor, column, row.
level.START = { 0, 2, 5 }
-- Where the editor's cursor starts.
level.EDIT_START = { 0, 4, 3 }

-- The blocks as {floor, column, row, theme} lists.
function level.blocks()
	local list = {}
	local function put(f, c, r, t)
		table.insert(list, { f, c, r, t })
	end
	-- Floor 0: slate slabs everywhere but under the walls and steps.
	local taken = {}
	local function mark(c, r)
		taken[c .. "," .. r] = true
	end
	-- A brick wall across the walk at column 10 (rows 2 to 9), and a brick
	-- platform in the far corner (columns 8-11, rows 0-1).
	for r = 2, 9 do
		put(0, 10, r, BRICK)
		mark(10, r)
	end
	for c = 8, 11 do
		for r = 0, 1 do
			put(0, c, r, BRICK)
			mark(c, r)
			-- Floor 1: moss slabs... as half blocks on top of the platform.
			put(1, c, r, MOSS)
		end
	end
	-- Moss half blocks: a low step near the start.
	for c = 2, 3 do
		for r = 8, 10 do
			put(0, c, r, MOSS)
			mark(c, r)
		end
	end
	for c = 0, level.COLUMNS - 1 do
		for r = 0, level.ROWS - 1 do
			if not taken[c .. "," .. r] then
				put(0, c, r, SLATE)
			end
		end
	end
	-- Floor 1: a slate bridge on top of the brick wall.
	for r = 2, 9 do
		put(1, 10, r, SLATE)
	end
	return list
end

-- The items as {floor, column, row, item number, orientation}.
level.ITEMS = {
	{ 0, 5, 2, 0, 0 },
	{ 0, 6, 9, 0, 1 },
	{ 0, 2, 2, 1, 0 },
	{ 0, 7, 3, 1, 0 },
}

-- Whether `map` is fit to be shown: the grid has the sample's shape
-- limits, at least one block, and every block's theme is in the catalogue.
-- Gives true, or false and the reason. Only the stored blocks are looked
-- at, so a level costs what it holds, not the size of its grid. It is the
-- first half of level.verdict.
function level.check(map)
	if not map then
		return false, "no level"
	end
	local floors = map:get_floor_count()
	local columns = map:get_column_count()
	local rows = map:get_row_count()
	if floors < 1 or floors > 255 or columns < 1 or columns > 255 or rows < 1 or rows > 255 then
		return false, "bad level size"
	end
	local data = Quillmere.MapData:get_singleton()
	local themes = data and data:get_floor_count() or 0
	if map:get_highest_stored_theme() >= themes then
		return false, "unknown block theme"
	end
	if map:get_stored_cell_count() == 0 then
		return false, "empty level"
	end
	return true
end

-- Whether the next start and every download would take `map`: the level
-- check, then the budget of the level read (each figure past its bound, in
-- the engine's words). Gives true, or false and the words for why. The
-- start and the download handler show only what it takes, the editor does
-- not make what it refuses, and Save and Upload do not store or send that
-- (game.lua, net.lua). The budget costs a write and a read of the whole
-- level, so it is asked only of a level the check takes.
function level.verdict(map)
	local ok, why = level.check(map)
	if not ok then
		return false, why
	end
	why = map:get_show_refusal()
	if why ~= "" then
		return false, why
	end
	return true
end

return level
