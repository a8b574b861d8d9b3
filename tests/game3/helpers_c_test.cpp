/*
 * Checks the HelpersC functions that steer bodies, probe for floors and obstacles, pick the
 * nearest neighbours and fly a circular path, against results worked out by hand. The helpers take
 * no world argument: they reach physics through the current SceneMainLoop, so the fixture creates
 * one for each test and takes it down in a fixed order. Bodies are owned by the fixture, and walls
 * are registered in the world while moving bodies are not. The neighbour collector and the flight
 * settings are state inside HelpersC, which is why the fixture resets the former and the flight
 * tests set the latter before use.
 */
#include "game3_test_support.h"
#include "level_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "collision/sphere_volume.h"
#include "game3/helpers_c.h"
#include "game3/map_collision.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/scene_node.h"
#include "support/gl_context.h"
#include "support/test_time.h"

using namespace game3_test;
using namespace level_fixture;

namespace {

void expect_vec(const Vector3 &p_got, const Vector3 &p_expect, float p_tol, const char *p_what) {
	EXPECT_NEAR(p_got.x, p_expect.x, p_tol) << p_what;
	EXPECT_NEAR(p_got.y, p_expect.y, p_tol) << p_what;
	EXPECT_NEAR(p_got.z, p_expect.z, p_tol) << p_what;
}

// A scene main loop (and so a physics world with gravity -9.8 y) for the
// helpers, and a clock for the timing areas.
class HelpersCTest : public GLTest {
protected:
	// The broad phase factory is global, so the previous one is put back in TearDown for later
	// tests.
	BroadPhase *(*saved)() = nullptr;
	TestTime time;
	std::unique_ptr<SceneMainLoop> loop;
	IRef<SceneNode> root;
	// Owns what mover and wall return; those raw pointers are good until TearDown.
	std::vector<std::unique_ptr<PhysicsBody> > bodies;

	void SetUp() override {
		GLTest::SetUp();
		saved = BroadPhase::create_func;
		// Chosen before the main loop, and with it the physics world, is created.
		BroadPhaseBasic::set_as_default();
		time.ticks = 1000;
		loop.reset(new SceneMainLoop);
		root = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(root);
		// The collector keeps its nodes, size and position between calls, so leftovers of an
		// earlier test would change the results here.
		HelpersC::reset_neighbours();
		HelpersC::set_neighbour_size(12);
		HelpersC::set_neighbour_collector_position(Vector3());
	}
	void TearDown() override {
		// The collector is emptied first, then bodies leave the world while it still exists and
		// are destroyed, then the scene is detached, and the loop goes last.
		HelpersC::reset_neighbours();
		for (auto &b : bodies) {
			// Bodies from mover have no world unless the test registered them.
			if (b->get_world()) {
				b->get_world()->remove_body(b.get());
			}
		}
		bodies.clear();
		loop->set_scene_tree(IRef<SceneNode>());
		root = IRef<SceneNode>();
		loop.reset();
		BroadPhase::create_func = saved;
		GLTest::TearDown();
	}

	// Must not be called once a test has reset loop.
	Physics *world() { return loop->get_physics(); }

	// A moving body at p_at, facing +Z, with a small sphere.
	RigidBody *mover(const Vector3 &p_at, float p_radius = 0.25f) {
		RigidBody *b = new RigidBody(IRef<Volume>(memnew(SphereVolume(p_radius))), 1);
		Matrix4 t;
		t.load_translate(p_at);
		b->set_transform(t);
		bodies.emplace_back(b);
		return b;
	}

	// An immovable box of the given half extents in the world.
	StaticBody *wall(const Vector3 &p_centre, float p_half_height, IRef<IAPI> p_owner = IRef<IAPI>()) {
		DVector<Face3> faces = box_faces(p_half_height * 2);
		StaticBody *b = new StaticBody(IRef<Volume>(memnew(ConvexPolygonVolume(faces))));
		Matrix4 t;
		// The box stands on its own origin, so it is lowered by half its height to centre it. A
		// slab at y = -0.5 with half height 0.5 is placed at -1 and reaches up to 0.
		t.load_translate(p_centre - Vector3(0, p_half_height, 0));
		b->teleport(t);
		b->set_owner(p_owner);
		world()->register_body(b);
		bodies.emplace_back(b);
		return b;
	}

	// Passing false leaves the node outside the scene tree, a case the neighbour collector must
	// refuse.
	IRef<Node> node_at(const Vector3 &p_at, bool p_in_tree = true) {
		IRef<Node> n(memnew(Node));
		Matrix4 t;
		t.load_translate(p_at);
		n->set_local_matrix(t);
		if (p_in_tree) {
			root->add_child(n);
		}
		return n;
	}
};

TEST_F(HelpersCTest, GravityAndVectors) {
	expect_vec(HelpersC::get_gravity_normal(), Vector3(0, -1, 0), 1e-6f, "g");
	EXPECT_FLOAT_EQ(HelpersC::vector_height(Vector3(1, 2, 3)), 2);
	expect_vec(HelpersC::vector_horizontal(Vector3(1, 2, 3)), Vector3(1, 0, 3), 1e-6f, "horizontal");
}

TEST_F(HelpersCTest, LookAt) {
	RigidBody *b = mover(Vector3());
	b->set_angular_velocity(Vector3(1, 2, 3));
	// Target to the side: X and Z both turn by the full gain about +Y.
	HelpersC::rigidbody_look_at(*b, Vector3(1, 0, 0), 2);
	expect_vec(b->get_angular_velocity(), Vector3(0, 20, 0), 1e-5f, "rate 2 is rate 1");
	b->set_angular_velocity(Vector3(1, 2, 3));
	HelpersC::rigidbody_look_at(*b, Vector3(1, 0, 0), 0.5f);
	// The old spin and the wanted turn are blended by the rate: y is 2 * 0.5 + 20 * 0.5 = 11,
	// while x and z just halve. A rate above 1 counts as 1, as the case before shows.
	expect_vec(b->get_angular_velocity(), Vector3(0.5f, 11, 1.5f), 1e-5f, "half way");
	// 45 degrees: gain times (1 - cos) for X and Z.
	b->set_angular_velocity(Vector3());
	HelpersC::rigidbody_look_at(*b, Vector3(1, 0, 1), 1);
	// 1 - 0.7071 is 0.2929, and two axes with a gain of 10 add up to about 5.86.
	expect_vec(b->get_angular_velocity(), Vector3(0, 20 * (1 - std::sqrt(0.5f)), 0), 1e-4f, "45 degrees");
	// Facing exactly away: the Z axis gives nothing.
	b->set_angular_velocity(Vector3(0, 5, 0));
	HelpersC::rigidbody_look_at(*b, Vector3(0, 0, -5), 1, 0, 0, 10);
	// At rate 1 the old spin of 5 is fully replaced by a wanted turn of zero.
	expect_vec(b->get_angular_velocity(), Vector3(), 1e-6f, "facing away");
	// Already facing the target: the spin decays at the rate.
	b->set_angular_velocity(Vector3(0, 4, 0));
	HelpersC::rigidbody_look_at(*b, Vector3(0, 0, 5), 0.25f);
	// Nothing is left to turn, so 4 * (1 - 0.25) = 3 remains.
	expect_vec(b->get_angular_velocity(), Vector3(0, 3, 0), 1e-6f, "in line");
	// Look up rolls the Y axis towards up, keeping the facing.
	Matrix4 rolled;
	rolled.rotate_z((float)(M_PI / 2));
	b->set_transform(rolled);
	b->set_angular_velocity(Vector3());
	HelpersC::rigidbody_look_up(*b, 1, 10);
	// The quarter roll lays the body's Y axis along -X. Turning it back to +Y goes about -Z, and
	// at 90 degrees 1 - cos is 1, which leaves the full gain of 10.
	expect_vec(b->get_angular_velocity(), Vector3(0, 0, -10), 1e-4f, "look up");
}

TEST_F(HelpersCTest, Damping) {
	RigidBody *b = mover(Vector3());
	b->set_angular_velocity(Vector3(0, 2, 0));
	HelpersC::rigidbody_remove_angular_velocity(*b, Vector3(0, 1, 0), 0.5f);
	expect_vec(b->get_angular_velocity(), Vector3(0, 1, 0), 1e-6f, "+2");
	b->set_angular_velocity(Vector3(0, -2, 0));
	HelpersC::rigidbody_remove_angular_velocity(*b, Vector3(0, 1, 0), 0.5f);
	// The sign along the axis matters: with 0.5, a spin of +2 is halved to 1, but a spin of -2 is
	// removed entirely.
	expect_vec(b->get_angular_velocity(), Vector3(), 1e-6f, "-2");
	// The default axis is the body's Z.
	b->set_angular_velocity(Vector3(1, 0, 4));
	// A zero axis selects the default. The spin about X is across that axis and stays.
	HelpersC::rigidbody_remove_angular_velocity(*b, Vector3(), 1);
	expect_vec(b->get_angular_velocity(), Vector3(1, 0, 0), 1e-6f, "z axis");

	b->set_linear_velocity(Vector3(4, 0, 8));
	HelpersC::rigidbody_remove_linear_velocity(*b, 0.25f);
	expect_vec(b->get_linear_velocity(), Vector3(3, 0, 6), 1e-6f, "linear");
	// A factor of 3 acts like 1; uncapped, it would reverse the motion.
	HelpersC::rigidbody_remove_linear_velocity(*b, 3);
	expect_vec(b->get_linear_velocity(), Vector3(), 1e-6f, "linear capped");

	b->set_linear_velocity(Vector3(3, 1, 5));
	HelpersC::rigidbody_remove_side_velocity(*b, 1, Vector3(), Vector3(1, 1, 1));
	// The speed along the body's facing, z = 5, is kept, and with the limits of 1 the sideways x
	// drops from 3 to 1 while y stays at 1.
	expect_vec(b->get_linear_velocity(), Vector3(1, 1, 5), 1e-6f, "side");
	b->set_linear_velocity(Vector3(3, 1, 5));
	// A given direction takes the place of the facing: y is now the part that is kept, and x and z
	// are both halved.
	HelpersC::rigidbody_remove_side_velocity(*b, 0.5f, Vector3(0, 1, 0));
	expect_vec(b->get_linear_velocity(), Vector3(1.5f, 1, 2.5f), 1e-6f, "half side");
}

TEST_F(HelpersCTest, AccelerateTo) {
	RigidBody *b = mover(Vector3());
	b->set_linear_velocity(Vector3(6, 0, 0));
	HelpersC::rigidbody_accelerate_to(*b, Vector3(10, 0, 0), 3, 5);
	// A body already faster than the maximum is not slowed down to it.
	expect_vec(b->get_linear_velocity(), Vector3(6, 0, 0), 1e-6f, "above the maximum");
	b->set_linear_velocity(Vector3(2, 0, 0));
	HelpersC::rigidbody_accelerate_to(*b, Vector3(10, 0, 0), 10, 5);
	// 2 + 10 would be 12, so the speed is cut to 5.
	expect_vec(b->get_linear_velocity(), Vector3(5, 0, 0), 1e-6f, "up to the maximum");
	b->set_linear_velocity(Vector3());
	// The horizontal flag drops the target's height before the direction is normalized, so the
	// full 2 goes into x. Normalizing first would give 1.2.
	HelpersC::rigidbody_accelerate_to(*b, Vector3(3, 4, 0), 2, 0, true);
	expect_vec(b->get_linear_velocity(), Vector3(2, 0, 0), 1e-6f, "horizontal");
	HelpersC::rigidbody_accelerate_to(*b, Vector3(0, 0, 3), 1);
	// Speed across the new direction is kept. Leaving out the maximum, or passing 0 as above,
	// means no limit.
	expect_vec(b->get_linear_velocity(), Vector3(2, 0, 1), 1e-6f, "no maximum");
}

TEST_F(HelpersCTest, CanSeePointInOrder) {
	IRef<Node> me(memnew(Node));
	IRef<Node> target(memnew(Node));
	RigidBody *b = mover(Vector3());
	b->set_owner(me);
	// Facing +Z; a wall of another owner at z = 5, and one of the body's own
	// owner at z = -5.
	wall(Vector3(0, 0, 5), 1, target);
	wall(Vector3(0, 0, -5), 1, me);
	struct Case {
		const char *what;
		Vector3 point;
		float max_distance, min_facing, max_vertical, near_distance;
		int mask;
		bool with_target;
		bool expect;
	};
	// A maximum distance of 0 means no limit. For the cone, a point straight to the side has a
	// facing of 0, below 0.5, while (0.5, 0, 3) has about 0.99. For steepness, (0, 3, 3) rises by
	// 0.71 of its length, above 0.5. A near distance of 9 accepts a point 8 away even though the
	// wall at z = 5 stands between.
	const std::vector<Case> cases = {
		{ "beyond the maximum", Vector3(0, 0, 3), 2, -1, 1, 0, 0, false, false },
		{ "inside the near distance, whatever follows", Vector3(0, 0, 8), 0, 0.99f, 0.01f, 9, 5, false, true },
		{ "outside the cone", Vector3(3, 0, 0), 0, 0.5f, 1, 0, 0, false, false },
		{ "inside the cone", Vector3(0.5f, 0, 3), 0, 0.5f, 1, 0, 0, false, true },
		{ "too steep", Vector3(0, 3, 3), 0, -1, 0.5f, 0, 0, false, false },
		{ "own position passes the cones", Vector3(), 0, 0.9f, 0.1f, 0, 0, false, true },
		{ "mask 0: no occlusion test", Vector3(0, 0, 8), 0, -1, 1, 0, 0, false, true },
		{ "free segment", Vector3(3, 0, 0), 0, -1, 1, 0, 5, false, true },
		{ "blocked", Vector3(0, 0, 8), 0, -1, 1, 0, 5, false, false },
		{ "blocked by the target", Vector3(0, 0, 8), 0, -1, 1, 0, 5, true, true },
		{ "the body's own owner never blocks", Vector3(0, 0, -8), 0, -1, 1, 0, 5, false, true },
		{ "a mask the wall does not share", Vector3(0, 0, 8), 0, -1, 1, 0, 4, false, true },
	};
	for (const Case &c : cases) {
		// A null target means that no owner is exempt from blocking, apart from the body's own.
		IRef<IAPI> t = c.with_target ? IRef<IAPI>(target) : IRef<IAPI>();
		EXPECT_EQ(HelpersC::rigidbody_can_see_point(*b, c.point, c.max_distance, c.min_facing, c.max_vertical, c.near_distance, c.mask, t), c.expect) << c.what;
	}
	// A target that is not the hit body's owner.
	EXPECT_FALSE(HelpersC::rigidbody_can_see_point(*b, Vector3(0, 0, 8), 0, -1, 1, 0, 5, IRef<IAPI>(me)));
}

TEST_F(HelpersCTest, FloorProbesAndVolumes) {
	// A floor slab with its top at y = 0.
	wall(Vector3(0, -0.5f, 0), 0.5f);
	RigidBody *b = mover(Vector3(0, 1, 0));
	EXPECT_TRUE(HelpersC::rigidbody_finds_floor(*b));
	// A mask of 0 matches nothing, so the same floor is not found.
	EXPECT_FALSE(HelpersC::rigidbody_finds_floor(*b, Vector3(), 1.2f, 1, 0));
	// The slab's top is 1 below the body, and a probe of 0.9 ends 0.1 above it.
	EXPECT_FALSE(HelpersC::rigidbody_finds_floor(*b, Vector3(), 0.9f));
	// Straight ahead over the edge there is nothing.
	EXPECT_FALSE(HelpersC::rigidbody_finds_floor(*b, Vector3(0, 0, 1), 1.2f, 5));

	EXPECT_TRUE(HelpersC::has_floor_on_location(Vector3(0, 0.5f, 0)));
	// The reach below the location is short: 0.5 above the floor still counts, 0.9 no longer does.
	EXPECT_FALSE(HelpersC::has_floor_on_location(Vector3(0, 0.9f, 0)));
	EXPECT_FALSE(HelpersC::has_floor_on_location(Vector3(5, 0.5f, 0)));

	EXPECT_NE(HelpersC::intersect_segment(Vector3(0, 2, 0), Vector3(0, -2, 0)), nullptr);
	// The slab shares no bit with mask 4, so the segment passes through it.
	EXPECT_EQ(HelpersC::intersect_segment(Vector3(0, 2, 0), Vector3(0, -2, 0), IRef<IAPI>(), 4), nullptr);

	IRef<Volume> ball(memnew(SphereVolume(0.5f)));
	Matrix4 at;
	at.load_translate(0, 0.3f, 0);
	Vector3 sep = HelpersC::intersect_volume_and_fetch_separation(ball, at);
	// The ball's centre is at 0.3 and its radius is 0.5, so it sinks 0.2 into the slab. The check
	// asks for a push of more than half that depth and leaves its direction open.
	EXPECT_GT(sep.length(), 0.1f);
	at.load_translate(0, 3, 0);
	EXPECT_EQ(HelpersC::intersect_volume_and_fetch_separation(ball, at), Vector3());
	// A null volume gives the same zero vector as no contact.
	EXPECT_EQ(HelpersC::intersect_volume_and_fetch_separation(IRef<Volume>(), at), Vector3());

	// The moved copy of the body: 0.9 down along a direction reaches the
	// slab, along its own Z (forward) it does not.
	EXPECT_FALSE(HelpersC::rigidbody_intersect_volume(*b));
	// The centre moves from 1 to 0.1, which puts the bottom of the 0.25 sphere at -0.15, below the
	// slab's top.
	EXPECT_TRUE(HelpersC::rigidbody_intersect_volume(*b, 0.9f, Vector3(0, -1, 0)));
	EXPECT_FALSE(HelpersC::rigidbody_intersect_volume(*b, 0.9f));
}

// A one-floor level whose block reaches the level's top: a body resting on
// it starts its probes above the grid and still finds its floor.
TEST_F(HelpersCTest, FloorProbesFindTheTopOfTheLevel) {
	Catalogue catalogue;
	IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 1, 3, 3)));
	put(map, 0, 1, 1, BOX);
	Quillmere::MapCollision level(map, catalogue.data.get());
	world()->register_body(&level);
	// Dropped over the middle of the block, just 0.05 above where the sphere comes to rest: block
	// top 2 plus radius 0.25.
	RigidBody *b = mover(Vector3(3, 2.3f, 3));
	world()->register_body(b);
	// One simulated second in fixed steps lets the body settle before it is probed.
	for (int i = 0; i < 60; i++) {
		world()->process(1.0f / 60.0f);
	}
	Vector3 p = b->get_transform().get_translation();
	EXPECT_NEAR(p.y, 2.25f, 0.05f);
	EXPECT_NEAR(p.x, 3, 0.05f);
	EXPECT_NEAR(p.z, 3, 0.05f);
	EXPECT_TRUE(HelpersC::has_floor_on_location(p));
	EXPECT_TRUE(HelpersC::rigidbody_finds_floor(*b, Vector3(), 1.2f, 0));
	EXPECT_TRUE(HelpersC::rigidbody_finds_floor(*b));
	// Beside the block there is no floor.
	EXPECT_FALSE(HelpersC::has_floor_on_location(Vector3(1, 2.25f, 1)));
	world()->remove_body(b);
	// The level is a local variable that TearDown does not know of, so it has to leave the world
	// before it is destroyed.
	world()->remove_body(&level);
}

TEST_F(HelpersCTest, WithoutAWorldOrVolumeTheAnswersAreNeutral) {
	RigidBody *b = mover(Vector3());
	loop->set_scene_tree(IRef<SceneNode>());
	loop.reset();
	EXPECT_EQ(HelpersC::get_gravity_normal(), Vector3());
	// The default mask asks for an occlusion test, which cannot be made without a world, so the
	// answer is no. With mask 0, next, no world is needed and the point is seen.
	EXPECT_FALSE(HelpersC::rigidbody_can_see_point(*b, Vector3(0, 0, 3)));
	EXPECT_TRUE(HelpersC::rigidbody_can_see_point(*b, Vector3(0, 0, 3), 0, -1, 1, 0, 0));
	EXPECT_FALSE(HelpersC::rigidbody_finds_floor(*b));
	EXPECT_FALSE(HelpersC::has_floor_on_location(Vector3()));
	EXPECT_EQ(HelpersC::intersect_segment(Vector3(), Vector3(0, -3, 0)), nullptr);
	EXPECT_FALSE(HelpersC::rigidbody_intersect_volume(*b, 1));
	HelpersC::rigidbody_look_at(*b, Vector3(1, 0, 0));
	// The up direction is a zero vector here, and normalizing with it must not yield NaN. The
	// flight below is checked for the same reason.
	EXPECT_TRUE(std::isfinite(b->get_angular_velocity().length()));
	Vector3 pos, dir;
	HelpersC::crow_set_vars(3, 1, 0, 0, 0, 0, 0, 0, 0.5f);
	HelpersC::crow_advance_time(0, Vector3(), *b, pos, dir);
	EXPECT_TRUE(std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z));
	// TearDown uses the loop without a null check, so a new one has to be in place.
	loop.reset(new SceneMainLoop);
}

TEST_F(HelpersCTest, NeighbourCollector) {
	EXPECT_EQ(HelpersC::get_neighbour_size(), 12);
	EXPECT_EQ(HelpersC::get_neighbour_squared_distance(IRef<Node>()), 9999999.0f);
	EXPECT_FALSE(HelpersC::is_neighbour(IRef<Node>()));
	EXPECT_FALSE(HelpersC::collect_neighbour(IRef<Node>()));
	IRef<Node> outside = node_at(Vector3(1, 0, 0), false);
	EXPECT_FALSE(HelpersC::collect_neighbour(outside));
	EXPECT_FALSE(HelpersC::is_neighbour(outside));

	HelpersC::set_neighbour_collector_position(Vector3(0, 1, 0));
	std::vector<IRef<Node> > nodes;
	for (int i = 0; i < 13; i++) {
		// The nodes share the collector's height, so node i is i + 1 away: squared distances run
		// from 1 to 169, and nodes[2] has 9.
		nodes.push_back(node_at(Vector3((float)i + 1, 1, 0)));
	}
	EXPECT_FLOAT_EQ(HelpersC::get_neighbour_squared_distance(nodes[2]), 9);
	std::vector<int> order(13);
	for (int i = 0; i < 13; i++) {
		order[i] = i;
	}
	// A fixed seed keeps the five shuffles the same from run to run.
	std::mt19937 rng(7);
	for (int round = 0; round < 5; round++) {
		HelpersC::reset_neighbours();
		std::shuffle(order.begin(), order.end(), rng);
		for (int i : order) {
			HelpersC::collect_neighbour(nodes[i]);
		}
		for (int i = 0; i < 13; i++) {
			// The 12 nearest must be held whatever the order of the offers, which requires a
			// nearer node to push out the farthest one held. Node 12 is the one left over.
			EXPECT_EQ(HelpersC::is_neighbour(nodes[i]), i < 12) << round << " " << i;
		}
	}
	// A farther node than all held is refused; a held node offered again
	// only updates its distance.
	EXPECT_FALSE(HelpersC::collect_neighbour(nodes[12]));
	EXPECT_TRUE(HelpersC::collect_neighbour(nodes[3]));
	int held = 0;
	for (auto &n : nodes) {
		held += HelpersC::is_neighbour(n);
	}
	EXPECT_EQ(held, 12);

	// Free slots fill from the highest index down.
	HelpersC::reset_neighbours();
	EXPECT_TRUE(HelpersC::collect_neighbour(nodes[0]));
	HelpersC::set_neighbour_size(11);
	// The lone node sits in slot 11, and a size of 11 covers slots 0 to 10. The slot is hidden,
	// not cleared, so growing back to 12 shows the node again.
	EXPECT_FALSE(HelpersC::is_neighbour(nodes[0]));
	HelpersC::set_neighbour_size(12);
	EXPECT_TRUE(HelpersC::is_neighbour(nodes[0]));

	// A node that left the tree leaves a free slot.
	root->remove_child(nodes[0]);
	EXPECT_TRUE(HelpersC::collect_neighbour(nodes[5]));
	HelpersC::set_neighbour_size(11);
	// Being hidden by size 11 proves that the node took slot 11 from the one that left; in slot 10
	// it would still be visible.
	EXPECT_FALSE(HelpersC::is_neighbour(nodes[5]));

	HelpersC::set_neighbour_size(100);
	// Sizes are clamped to the range 0 to 64.
	EXPECT_EQ(HelpersC::get_neighbour_size(), 64);
	HelpersC::set_neighbour_size(-5);
	EXPECT_EQ(HelpersC::get_neighbour_size(), 0);
	// With size 0 an offer still returns true, so the return value alone does not make a node a
	// neighbour.
	EXPECT_TRUE(HelpersC::collect_neighbour(nodes[7]));
	EXPECT_FALSE(HelpersC::is_neighbour(nodes[7]));
}

TEST_F(HelpersCTest, CrowFlight) {
	HelpersC::crow_set_vars(4, 1, 2, 0.5f, 3, 1.5f, 0.25f, 0.25f, 0.2f);
	for (float t : { 0.0f, 0.7f, 2.0f }) {
		Vector3 v = HelpersC::crow_circular_movement(t);
		float radius = (float)(4 + 0.5 * std::sin((double)t * 2));
		EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), radius, 1e-4) << t;
		// The last term does not depend on time: sin(2 * pi * 0.25) is 1, which adds 0.1. At t = 0
		// the point is therefore (4, 3.1, 0).
		EXPECT_NEAR(v.y, 3 + 0.25 * std::sin((double)t * 1.5) + 0.1 * std::sin(2 * M_PI * 0.25), 1e-5) << t;
		// The path turns from +X towards -Z, so z is negated to get the angle back. This works for
		// times up to pi, which covers the three used.
		EXPECT_NEAR(std::atan2(-v.z, v.x), t, 1e-4) << t;
	}

	// A free path: the first point is taken.
	RigidBody *b = mover(Vector3(0, 3, 0));
	Vector3 pos, dir;
	EXPECT_EQ(HelpersC::crow_advance_time(0.5f, Vector3(), *b, pos, dir), 0.5f);
	Vector3 expect = HelpersC::crow_circular_movement(0.5f);
	expect_vec(pos, expect, 1e-6f, "position");
	expect_vec(dir, (expect - Vector3(0, 3, 0)).get_normalized(), 1e-5f, "direction");

	// A wall over the first points: the time moves on by 0.06 per step,
	// backwards for a negative speed.
	wall(Vector3(4, 3, 0), 1.5f);
	float forward = HelpersC::crow_advance_time(0, Vector3(), *b, pos, dir);
	EXPECT_GT(forward, 0.05f);
	// The time must be a whole number of 0.06 steps. The small offset keeps a value just under a
	// multiple from giving a remainder near 0.06.
	EXPECT_NEAR(std::fmod(forward + 1e-4f, 0.06f), 1e-4f, 1e-3f);
	HelpersC::crow_set_vars(4, -1, 2, 0.5f, 3, 1.5f, 0.25f, 0.25f, 0.2f);
	float backward = HelpersC::crow_advance_time(0, Vector3(), *b, pos, dir);
	EXPECT_LT(backward, -0.05f);

	// All 20 steps blocked: the time reached is 1.2 beyond the start.
	HelpersC::crow_set_vars(0, 1, 0, 0, 3, 0, 0, 0, 0.2f);
	Vector3 centre(0, 0, 0);
	float stuck = HelpersC::crow_advance_time(1, centre, *b, pos, dir);
	// 20 steps of 0.06 make 1.2, added to the start time of 1.
	EXPECT_NEAR(stuck, 2.2f, 1e-4);
	// The body sits exactly on the path point: no direction, no NaN.
	EXPECT_EQ(dir, Vector3());
}

} // namespace
