-- Core value types as scripts see them: the container families, images,
-- tables and the memory front end with its pools. Each function is one
-- test, run in a fresh engine state.

local T = {}

local dvector_funcs = { "clear", "size", "resize", "push_back", ".geti", "remove", "set", "get", "is_locked" }
local list_funcs = { "begin", "push_back", "push_front", "erase", "empty", "clear", "size", ".seti", ".geti" }

local function structure()
	local classes = {}
	for _, e in ipairs({ { "real_t", "real_t" }, { "int", "int" }, { "Variant", "Variant" }, { "Uint8", "Uint8" } }) do
		table.insert(classes, { path = "DVector_" .. e[1] .. "_", type = "DVector<" .. e[2] .. ">", collect = true,
			ctors = true, delete = true, funcs = dvector_funcs })
	end
	for _, e in ipairs({ { "IAPI__PropertyInfo", "IAPI::PropertyInfo" }, { "IAPI__MethodInfo", "IAPI::MethodInfo" },
		{ "IAPI__MethodInfo__ParamInfo", "IAPI::MethodInfo::ParamInfo" }, { "int", "int" }, { "Variant", "Variant" },
		{ "IAPI_DB__ListingElement", "IAPI_DB::ListingElement" }, { "String", "String" }, { "IAPIRef", "IAPIRef" } }) do
		local path, native = "List_" .. e[1] .. "_", "List<" .. e[2] .. ">"
		table.insert(classes, { path = path, type = native, collect = true, ctors = true, delete = true, funcs = list_funcs })
		table.insert(classes, { path = path .. ".Iterator", type = native .. "::Iterator", collect = true,
			funcs = { "next", "get", "set" } })
	end
	local more = {
		{ path = "Variant", collect = true, ctors = true, delete = true, funcs = { "get_string_array", "get_int_array",
			"get_real_array", "get_variant_array", "set_string_array", "set_int_array", "set_real_array",
			"set_variant_array", "array_set_byte", "array_get_byte", ".seti", ".geti", "serialize", "deserialize",
			"textualize", "parse" } },
		{ path = "Image", collect = true, ctors = true, delete = true, funcs = { "get_width", "get_height", "get_pixel",
			"put_pixel", "convert", "get_format", "resize", "crop", "flip_h", "make_mipmap", "make_normal_map", "create",
			"empty", "get_data" }, consts = { FORMAT_GRAYSCALE = 0, FORMAT_GRAYSCALE_ALPHA = 1, FORMAT_RGB = 2,
			FORMAT_RGBA = 3, FORMAT_INDEXED = 4, FORMAT_INDEXED_ALPHA = 5, INTERPOLATE_NEAREST = 0,
			INTERPOLATE_BILINEAR = 1 } },
		{ path = "Table_String_Variant_", type = "Table<String,Variant>", collect = true, ctors = true, delete = true,
			funcs = { "set", "has", "get", "getptr", "erase", "size", "empty", "clear" } },
		{ path = "Table_String_Variant_.Pair", type = "Table<String,Variant>::Pair", collect = true, ctors = true,
			vars = { "key", "data" } },
		{ path = "Memory", funcs = { "get_static_mem_usage", "alloc_dynamic", "resize_dynamic", "free_dynamic", "lock", "is_locked", "get",
			"unlock", "get_size", "is_valid", "add_dynamic_pool", "get_dynamic_mem_usage", "get_dynamic_blocks_used",
			"get_refused_requests" },
			consts = { MAX_MEMORY_POOLS = 16, DEFAULT_MEMORY_POOL = 0 } },
		{ path = "MemoryPoolStatic", collect = true, delete = true, funcs = { "set_debug_level", "alloc",
			"realloc", "free", "get_total_mem_used", "get_alloc_count", "get_alloc_ptr", "get_alloc_description",
			"get_alloc_size", "debug_print_all_memory" },
			consts = { LEVEL_NONE = 0, LEVEL_SUMMARY = 1, LEVEL_DETAIL = 2, LEVEL_INSANE = 3 } },
		{ path = "Lua__MemoryPoolStatic", base = "MemoryPoolStatic", collect = true, ctors = true, delete = true,
			funcs = { "tolua__set_instance" }, vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
		{ path = "MemoryPoolDynamic_Handle", collect = true, ctors = true, funcs = { ".eq", "is_null" } },
		{ path = "MemoryPoolDynamic", collect = true, delete = true, funcs = { "alloc_mem", "is_mem_valid", "free_mem",
			"realloc_mem", "get_mem_size", "lock_mem", "get_mem", "unlock_mem", "is_locked", "get_total_mem_used" } },
		{ path = "Lua__MemoryPoolDynamic", base = "MemoryPoolDynamic", collect = true, delete = true,
			funcs = { "tolua__set_instance" }, vars = { "_signal_handler" }, readonly = { "_signal_handler" } },
	}
	for _, e in ipairs(more) do
		table.insert(classes, e)
	end
	return classes
end

function T.classes_are_registered_as_listed()
	check_classes(structure())
	-- No base call for an operation that the override class treats as pure.
	check_eq(rawget(Lua__MemoryPoolStatic, "MemoryPoolStatic__alloc"), nil, "no base call of a pure operation")
end

function T.vectors_grow_index_and_copy_on_write()
	local cases = {
		{ DVector_real_t_, { 1.5, -2, 0.25 } },
		{ DVector_int_, { 7, -3, 12 } },
		{ DVector_Uint8_, { 0, 255, 17 } },
	}
	for _, c in ipairs(cases) do
		local v = c[1]()
		for _, x in ipairs(c[2]) do
			check_eq(v:push_back(x), OK, "push_back")
		end
		check_eq(v:size(), 3, "size")
		check_eq(v[0], c[2][1], "index 0")
		check_eq(v:get(2), c[2][3], "get 2")
		local copy = c[1](v)
		copy:set(0, 9)
		check_eq(v[0], c[2][1], "the copy writes its own elements")
		check_eq(copy[0], 9, "written into the copy")
		v:remove(1)
		check_eq(v:size(), 2, "removed")
		check_eq(v[1], c[2][3], "moved down")
		check_eq(v:resize(5), OK, "resize")
		check_eq(v:size(), 5, "resized")
		v:clear()
		check_eq(v:size(), 0, "cleared")
		check_eq(v:is_locked(), false, "not locked")
	end
	local vv = DVector_Variant_()
	vv:push_back("text")
	vv:push_back(Vector3(1, 2, 3))
	check_eq(vv[0], "text", "a string element")
	check_eq(tolua.type(vv:get(1)), "Vector3", "a vector element")
	-- A byte outside 0..255 wraps as the native byte does.
	local bytes = DVector_Uint8_()
	bytes:push_back(258)
	check_eq(bytes[0], 2, "byte wraps")
end

function T.vectors_refuse_bad_indices()
	local v = DVector_int_()
	v:push_back(4)
	clear_engine_reports()
	check_eq(v[5], 0, "read past the end gives the default")
	check_eq(v:get(-1), 0, "negative index gives the default")
	v:set(3, 1)
	check_eq(v:size(), 1, "a bad write changes nothing")
	check(#engine_reports() >= 3, "each bad index is reported")
	check_error("error in function 'push_back'", function()
		v:push_back("x")
	end)
end

function T.lists_walk_in_order_and_index()
	local l = List_String_()
	check_eq(l:empty(), true, "new list is empty")
	check_eq(l:begin(), nil, "no first element")
	l:push_back("b")
	l:push_back("c")
	l:push_front("a")
	local seen = {}
	local it = l:begin()
	check_eq(tolua.type(it), "List<String>::Iterator", "iterator type")
	while it do
		table.insert(seen, it:get())
		it = it:next()
	end
	check_list(seen, { "a", "b", "c" }, "walk")
	check_eq(l[1], "b", ".geti")
	l[1] = "B"
	check_eq(l[1], "B", ".seti")
	l:begin():set("A")
	check_eq(l[0], "A", "set through the iterator")
	check_eq(l:erase(l:begin():next()), true, "erase the second")
	check_eq(l:size(), 2, "size")
	check_eq(l[1], "c", "following element moved up")
	local copy = List_String_(l)
	l:clear()
	check_eq(copy:size(), 2, "the copy keeps its elements")
	check_eq(l:size(), 0, "cleared")

	local ints = List_int_()
	for i = 1, 4 do
		ints:push_back(i * 10)
	end
	local sum, node = 0, ints:begin()
	while node do
		sum = sum + node:get()
		node = node:next()
	end
	check_eq(sum, 100, "sum over the walk")
	-- Outside the list: the default value, reported; a write there is lost.
	clear_engine_reports()
	check_eq(ints[4], 0, "read past the end")
	ints[-1] = 5
	check_eq(ints:size(), 4, "nothing added by a bad write")
	check_eq(ints[4], 0, "a bad write leaves nothing behind")
	check(#engine_reports() >= 2, "reported")

	local infos = List_IAPI__PropertyInfo_()
	infos:push_back(IAPI.PropertyInfo(Variant.INT, "count"))
	check_eq(infos[0].path, "count", "a record element")
	infos[0].path = "total"
	check_eq(infos:begin():get().path, "total", "the element is written in place")
	local vars = List_Variant_()
	vars:push_back(Vector3(1, 2, 3))
	vars:push_back(4)
	check_eq(vars[0].y, 2, "a variant element")
	check_eq(vars[1], 4, "a number element")
end

function T.list_of_object_references_keeps_them_alive()
	local l = List_IAPIRef_()
	local probe
	do
		local data = IAPIData()
		data:set("name", "kept")
		probe = weak_probe(data)
		l:push_back(data)
	end
	full_gc()
	local first = l:begin():get()
	check_eq(tolua.type(first), "IAPIData", "typed by the object")
	check_eq(first:get("name"), "kept", "alive through the list")
	first = nil
	l:clear()
	check(not survives_gc(probe), "released with the list")
end

function T.table_holds_values_and_pairs()
	local t = Table_String_Variant_()
	check_eq(t:empty(), true, "empty")
	t:set("a", 1)
	t:set(Table_String_Variant_.Pair("b", "two"))
	local p = Table_String_Variant_.Pair()
	p.key = "c"
	p.data = Vector3(0, 1, 0)
	t:set(p)
	check_eq(p.key, "c", "pair key")
	check_eq(tolua.type(p.data), "Vector3", "pair data")
	check_eq(t:size(), 3, "size")
	check_eq(t:has("b"), true, "has")
	check_eq(t:get("b"), "two", "get")
	check_eq(t:getptr("missing"), nil, "no entry gives nil")
	local ptr = t:getptr("a")
	check_eq(tolua.type(ptr), "Variant", "pointer into the table")
	check_eq(ptr:get_real(), 1, "its value")
	local copy = Table_String_Variant_(t)
	check_eq(t:erase("a"), true, "erase")
	check_eq(t:erase("a"), false, "erase again")
	check_eq(copy:has("a"), true, "copy unaffected")
	clear_engine_reports()
	check_eq(t:get("a"), nil, "missing key reads nil")
	check_eq(#engine_reports(), 1, "and is reported")
	t:clear()
	check_eq(t:size(), 0, "cleared")
end

function T.images_draw_and_convert()
	local img = Image(4, 2, Image.FORMAT_RGBA)
	check_eq(img:get_width(), 4, "width")
	check_eq(img:get_height(), 2, "height")
	check_eq(img:get_format(), Image.FORMAT_RGBA, "format")
	check_eq(img:empty(), false, "not empty")
	local c = Color()
	c.r, c.g, c.b, c.a = 10, 20, 30, 255
	img:put_pixel(3, 1, c)
	local got = img:get_pixel(3, 1)
	check_eq(got.r * 65536 + got.g * 256 + got.b, 10 * 65536 + 20 * 256 + 30, "pixel read back")
	check_eq(img:get_data():size(), 4 * 2 * 4, "data size")
	img:flip_h()
	check_eq(img:get_pixel(3, 0).g, 20, "flipped top to bottom")
	img:convert(Image.FORMAT_RGB)
	check_eq(img:get_data():size(), 4 * 2 * 3, "converted")
	img:resize(8, 4, Image.INTERPOLATE_NEAREST)
	check_eq(img:get_width(), 8, "resized")
	local bytes = DVector_Uint8_()
	for i = 1, 4 do
		bytes:push_back(i * 50)
	end
	local gray = Image(2, 2, Image.FORMAT_GRAYSCALE, bytes)
	check_eq(gray:get_pixel(1, 1).r, 200, "made from data")
	local mip = Image()
	check_eq(mip:empty(), true, "default is empty")
	gray:make_mipmap(mip)
	check_eq(mip:get_width(), 1, "mipmap")
	clear_engine_reports()
	img:put_pixel(8, 0, c)
	check_eq(#engine_reports(), 1, "a pixel outside is refused")
end

function T.variant_arrays_index_and_convert()
	local v = Variant(Variant.VARIANT_ARRAY, 2)
	v[0] = "x"
	v[1] = Vector3(1, 2, 3)
	check_eq(v[0], "x", "string element")
	check_eq(v[1].z, 3, "vector element")
	check_eq(v:get_variant_array():size(), 2, "as a vector")
	local b = Variant(Variant.BYTE_ARRAY, 3)
	b:array_set_byte(1, 200)
	check_eq(b:array_get_byte(1), 200, "byte element")
	local ints = DVector_int_()
	ints:push_back(3)
	ints:push_back(4)
	local iv = Variant()
	iv:set_int_array(ints)
	check_eq(iv:get_type(), Variant.INT_ARRAY, "int array")
	check_eq(iv:get_int_array():get(1), 4, "int element")
	check_eq(iv[1], 4, "read by index")
	check_eq(Variant(5):textualize(), "", "no text syntax")
end

function T.memory_dynamic_blocks_from_script()
	check_classes({ { path = "Memory", consts = { MAX_MEMORY_POOLS = 16, DEFAULT_MEMORY_POOL = 0 } } })
	local before = Memory:get_dynamic_mem_usage()
	local mid = Memory:alloc_dynamic(64, "script block")
	check_eq(tolua.type(mid), "MemoryPoolDynamic_Handle", "handle type")
	check_eq(mid:is_null(), false, "allocated")
	check_eq(Memory:is_valid(mid), true, "valid")
	check_eq(Memory:get_size(mid), 64, "size")
	check(Memory:get_dynamic_mem_usage() > before, "counted")
	check_eq(Memory:lock(mid), OK, "lock")
	check_eq(Memory:is_locked(mid), true, "locked")
	check(Memory:get(mid) ~= nil, "address while locked")
	Memory:unlock(mid)
	check_eq(Memory:resize_dynamic(mid, 128), OK, "resize")
	check_eq(Memory:get_size(mid), 128, "resized")
	check(mid == mid, ".eq")
	check(not (mid == MemoryPoolDynamic_Handle()), "differs from the null handle")
	Memory:free_dynamic(mid)
	check_eq(Memory:is_valid(mid), false, "freed")
	check_eq(MemoryPoolDynamic_Handle():is_null(), true, "null handle")
end

-- A static pool written in Lua; the engine's pool stays the one it
-- allocates from.
function T.lua_static_pool_answers_the_bound_calls()
	-- The engine's pool is not bound: its free would take any userdata.
	check_eq(MemoryPoolStatic.get_singleton, nil, "the engine's pool")
	check_eq(Vector3(1, 2, 3).y, 2, "the engine has a pool")
	class("ScriptPool", Lua__MemoryPoolStatic)
	function ScriptPool:get_total_mem_used()
		return 4096
	end
	local pool = ScriptPool:new()
	check_eq(tolua.type(pool), "Lua__MemoryPoolStatic", "type")
	check(Memory:get_static_mem_usage() ~= 4096, "the engine keeps its own pool")
	check_eq(MemoryPoolStatic.get_total_mem_used(pool), 4096, "the Lua override answers")
	-- The engine still allocates from its pool after the script pool exists.
	local v = Vector3(1, 2, 3)
	check_eq(v.y, 2, "allocation works")
	check_error("pure-virtual method MemoryPoolStatic::get_alloc_count not implemented.", function()
		return MemoryPoolStatic.get_alloc_count(pool)
	end)
	local bare = Lua__MemoryPoolStatic()
	bare:tolua__set_instance({})
	check_error("pure-virtual method MemoryPoolStatic::get_total_mem_used not implemented.", function()
		return MemoryPoolStatic.get_total_mem_used(bare)
	end)
	bare:delete()
	pool:delete()
	check(Memory:get_static_mem_usage() ~= 4096, "still the engine's pool")
end

function T.performance_areas_are_listed()
	PerformanceMetrics:begin_area(PerformanceMetrics.SECTION_DRAW, "script draw")
	PerformanceMetrics:end_area(PerformanceMetrics.SECTION_DRAW, "script draw")
	local names = List_String_()
	PerformanceMetrics:get_area_list(PerformanceMetrics.SECTION_DRAW, names)
	local found = false
	local it = names:begin()
	while it do
		found = found or it:get() == "script draw"
		it = it:next()
	end
	check(found, "the area is listed")
end

-- Every operation the static pool's override class treats as pure raises
-- when the Lua class lacks it.
function T.static_pool_pure_operations_raise()
	local pool = Lua__MemoryPoolStatic()
	pool:tolua__set_instance({})
	local ops = {
		{ "set_debug_level", 1 }, { "alloc", 8, "x" }, { "realloc", nil, 8 }, { "free", nil, n = 2 },
		{ "get_total_mem_used" }, { "get_alloc_count" }, { "get_alloc_ptr", 0 }, { "get_alloc_description", 0 },
		{ "get_alloc_size", 0 }, { "debug_print_all_memory" },
	}
	for _, op in ipairs(ops) do
		check_error("pure-virtual method MemoryPoolStatic::" .. op[1] .. " not implemented.", function()
			return MemoryPoolStatic[op[1]](pool, unpack(op, 2, op.n or table.maxn(op)))
		end)
	end
	-- A Lua class answering them: pointers and texts come back as given.
	local t = {
		alloc = function(self, bytes, what)
			self.asked = what .. " " .. bytes
			return nil
		end,
		get_alloc_description = function(self, i)
			return "block " .. i
		end,
	}
	pool:tolua__set_instance(t)
	check_eq(MemoryPoolStatic.get_alloc_description(pool, 3), "block 3", "a text result")
	check_eq(MemoryPoolStatic.alloc(pool, 16, "what"), nil, "a null pointer result")
	check_eq(t.asked, "what 16", "arguments reached Lua")
	pool:delete()
end

-- A nil self passes the type check and is refused by name; a value of the
-- wrong kind is an argument error of the function.
function T.error_texts()
	local cases = {
		{ "invalid 'self' in function 'get_int'", function() return Variant.get_int(nil) end },
		{ "invalid 'self' in function 'push_back'", function() return DVector_int_.push_back(nil, 1) end },
		{ "invalid 'self' in function 'size'", function() return List_String_.size(nil) end },
		{ "invalid 'self' in function 'get'", function() return Table_String_Variant_.get(nil, "a") end },
		{ "invalid 'self' in accessing variable 'key'", function() return Table_String_Variant_.Pair[".get"].key(nil) end },
		{ "error in function 'set'", function() return Table_String_Variant_():set(1) end },
		{ "error in function 'put_pixel'", function() return Image():put_pixel(0, 0, 5) end },
		{ "error in function 'new'", function() return List_String_("x") end },
	}
	for i, c in ipairs(cases) do
		check_error(c[1], c[2])
	end
end

function T.dynamic_pool_override_cannot_be_made()
	check_eq(rawget(Lua__MemoryPoolDynamic, "new"), nil, "no constructor")
	check_eq(rawget(MemoryPoolDynamic, "new"), nil, "no constructor of the interface")
end

return T
