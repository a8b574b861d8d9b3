-- Core value types as scripts see them. Each function is one test, run in a
-- fresh engine state.

local T = {}

function T.variant_constants()
	local expected = {
		NIL = 0, BOOL = 1, INT = 2, REAL = 3, STRING = 4,
		INT_ARRAY = 20, REAL_ARRAY = 21, STRING_ARRAY = 22, BYTE_ARRAY = 23, VARIANT_ARRAY = 24,
		VECTOR3 = 40, MATRIX4 = 41, PLANE = 42, RECT3 = 43, AABB = 43, QUAT = 44,
		COLOR = 50, IMAGE = 70, IOBJ = 100, IOBJ_OD = 101,
	}
	for name, value in pairs(expected) do
		check_eq(Variant[name], value, "Variant." .. name)
	end
end

-- The last registered constructor is tried first; the copy constructor's
-- overload takes any value a Variant can hold, so numbers become REAL.
function T.variant_constructors_pick_the_type_of_the_value()
	local cases = {
		{ Variant(true), Variant.BOOL, "true" },
		{ Variant(5), Variant.REAL, "5" },
		{ Variant(2.5), Variant.REAL, "2.5" },
		{ Variant("text"), Variant.STRING, "a string" },
		{ Variant(Vector3(1, 2, 3)), Variant.VECTOR3, "a vector" },
		{ Variant(Matrix4()), Variant.MATRIX4, "a matrix" },
		{ Variant(Plane(0, 1, 0, 2)), Variant.PLANE, "a plane" },
		{ Variant(Rect3()), Variant.RECT3, "a box" },
		{ Variant(Quat()), Variant.QUAT, "a quat" },
		{ Variant(Color()), Variant.COLOR, "a colour" },
		{ Variant(), Variant.NIL, "no argument" },
		{ Variant(Variant.INT_ARRAY, 3), Variant.INT_ARRAY, "type and length" },
		{ Variant(Variant(7)), Variant.REAL, "a copy" },
	}
	for _, c in ipairs(cases) do
		check_eq(c[1]:get_type(), c[2], c[3])
	end
	check_eq(Variant(5):get_real(), 5, "value of the number")
	check_eq(Variant(Vector3(1, 2, 3)):get_vector3().y, 2, "value of the vector")
	check_eq(Variant(Variant.INT_ARRAY, 3):size(), 3, "array length")
end

function T.variant_type_string_is_a_class_function()
	check_eq(Variant:get_type_string(Variant.BOOL), "bool", "class call")
	check_eq(Variant:get_type_string(Variant.STRING), "String", "STRING")
	check_error("error in function 'get_type_string'", function()
		return Variant(1):get_type_string(Variant.BOOL)
	end)
end

function T.colour_packs_alpha_first()
	local c = Color()
	c.r, c.g, c.b, c.a = 1, 2, 3, 4
	check_eq(c:to_32(), 0x04010203, "to_32")
	c:from_32(0x80FF1020)
	check_eq(c.a, 0x80, "alpha")
	check_eq(c.r, 0xFF, "red")
	check_eq(c.g, 0x10, "green")
	check_eq(c.b, 0x20, "blue")
end

function T.memory_and_metrics_are_class_functions_without_constructors()
	check_classes({
		{ path = "Memory", funcs = { "get_static_mem_usage" }, consts = { MAX_MEMORY_POOLS = 16, DEFAULT_MEMORY_POOL = 0 } },
		{ path = "PerformanceMetrics", funcs = { "begin_area", "end_area", "get_area_frame_time",
			"get_area_total_time", "get_area_color", "begin_section_frame", "end_section_frame",
			"get_section_frame_time", "get_section_total_time", "get_area_average", "get_area_min", "get_area_max",
			"print" }, consts = { SECTION_PROCESS = 0, SECTION_PHYSICS = 1, SECTION_DRAW = 2, SECTION_MAX = 3 } },
		{ path = "Color", collect = true, ctors = true, funcs = { "to_32", "from_32" }, vars = { "r", "g", "b", "a" } },
	})
	local used = Memory:get_static_mem_usage()
	local v = Vector3(1, 2, 3)
	check(Memory:get_static_mem_usage() >= used, "usage counted")
	-- Raw blocks of the static pool are not the script's to free.
	for _, name in ipairs({ "alloc_static", "calloc_static", "realloc_static", "free_static" }) do
		check_eq(Memory[name], nil, "Memory." .. name)
	end
	check_eq(v.y, 2, "the object lives on")
	PerformanceMetrics:begin_area(PerformanceMetrics.SECTION_PROCESS, "script area")
	PerformanceMetrics:end_area(PerformanceMetrics.SECTION_PROCESS, "script area")
	check_eq(tolua.type(PerformanceMetrics:get_area_color(PerformanceMetrics.SECTION_PROCESS, "script area")), "Color",
		"area colour")
end

return T
