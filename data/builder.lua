-- The builder: run once by the freshly built program (main.lua with the
-- argument "--build") to fill the object database with the sample content
-- pack, its meshes and scenes, and the sample level at "levels/sample".
-- Prints "built" when everything is saved.

local content = require("scripts/content.lua")
local level = require("scripts/level.lua")

local function fail(message)
	error("builder: " .. message, 0)
end

local function save(object, path)
	local err = IAPI_Persist:get_singleton():save(object, path)
	if err ~= OK then
		fail("cannot save " .. path .. " (error " .. tostring(err) .. ")")
	end
end

-- The platform object makes the renderer the meshes need.
local mode = VideoMode()
mode.width, mode.height = 320, 240
local main = Main:create(mode)
-- Without a window the platform object makes no renderer.
local why = main and main:get_window_error() or "no platform object"
if not main or why ~= "" or not Renderer:get_singleton() then
	fail("the window cannot be opened: " .. (why ~= "" and why or "no renderer"))
end
Main:get_singleton():set_window_title("Quillmere builder")

content.register()

local cell = Quillmere.Map.DEFAULT_CELL_SIZE
local floor_height = Quillmere.Map.DEFAULT_FLOOR_HEIGHT

-- Saves `mesh` at `mesh_path`, and `scene`, named `name` and holding the
-- mesh in a child "mesh", at `scene_path`.
local function save_mesh_scene(mesh, mesh_path, scene, name, scene_path)
	save(mesh, mesh_path)
	scene:set_name(name)
	local node = MeshNode()
	node:set_name("mesh")
	node:set_mesh(mesh)
	scene:add_child(node)
	node:set_owner(scene)
	save(scene, scene_path)
end

-- Themes: a mesh and a scene each.
for n, theme in ipairs(content.THEMES) do
	local mesh = content.make_box_mesh(cell, floor_height * theme.height, cell, theme.texture)
	save_mesh_scene(mesh, content.pack_path("mesh", "floor" .. (n - 1)), SceneNode(), theme.name,
		content.pack_path("floors", n - 1))
end

-- Items: a mesh and an item scene each.
for n, item in ipairs(content.ITEMS) do
	local mesh = content.make_box_mesh(item.size[1], item.size[2], item.size[3], item.texture)
	save_mesh_scene(mesh, content.pack_path("mesh", "item" .. (n - 1)), Quillmere.MapItemScene(), item.name,
		content.pack_path("items", n - 1))
end

-- The pack itself, then its themes in the catalogue.
save(SamplePack:new(), content.PACK_PATH)
local data = Quillmere.MapData:get_singleton() or Quillmere.MapData:new()
local pack = content.load_pack()
if not pack then
	fail("the stored pack does not load")
end
local base = data:get_pack_index(pack)

-- The level.
local map = Quillmere.Map()
map:set_map_data(data)
map:set_map_size(level.FLOORS, level.COLUMNS, level.ROWS)
for _, b in ipairs(level.blocks()) do
	map:set_cell(b[1], b[2], b[3], content.make_cell(base + b[4]))
end
for _, it in ipairs(level.ITEMS) do
	local item = Quillmere.Item()
	item.orientation = it[5]
	item.node = content.load(content.pack_path("items", it[4]))
	item.content_pack = pack
	item.points = content.ITEM_POINTS
	map:add_item(it[1], it[2], it[3], item)
end
map:set("name", level.NAME)
map:set("description", level.DESCRIPTION)
map:set("song", "res://music/level.xm")
local ok, why = level.check(map)
if not ok then
	fail("the level fails its check: " .. why)
end
save(map, level.PATH)

-- Read it back as the game will.
local stored = content.load(level.PATH)
if not stored then
	fail("the level does not load back")
end
print("built")
