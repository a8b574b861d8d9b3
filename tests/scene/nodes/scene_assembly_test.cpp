/*
 * Takes a complete scene through storage and into a running loop: a floor, a ball with a follow
 * camera, an instanced sub-scene and a Lua script are built, saved, released, loaded by ID and
 * stepped for 240 frames. One Lua state serves both halves, and the script reports through globals
 * that the test reads with eval. The fixture sets up the resource root, the database, the engine
 * types and the Lua manager before any scene is built, and closes the Lua state before it lets go
 * of the rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "collision/convex_polygon_volume.h"
#include "collision/sphere_volume.h"
#include "lua/lua_manager.h"
#include "lua/lua_test_support.h"
#include "lua/lua_value.h"
#include "lua/script_lua.h"
#include "main/main.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/camera_follow_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/rigid_body_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "support/sql_object_store.h"

using lua_test::eval;
using lua_test::write_file;
using scene_env::text;

namespace {

// child_count(node): the number of children of an engine node.
int child_count(lua_State *L) {
	IRef<Node> node(tolua_toiobj(L, 1, nullptr));
	// The -1 marks an argument that gave no node, so it cannot be mistaken for a node without
	// children, which gives 0.
	lua_pushnumber(L, node.is_null() ? -1 : node->get_child_count());
	return 1;
}

// Results are written through G so that they end up as globals the test can read. The test expects
// one kind 8 call for each iteration and one kind 5 call when the scene leaves the loop.
const char *const LEVEL_SCRIPT = R"(
local G = _G
class("Level")
function Level:__init__()
	G.children_at_construct = child_count(self)
	G.frames = 0
	G.exits = 0
end
function Level:_call(name, kind, time)
	if name == "scene_process" and kind == 8 then
		G.frames = G.frames + 1
		G.last_step = time
	elseif name == "scene_event" and kind == 5 then
		G.exits = G.exits + 1
	end
end
return Level
)";

// A box of half extents (x, y, z).
IRef<Volume> box(float p_x, float p_y, float p_z) {
	// The box constructor takes the X and Y half sizes swapped.
	return IRef<Volume>(memnew(ConvexPolygonVolume(Vector3(p_y, p_x, p_z))));
}

Matrix4 at(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

template <class T>
IRef<T> make(const char *p_name) {
	IRef<T> n(memnew(T));
	n->set_name(p_name);
	return n;
}

class SceneAssemblyTest : public SceneEnvTest {
protected:
	// Declared before the other members and so destroyed after them, which keeps the directory in
	// place while anything that uses its files still exists.
	lua_test::TempDir dir;
	std::unique_ptr<lua_test::ResourceRoot> res;
	std::unique_ptr<SqlObjectStore> objects;
	std::unique_ptr<LuaManager> manager;
	lua_State *L = nullptr;

	void SetUp() override {
		SceneEnvTest::SetUp();
		res.reset(new lua_test::ResourceRoot(dir.str()));
		objects.reset(new SqlObjectStore(dir / "objects.db"));
		persist->set_db(objects->store);
		Main::register_engine_types();
		manager.reset(new LuaManager);
		L = manager->get_lua_state();
		lua_register(L, "child_count", child_count);
		write_file(dir / "level.lua", LEVEL_SCRIPT);
	}

	void TearDown() override {
		// Closing finalizes the script instances that Lua still holds.
		std::string printed = lua_test::close_and_capture(L);
		EXPECT_EQ(printed.find("traceback"), std::string::npos) << printed;
		manager.reset();
		// The database is detached before the store is destroyed, so persist does not keep a
		// pointer to a store that is gone.
		persist->set_db(nullptr);
		objects.reset();
		res.reset();
		SceneEnvTest::TearDown();
	}
};

} // namespace

TEST_F(SceneAssemblyTest, StoredSceneLoadsIntoARunningLoopAndBehavesAsBefore) {
	// Only these two IDs leave the block below. The tree built there is released at its end, and
	// the second half works on the loaded scene.
	int level_id = -1;
	int prop_id = -1;
	{
		// A sub-scene stored on its own.
		IRef<SceneNode> prop = make<SceneNode>("PropScene");
		IRef<DummyNode> leg = make<DummyNode>("Leg");
		prop->add_child(leg);
		leg->set_owner(prop);
		// The sub-scene is saved first because the level's instance needs the ID that saving gives
		// it.
		ASSERT_EQ(persist->save(prop, "scenes/prop"), OK);
		prop_id = prop->get_ID();

		IRef<SceneNode> level = make<SceneNode>("Level");
		IRef<CollisionNode> floor = make<CollisionNode>("Floor");
		level->add_child(floor);
		floor->set_owner(level);
		floor->set_local_matrix(at(0, -1, 0));
		// The floor's centre is at y = -1 and its half height is 1, so its top lies at y = 0 and a
		// ball of radius 0.5 rests with its centre at 0.5.
		floor->set_volume(box(10, 1, 10));
		IRef<RigidBodyNode> ball = make<RigidBodyNode>("Ball");
		level->add_child(ball);
		ball->set_owner(level);
		ball->set_volume(IRef<Volume>(memnew(SphereVolume(0.5f))));
		IRef<CameraFollowNode> chase = make<CameraFollowNode>("Chase");
		ball->add_child(chase);
		// The camera hangs under the ball but is owned by the level, so it is stored as one of the
		// level's nodes.
		chase->set_owner(level);
		Table<String, Variant> params;
		params.set("instance_from", Variant(prop_id));
		IRef<SceneNode> placed(persist->instance_type("SceneNode", params));
		ASSERT_FALSE(placed.is_null());
		placed->set_name("Prop");
		level->add_child(placed);
		placed->set_owner(level);
		level->set_process_flags(Node::MODE_FLAG_GAME | Node::CALLBACK_FLAG_NORMAL);

		List<Variant> args;
		args.push_back(Variant("level.lua"));
		level->call("set_script", args);
		ASSERT_FALSE(level->get_script_instance().is_null());
		// Floor, Ball and Prop are direct children. Chase is under Ball and does not count.
		EXPECT_EQ(eval(L, "children_at_construct"), "3");

		level->presave_owned_shared_data("scenes/level");
		ASSERT_EQ(persist->save(level, "scenes/level"), OK);
		level_id = level->get_ID();
	}
	// Clears the count left by the first construction, so the 3 read after loading can come only
	// from the instance made by the load.
	ASSERT_EQ(lua_test::run(L, "children_at_construct = nil"), "");

	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	IRef<SceneNode> level(persist->load(level_id));
	ASSERT_FALSE(level.is_null());
	// The script was set after the whole tree was in place.
	EXPECT_EQ(eval(L, "children_at_construct"), "3");
	IRef<SceneNode> prop(level->get_node("Prop"));
	ASSERT_FALSE(prop.is_null());
	EXPECT_TRUE(prop->is_scene_instance());
	EXPECT_EQ(prop->get_instanced_from_ID(), prop_id);
	EXPECT_TRUE(prop->get_node("Leg")->get_owner() == prop);
	EXPECT_TRUE(prop->get_script().is_null());

	IRef<RigidBodyNode> ball(level->get_node("Ball"));
	IRef<CollisionNode> floor(level->get_node("Floor"));
	IRef<CameraFollowNode> chase(level->get_node("Ball/Chase"));
	ASSERT_FALSE(ball.is_null());
	ASSERT_FALSE(floor.is_null());
	ASSERT_FALSE(chase.is_null());
	RigidBody *body = ball->get_rigid_body();
	ASSERT_NE(body, nullptr);
	body->set_transform(at(0, 3, 0));

	loop.set_scene_tree(level);
	ASSERT_NE(floor->get_static_body(), nullptr);
	EXPECT_EQ(floor->get_static_body()->get_world(), loop.get_physics());
	EXPECT_EQ(body->get_world(), loop.get_physics());

	// The follow camera works in the frame phase from where the ball was
	// after the previous post phase; the ball moves after it.
	const float step = 1.0f / 60;
	Vector3 previous;
	int behind = 0;
	// 240 steps of 1/60 give 4 seconds of simulated time for the ball to fall 2.5 units and
	// settle.
	for (int frame = 0; frame < 240; frame++) {
		Vector3 before = ball->get_global_matrix().get_translation();
		Vector3 stand = chase->get_position();
		loop.iteration(step);
		Vector3 now = ball->get_global_matrix().get_translation();
		// The stand the camera computed: its height above the followed
		// point relaxes by the step from the point it followed.
		Vector3 stood = chase->get_position();
		// Over one step a height h must become h - h/60, so a height of 3 would become 2.95.
		float h_before = (stand - before).y;
		if (frame > 0 && frame < 30) {
			EXPECT_NEAR((stood - before).y, h_before - step * h_before, 1e-4f) << frame;
			if (std::fabs((stood - now).y - (h_before - step * h_before)) > 1e-3f) {
				behind++;
			}
		}
		previous = now;
	}
	// Frames 1 to 29 are checked, and in more than 20 of them the same formula must fail against
	// the ball's new position. Without that, the check above could not tell whether the camera ran
	// before or after the ball moved.
	EXPECT_GT(behind, 20);
	// The ball came down onto the floor and rests on it.
	EXPECT_NEAR(previous.y, 0.5f, 0.05f);
	EXPECT_TRUE(ball->get_global_matrix() == body->get_transform());
	EXPECT_EQ(eval(L, "frames"), "240");

	// An empty reference takes the scene out of the loop, which must bring the script exactly one
	// exit event.
	loop.set_scene_tree(IRef<SceneNode>());
	EXPECT_EQ(eval(L, "exits"), "1");
}
