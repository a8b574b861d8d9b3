-- The rendering classes as scripts see them, against the real OpenGL
-- driver. Each function is one test, run in a fresh engine state.

local T = {}

local handler = { "_signal_handler" }

local function rgba(r, g, b, a)
	local c = Color()
	c.r, c.g, c.b, c.a = r, g, b, a
	return c
end

-- The reflective operations are overridable but no base calls: only the
-- override class's own two functions and delete.
local function resource_override(name)
	return { path = "Lua__" .. name, base = name, collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler, readonly = handler }
end

local classes = {
	{ path = "Texture", base = "IAPI", collect = true, delete = true,
		funcs = { "load", "create", "paste_area", "copy_area", "get_file", "get_flags", "get_format", "get_width",
			"get_height", "set_storage_mode", "get_storage_mode", "set_storage_file", "has_alpha" },
		consts = { STORAGE_FILE = 0, STORAGE_BUILT_IN = 1, FLAG_RESERVED = 1, FLAG_MIPMAPS = 2, FLAG_REPEAT = 4,
			FLAG_COMPRESS = 8, FLAG_FILTER = 16, FLAG_USE_GRAYSCALE_AS_INTENSITY = 32,
			FLAG_USE_GRAYSCALE_AS_NORMALMAP = 64, FLAGS_DEFAULT = 22 } },
	resource_override("Texture"),
	{ path = "Material", base = "IAPI", collect = true, delete = true,
		funcs = { "get_layer", "has_alpha", "has_scissor_enabled" } },
	resource_override("Material"),
	{ path = "Skeleton", base = "IAPI", collect = true, delete = true,
		funcs = { "set_bone_matrix", "get_bone_matrix", "get_bone_count", "create" } },
	resource_override("Skeleton"),
	{ path = "Surface", base = "IAPI", collect = true, delete = true,
		funcs = { "set_material", "get_material", "set_array", "get_array", "get_array_len", "get_index_array_len",
			"get_format", "get_flags", "get_custom_array_format_flags", "get_primitive_type", "has_alpha", "create",
			"get_AABB" },
		consts = { NO_INDEX_ARRAY = -1, MAX_WEIGHTS = 4, MAX_WEIGHT_BYTES = 8, FLAG_PACK_VERTICES = 2,
			CUSTOM_FLOAT = 1, CUSTOM_FLOAT_2 = 2, CUSTOM_FLOAT_3 = 3, CUSTOM_INT32 = 4, CUSTOM_INT16 = 5, CUSTOM_INT8 = 6,
			PRIMITIVE_POINTS = 0, PRIMITIVE_LINES = 1, PRIMITIVE_LINE_STRIP = 2, PRIMITIVE_LINE_LOOP = 3,
			PRIMITIVE_TRIANGLES = 4, PRIMITIVE_TRIANGLE_STRIP = 5, PRIMITIVE_TRIANGLE_FAN = 6 } },
	resource_override("Surface"),
	{ path = "Mesh", base = "IAPI", collect = true, delete = true,
		funcs = { "set_surface_count", "get_surface_count", "add_surface", "set_surface", "get_surface", "get_AABB",
			"get_faces" } },
	{ path = "Lua__Mesh", base = "Mesh", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance", "Mesh__get_AABB" }, vars = handler, readonly = handler },
	{ path = "Light", base = "IAPI", collect = true, delete = true,
		funcs = { "set_matrix", "get_matrix", "set_mode", "get_mode", "set_ambient", "set_diffuse", "set_specular",
			"get_ambient", "get_diffuse", "get_specular", "set_spot_angle", "get_spot_angle", "set_range", "get_range",
			"set_attenuation", "get_attenuation", "set_cast_shadows", "get_cast_shadows" },
		consts = { MODE_DIRECTIONAL = 0, MODE_SPOT = 1, MODE_POINT = 2 } },
	resource_override("Light"),
	{ path = "SpatialRenderData", vars = { "frustum_planes", "inv_camera_matrix" } },
	{ path = "SpatialObject", collect = true, delete = true,
		funcs = { "set_visible_callback", "set_draw_callback", "set_AABB", "set_owner" } },
	{ path = "Lua__SpatialObject", base = "SpatialObject", collect = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler, readonly = handler },
	{ path = "SpatialIndexer", base = "SignalTarget", collect = true, delete = true,
		funcs = { "create_spatial_object", "remove_spatial_object", "render", "add_light", "add_global_light",
			"remove_global_light", "set_fog", "get_objects_in_segment" },
		vars = { "render_scene_signal" }, readonly = { "render_scene_signal" } },
	{ path = "Lua__SpatialIndexer", base = "SpatialIndexer", collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = handler, readonly = handler },
	{ path = "Renderer", base = "SignalTarget", collect = true, delete = true,
		funcs = { "get_singleton", "create_texture", "create_material", "create_shader", "create_light",
			"create_skeleton", "create_surface", "create_mesh", "render_set_fog", "render_clear", "render_scene_begin",
			"render_set_matrix", "render_get_matrix", "render_mesh", "render_set_lights",
			"render_primitive_set_material", "render_primitive_change_texture", "render_primitive", "render_scene_end",
			"render_to_texture", "frame_begin", "frame_end", "can_render", "is_idle", "render_lock", "render_unlock",
			"get_viewport", "set_viewport", "get_name", "create", "get_default_material", "get_gui_material",
			"get_indicator_material", "get_error_texture", "get_test_cube", "make_sphere", "get_spatial_indexer" },
		consts = { MATRIX_PROJECTION = 0, MATRIX_CAMERA = 1, MATRIX_WORLD = 2, DEPTH_TEST_NONE = 0,
			DEPTH_TEST_NEVER = 1, DEPTH_TEST_LESS = 2, DEPTH_TEST_EQUAL = 3, DEPTH_TEST_LEQUAL = 4,
			DEPTH_TEST_GREATER = 5, DEPTH_TEST_NOTEQUAL = 6, DEPTH_TEST_GEQUAL = 7, DEPTH_TEST_ALWAYS = 8,
			CLEAR_COLOR = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4, CLEAR_COLOR_DEPTH = 3, FOG_DISABLED = 0,
			FOG_LINEAR = 1, FOG_EXP = 2, FOG_EXP2 = 3, FOG_DEFAULT = 1, SRC_FOG_COORD = 0, SRC_FRAGMENT_DEPTH = 1,
			SRC_FOG_DEFAULT = 0 } },
	{ path = "Lua__Renderer", base = "Renderer", collect = true, delete = true,
		funcs = { "tolua__set_instance", "Renderer__get_default_material", "Renderer__get_gui_material",
			"Renderer__get_indicator_material", "Renderer__get_error_texture", "Renderer__get_test_cube",
			"Renderer__make_sphere" },
		vars = handler, readonly = handler },
	{ path = "RenderLock", collect = true, ctors = true, delete = true },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
	-- No base call for the reflective operations nor for the pure ones.
	for _, name in ipairs({ "Texture__get_width", "Texture__get_type", "Mesh__set_surface_count",
		"Renderer__create_texture" }) do
		local class = _G["Lua__" .. string.match(name, "^(%a+)__")]
		check_eq(rawget(class, name), nil, name)
	end
	check_eq(rawget(_G, "Shader"), nil, "no Shader class")
	check_eq(rawget(_G, "SurfaceTool"), nil, "no SurfaceTool class")
end

-- Every format bit is 2 raised to the index of its array.
function T.surface_format_bits_follow_the_array_indices()
	local indices = { VERTEX = 0, NORMAL = 2, BINORMAL = 3, TANGENT = 4, COLOR = 5, WEIGHTS = 16, INDEX = 30 }
	for i = 0, 7 do
		indices["TEX_UV_" .. i] = 8 + i
		indices["CUSTOM_" .. i] = 22 + i
	end
	local count = 0
	for name, index in pairs(indices) do
		check_eq(Surface["ARRAY_" .. name], index, "ARRAY_" .. name)
		check_eq(Surface["FORMAT_ARRAY_" .. name], 2 ^ index, "FORMAT_ARRAY_" .. name)
		count = count + 1
	end
	check_eq(count, 23, "arrays")
	check_eq(Surface.FORMAT_ARRAY_TEX_UV_0, 256, "uv 0")
	check_eq(Surface.FORMAT_ARRAY_INDEX, 1073741824, "index")
	for _, missing in ipairs({ 1, 6, 7, 17, 18, 19, 20, 21 }) do
		for name, index in pairs(indices) do
			check(index ~= missing, "no array has the index " .. missing)
		end
	end
end

function T.resources_come_from_the_renderer_singleton()
	local r = Renderer:get_singleton()
	check(r ~= nil, "singleton")
	check_eq(tolua.type(r), "Renderer", "singleton type")
	check_eq(r:get_name(), "OpenGL", "name")
	check(r:can_render(), "can render")
	local x, y, w, h = r:get_viewport(0, 0, 0, 0)
	check_list({ x, y, w, h }, { 0, 0, 640, 480 }, "viewport")
	r:set_viewport(10, 20, 300, 200)
	check_list({ r:get_viewport(0, 0, 0, 0) }, { 10, 20, 300, 200 }, "viewport written")
	local made = {
		{ r:create_texture(), "Texture" }, { r:create_material(), "Material" }, { r:create_light(), "Light" },
		{ r:create_skeleton(), "Skeleton" }, { r:create_surface(), "Surface" }, { r:create_mesh(), "Mesh" },
	}
	local box = debug.getregistry().tolua_irefbox
	for _, pair in ipairs(made) do
		local object, class = pair[1], pair[2]
		check(object ~= nil, class .. " made")
		check(object:is_type(class), class .. " is_type")
		check(box[object] ~= nil, class .. " held by a keep-alive box")
	end
	-- No class is registered for shaders: the result is the most specific
	-- registered class of the object, kept alive like the others.
	local shader = r:create_shader()
	check(shader ~= nil, "shader made")
	check_eq(tolua.type(shader), "IObj", "shader pushed as")
	check(shader:is_type("Shader"), "a shader")
	check(box[shader] ~= nil, "shader boxed")
end

function T.texture_surface_and_mesh_calls_reach_the_driver()
	local r = Renderer:get_singleton()
	local t = r:create_texture()
	check_eq(t:create(64, 32, 3), OK, "create RGBA")
	check_eq(t:get_width(), 64, "width")
	check_eq(t:get_height(), 32, "height")
	check_eq(t:get_format(), 3, "format")
	check_eq(t:get_flags(), Texture.FLAGS_DEFAULT, "default flags")
	check(t:has_alpha(), "alpha")
	t:set_storage_mode(Texture.STORAGE_BUILT_IN)
	check_eq(t:get_storage_mode(), Texture.STORAGE_BUILT_IN, "storage mode")
	check(t:load("res://missing.png") ~= OK, "missing file refused")

	local s = r:create_surface()
	s:create(Surface.PRIMITIVE_TRIANGLES, Surface.FORMAT_ARRAY_VERTEX, 0, 3)
	check_eq(s:get_array_len(), 3, "array length")
	check_eq(s:get_primitive_type(), Surface.PRIMITIVE_TRIANGLES, "primitive")
	local v = Variant(Variant.REAL_ARRAY, 9)
	local coords = { 0, 0, 0, 2, 0, 0, 0, 4, -1 }
	for i = 1, 9 do
		v:array_set_real(i - 1, coords[i])
	end
	s:set_array(Surface.ARRAY_VERTEX, v)
	local box = s:get_AABB()
	check_eq(box.size.x, 2, "box width")
	check_eq(box.size.y, 4, "box height")
	local formats = s:get_custom_array_format_flags()
	check_eq(#formats, 8, "eight custom formats")

	local m = r:create_mesh()
	m:add_surface(s)
	check_eq(m:get_surface_count(), 1, "surfaces")
	check(rawequal(m:get_surface(0), s), "the same surface")
	check_eq(m:get_AABB().size.y, 4, "mesh box")
	check_eq(tolua.type(m:get_faces()), "DVector<Face3>", "faces")
	-- A missing surface is no surface, not a failure.
	check_eq(m:get_surface(5), nil, "surface out of range")

	local light = r:create_light()
	light:set_mode(Light.MODE_SPOT)
	light:set_range(12.5)
	light:set_diffuse(rgba(10, 20, 30, 255))
	check_eq(light:get_mode(), Light.MODE_SPOT, "mode")
	check_eq(light:get_range(), 12.5, "range")
	check_eq(light:get_diffuse().g, 20, "diffuse")
end

function T.surface_arrays_of_custom_formats()
	local r = Renderer:get_singleton()
	local s = r:create_surface()
	s:create(Surface.PRIMITIVE_POINTS, Surface.FORMAT_ARRAY_VERTEX + Surface.FORMAT_ARRAY_CUSTOM_1, 0, 2,
		Surface.NO_INDEX_ARRAY, { 0, Surface.CUSTOM_FLOAT_2 })
	check_eq(s:get_array_len(), 2, "created with custom formats")
	check_error("error in function 'create'.", function()
		s:create(Surface.PRIMITIVE_POINTS, 1, 0, 2, -1, "not a table")
	end)
end

-- The arrays of render_primitive and render_set_lights are Lua tables; a
-- table shorter than the count is refused before the engine reads it.
function T.primitives_and_lights_take_lua_tables()
	local r = Renderer:get_singleton()
	r:set_viewport(0, 0, 640, 480)
	r:frame_begin()
	r:render_clear(Renderer.CLEAR_COLOR_DEPTH, rgba(0, 0, 0, 255), 1)
	local m = Matrix4()
	r:render_set_matrix(Renderer.MATRIX_PROJECTION, m)
	r:render_set_matrix(Renderer.MATRIX_CAMERA, m)
	r:render_set_matrix(Renderer.MATRIX_WORLD, m)
	r:render_primitive_set_material(r:get_gui_material())
	r:render_set_lights({})
	local quad = { Vector3(-1, -1, 0), Vector3(0, -1, 0), Vector3(0, 0, 0), Vector3(-1, 0, 0) }
	local red = rgba(255, 0, 0, 255)
	r:render_primitive(4, quad, nil, nil, { red, red, red, red }, nil)
	r:frame_end()
	local pr, pg, pb = read_pixel(100, 100)
	check_list({ pr, pg, pb }, { 255, 0, 0 }, "inside the quad")
	pr, pg, pb = read_pixel(500, 400)
	check_list({ pr, pg, pb }, { 0, 0, 0 }, "outside")

	check_error("array too short or of wrong type in function 'render_primitive'", function()
		r:render_primitive(4, { Vector3(), Vector3() })
	end)
	check_error("array too short or of wrong type in function 'render_primitive'", function()
		r:render_primitive(1, { Vector3() }, nil, nil, { 5 })
	end)
	check_error("array too short or of wrong type in function 'render_primitive'", function()
		r:render_primitive(2, { Vector3(), Vector3() }, nil, nil, nil, { 0, 0, 1 })
	end)
	check_error("error in function 'render_primitive'.", function()
		r:render_primitive(1, "no table")
	end)
	-- A count past the table's end stops at its end.
	r:render_set_lights({ r:create_light(), r:create_light() }, 10)
	check_error("error in function 'render_set_lights'.", function()
		r:render_set_lights(5)
	end)
end

function T.render_clear_and_render_mesh_take_fewer_arguments()
	local r = Renderer:get_singleton()
	r:frame_begin()
	r:render_clear(Renderer.CLEAR_COLOR)
	r:frame_end()
	local pr, pg, pb, pa = read_pixel(5, 5)
	check_list({ pr, pg, pb }, { 0, 0, 0 }, "cleared to the default colour")
	r:frame_begin()
	r:render_clear(Renderer.CLEAR_COLOR, rgba(0, 255, 0, 255))
	r:frame_end()
	pr, pg, pb = read_pixel(5, 5)
	check_list({ pr, pg, pb }, { 0, 255, 0 }, "cleared to green")
	r:frame_begin()
	r:render_scene_begin()
	r:render_mesh(r:get_test_cube())
	r:render_mesh(r:get_test_cube(), nil)
	r:render_mesh(r:get_test_cube(), nil, r:get_default_material())
	r:render_scene_end()
	r:frame_end()
	local sphere = r:make_sphere(4, 8)
	check(sphere:get_surface_count() >= 1, "sphere")
	local big = r:make_sphere(4, 8, 1, Vector3(3, 1, 1))
	check(big:get_AABB().size.x > sphere:get_AABB().size.x * 2, "scaled sphere")
end

-- (what is asked, the call, what it gives): a count or a place a script
-- gives is checked before arithmetic on it can wrap; past what the engine
-- holds the call is refused with its empty result, at once.
function T.huge_counts_and_places_are_refused_at_once()
	local r = Renderer:get_singleton()
	local max = 2 ^ 31 - 1
	local function sphere_surfaces(lats, lons)
		return function() return r:make_sphere(lats, lons):get_surface_count() end
	end
	local t = r:create_texture()
	check_eq(t:create(4, 4, Image.FORMAT_RGB), OK, "a texture")
	local s = r:create_surface()
	s:create(Surface.PRIMITIVE_TRIANGLES, Surface.FORMAT_ARRAY_VERTEX, 0, 3)
	local rows = {
		{ "a sphere of INT_MAX rows", sphere_surfaces(max, 1), 0 },
		{ "a sphere of INT_MAX columns", sphere_surfaces(1, max), 0 },
		{ "a sphere of INT_MAX rows and columns", sphere_surfaces(max, max), 0 },
		{ "a sphere of -2^31 rows", sphere_surfaces(-2 ^ 31, 4), 0 },
		{ "a sphere of 2 by 2", sphere_surfaces(2, 2), 1 },
		{ "a paste at INT_MAX across", function() return t:paste_area(max, 0, Image(1, 1, Image.FORMAT_RGB)) end,
			ERR_INVALID_PARAMETER },
		{ "a paste at INT_MAX down", function() return t:paste_area(0, max, Image(1, 1, Image.FORMAT_RGB)) end,
			ERR_INVALID_PARAMETER },
		{ "a paste inside", function() return t:paste_area(3, 3, Image(1, 1, Image.FORMAT_RGB)) end, OK },
		-- An array type none of the constants name is reported by the
		-- surface, which gives nil.
		{ "array type 40", function() return s:get_array(40) end, nil },
		{ "array type -1", function() s:set_array(-1, Variant(Variant.REAL_ARRAY, 9)) return s:get_array_len() end, 3 },
		-- A light keeps any mode, a texture any storage mode but the file's.
		{ "a light's mode 7", function()
			local light = r:create_light()
			light:set_mode(7)
			return light:get_mode()
		end, 7 },
		{ "a texture's storage mode 5", function()
			t:set_storage_mode(5)
			return t:get_storage_mode()
		end, 5 },
	}
	for _, row in ipairs(rows) do
		local ok, got = pcall(row[2])
		check(ok, row[1] .. ": " .. tostring(got))
		check_eq(got, row[3], row[1])
	end
end

function T.texture_subclass_answers_the_engine()
	class("ScriptTexture", Lua__Texture)
	function ScriptTexture:get_width()
		return 64
	end
	local t = ScriptTexture:new()
	check_eq(tolua.type(t), "Lua__Texture", "type")
	check_eq(Texture.get_width(t), 64, "bound get_width answered by Lua")
	check_eq(t:get_width(), 64, "method call")
	check_error("pure-virtual method Texture::get_height not implemented.", function()
		Texture.get_height(t)
	end)
	check_error("pure-virtual method IAPI::set not implemented.", function()
		t:set("a", Variant(1))
	end)
	-- The reflective operations fall back to the engine's.
	check(t:is_type("Texture"), "is_type")
	t = nil
	full_gc()
end

function T.mesh_subclass_extends_the_box_through_the_base_call()
	class("ScriptMesh", Lua__Mesh)
	function ScriptMesh:get_surface_count()
		return 0
	end
	function ScriptMesh:get_AABB()
		local box = self:Mesh__get_AABB()
		box.size = Vector3(1, 2, 3)
		return box
	end
	local m = ScriptMesh:new()
	check_eq(Mesh.get_AABB(m).size.z, 3, "engine reads Lua's box")
end

function T.spatial_indexer_of_the_renderer()
	local r = Renderer:get_singleton()
	local indexer = r:get_spatial_indexer()
	check(indexer ~= nil, "indexer")
	local object = indexer:create_spatial_object()
	check_eq(tolua.type(object), "SpatialObject", "object type")
	local box = Rect3()
	box.size = Vector3(2, 2, 2)
	object:set_AABB(box)
	object:set_owner(r:create_material())
	-- Without a list to fill the query reports and finds nothing.
	clear_engine_reports()
	indexer:get_objects_in_segment(Vector3(-5, 1, 1), Vector3(5, 1, 1), nil)
	check_eq(#engine_reports(), 1, "reported")
	-- A script's own list of object references takes the hits.
	local found = List_IAPIRef_()
	indexer:get_objects_in_segment(Vector3(-5, 1, 1), Vector3(5, 1, 1), found)
	check_eq(found:size(), 1, "objects on the segment")
	indexer:remove_spatial_object(object)
	indexer:remove_spatial_object(nil)
	check(indexer.render_scene_signal ~= nil, "render_scene_signal")
end

-- The indexer frees an object it removes: the script's handle ends there,
-- and a second remove is refused rather than freeing it again.
function T.a_removed_spatial_object_ends_its_handle()
	local indexer = Renderer:get_singleton():get_spatial_indexer()
	local object = indexer:create_spatial_object()
	local box = Rect3()
	box.size = Vector3(1, 1, 1)
	object:set_AABB(box)
	indexer:remove_spatial_object(object)
	check(string.find(tolua.type(object), "^deleted ") ~= nil, "ended: " .. tolua.type(object))
	local ok, e = pcall(function() object:set_AABB(box) end)
	check(not ok and string.find(e, "deleted object", 1, true) ~= nil, "used after the remove: " .. tostring(e))
	ok, e = pcall(function() indexer:remove_spatial_object(object) end)
	check(not ok and string.find(e, "argument #2 is 'deleted SpatialObject'", 1, true) ~= nil, "removed again: " .. tostring(e))
	-- The indexer goes on with its other objects.
	local other = indexer:create_spatial_object()
	other:set_AABB(box)
	indexer:remove_spatial_object(other)
end

-- An indexer frees only the objects it made. Handed another indexer's
-- object (the fixture's second engine indexer, or a script's indexer that
-- refuses), it reports and removes nothing: the script's handle goes on,
-- and the object's own indexer still holds it and removes it.
function T.an_indexer_refuses_an_object_it_did_not_make()
	class("RefusingIndexer", Lua__SpatialIndexer)
	function RefusingIndexer:remove_spatial_object(object)
		return false
	end
	local refusing = RefusingIndexer:new()
	local indexer = Renderer:get_singleton():get_spatial_indexer()
	local other = other_indexer()
	local box = Rect3()
	box.size = Vector3(2, 2, 2)
	local object = indexer:create_spatial_object()
	object:set_AABB(box)
	object:set_owner(Renderer:get_singleton():create_material())
	local theirs = other:create_spatial_object()
	theirs:set_AABB(box)
	-- The engine's indexer reports its refusal; the script's decides alone.
	for _, case in ipairs({ { other, 1 }, { refusing, 0 } }) do
		local remover, reports = case[1], case[2]
		clear_engine_reports()
		check_eq(SpatialIndexer.remove_spatial_object(remover, object), false, "refused")
		check_eq(#engine_reports(), reports, "reports")
		if reports > 0 then
			check(string.find(engine_reports()[1], "o->indexer != this", 1, true) ~= nil, engine_reports()[1])
		end
		check_eq(tolua.type(object), "SpatialObject", "the handle goes on")
		object:set_AABB(box)
		local found = List_IAPIRef_()
		indexer:get_objects_in_segment(Vector3(-5, 1, 1), Vector3(5, 1, 1), found)
		check_eq(found:size(), 1, "its indexer still holds it")
		found = List_IAPIRef_()
		other:get_objects_in_segment(Vector3(-5, 1, 1), Vector3(5, 1, 1), found)
		check_eq(found:size(), 1, "the other indexer keeps its own")
	end
	check_eq(other:remove_spatial_object(theirs), true, "the other indexer removes its own")
	check_eq(indexer:remove_spatial_object(object), true, "removed by its indexer")
	check(string.find(tolua.type(object), "^deleted ") ~= nil, "ended: " .. tolua.type(object))
	refusing:delete()
end

-- A Lua indexer fills the list that the engine's query gives it.
function T.indexer_subclass_fills_the_list_of_the_query()
	class("ScriptIndexer", Lua__SpatialIndexer)
	function ScriptIndexer:get_objects_in_segment(from, to, out)
		check_eq(tolua.type(out), "List<IAPIRef>", "list type")
		out:push_back(IAPIData())
	end
	local indexer = ScriptIndexer:new()
	local found = List_IAPIRef_()
	SpatialIndexer.get_objects_in_segment(indexer, Vector3(), Vector3(1, 0, 0), found)
	check_eq(found:size(), 1, "objects the script added")
	check_eq(tolua.type(found:begin():get()), "IAPIData", "the object")
	-- Not an engine object: what Lua makes with new, it deletes.
	indexer:delete()
end

-- The engine hands a Lua override its arrays as tables; a writable array of
-- numbers is read back from the table after the call.
function T.surface_subclass_fills_the_engine_array()
	class("ScriptSurface", Lua__Surface)
	function ScriptSurface:get_custom_array_format_flags(formats)
		check_eq(#formats, 8, "eight slots")
		formats[2] = Surface.CUSTOM_FLOAT_3
		formats[8] = Surface.CUSTOM_INT8
	end
	local s = ScriptSurface:new()
	local formats = Surface.get_custom_array_format_flags(s)
	check_list(formats, { 0, Surface.CUSTOM_FLOAT_3, 0, 0, 0, 0, 0, Surface.CUSTOM_INT8 }, "formats from Lua")
	check_error("pure-virtual method Surface::get_array_len not implemented.", function()
		Surface.get_array_len(s)
	end)
end

function T.render_lock_is_made_and_freed()
	local lock = RenderLock()
	check_eq(tolua.type(lock), "RenderLock", "type")
	local other = RenderLock:new()
	other:delete()
end

return T
