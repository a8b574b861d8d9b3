-- The sample content pack: three floor themes and two kinds of items.
--
-- The pack is a type of its own ("SamplePack"), defined here in Lua and
-- registered with the persistence registry through LuaIAPIFactory, so the
-- object database can store it and a level can load it by path. It keeps no
-- state of its own: its themes and items are the objects stored below its
-- path, which the builder script writes:
--   packs/sample                 the pack
--   packs/sample/mesh/<name>     the meshes of the themes and items
--   packs/sample/floors/<n>      theme n's scene (a SceneNode holding its mesh)
--   packs/sample/items/<n>       item n's scene (a Quillmere::MapItemScene)

local content = {}

content.PACK_PATH = "packs/sample"
content.PACK_TYPE = "SamplePack"
content.ITEM_POINTS = 10

-- The themes, in pack order. `height` is the block's height as a share of
-- the floor height; `texture` names the texture drawn by the data generators.
content.THEMES = {
	{ name = "Brick", texture = "theme_brick", height = 1.0, type = "TYPE_BOX", lod = 0 },
	{ name = "Moss", texture = "theme_moss", height = 0.5, type = "TYPE_HALF_BLOCK", lod = 1 },
	{ name = "Slate", texture = "theme_slate", height = 0.1, type = "TYPE_FLOOR", lod = 2 },
}

-- The items, in pack order: a crate (a cube) and a lantern (a tall post).
content.ITEMS = {
	{ name = "Crate", texture = "item_crate", size = { 1.2, 1.2, 1.2 } },
	{ name = "Lantern", texture = "item_lantern", size = { 0.4, 1.6, 0.4 } },
}

local function pack_path(...)
	return content.PACK_PATH .. "/" .. table.concat({ ... }, "/")
end
content.pack_path = pack_path

-- The number that ends a path "<prefix><n>", or nil when the path is not one
-- of `prefix`'s.
local function index_after(path, prefix)
	if type(path) ~= "string" or string.sub(path, 1, #prefix) ~= prefix then
		return nil
	end
	local rest = string.sub(path, #prefix + 1)
	if not string.find(rest, "^%d+$") then
		return nil
	end
	return tonumber(rest)
end

-- A path as the object database may hand it out, with or without the
-- leading slash.
local function strip_slash(path)
	if type(path) == "string" and string.sub(path, 1, 1) == "/" then
		return string.sub(path, 2)
	end
	return path
end

local function persist()
	return IAPI_Persist:get_singleton()
end

-- Loads the object stored at `path`, or nil.
function content.load(path)
	local db = persist():get_db()
	if not db then
		return nil
	end
	local id = db:get_ID(path)
	if id == nil or id < 0 then
		return nil
	end
	return persist():load(id)
end

-- A box mesh standing on its anchor: x and z from -w/2 to w/2, y from 0 to h,
-- one texture over each face, drawn unshaded so every face shows the
-- texture's own colour.
function content.make_box_mesh(w, h, d, texture_name)
	local renderer = Renderer:get_singleton()
	local x0, x1, z0, z1 = -w / 2, w / 2, -d / 2, d / 2
	local faces = {
		-- normal, four corners (counter-clockwise seen from outside)
		{ { 0, 1, 0 }, { x0, h, z1 }, { x1, h, z1 }, { x1, h, z0 }, { x0, h, z0 } },
		{ { 0, -1, 0 }, { x0, 0, z0 }, { x1, 0, z0 }, { x1, 0, z1 }, { x0, 0, z1 } },
		{ { 1, 0, 0 }, { x1, 0, z1 }, { x1, 0, z0 }, { x1, h, z0 }, { x1, h, z1 } },
		{ { -1, 0, 0 }, { x0, 0, z0 }, { x0, 0, z1 }, { x0, h, z1 }, { x0, h, z0 } },
		{ { 0, 0, 1 }, { x0, 0, z1 }, { x1, 0, z1 }, { x1, h, z1 }, { x0, h, z1 } },
		{ { 0, 0, -1 }, { x1, 0, z0 }, { x0, 0, z0 }, { x0, h, z0 }, { x1, h, z0 } },
	}
	local vertex_count = #faces * 6
	local vertices = Variant(Variant.REAL_ARRAY, vertex_count * 3)
	local normals = Variant(Variant.REAL_ARRAY, vertex_count * 3)
	local uvs = Variant(Variant.REAL_ARRAY, vertex_count * 2)
	local uv_of = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } }
	local v = 0
	for _, f in ipairs(faces) do
		for _, corner in ipairs({ 1, 2, 3, 1, 3, 4 }) do
			local p = f[corner + 1]
			for axis = 1, 3 do
				vertices:array_set_real(v * 3 + axis - 1, p[axis])
				normals:array_set_real(v * 3 + axis - 1, f[1][axis])
			end
			uvs:array_set_real(v * 2, uv_of[corner][1])
			uvs:array_set_real(v * 2 + 1, uv_of[corner][2])
			v = v + 1
		end
	end
	local surface = renderer:create_surface()
	surface:create(Surface.PRIMITIVE_TRIANGLES,
		Surface.FORMAT_ARRAY_VERTEX + Surface.FORMAT_ARRAY_NORMAL + Surface.FORMAT_ARRAY_TEX_UV_0, 0, vertex_count)
	surface:set_array(Surface.ARRAY_VERTEX, vertices)
	surface:set_array(Surface.ARRAY_NORMAL, normals)
	surface:set_array(Surface.ARRAY_TEX_UV_0, uvs)

	local texture = renderer:create_texture()
	texture:load("res://textures/" .. texture_name .. ".png", Texture.FLAGS_DEFAULT)
	local material = renderer:create_material()
	material:set("textures/diffuse", texture)
	material:set("flags/shaded", false)
	surface:set_material(material)

	local mesh = renderer:create_mesh()
	mesh:add_surface(surface)
	return mesh
end

-- The height of a block of catalogue theme `theme`, as a share of the floor
-- height: the share of the pack's theme of the same floor type, a full
-- floor for any other.
function content.block_height(theme)
	local data = Quillmere.MapData:get_singleton()
	if data and theme >= 0 and theme < data:get_floor_count() then
		local floor_type = data:get_floor(theme).floor_type
		for _, t in ipairs(content.THEMES) do
			if Quillmere[t.type] == floor_type then
				return t.height
			end
		end
	end
	return 1.0
end

-- A block of catalogue theme `theme` (the map places it in its column).
function content.make_cell(theme)
	local c = Quillmere.Cell()
	c.floor_theme = theme
	c.floor_orientation = 0
	c.floor_flags = 0
	return c
end

-- The collision volume of a theme: the convex hull of its mesh's faces, so
-- it stands on the anchor as the block does.
function content.make_volume(mesh)
	return ConvexPolygonVolume(mesh:get_faces())
end

-- The mesh of the first MeshNode child of a stored scene, or nil.
local function scene_mesh(scene)
	if not scene then
		return nil
	end
	for i = 0, scene:get_child_count() - 1 do
		local child = scene:get_child_by_index(i)
		if child and child.get_mesh then
			return child:get_mesh()
		end
	end
	return nil
end
content.scene_mesh = scene_mesh

-- Registers the pack's themes with the catalogue.
local function load_map_data(pack)
	local data = Quillmere.MapData:get_singleton()
	if not data then
		print("content: no theme catalogue")
		return
	end
	data:add_content_pack(pack)
	local position = data:get_content_pack_count() - 1
	for n, theme in ipairs(content.THEMES) do
		local model = Quillmere.FloorThemeModel()
		model.content_pack = position
		model.floor_index = n - 1
		model.floor_type = Quillmere[theme.type]
		model.lod_texture_index = theme.lod
		local mesh = content.load(pack_path("mesh", "floor" .. (n - 1)))
		-- The stored mesh arrives as a reflective object; its class is Mesh.
		if mesh then
			mesh = tolua.cast(mesh, "Mesh")
		end
		model.model = mesh
		model.editor_model = mesh
		if mesh then
			model.volume = content.make_volume(mesh)
		end
		data:add_floor(model)
	end
end

-- The pack class: answers the reflective interface that levels use.
local function define_pack_class()
	if SamplePack then
		return
	end
	class("SamplePack", Lua__IAPI)

	function SamplePack:get_type()
		return content.PACK_TYPE
	end
	function SamplePack:is_type(t)
		return t == content.PACK_TYPE or t == "IAPI"
	end
	function SamplePack:persist_as()
		return content.PACK_TYPE
	end
	function SamplePack:set(name, value)
	end
	function SamplePack:get(name)
		local n = index_after(string.match(tostring(name), "^(floors/%d+)/scene$"), "floors/")
		if n then
			if n >= #content.THEMES then
				return nil
			end
			return content.load(pack_path("floors", n))
		end
		n = index_after(string.match(tostring(name), "^(items/%d+)/points$"), "items/")
		if n then
			return content.ITEM_POINTS
		end
		return nil
	end
	function SamplePack:get_property_list(list)
	end
	function SamplePack:call(method, args)
		method = tostring(method)
		if method == "load_map_data" then
			load_map_data(self)
			return nil
		end
		local first = nil
		if args and args:size() > 0 then
			first = args[0]
			if type(first) == "userdata" and first.get_string then
				first = first:get_string()
			end
			first = tostring(first)
		end
		first = strip_slash(first)
		if method == "get_floor_index" then
			local n = index_after(first, pack_path("floors") .. "/")
			return n or -1
		end
		if method == "get_item_index" then
			local n = index_after(first, pack_path("items") .. "/")
			if n and n < #content.ITEMS then
				return n
			end
			return -1
		end
		return nil
	end
end

-- Makes the pack type known to the persistence registry (once per run).
function content.register()
	define_pack_class()
	if content.registered then
		return
	end
	local factory = LuaIAPIFactory:get_singleton()
	factory:register_type(content.PACK_TYPE, function()
		return SamplePack:new()
	end, false)
	-- The level layer's stored types: the engine registers none of them, so
	-- levels and item scenes load by type name only once the game does.
	factory:register_type("Quillmere::Map", function()
		return Quillmere.Map()
	end, false)
	factory:register_type("Quillmere::MapItemScene", function()
		return Quillmere.MapItemScene()
	end, false)
	content.registered = true
end

-- Loads the stored pack and registers its themes with the catalogue, unless
-- a level already did. Returns the pack, or nil.
function content.load_pack()
	local pack = content.load(content.PACK_PATH)
	if not pack then
		return nil
	end
	local data = Quillmere.MapData:get_singleton()
	if data:get_pack_index(pack) < 0 then
		pack:call("load_map_data")
	end
	return pack
end

return content
