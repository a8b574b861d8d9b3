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

return T
