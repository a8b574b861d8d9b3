-- Vector math and geometry as scripts see them. Each function is one test,
-- run in a fresh engine state.

local T = {}

local function near(a, b)
	return math.abs(a - b) < 1e-5
end

local function check_vec(v, x, y, z, what)
	check(near(v.x, x) and near(v.y, y) and near(v.z, z),
		what .. ": expected (" .. x .. ", " .. y .. ", " .. z .. "), got (" .. v.x .. ", " .. v.y .. ", " .. v.z .. ")")
end

local classes = {
	{ path = "DVector_Plane_", type = "DVector<Plane>", collect = true, ctors = true, delete = true,
		funcs = { "clear", "size", "resize", "push_back", ".geti", "remove", "set", "get", "is_locked" } },
	{ path = "ConvexGroup", base = "DVector<Plane>", collect = true, ctors = true,
		funcs = { "intersects_with_aabb", "create_from_projection", "intersects" } },
	{ path = "Face3", collect = true, ctors = true, delete = true,
		funcs = { "split_by_plane", "get_plane", "get_side_of", "has_area", "get_median_point", "intersects_ray",
			"intersects_segment", "get_clock_dir", "get_support", "project_range", "get_aabb", "intersects_aabb" },
		consts = { SIDE_OVER = 0, SIDE_UNDER = 1, SIDE_SPANNING = 2, SIDE_COPLANAR = 3 } },
	{ path = "Quat", collect = true, ctors = true, delete = true,
		funcs = { "get_x", "get_y", "get_z", "get_w", "set", "is_zero", "is_identity", "cmp", ".eq", "squared", "length",
			"dot", "add", ".add", "sub", ".sub", "mul", ".mul", "scalar", "abs", "neg", "cnj", "set_as_inverse", "inverse",
			"ln", "exp", "normalize", "get_negated", "load_zero", "load_identity", "blend", "slerp", "transform",
			"get_axes", "set_from_axes", "get_euler_angles" },
		vars = { "x", "y", "z", "w" } },
	{ path = "Matrix4", collect = true, ctors = true,
		funcs = { "get", "set", "set_col", "transpose", "is_zero", "is_identity", "cmp", "get_translation",
			"set_translation", "clear_translation", "clear_rotation_scaling", "set_lookat", "set_projection",
			"set_orthogonal", "set_frustum", "set_as_inverse", "inverse", "orthonormalize", "get_scale", "add", ".add",
			"sub", ".sub", "mul", ".mul", ".eq", "load_zero", "load_identity", "load_translate", "load_rotate_euler",
			"rebuild_from_rotated_vector_and_roll", "translate", "translate_neg", "load_scale", "scale", "rotate_x",
			"rotate_y", "rotate_z", "load_rotate", "rotate", "rotate_euler", "get_euler_rotation", "set_euler_rotation",
			"transform", "transform_copy", "transform_no_translation", "transform_aabb", "transform_aabb_no_translation",
			"inverse_transform_aabb", "inverse_transform", "inverse_transform_no_translation", "get_x", "get_y", "get_z",
			"set_cylindrical_billboard", "set_spherical_billboard" },
		vars = { "IDENTITY" }, readonly = { "IDENTITY" } },
	{ path = "Plane", collect = true, ctors = true,
		funcs = { "get_length", "normalize", ".sub", "get_any_point", "get_any_perpendicular_normal", "is_point_over",
			"distance_to_point", "has_point", "set_normal", "get_normal", "get_intersection_with_planes",
			"get_intersection_with_segment", "get_segment_over", "get_segment_under", "get_intersection_with_ray",
			"get_intersection_with_rect", "is_almost_like" },
		vars = { "normal", "d" }, consts = { INTERSECT_NONE = 0, INTERSECT_COPLANAR = 1, INTERSECT_POINT = 2 } },
	{ path = "Rect3", collect = true, ctors = true,
		funcs = { "is_empty_area", ".eq", "intersects", "get_intersection_type", "contains", "get_area", "merge_with",
			"get_intersection_with", "get_longest_axis", "get_longest_axis_index", "get_longest_axis_size", "grow_by",
			"intersect_segment", "get_edge", "project_range", "expand_to", "intersects_convex_poly", "intersects_plane" },
		vars = { "pos", "size" },
		consts = { INTERSECT_NONE = 0, INTERSECT_CROSS = 1, INTERSECT_CONTAINS = 2, INTERSECT_IS_CONTAINED = 3 } },
	{ path = "Vector3", collect = true, ctors = true,
		funcs = { "get_x", "set", "cross", "dot", "lerp", ".add", ".sub", ".lt", ".mul", ".div", ".eq", "snap" },
		vars = { "x", "y", "z" } },
	{ path = "Math", collect = true,
		funcs = { "sin", "cos", "asin", "acos", "atan2", "sqrt", "fmod", "rand_from_seed", "floor", "rand", "randf",
			"round", "random", "absf", "absd", "pow" },
		consts = { RANDOM_MAX = 2147483647 } },
	{ path = "Spline", collect = true, ctors = true, delete = true,
		funcs = { "get_point_count", "set_point_count", "get_point", "set_point", "add_point", "get_length", "interpolate" } },
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
end

function T.vector_operators_and_class_functions()
	local a, b = Vector3(1, 2, 3), Vector3(4, 5, 6)
	check_vec(a + b, 5, 7, 9, "+")
	check_vec(b - a, 3, 3, 3, "-")
	check_vec(a * b, 4, 10, 18, "* vector")
	check_vec(a * 2, 2, 4, 6, "* number")
	check_vec(b / a, 4, 2.5, 2, "/ vector")
	check_vec(b / 2, 2, 2.5, 3, "/ number")
	check(a == Vector3(1, 2, 3), "==")
	check(a < b, "<")
	check(not (b < a), "not <")
	-- .sub with the vector alone negates it.
	check_vec(Vector3[".sub"](a), -1, -2, -3, ".sub alone")
	check_vec(Vector3:cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), 0, 0, 1, "cross")
	check_vec(Vector3:lerp(Vector3(0, 0, 0), Vector3(2, 4, 6), 0.5), 1, 2, 3, "lerp")
	check_error("error in function 'cross'", function()
		return a:cross(b)
	end)
	local v = Vector3()
	v:set(1, 2, 3)
	v:set(1, 9)
	check_vec(v, 1, 9, 3, "set by axis")
	v:set(Vector3(7, 8, 9))
	check_vec(v, 7, 8, 9, "set from a vector")
end

function T.quat_overloads_and_out_values()
	local q = Quat()
	check(q:is_identity(), "fresh identity")
	q:set(1, 2, 3, 4)
	check_eq(q.w, 4, "set four numbers")
	q:set(Quat(0, 0, 0, 1))
	check(q:is_identity(), "set from a quat")
	q:set(Vector3(0, 0, 1), math.pi / 2)
	check(near(q:length(), 1), "set from axis and angle")
	local r = Vector3(1, 0, 0)
	q:transform(r)
	check(near(r.x, 0) and near(math.abs(r.y), 1), "transform in place: a quarter turn about z")
	local m = Matrix4()
	m:load_rotate(q)
	local p = Quat()
	p:set(m)
	check(near(math.abs(p:dot(q)), 1), "set from a matrix")
	check(near((Quat(1, 2, 3, 4) + 1).x, 2), "+ number")
	check(near((Quat(1, 2, 3, 4) * Quat(0, 0, 0, 1)).z, 3), "* quat")
	-- .sub alone is the normalised inverse.
	check(near(Quat[".sub"](Quat(1, 2, 3, 4)).x, -1 / math.sqrt(30)), ".sub alone")
	local a, b, c = Quat():get_euler_angles(0, 0, 0)
	check(near(a, 0) and near(b, 0) and near(c, 0), "euler angles of the identity")
end

function T.matrix_set_fills_column_major_and_identity_is_read_only()
	local m = Matrix4()
	m:set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
	check_eq(m:get(0, 1), 2, "column 0 row 1")
	check_eq(m:get(1, 0), 5, "column 1 row 0")
	check_eq(m:get(3, 2), 15, "column 3 row 2")
	check_vec(m:get_translation(), 13, 14, 15, "translation")
	check_eq(tolua.type(Matrix4.IDENTITY), "const Matrix4", "IDENTITY type")
	check(Matrix4.IDENTITY:is_identity(), "IDENTITY value")
	check_error("variable 'IDENTITY' is read-only", function()
		Matrix4.IDENTITY = Matrix4()
	end)
	local t = Matrix4()
	t:load_translate(1, 2, 3)
	local inv = t:inverse()
	check_vec(inv:get_translation(), -1, -2, -3, "inverse")
	check((t * inv):is_identity(), "product with the inverse")
	local ok, x, y, z = Matrix4():get_euler_rotation(9, 9, 9)
	check_eq(ok, true, "euler rotation result")
	check(near(x, 0) and near(y, 0) and near(z, 0), "euler rotation values")
	local v = Vector3(1, 1, 1)
	t:transform(v)
	check_vec(v, 2, 3, 4, "transform a vector")
	local pl = Plane(0, 1, 0, 0)
	check_eq(tolua.type(t:transform(pl)), "Plane", "transform a plane")
	check(near(pl.d, 2), "plane moved")
end

function T.plane_constructors_and_queries()
	check_eq(Plane().d, 0, "defaults")
	check_eq(Plane(0, 1, 0, 5).d, 5, "four numbers")
	check_eq(Plane(Vector3(0, 1, 0), 3).d, 3, "normal and distance")
	check_eq(Plane(Vector3(0, 2, 0), Vector3(0, 1, 0)).d, 2, "point and normal")
	local p = Plane(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1))
	check(near(math.abs(p.normal.y), 1), "three points")
	local floor = Plane(0, 1, 0, 0)
	-- A class reference parameter is written in place.
	local at = Vector3(9, 9, 9)
	local hit = floor:get_intersection_with_segment(Vector3(0, 1, 0), Vector3(0, -1, 0), at)
	check_eq(hit, Plane.INTERSECT_POINT, "segment crosses")
	check_vec(at, 0, 0, 0, "crossing point")
	check(floor:is_point_over(Vector3(0, 1, 0)), "over")
	check_eq(Plane[".sub"](floor).normal.y, -1, "negated")
end

function T.face_vertices_and_rect_queries()
	local f = Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))
	check_vec(f.vertex[2], 0, 1, 0, "vertex 2")
	f.vertex[0] = Vector3(0, 0, 1)
	check_vec(f.vertex[0], 0, 0, 1, "vertex written")
	check_error("array indexing out of range.", function()
		return f.vertex[3]
	end)
	check(f:has_area(), "area")
	local lo, hi = f:project_range(Vector3(0, 0, 1), Matrix4(), 0, 0)
	check(near(lo, 0) and near(hi, 1), "project range")
	local r = Rect3(Vector3(0, 0, 0), Vector3(2, 2, 2))
	check(r:intersects(Rect3(Vector3(1, 1, 1), Vector3(2, 2, 2))), "intersects")
	check(r == Rect3(Vector3(0, 0, 0), Vector3(2, 2, 2)), "==")
	r:expand_to(Vector3(4, 0, 0))
	check_eq(r:get_longest_axis_index(), 0, "longest axis")
	check_eq(r:get_area(), 16, "area after expanding")
	local g = ConvexGroup()
	local proj = Matrix4()
	proj:set_projection(60, 1, 1, 100)
	g:create_from_projection(proj)
	check(g:intersects_with_aabb(Rect3(Vector3(-1, -1, -10), Vector3(2, 2, 2))), "in front of the camera")
end

function T.math_functions_and_spline()
	check_eq(Math.RANDOM_MAX, 2147483647, "RANDOM_MAX")
	check_eq(rawget(Math, "new"), nil, "no constructor")
	check_eq(Math:floor(2.7), 2, "floor")
	check(near(Math:pow(2, 10), 1024), "pow")
	local v1, seed1 = Math:rand_from_seed(7)
	local v2, seed2 = Math:rand_from_seed(7)
	check_eq(v1, v2, "same seed, same value")
	check(seed1 ~= 7, "the seed advances")
	check_eq(seed1, seed2, "same next seed")
	local s = Spline()
	s:add_point(Vector3(0, 0, 0))
	s:add_point(Vector3(10, 0, 0))
	check_eq(s:get_point_count(), 2, "points")
	check(near(s:get_length(), 10), "length")
	s:delete()
end

return T
