#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "collision/triangle_mesh_volume.h"
#include "physics/character_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// A triangle mesh whose triangles all lie in one plane has a box without
// thickness. The broad phase must still file it, so that bodies land on a
// flat floor and stop at a flat wall.

namespace {

const float STEP = 1.0f / 60;

class FlatMeshTest : public PhysicsTest {
protected:
	// A 20 by 20 square of two triangles at y = 0, facing up.
	static IRef<Volume> floor_mesh() {
		DVector<Face3> faces;
		faces.push_back(Face3(Vector3(-10, 0, -10), Vector3(10, 0, -10), Vector3(-10, 0, 10)));
		faces.push_back(Face3(Vector3(10, 0, -10), Vector3(10, 0, 10), Vector3(-10, 0, 10)));
		return IRef<Volume>(memnew(TriangleMeshVolume(faces)));
	}
	// The same square standing upright at x = 0, facing -x.
	static IRef<Volume> wall_mesh() {
		DVector<Face3> faces;
		faces.push_back(Face3(Vector3(0, -10, -10), Vector3(0, 10, -10), Vector3(0, -10, 10)));
		faces.push_back(Face3(Vector3(0, 10, -10), Vector3(0, 10, 10), Vector3(0, -10, 10)));
		return IRef<Volume>(memnew(TriangleMeshVolume(faces)));
	}
};

TEST_F(FlatMeshTest, TheMeshBoxesAreFlat) {
	Rect3 floor = floor_mesh()->compute_AABB(Matrix4());
	Rect3 wall = wall_mesh()->compute_AABB(Matrix4());
	EXPECT_EQ(0.0f, floor.size.y);
	EXPECT_EQ(0.0f, wall.size.x);
	EXPECT_TRUE(floor.is_empty_area());
}

TEST_F(FlatMeshTest, DroppedBodiesComeToRestOnAFlatFloor) {
	struct Case {
		const char *name;
		IRef<Volume> volume;
		float rest_height;
	} cases[] = {
		{ "sphere", sphere(0.5f), 0.5f },
		{ "box", box(Vector3(0.5f, 0.5f, 0.5f)), 0.5f },
	};
	for (const Case &c : cases) {
		Physics world;
		StaticBody floor(floor_mesh());
		floor.teleport(Matrix4());
		world.register_body(&floor);
		RigidBody body(c.volume, 1);
		body.set_transform(at(Vector3(1, 2, -2)));
		world.register_body(&body);
		for (int n = 0; n < 300; n++) {
			world.process(STEP);
			ASSERT_GT(body.get_transform().get_translation().y, 0.0f) << c.name << " fell through at step " << n;
		}
		Vector3 p = body.get_transform().get_translation();
		EXPECT_NEAR(c.rest_height, p.y, 0.01f) << c.name;
		EXPECT_NEAR(1.0f, p.x, 0.05f) << c.name;
		EXPECT_NEAR(-2.0f, p.z, 0.05f) << c.name;
		EXPECT_EQ(1, world.get_broad_phase()->get_narrow_pair_list()->size()) << c.name;
		world.remove_body(&body);
		world.remove_body(&floor);
	}
}

TEST_F(FlatMeshTest, CharacterWalksAcrossAFlatFloor) {
	Physics world;
	StaticBody floor(floor_mesh());
	floor.teleport(Matrix4());
	world.register_body(&floor);
	CharacterBody character(sphere(0.5f), 1);
	character.set_transform(at(Vector3(0, 0.55f, 8)));
	character.set_walk_max_velocity(3);
	character.set_target_dir(Vector3(0, 0, -1));
	world.register_body(&character);
	int on_floor = 0;
	for (int n = 0; n < 300; n++) {
		world.process(STEP);
		Vector3 p = character.get_transform().get_translation();
		ASSERT_GT(p.y, 0.4f) << "step " << n;
		ASSERT_LT(p.y, 0.6f) << "step " << n;
		on_floor += character.is_on_floor();
	}
	Vector3 p = character.get_transform().get_translation();
	// About 3 units per second along -z for 5 s, on the floor all the way.
	EXPECT_LT(p.z, -5.0f);
	EXPECT_NEAR(0.0f, p.x, 0.05f);
	EXPECT_NEAR(0.5f, p.y, 0.02f);
	EXPECT_GT(on_floor, 290);
	world.remove_body(&character);
	world.remove_body(&floor);
}

// Slow enough to reach the wall by contact, and fast enough for the cast
// ahead that keeps fast bodies from passing thin obstacles.
TEST_F(FlatMeshTest, SphereThrownAtAFlatWallIsStopped) {
	for (float speed : { 6.0f, 40.0f }) {
		Physics world;
		StaticBody wall(wall_mesh());
		wall.teleport(Matrix4());
		world.register_body(&wall);
		RigidBody ball(sphere(0.5f), 1);
		ball.set_affected_by_gravity(false);
		ball.set_transform(at(Vector3(-4, 1, 2)));
		ball.set_linear_velocity(Vector3(speed, 0, 0));
		world.register_body(&ball);
		for (int n = 0; n < 120; n++) {
			world.process(STEP);
			ASSERT_LT(ball.get_transform().get_translation().x, 0.0f) << speed << " passed at step " << n;
		}
		// No bounce: the throw is gone; what is left is the slow drift of
		// the push out of the wall.
		float vx = ball.get_linear_velocity().x;
		EXPECT_LE(vx, 0.0f) << speed;
		EXPECT_LT(-vx, 0.15f * speed) << speed;
		EXPECT_GT(ball.get_transform().get_translation().x, -4.0f) << speed;
		world.remove_body(&ball);
		world.remove_body(&wall);
	}
}

// ------------------------------------------------ broad phase on flat boxes

// A pure-collision body whose box the test sets; its segment test is its
// box's own.
class BoxProbe : public ProbeBody {
public:
	Rect3 box;
	Rect3 get_aabb() const override { return box; }
	bool intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override {
		return box.intersect_segment(p_from, p_to, r_point, r_normal);
	}
	BoxProbe() {
		pure = true;
		inv_mass = 0;
		flags = FLAG_STATIC;
	}
};

TEST_F(FlatMeshTest, BroadPhaseCullsOnRandomFlatBoxesMatchAScan) {
	std::mt19937 rng(99);
	std::uniform_real_distribution<float> coord(-20, 20);
	std::uniform_real_distribution<float> unit(0, 1);
	const int FLAT = 300, MOVERS = 40;
	std::vector<BoxProbe> flats(FLAT);
	std::vector<ProbeBody> movers(MOVERS);
	BroadPhaseBasic broad;
	for (int i = 0; i < FLAT; i++) {
		Vector3 size(unit(rng) * 6, unit(rng) * 6, unit(rng) * 6);
		int axis = i % 3;
		size.set(axis, 0);
		if (i % 4 == 0) {
			size.set((axis + 1) % 3, 0);
		}
		flats[i].box = Rect3(Vector3(coord(rng), coord(rng), coord(rng)), size);
		broad.register_body(&flats[i]);
	}
	for (int i = 0; i < MOVERS; i++) {
		movers[i].volume = sphere(0.5f + unit(rng) * 2);
		movers[i].transform = at(Vector3(coord(rng), coord(rng), coord(rng)));
		broad.register_body(&movers[i]);
	}

	// Box culls: every mover gets a pair with exactly the flat bodies its
	// box meets (pure-collision bodies need no separator).
	broad.process(STEP);
	int expected_pairs = 0;
	for (ProbeBody &m : movers) {
		for (BoxProbe &f : flats) {
			bool meet = m.get_aabb().intersects(f.box);
			expected_pairs += meet;
			EXPECT_EQ(meet, broad.get_pair(&m, &f) != nullptr);
		}
	}
	EXPECT_GT(expected_pairs, 20);

	// Segment culls: the nearest hit is the scan's nearest hit.
	int hits = 0;
	for (int q = 0; q < 300; q++) {
		BoxProbe &target = flats[rng() % FLAT];
		Vector3 centre = target.box.pos + target.box.size * 0.5f;
		Vector3 from(coord(rng), coord(rng), coord(rng));
		Vector3 to = centre * 2.0f - from;
		BoxProbe *nearest = nullptr;
		Vector3 best = to;
		for (BoxProbe &f : flats) {
			Vector3 point, normal;
			if (f.intersect_segment(from, to, point, normal) && (point - from).squared_length() < (best - from).squared_length()) {
				best = point;
				nearest = &f;
			}
		}
		Vector3 point, normal;
		PhysicsBody *hit = broad.intersect_segment(from, to, point, normal, PhysicsBody::FLAG_STATIC, IRef<IAPI>());
		ASSERT_EQ(nearest, hit) << "query " << q;
		if (hit) {
			EXPECT_EQ(best, point);
			hits++;
		}
	}
	EXPECT_GT(hits, 200);

	for (ProbeBody &m : movers) {
		broad.remove_body(&m);
	}
	for (BoxProbe &f : flats) {
		broad.remove_body(&f);
	}
}

// A body without any extent still stays out of the tree.
TEST_F(FlatMeshTest, PointBoxesStayOutOfTheBroadPhaseTree) {
	BroadPhaseBasic broad;
	BoxProbe point, flat;
	point.box = Rect3(Vector3(1, 0, 1), Vector3());
	flat.box = Rect3(Vector3(-5, 0, -5), Vector3(10, 0, 10));
	broad.register_body(&point);
	broad.register_body(&flat);
	ProbeBody mover(sphere(2), Vector3(1, 0.5f, 1));
	broad.register_body(&mover);
	broad.process(STEP);
	EXPECT_EQ(1, broad.get_pair_count());
	EXPECT_NE(nullptr, broad.get_pair(&mover, &flat));
	EXPECT_EQ(nullptr, broad.get_pair(&mover, &point));
	broad.remove_body(&mover);
	broad.remove_body(&flat);
	broad.remove_body(&point);
}

} // namespace
