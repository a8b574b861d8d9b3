-- Run by the game program as the main script of a copy of the game's data
-- directory: stores at the sample level's path a level of 255 x 1 x 255
-- cells holding one slate block (at the character's start) and CRATES
-- crates of the sample pack from row 8 on, clear of the start, as Save
-- stores a level. Prints "stored N"
-- (the crates placed) when the level is saved and reads back.

local CRATES = 6000

local content = require("scripts/content.lua")
local level = require("scripts/level.lua")

local function fail(message)
	error("crates level: " .. message, 0)
end

-- The item scenes hold meshes, which the renderer makes.
local mode = VideoMode()
mode.width, mode.height = 320, 240
local main = Main:create(mode)
local why = main and main:get_window_error() or "no platform object"
if not main or why ~= "" then
	fail("the window cannot be opened: " .. why)
end

content.register()
local data = Quillmere.MapData:get_singleton() or Quillmere.MapData()
local pack = content.load_pack()
if not pack then
	fail("the stored pack does not load")
end
local base = data:get_pack_index(pack)

local map = Quillmere.Map()
map:set_map_data(data)
local items = DummyNode()
map:set_item_parent(items)
map:set_map_size(1, 255, 255)
map:set_cell(0, level.START[2], level.START[3], content.make_cell(base + level.SLATE))
local crate = content.pack_path("items", 0)
local placed = 0
for r = 8, 254 do
	for c = 0, 254 do
		if placed == CRATES then
			break
		end
		local item = Quillmere.Item()
		item.orientation = 0
		item.node = content.load(crate)
		item.content_pack = pack
		item.points = content.ITEM_POINTS
		map:add_item(0, c, r, item)
		placed = placed + 1
	end
end
map:set("name", "Crates")
local ok, bad = level.check(map)
if not ok then
	fail("the level fails its check: " .. bad)
end
local err = IAPI_Persist:get_singleton():replace(map, level.PATH)
if err ~= OK then
	fail("the level is not stored (error " .. tostring(err) .. "): " .. map:get_show_refusal())
end
print("stored " .. placed)
io.stdout:flush()
