-- The scene tree, cameras, physics and visual nodes and the scene main loop
-- as scripts see them. Each function is one test, run in a fresh engine
-- state.

local T = {}

local override_vars = { vars = { "_signal_handler" }, readonly = { "_signal_handler" } }

-- An override class entry: its functions after tolua__set_instance.
local function override(path, base, funcs, extra)
	local e = { path = path, base = base, collect = true, ctors = true, delete = true,
		funcs = { "tolua__set_instance" }, vars = override_vars.vars, readonly = override_vars.readonly }
	for _, f in ipairs(funcs or {}) do
		table.insert(e.funcs, f)
	end
	for k, v in pairs(extra or {}) do
		e[k] = v
	end
	return e
end

local classes = {
	{ path = "Node", base = "IAPI_Layer", collect = true, ctors = true, delete = true,
		funcs = { "get_node_path", "add_child", "remove_child", "get_node", "has_child", "get_child", "get_parent",
			"take_child", "get_child_count", "get_child_by_index", "set_owner", "get_owner", "has_valid_owner",
			"inside_owner_scene", "is_inside_scene_tree", "get_local_matrix", "set_local_matrix", "set_global_matrix",
			"get_global_matrix", "set_matrix_mode", "get_matrix_mode", "has_pose_matrix", "get_pose_matrix",
			"set_pose_matrix", "set_process_flags", "get_process_flags", "set_process_callback_mode",
			"get_process_callback_mode", "get_name", "set_name" },
		vars = { "event_signal", "process_signal" }, readonly = { "event_signal", "process_signal" },
		consts = { EVENT_MATRIX_CHANGED = 0, EVENT_DELETED = 1, EVENT_OWNER_CHANGED = 2, EVENT_CONFIGURE = 3,
			EVENT_ENTER_SCENE = 4, EVENT_EXIT_SCENE = 5, MODE_FLAG_GAME = 1, MODE_FLAG_PAUSE = 2, MODE_FLAG_EDITOR = 4,
			MODE_FLAG_ALL = 7, CALLBACK_FLAG_NORMAL = 8, CALLBACK_FLAG_PHYSICS = 16, CALLBACK_FLAG_POST = 32,
			CALLBACK_FLAG_ALL = 56, MATRIX_MODE_LOCAL = 0, MATRIX_MODE_GLOBAL = 1 } },
	override("Lua__Node", "Node", { "Node__add_child", "Node__remove_child", "Node__get_name" }),
	{ path = "VisualNode", base = "Node", collect = true, delete = true,
		funcs = { "draw", "get_local_AABB", "is_visible", "set_visible", "set_extra_material", "get_extra_material",
			"get_visible_geometry" } },
	override("Lua__VisualNode", "VisualNode", { "VisualNode__get_visible_geometry" }),
	{ path = "DummyNode", base = "Node", collect = true, ctors = true, delete = true },
	{ path = "CameraNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "get_projection_matrix", "set_projection_matrix", "set_as_current", "render" } },
	{ path = "CameraFollowNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "process", "set_max_distance", "get_max_distance", "set_min_distance", "get_min_distance",
			"set_vadjust_speed", "get_vadjust_speed", "set_up_vector", "get_up_vector", "set_lookat_adjust",
			"get_lookat_adjust", "rotate", "get_camera" } },
	override("Lua__CameraFollowNode", "CameraFollowNode", { "CameraFollowNode__process" }),
	{ path = "CameraFPSNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "process", "set_speed", "get_speed", "set_max_distance", "get_max_distance", "set_min_distance",
			"get_min_distance", "rotate", "set_distance", "get_distance", "force_position", "set_lookat_adjust",
			"get_camera" } },
	override("Lua__CameraFPSNode", "CameraFPSNode", { "CameraFPSNode__process" }),
	{ path = "MeshNode", base = "VisualNode", collect = true, ctors = true, delete = true,
		funcs = { "draw", "set_post_matrix", "set_mesh", "get_mesh", "set_skeleton", "get_skeleton",
			"set_use_skeleton_node", "get_visible_geometry", "get_bone_name", "set_bone_name", "get_parent_in_place",
			"set_parent_in_place", "get_billboard", "set_billboard", "set_huge_AABB", "get_huge_AABB" },
		vars = { "about_to_draw_signal" }, readonly = { "about_to_draw_signal" } },
	override("Lua__MeshNode", "MeshNode", { "MeshNode__get_visible_geometry", "MeshNode__get_bone_name",
		"MeshNode__get_parent_in_place", "MeshNode__get_billboard", "MeshNode__get_huge_AABB" }),
	{ path = "SceneNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "get_instanced_from_ID", "get_ID", "IAPI_DEFAULT_INSTANCE_FUNC", "set_script", "get_script",
			"set_scene_instance", "is_scene_instance", "presave_owned_shared_data" } },
	{ path = "CollisionNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "get_static_body", "set_volume", "get_volume", "set_friction", "get_friction", "set_bounce",
			"get_bounce" } },
	{ path = "SkeletonNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "call", "get_method_list", "get_skeleton", "add_bone", "get_bone_id", "get_bone_name",
			"set_bone_count", "get_bone_count", "set_bone_parent", "get_bone_parent", "set_bone_name", "set_bone_rest",
			"set_bone_pose", "get_bone_final", "set_bone_skel_global", "get_bone_skel_global", "get_bone_pose",
			"get_bone_rest", "get_bone_rest_global_inverse", "get_skeleton_bone_matrix", "bind_child_to_bone",
			"set_bone_enabled", "is_bone_enabled", "process", "reset_pose" } },
	override("Lua__SkeletonNode", "SkeletonNode", { "SkeletonNode__call", "SkeletonNode__get_method_list" }),
	{ path = "PrimitiveListNode", base = "VisualNode", collect = true, ctors = true, delete = true,
		funcs = { "draw", "set_material", "get_material", "add_primitive", "clear_primitive_list" } },
	{ path = "PrimitiveListNode.Primitive", type = "PrimitiveListNode::Primitive", collect = true, ctors = true,
		vars = { "points", "use_colors", "use_normals", "texture", "vertices", "colors", "normals", "uvs" },
		readonly = { "vertices", "colors", "normals", "uvs" } },
	override("Lua__PrimitiveListNode", "PrimitiveListNode", { "PrimitiveListNode__draw" }),
	{ path = "RigidBodyNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "set_volume", "get_volume", "get_rigid_body", "set_mass", "get_mass", "set_friction", "get_friction",
			"set_bounce", "get_bounce" } },
	{ path = "PhysicsBodyNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "get_physics_body", "create_chacacter_body", "create_rigid_body" } },
	{ path = "RoomNode", base = "VisualNode", collect = true, ctors = true, delete = true, funcs = { "draw" } },
	override("Lua__RoomNode", "RoomNode", { "RoomNode__draw" }),
	{ path = "ParticleSetting" },
	{ path = "ParticleSystemDescriptor" },
	{ path = "Particle" },
	{ path = "ParticleSystem", collect = true },
	{ path = "ParticleSystemNode", base = "VisualNode", collect = true, ctors = true, delete = true,
		funcs = { "_get_property_list", "_get_property_hint", "_set", "_get", "_process_events", "get_static_volume",
			"draw", "_process_callback", "reset_life", "is_alive", "remove_system" } },
	override("Lua__ParticleSystemNode", "ParticleSystemNode", { "ParticleSystemNode__draw" }),
	{ path = "AnimationNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "set_animation_set", "get_animation_set", "play", "queue", "clear_queue", "is_queued", "is_active",
			"disable", "is_enabled", "get_animation_pos", "get_animation_name", "get_last_animation_name",
			"set_time_scale", "get_time_scale", "set_current_animation_time", "force_animation", "redo_animation_link",
			"process_apply" },
		vars = { "after_process_signal" }, readonly = { "after_process_signal" } },
	{ path = "SplineNode", base = "Node", collect = true, ctors = true, delete = true,
		funcs = { "set_spline", "get_spline" } },
	{ path = "SceneMainLoop", base = "MainLoop", collect = true, delete = true,
		funcs = { "set_scene_tree", "get_scene_tree", "get_singleton", "set_process_flags", "get_process_flags",
			"get_physics", "set_current_camera", "get_current_camera" },
		vars = { "frame_process_signal", "physics_process_signal", "post_frame_process_signal",
			"node_enter_scene_signal", "node_exit_scene_signal" },
		readonly = { "frame_process_signal", "physics_process_signal", "post_frame_process_signal",
			"node_enter_scene_signal", "node_exit_scene_signal" } },
	override("Lua__SceneMainLoop", "SceneMainLoop", { "SceneMainLoop__event_user", "SceneMainLoop__init_user",
		"SceneMainLoop__request_quit_user", "SceneMainLoop__iteration_user", "SceneMainLoop__draw_current_camera",
		"SceneMainLoop__draw_user", "SceneMainLoop__finish_user" }),
}

function T.classes_are_registered_as_listed()
	check_classes(classes)
end

-- Functions that exist under no other name than the listed one.
function T.names_kept_as_listed()
	check_eq(rawget(PhysicsBodyNode, "create_character_body"), nil, "no corrected spelling")
	check_eq(rawget(Lua__CameraFPSNode, "CameraFPSNode__init"), nil, "no init base call")
	check_eq(rawget(Lua__MeshNode, "MeshNode__draw"), nil, "no draw base call: treated as pure")
	check_eq(rawget(Lua__VisualNode, "VisualNode__draw"), nil, "no pure base call")
	for _, name in ipairs({ "ParticleSetting", "ParticleSystemDescriptor", "Particle", "ParticleSystem" }) do
		local n, names = 0, {}
		for k in pairs(_G[name]) do
			if type(k) == "string" and not starts_with(k, "__") and not starts_with(k, ".") and k ~= "tolua_ubox" then
				n = n + 1
				table.insert(names, k)
			end
		end
		check_eq(n, 0, name .. " has no members: " .. table.concat(names, ","))
	end
end

-- Named nodes: a tree built and walked from Lua.
local function named(class, name)
	local n = class()
	n:set_name(name)
	return n
end

function T.tree_is_built_and_walked_from_lua()
	local root = named(SceneNode, "root")
	local a = named(DummyNode, "a")
	local b = named(Node, "b")
	check_eq(root:add_child(a), false, "add a: false is no error")
	check_eq(a:add_child(b), false, "add b")
	check_eq(root:get_child_count(), 1, "children of root")
	check_eq(root:has_child("a"), true, "has a")
	check_eq(root:has_child("b"), false, "b is a grandchild")
	-- Nodes come back as engine objects of their own registered type.
	check_eq(tolua.type(root:get_child("a")), "DummyNode", "own type")
	check_eq(tolua.type(root:get_child_by_index(0)), "DummyNode", "by index")
	check_eq(root:get_node("a/b"):get_name(), "b", "path walk")
	check_eq(b:get_parent():get_name(), "a", "parent")
	check_eq(root:get_child("missing"), nil, "missing child is nil")
	-- Class functions take the class table.
	check_eq(Node:get_node_path(b), "/root/a/b", "path to the top")
	check_eq(Node:get_node_path(b, root), "/a/b", "path below root")
	check_eq(Node:get_node_path(b, root, true), "/root/a/b", "path with root")
	check_error("get_node_path", function()
		return b:get_node_path()
	end)
	-- Taking by name and by node.
	check_eq(a:take_child(b):get_name(), "b", "taken by node")
	check_eq(a:get_child_count(), 0, "a is empty")
	check_eq(root:take_child("a"):get_name(), "a", "taken by name")
	check_eq(root:get_child_count(), 0, "root is empty")
	check_eq(a:get_parent(), nil, "a has no parent")
end

function T.refusals_report_and_keep_the_tree()
	local root = named(Node, "root")
	local a = named(Node, "a")
	root:add_child(a)
	clear_engine_reports()
	check_eq(a:add_child(root), true, "cycle refused")
	check_list(engine_reports(), { "Condition ' p_child->is_ancestor_of(this) ' failed. returned: true" }, "cycle report")
	check_eq(a:get_child_count(), 0, "nothing added")
	clear_engine_reports()
	a:set_name("x/y")
	check_list(engine_reports(), { "Condition ' p_name.find(\"/\")>=0 ' failed." }, "name report")
	check_eq(a:get_name(), "a", "name kept")
	check_error("add_child", function()
		root:add_child(Vector3())
	end)
end

function T.matrices_and_flags()
	local root = named(Node, "root")
	local a = named(Node, "a")
	root:add_child(a)
	local m = Matrix4()
	m:set_translation(Vector3(1, 2, 3))
	root:set_local_matrix(m)
	local n = Matrix4()
	n:set_translation(Vector3(0, 1, 0))
	a:set_local_matrix(n)
	local g = a:get_global_matrix():get_translation()
	check_eq(g.x, 1, "global x")
	check_eq(g.y, 3, "global y")
	check_eq(g.z, 3, "global z")
	check_eq(a:get_matrix_mode(), Node.MATRIX_MODE_LOCAL, "local mode")
	check_eq(a:has_pose_matrix(), false, "no pose")
	a:set_process_flags(Node.MODE_FLAG_GAME + Node.CALLBACK_FLAG_NORMAL)
	check_eq(a:get_process_flags(), 9, "flags")
	check_eq(a:get_process_callback_mode(), Node.CALLBACK_FLAG_NORMAL, "callback mode")
end

-- Receives node signals in order.
local function recorder()
	local r = { seen = {} }
	function r.on_event(self, e)
		table.insert(self.seen, e)
	end
	function r.on_node(self, node)
		table.insert(self.seen, tolua.type(node) .. " " .. node:get_name())
	end
	return r
end

function T.node_event_signal_reaches_lua_as_numbers()
	local a = named(Node, "a")
	local r = recorder()
	check(a.event_signal:connect(r, "on_event") >= 0, "connected")
	a:set_local_matrix(Matrix4())
	local owner = named(SceneNode, "owner")
	owner:add_child(a)
	a:set_owner(owner)
	check_eq(r.seen[1], Node.EVENT_MATRIX_CHANGED, "matrix changed")
	check_eq(r.seen[#r.seen], Node.EVENT_OWNER_CHANGED, "owner changed")
	check_error("read-only", function()
		a.event_signal = nil
	end)
end

function T.scene_loop_signals_pass_nodes()
	local loop = Lua__SceneMainLoop()
	local tree = named(SceneNode, "tree")
	tree:add_child(named(DummyNode, "child"))
	local r = recorder()
	check(loop.node_enter_scene_signal:connect(r, "on_node") >= 0, "enter connected")
	check(loop.node_exit_scene_signal:connect(r, "on_node") >= 0, "exit connected")
	loop:set_scene_tree(tree)
	check(tree:is_inside_scene_tree(), "tree inside")
	check_eq(loop:get_scene_tree():get_name(), "tree", "tree held")
	check_eq(#r.seen, 2, "two nodes entered")
	check(r.seen[1] == "SceneNode tree" or r.seen[2] == "SceneNode tree", "tree entered as SceneNode")
	check(r.seen[1] == "DummyNode child" or r.seen[2] == "DummyNode child", "child entered as DummyNode")
	loop:set_scene_tree(nil)
	check_eq(#r.seen, 4, "two nodes left")
	check(rawequal(SceneMainLoop:get_singleton(), loop), "singleton")
	check(loop:get_physics() ~= nil, "physics world")
	loop:delete()
	check_eq(SceneMainLoop:get_singleton(), nil, "no loop")
end

-- A node whose name and children Lua decides.
local function define_lua_node()
	class("LuaNode", Lua__Node)
	function LuaNode:__init__()
		self.added = {}
	end
	function LuaNode:get_name()
		return "lua_" .. self:Node__get_name()
	end
	function LuaNode:add_child(child)
		table.insert(self.added, child:get_name())
		return self:Node__add_child(child)
	end
end

function T.lua_node_overrides_reach_the_engine()
	define_lua_node()
	local n = LuaNode:new()
	check_eq(tolua.type(n), "Lua__Node", "type")
	Node.set_name(n, "n")
	-- The engine's own walk calls get_name, which Lua answers.
	local leaf = named(DummyNode, "leaf")
	check_eq(Node.add_child(n, leaf), false, "added through the override")
	check_list(n.added, { "leaf" }, "override saw the child")
	check_eq(n:get_child_count(), 1, "base call added it")
	check_eq(Node:get_node_path(leaf), "/lua_n/leaf", "engine path uses the Lua name")
	-- No get_type in the Lua class: the engine's answer.
	check_eq(n:get_type(), "Node", "get_type falls back")
	n:delete()
end

function T.detached_override_object_behaves_as_the_node()
	local n = Lua__Node()
	n:set_name("plain")
	local leaf = named(Node, "leaf")
	n:add_child(leaf)
	-- A field of the object's own table is no override while detached.
	n.get_name = function()
		return "from_lua"
	end
	check_eq(Node:get_node_path(leaf), "/plain/leaf", "detached")
	n:tolua__set_instance(n)
	check_eq(Node:get_node_path(leaf), "/from_lua/leaf", "attached")
	-- A bound C function under the name is not taken as an override.
	n.get_name = Node.get_name
	check_eq(Node:get_node_path(leaf), "/plain/leaf", "C function ignored")
end

-- For the engine-side test: two camera controllers whose Lua classes define
-- init, which the engine calls.
T.make_camera_controllers = function()
	class("FPS", Lua__CameraFPSNode)
	function FPS:init()
		self.init_ran = true
	end
	class("Follow", Lua__CameraFollowNode)
	function Follow:init()
		self.init_ran = true
	end
	return FPS:new(), Follow:new()
end

function T.primitive_arrays_have_their_lengths()
	local p = PrimitiveListNode.Primitive()
	p.points = 3
	p.vertices[3] = Vector3(1, 2, 3)
	check_eq(p.vertices[3].y, 2, "last vertex")
	p.uvs[7] = 0.5
	check_eq(p.uvs[7], 0.5, "last uv")
	check_eq(p.use_colors, false, "colours off")
	check_eq(p.texture, nil, "no texture")
	for _, bad in ipairs({ { "vertices", 4 }, { "colors", 4 }, { "normals", 4 }, { "uvs", 8 }, { "uvs", -1 } }) do
		check_error("array indexing out of range.", function()
			return p[bad[1]][bad[2]]
		end)
	end
	local list = PrimitiveListNode()
	list:add_primitive(p)
	list:clear_primitive_list()
end

function T.scene_loop_override_answers_iteration_user()
	class("PlainLoop", Lua__SceneMainLoop)
	local plain = PlainLoop:new()
	check_eq(MainLoop.iteration(plain, 0.01), false, "engine answer without a Lua iteration_user")
	plain:delete()
	class("CountLoop", Lua__SceneMainLoop)
	function CountLoop:iteration_user(dt)
		self.n = (self.n or 0) + 1
		-- The base call runs the engine's own, without recursing.
		check_eq(self:SceneMainLoop__iteration_user(dt), false, "base call")
		return self.n >= 2
	end
	local loop = CountLoop:new()
	check_eq(MainLoop.iteration(loop, 0.01), false, "first")
	check_eq(MainLoop.iteration(loop, 0.01), true, "second")
	check_eq(loop.n, 2, "called twice")
	loop:delete()
end

-- The follow camera's raw camera pointer comes back boxed: Lua keeps the
-- camera alive after the controller is gone.
function T.follow_camera_is_boxed()
	local f = CameraFollowNode()
	local c = f:get_camera()
	check(c ~= nil, "camera")
	check_eq(tolua.type(c), "CameraNode", "type")
	check(debug.getregistry().tolua_irefbox[c] ~= nil, "keep-alive box")
	local probe = weak_probe(f)
	f = nil
	check(not survives_gc(probe), "controller collected")
	c:set_as_current()
	check_eq(c:get_type(), "CameraNode", "camera still alive")
	local fps = CameraFPSNode()
	check_eq(tolua.type(fps:get_camera()), "CameraNode", "fps camera by reference")
end

-- Every operation of Lua__Node's list reaches Lua through the engine's own
-- virtual call; an operation outside the list (get) never does.
function T.lua_node_override_list()
	class("ListedNode", Lua__Node)
	local answers = {
		get_type = "ListedNode", is_type = true, persist_as = "Stored", get_ID = 77, get_name = "listed",
		add_child = true,
	}
	for name, value in pairs(answers) do
		ListedNode[name] = function()
			return value
		end
	end
	function ListedNode:remove_child(child)
		self.removed = child:get_name()
	end
	function ListedNode:get(path)
		return "from lua"
	end
	local n = ListedNode:new()
	check_eq(IObj.get_type(n), "ListedNode", "get_type")
	check_eq(IObj.is_type(n, "Anything"), true, "is_type")
	check_eq(IObj.persist_as(n), "Stored", "persist_as")
	check_eq(IObj.get_ID(n), 77, "get_ID")
	check_eq(Node.get_name(n), "listed", "get_name")
	local leaf = named(Node, "leaf")
	check_eq(Node.add_child(n, leaf), true, "add_child answered by Lua")
	check_eq(n:get_child_count(), 0, "nothing added natively")
	Node.remove_child(n, leaf)
	check_eq(n.removed, "leaf", "remove_child")
	n:set_process_flags(Node.MODE_FLAG_GAME)
	check_eq(IAPI.get(n, "process_flags"), Node.MODE_FLAG_GAME, "get is not overridable")
end

-- A Lua node lives while the tree holds it, even when Lua drops it; when the
-- tree lets go, its class chain's finalizers run once.
function T.lua_node_finalized_once_when_the_tree_lets_go()
	class("BaseFin", Lua__Node)
	function BaseFin:__finalize__()
		table.insert(finalized, "base")
	end
	class("LeafFin", BaseFin)
	function LeafFin:__finalize__()
		table.insert(finalized, "leaf")
	end
	function LeafFin:get_name()
		return "fin"
	end
	finalized = {}
	local root = named(Node, "root")
	root:add_child(LeafFin:new())
	full_gc()
	check_list(finalized, {}, "held by the tree")
	check_eq(root:get_child_by_index(0):get_name(), "fin", "Lua instance still answers")
	root:take_child("fin")
	full_gc()
	check_list(finalized, { "leaf", "base" }, "finalized once, leaf first")
	full_gc()
	check_eq(#finalized, 2, "not again")
end

function T.animation_player_and_skeleton_from_lua()
	local set = AnimationSet()
	local walk = Animation()
	walk:set_length(1)
	walk:add_track("hip")
	set:add_animation("walk", walk)
	local player = AnimationNode()
	player:set_animation_set(set)
	check_eq(tolua.type(player:get_animation_set()), "AnimationSet", "set held")
	player:play("walk")
	check_eq(player:get_animation_name(), "walk", "playing")
	check_eq(player:is_active(), true, "active")
	player:set_time_scale(2)
	check_eq(player:get_time_scale(), 2, "time scale")
	check_eq(tolua.type(player.after_process_signal), "Signal<Method1<float> >", "signal type")

	local skeleton = SkeletonNode()
	skeleton:set_bone_count(2)
	check_eq(skeleton:add_bone(0, "hip", Matrix4()), 0, "first bone")
	check_eq(skeleton:add_bone(1, "knee", Matrix4(), 0), 1, "second bone")
	check_eq(skeleton:get_bone_count(), 2, "bones")
	check_eq(skeleton:get_bone_id("knee"), 1, "by name")
	check_eq(skeleton:get_bone_parent(1), 0, "parent")
	check_eq(skeleton:get_bone_name(0), "hip", "name")
	-- The reflective call with and without arguments.
	check_eq(skeleton:call("reset_pose"), nil, "call without arguments")
end

return T
