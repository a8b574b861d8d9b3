-- The physics and collision classes as scripts see them. Each function is
-- one test, run in a fresh engine state.

local T = {}

local handler = { "_signal_handler" }

local function at(x, y, z)
	local m = Matrix4()
	m:load_translate(x, y, z)
	return m
end

local volume_funcs = { "IAPI_DEFAULT_INSTANCE_FUNC", "set", "get", "get_property_list", "get_volume_type",
	"project_range", "get_support", "intersect_segment", "get_local_inertia", "compute_AABB", "get_center" }

local function with(list, ...)
	local out = {}
	for _, v in ipairs(list) do
		table.insert(out, v)
	end
	for _, v in ipairs({ ... }) do
		table.insert(out, v)
	end
	return out
end

-- An override class: tolua__set_instance, the base calls, and whether it
-- has constructors and delete.
local function override(name, base_calls, ctors, delete)
	local funcs = { "tolua__set_instance" }
	for _, f in ipairs(base_calls) do
		table.insert(funcs, name .. "__" .. f)
	end
	return { path = "Lua__" .. name, base = name, collect = true, ctors = ctors, delete = delete,
		funcs = funcs, vars = handler, readonly = handler }
end

local volume_base_calls = { "set", "get", "get_property_list", "get_volume_type", "project_range", "get_support",
	"intersect_segment", "get_local_inertia", "compute_AABB", "get_center" }
local without_segment = { "set", "get", "get_property_list", "get_volume_type", "project_range", "get_support",
	"get_local_inertia", "compute_AABB", "get_center" }

local body_funcs = { "get_friction", "get_bounce", "get_mass", "get_inv_mass", "get_inv_inertia_tensor", "get_flags",
	"get_transform", "set_transform", "get_volume", "get_aabb", "get_linear_velocity", "get_angular_velocity",
	"get_velocity_at_point", "set_linear_velocity", "set_angular_velocity", "reset_velocity", "apply_impulse",
	"notify_contact", "is_collidable", "set_collidable", "can_process", "is_pure_collision", "collide_volume",
	"intersect_segment", "get_owner", "needs_collision_notify_even_if_peer_is_null", "must_avoid_penetration",
	"get_user_data", "set_user_data", "integrate_changes", "integrate_forces", "integrate_velocities", "can_freeze",
	"is_freezen", "freeze", "unfreeze", "try_to_freeze", "update_freeze" }

local classes = {
	{ path = "Volume", base = "IAPI", collect = true, delete = true,
		funcs = { "is_concave", "get_volume_type", "project_range", "get_support", "intersect_segment",
			"get_local_inertia", "compute_AABB", "get_center", "intersect_AABB_with_faces" },
		consts = { MAX_SUPPORTS = 32, SUPPORT_TYPE_CIRCLE = -1, SPHERE = 0, CONVEX_POLYGON = 1, PLANE = 2, TRIANGLE = 3,
			PILL = 4, ELLIPSOID = 5, TRIANGLE_MESH = 6 } },
	override("Volume", { "is_concave", "intersect_AABB_with_faces" }, true, true),
	{ path = "SphereVolume", base = "Volume", collect = true, ctors = true, delete = true,
		funcs = with(volume_funcs, "get_radius", "set_radius") },
	override("SphereVolume", volume_base_calls, true, true),
	{ path = "PillVolume", base = "Volume", collect = true, ctors = true, delete = true,
		funcs = with(volume_funcs, "get_height", "get_radius") },
	override("PillVolume", volume_base_calls, true, true),
	{ path = "EllipsoidVolume", base = "Volume", collect = true, ctors = true, delete = true, funcs = volume_funcs },
	override("EllipsoidVolume", volume_base_calls, true, true),
	{ path = "ConvexPolygonVolume", base = "Volume", collect = true, ctors = true, delete = true,
		funcs = with(volume_funcs, "call", "get_face_count", "get_face_plane", "get_face_index_count", "get_face_index",
			"set_face_index", "get_edge_count", "get_edge_v1", "get_edge_v2", "get_edge_normal", "set_edge_v1",
			"set_edge_v2", "get_vertex_count", "get_vertex", "set_vertex", "is_geometry_convex", "is_geometry_closed",
			"is_valid") },
	override("ConvexPolygonVolume", without_segment, true, true),
	{ path = "PlaneVolume", base = "Volume", collect = true, ctors = true, delete = false,
		funcs = with(volume_funcs, "get_plane", "set_plane") },
	override("PlaneVolume", without_segment, true, false),
	{ path = "TriangleMeshVolume", base = "Volume", collect = true, ctors = true, delete = true,
		funcs = with(volume_funcs, "is_concave", "intersect_AABB_with_faces") },
	override("TriangleMeshVolume", with(volume_base_calls, "is_concave", "intersect_AABB_with_faces"), true, true),
	{ path = "Physics", base = "SignalTarget", collect = true, ctors = true, delete = true,
		funcs = { "get_world_settings", "get_broad_phase", "register_body", "remove_body", "process",
			"intersect_segment", "intersect_volume_and_fetch_contacts", "get_body_list_count", "get_singleton",
			"intersect_volume_and_fetch_separation" },
		vars = { "collision_notify" }, readonly = { "collision_notify" }, consts = { DEFAULT_MAX_ITERATIONS = 10 } },
	{ path = "PhysicsWorldSettings", collect = true, ctors = true, delete = true, funcs = { "set_gravity", "get_gravity" } },
	{ path = "PhysicsBody", collect = true, delete = true, funcs = body_funcs,
		vars = { "transform_changed" }, readonly = { "transform_changed" },
		consts = { FLAG_STATIC = 1, FLAG_DYNAMIC = 4, FLAG_INFLUENCE = 8, FLAGS_COLLIDEABLE = 5, FLAGS_ALL = 4294967295 } },
	override("PhysicsBody", { "get_velocity_at_point", "reset_velocity", "notify_contact", "is_collidable",
		"set_collidable", "can_process", "intersect_segment", "get_owner", "needs_collision_notify_even_if_peer_is_null",
		"must_avoid_penetration", "integrate_changes", "is_freezen", "freeze", "unfreeze", "try_to_freeze",
		"update_freeze" }, false, true),
	{ path = "StaticBody", base = "PhysicsBody", collect = true, ctors = true, delete = true,
		funcs = { "set_extra_flags", "set_friction", "set_bounce", "set_owner", "teleport" } },
	override("StaticBody", { "get_friction", "get_bounce", "get_mass", "get_inv_mass", "get_inv_inertia_tensor",
		"get_transform", "set_transform", "get_volume", "get_aabb", "get_linear_velocity", "get_angular_velocity",
		"set_linear_velocity", "set_angular_velocity", "apply_impulse", "can_process", "get_flags", "is_pure_collision",
		"collide_volume", "integrate_changes", "integrate_forces", "integrate_velocities", "get_owner", "can_freeze" },
		true, true),
	{ path = "RigidBody", base = "PhysicsBody", collect = true, ctors = true, delete = true,
		funcs = { "set_mass", "set_friction", "set_bounce", "set_owner", "set_affected_by_gravity",
			"get_affected_by_gravity" } },
	override("RigidBody", { "get_friction", "get_bounce", "get_mass", "get_inv_mass", "get_inv_inertia_tensor",
		"get_transform", "set_transform", "get_volume", "get_aabb", "get_linear_velocity", "get_angular_velocity",
		"set_linear_velocity", "set_angular_velocity", "apply_impulse", "get_flags", "is_pure_collision", "collide_volume",
		"integrate_forces", "integrate_velocities", "can_freeze" }, true, true),
	{ path = "CharacterBody", base = "PhysicsBody", collect = true, ctors = true, delete = true,
		funcs = { "notify_friction_request", "has_kinetic_friction", "set_influence", "is_influence", "set_can_freeze",
			"set_mass", "set_walk_max_velocity", "set_target_dir", "get_target_dir", "set_jump", "is_jump", "set_hover",
			"get_hover", "set_gravity_factor", "get_gravity_factor", "is_on_floor", "is_going_up", "set_walk_accel",
			"set_walk_damp", "set_turn_speed", "set_jump_impulse", "set_jump_damp", "set_jump_accel_dump",
			"set_facing_vector", "get_facing_vector", "get_walk_velocity", "get_max_walk_velocity", "get_walk_accel",
			"get_walk_damp", "get_turn_speed", "get_jump_impulse", "get_jump_damp", "set_owner", "spin", "is_cb" } },
	override("CharacterBody", { "get_friction", "get_bounce", "get_mass", "get_inv_mass", "get_inv_inertia_tensor",
		"get_transform", "set_transform", "get_volume", "get_aabb", "get_linear_velocity", "get_angular_velocity",
		"set_linear_velocity", "set_angular_velocity", "reset_velocity", "notify_friction_request", "apply_impulse",
		"has_kinetic_friction", "notify_contact", "get_flags", "can_freeze", "set_can_freeze", "is_pure_collision",
		"collide_volume", "integrate_forces", "integrate_velocities", "get_owner", "must_avoid_penetration", "is_cb" },
		true, true),
	override("Physics", { "register_body", "remove_body", "process", "intersect_segment",
		"intersect_volume_and_fetch_contacts", "get_body_list_count" }, true, true),
	{ path = "BroadPhase", base = "SignalTarget", collect = true, delete = true,
		funcs = { "get_volume_separator_manager", "register_body", "remove_body", "get_narrow_pair_list", "pre_process",
			"process", "intersect_segment", "intersect_volume_and_fetch_contacts", "intersect_volumes_fetch",
			"clear_narrow_pair_list", "intersect_volumes_next", "create" },
		vars = { "narrow_pair_created_signal" }, readonly = { "narrow_pair_created_signal" } },
	{ path = "BroadPhase.ContactData", type = "BroadPhase::ContactData", vars = { "dir", "against" } },
	override("BroadPhase", {}, true, true),
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
	-- Only the engine's spellings exist.
	check_eq(rawget(PhysicsBody, "is_frozen"), nil, "is_frozen")
	check_eq(rawget(CharacterBody, "set_jump_accel_damp"), nil, "set_jump_accel_damp")
	-- No base call of intersect_segment where the override treats it as pure.
	check_eq(rawget(Lua__ConvexPolygonVolume, "ConvexPolygonVolume__intersect_segment"), nil, "convex base call")
	check_eq(rawget(Lua__PlaneVolume, "PlaneVolume__intersect_segment"), nil, "plane base call")
end

function T.constants_keep_their_values()
	check_eq(PhysicsBody.FLAGS_ALL, 2 ^ 32 - 1, "all 32 bits, not -1")
	check_eq(PhysicsBody.FLAGS_COLLIDEABLE, bw_or(PhysicsBody.FLAG_STATIC, PhysicsBody.FLAG_DYNAMIC), "collideable")
	check(Volume.SUPPORT_TYPE_CIRCLE < Volume.SPHERE, "circle below the volume types")
end

-- Of the six constructors the last two both take three numbers: the last
-- registered (sides, radius, half height) is the one Lua reaches.
function T.convex_polygon_constructors()
	local prism = ConvexPolygonVolume(6, 1, 2)
	check(prism:is_valid(), "prism")
	check_eq(prism:get_face_count(), 8, "six sides and two caps")
	check_eq(prism:get_vertex_count(), 12, "vertices")
	local box = ConvexPolygonVolume(Vector3(1, 2, 3))
	check_eq(box:get_face_count(), 6, "box faces")
	check_eq(box:get_vertex_count(), 8, "box vertices")
	local aabb = box:compute_AABB(Matrix4())
	check_eq(aabb.size.x + aabb.size.y + aabb.size.z, 12, "box extents")
	-- The face index count is one number standing for every face.
	local empty = ConvexPolygonVolume(3, 4, 5, 6)
	check_eq(empty:get_face_count(), 3, "faces")
	for face = 0, 2 do
		check_eq(empty:get_face_index_count(face), 4, "indices of face " .. face)
	end
	check_eq(empty:get_edge_count(), 5, "edges")
	check_eq(empty:get_vertex_count(), 6, "vertices")
	-- A plane stands for each of the count planes; nil gives none.
	local none = ConvexPolygonVolume(nil, 4)
	check(not none:is_valid(), "no planes, no polygon")
	local one = ConvexPolygonVolume(Plane(0, 1, 0, 1), 3)
	check(one ~= nil, "three copies of one plane")
	check_eq(tolua.type(ConvexPolygonVolume.new_local(ConvexPolygonVolume, 4, 1, 1)), "ConvexPolygonVolume", "new_local")
end

function T.volume_queries()
	local sphere = SphereVolume(2)
	check_eq(sphere:get_volume_type(), Volume.SPHERE, "type")
	check_eq(sphere:get_radius(), 2, "radius")
	sphere:set_radius(3)
	check_eq(sphere:get("radius"), 3, "radius property")
	local lo, hi = sphere:project_range(Vector3(1, 0, 0), at(10, 0, 0), 0, 0)
	check_eq(lo, 7, "range low")
	check_eq(hi, 13, "range high")
	local point, normal = Vector3(), Vector3()
	check(sphere:intersect_segment(Matrix4(), Vector3(-10, 0, 0), Vector3(10, 0, 0), point, normal), "segment hits")
	check_eq(point.x, -3, "hit point written into the given vector")
	check_eq(normal.x, -1, "hit normal")
	check_eq(sphere:get_center(at(1, 2, 3)).z, 3, "centre")
	local support = Vector3()
	local count = sphere:get_support(Vector3(0, 1, 0), at(0, 1, 0), support, 0, 4)
	check(count >= 1, "support count")
	check_eq(support.y, 4, "the first support point written into the given vector")
	check_eq(sphere:get_support(Vector3(0, 1, 0), Matrix4(), nil, 0, 4), 0, "no points asked, none given")
	check_eq(ConvexPolygonVolume(Vector3(1, 1, 1)):call("get_face_count"), nil, "call with no argument list")
	check_eq(PillVolume(2, 0.5):get_height(), 2, "pill height")
	check_eq(EllipsoidVolume():get_volume_type(), Volume.ELLIPSOID, "ellipsoid without argument")
	check_eq(EllipsoidVolume(Vector3(1, 2, 3)):compute_AABB(Matrix4()).size.y, 4, "ellipsoid radius")
	check_eq(PlaneVolume():get_plane().normal.y, 1, "plane without argument")
	check_eq(PlaneVolume(Plane(0, 0, 1, 2)):get_plane().d, 2, "plane")
	check(TriangleMeshVolume():is_concave(), "mesh is concave")
	check(not sphere:is_concave(), "sphere is not")
end

-- Static boxes and a sphere: the separation of the sphere is the sum of the
-- separations that the world's own query reports.
local function two_box_world()
	local world = Physics()
	local bodies = {}
	for i, x in ipairs({ -1.5, 1.5 }) do
		local body = StaticBody(ConvexPolygonVolume(Vector3(1, 1, 1)))
		body:set_transform(at(x, 0, 0))
		world:register_body(body)
		bodies[i] = body
	end
	world:process(0.01)
	return world, bodies
end

function T.separation_sums_the_world_contacts()
	local world, bodies = two_box_world()
	local sphere = SphereVolume(1)
	local place = at(0.2, 0.5, 0)
	local x, y, z, count = world_contact_sum(world, sphere, place, Vector3())
	check(count >= 2, "touches both boxes, got " .. count)
	local sep = world:intersect_volume_and_fetch_separation(sphere, place, Vector3())
	check_eq(tolua.type(sep), "Vector3", "a vector")
	check(math.abs(sep.x - x) < 1e-6 and math.abs(sep.y - y) < 1e-6 and math.abs(sep.z - z) < 1e-6,
		"sum of the contacts: " .. sep.x .. " " .. sep.y .. " " .. sep.z)
	check(math.abs(sep.x) + math.abs(sep.y) > 0, "pushed out")
	-- The mask defaults to all bits; a mask that no body has finds nothing.
	local all = world:intersect_volume_and_fetch_separation(sphere, place, Vector3(), PhysicsBody.FLAGS_ALL)
	check(all == sep, "explicit all bits")
	local none = world:intersect_volume_and_fetch_separation(sphere, place, Vector3(), 0)
	check(none == Vector3(0, 0, 0), "mask of nothing")
	local far = world:intersect_volume_and_fetch_separation(sphere, at(0, 50, 0), Vector3())
	check(far == Vector3(0, 0, 0), "touching nothing")
	for _, body in ipairs(bodies) do
		world:remove_body(body)
	end
end

function T.separation_errors_and_nil_volume()
	local world = two_box_world()
	check_error("invalid 'self' in function 'Physics_intersect_volume_and_fetch_separation'", function()
		Physics.intersect_volume_and_fetch_separation(nil, SphereVolume(1), Matrix4(), Vector3())
	end)
	check_error("error in function 'intersect_volume_and_fetch_separation'.", function()
		world:intersect_volume_and_fetch_separation(SphereVolume(1), nil, Vector3())
	end)
	check_error("error in function 'intersect_volume_and_fetch_separation'.", function()
		world:intersect_volume_and_fetch_separation(SphereVolume(1), Matrix4(), Vector3(), 0, 1)
	end)
	clear_engine_reports()
	local sep = world:intersect_volume_and_fetch_separation(nil, Matrix4(), Vector3())
	check(sep == Vector3(0, 0, 0), "nil volume finds nothing")
	check_eq(#engine_reports(), 1, "and is reported")
	-- The bound query reports a nil volume and finds nothing too.
	clear_engine_reports()
	local count = world:intersect_volume_and_fetch_contacts(nil, Matrix4(), Vector3(), nil, 0, 32, PhysicsBody.FLAGS_ALL)
	check_eq(count, 0, "bound query with a nil volume")
	check(#engine_reports() >= 1, "reported")
	-- Without records the bound query counts what it finds and writes nothing.
	count = world:intersect_volume_and_fetch_contacts(SphereVolume(1), at(0.2, 0.5, 0), Vector3(), nil, 0, 32, PhysicsBody.FLAGS_ALL)
	check_eq(count, 0, "no records, no contacts")
end

function T.broad_phase_queries()
	local world, bodies = two_box_world()
	local bp = world:get_broad_phase()
	check_eq(tolua.type(bp), "BroadPhase", "the world's broad phase")
	-- The fetch counts its end marker: two boxes and the marker.
	check_eq(bp:intersect_volumes_fetch(SphereVolume(1), at(0, 0.5, 0), PhysicsBody.FLAGS_ALL), 3, "two boxes")
	local found = {}
	local b = bp:intersect_volumes_next()
	while b do
		found[#found + 1] = b
		b = bp:intersect_volumes_next()
	end
	check_eq(#found, 2, "fetched")
	clear_engine_reports()
	check_eq(bp:intersect_volumes_fetch(nil, Matrix4(), PhysicsBody.FLAGS_ALL), 1, "a nil volume finds nothing")
	check_eq(bp:intersect_volumes_next(), nil, "no body")
	check(#engine_reports() >= 1, "reported")
	local point, normal = Vector3(), Vector3()
	check(rawequal(bp:intersect_segment(Vector3(1.5, 5, 0), Vector3(1.5, -5, 0), point, normal, PhysicsBody.FLAGS_ALL),
		bodies[2]), "segment through the second box")
	-- What is excluded is an owner, an engine object; a body is none.
	local owner = SphereVolume(1)
	bodies[2]:set_owner(owner)
	check_eq(bp:intersect_segment(Vector3(1.5, 5, 0), Vector3(1.5, -5, 0), point, normal, PhysicsBody.FLAGS_ALL, owner),
		nil, "the owner's body excluded")
	check_error("error in function 'intersect_segment'.", function()
		bp:intersect_segment(Vector3(), Vector3(), point, normal, PhysicsBody.FLAGS_ALL, bodies[1])
	end)
	for _, body in ipairs(bodies) do
		world:remove_body(body)
	end
end

-- A body a script registers with a broad phase itself (not through a world,
-- which the body tells when it goes) is held by the broad phase until the
-- script removes it.
function T.a_broad_phase_keeps_the_bodies_a_script_registers()
	local world = Physics()
	local bp = world:get_broad_phase()
	local body = StaticBody(ConvexPolygonVolume(Vector3(1, 1, 1)))
	local probe = weak_probe(body)
	bp:register_body(body)
	body = nil
	check(survives_gc(probe), "kept by the broad phase")
	check_eq(bp:intersect_volumes_fetch(SphereVolume(1), Matrix4(), PhysicsBody.FLAGS_ALL), 2, "and found there")
	check(rawequal(bp:intersect_volumes_next(), probe[1]), "the body")
	check_error("attempt to delete an object another object holds (StaticBody)", function() probe[1]:delete() end)
	bp:remove_body(probe[1])
	check(not survives_gc(probe), "released once removed")
end

function T.bodies_fall_and_segments_hit()
	local world = Physics()
	check(rawequal(Physics:get_singleton(), world), "singleton")
	check(math.abs(world:get_world_settings():get_gravity().y + 9.8) < 1e-6, "gravity")
	-- The box volume takes its X and Y extents the other way round: a slab
	-- 20 wide and 2 high.
	local ground = StaticBody(ConvexPolygonVolume(Vector3(1, 10, 10)))
	ground:set_transform(at(0, -1, 0))
	world:register_body(ground)
	local ball = RigidBody(SphereVolume(0.5), 2)
	ball:set_transform(at(0, 10, 0))
	world:register_body(ball)
	check_eq(world:get_body_list_count(), 2, "bodies")
	check_eq(ball:get_mass(), 2, "mass")
	check_eq(ball:get_flags(), PhysicsBody.FLAG_DYNAMIC, "dynamic")
	for _ = 1, 10 do
		world:process(0.05)
	end
	local y = ball:get_transform():get_translation().y
	check(y < 10 and y > 5, "fell a little: " .. y)
	world:process(0.05)
	check(ball:get_transform():get_translation().y < y, "still falling")
	local point, normal = Vector3(), Vector3()
	local hit = world:intersect_segment(Vector3(3, 5, 0), Vector3(3, -5, 0), point, normal)
	check(hit ~= nil, "the ground is hit")
	check(rawequal(hit, ground), "the ground body itself")
	check(math.abs(point.y) < 1e-5, "hit point on the ground")
	check_eq(normal.y, 1, "ground normal")
	-- With the exclusion form a mask of nothing hits nothing.
	check_eq(world:intersect_segment(Vector3(3, 5, 0), Vector3(3, -5, 0), point, normal, 0, nil), nil, "masked out")
	world:remove_body(ball)
	world:remove_body(ground)
	check_eq(world:get_body_list_count(), 0, "removed")
end

function T.character_body_settings()
	local c = CharacterBody(PillVolume(1, 0.4), 1)
	check(c:is_cb(), "is_cb")
	c:set_jump_accel_dump(0.5)
	c:set_walk_max_velocity(4)
	check_eq(c:get_max_walk_velocity(), 4, "max walk")
	c:set_hover(true)
	check(c:get_hover(), "hover")
	c:set_influence(true)
	check_eq(c:get_flags(), PhysicsBody.FLAG_INFLUENCE, "influence flag")
	check(not c:is_freezen(), "not frozen")
	c:set_user_data(Variant("mine"))
	check_eq(c:get_user_data(), "mine", "user data")
	check(Lua__PhysicsBody.new == nil, "Lua__PhysicsBody cannot be made")
end

-- Volumes written in Lua: the sphere's override class falls back to the
-- sphere; the convex and plane override classes treat intersect_segment as
-- pure, so a segment test through the world raises.
function T.lua_volumes_under_the_world()
	class("ScriptSphere", Lua__SphereVolume)
	class("ScriptConvex", Lua__ConvexPolygonVolume)
	class("ScriptPlane", Lua__PlaneVolume)
	local world = Physics()
	local sphere_body = StaticBody(ScriptSphere:new(1))
	world:register_body(sphere_body)
	world:process(0.01)
	local point, normal = Vector3(), Vector3()
	local hit = world:intersect_segment(Vector3(-5, 0, 0), Vector3(5, 0, 0), point, normal)
	check(hit ~= nil, "the Lua sphere is hit")
	check_eq(point.x, -1, "at the sphere")
	world:remove_body(sphere_body)

	for _, case in ipairs({ { ScriptConvex:new(Vector3(1, 1, 1)), "ConvexPolygonVolume" },
		{ ScriptPlane:new(Plane(1, 0, 0, 0)), "PlaneVolume" } }) do
		local body = StaticBody(case[1])
		world:register_body(body)
		world:process(0.01)
		check_error("pure-virtual method " .. case[2] .. "::intersect_segment not implemented.", function()
			world:intersect_segment(Vector3(-5, 0.1, 0.1), Vector3(5, 0.1, 0.1), Vector3(), Vector3())
		end)
		world:remove_body(body)
	end

	-- With an override the engine's segment test answers what Lua says.
	function ScriptConvex:intersect_segment(transform, from, to, r_point, r_normal)
		r_point.x, r_point.y, r_point.z = -0.5, 0.1, 0.1
		r_normal.x = -1
		return true
	end
	local body = StaticBody(ScriptConvex:new(Vector3(1, 1, 1)))
	world:register_body(body)
	world:process(0.01)
	local p = Vector3()
	check(world:intersect_segment(Vector3(-5, 0.1, 0.1), Vector3(5, 0.1, 0.1), p, Vector3()) ~= nil, "hit from Lua")
	check_eq(p.x, -0.5, "point written by Lua")
	world:remove_body(body)
end

-- A world written in Lua: its override fills the records the engine hands it.
function T.lua_physics_override_fills_contacts()
	class("ScriptWorld", Lua__Physics)
	function ScriptWorld:intersect_volume_and_fetch_contacts(volume, transform, vector, records, count, max, mask)
		check_eq(#records, max, "one record per slot")
		records[1].dir = Vector3(1, 0, 0)
		records[2].dir = Vector3(0, 2, 0)
		count[1] = 2
	end
	local world = ScriptWorld:new()
	local sep = world:intersect_volume_and_fetch_separation(SphereVolume(1), Matrix4(), Vector3())
	check(sep == Vector3(1, 2, 0), "sum of what Lua wrote")
end

return T
