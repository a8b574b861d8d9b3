#include <cstring>
#include <vector>

#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// The results of a step are kept bit for bit through changes that only make
// it faster: a pile of spheres falling into a box of planes ends with the
// numbers it ended with when this test was written.

namespace {

// FNV-1a over the bit patterns of floats.
struct BitChecksum {
	uint32_t h = 2166136261u;
	void add(float p_v) {
		uint32_t bits;
		memcpy(&bits, &p_v, sizeof(bits));
		for (int i = 0; i < 4; i++) {
			h = (h ^ ((bits >> (8 * i)) & 0xffu)) * 16777619u;
		}
	}
	void add(const Vector3 &p_v) {
		add(p_v.x);
		add(p_v.y);
		add(p_v.z);
	}
};

class StepResultsTest : public PhysicsTest {};

// Recorded before the step was made faster (the positions checksum is the
// one the falling-spheres benchmark reports for 100 spheres).
const uint32_t RECORDED_POSITIONS = 523138709u;
const uint32_t RECORDED_MOTION = 993855205u;
const int RECORDED_PAIRS = 500;

// 100 spheres of radius 0.5 in layers of 10 by 10, 1.2 apart, odd layers
// shifted, inside four walls and above a floor; 240 steps of 1/60 s.
TEST_F(StepResultsTest, FallingSpheresEndBitForBitAsRecorded) {
	const int COUNT = 100, COLUMNS = 10;
	const float half_width = COLUMNS * 1.2f * 0.5f + 0.6f;
	const Plane planes[] = { Plane(0, 1, 0, 0), Plane(1, 0, 0, -half_width), Plane(-1, 0, 0, -half_width),
		Plane(0, 0, 1, -half_width), Plane(0, 0, -1, -half_width) };

	Physics world;
	BodyBlock block(5 * (sizeof(StaticBody) + 64) + COUNT * (sizeof(RigidBody) + 64));
	std::vector<PhysicsBody *> bodies;
	for (const Plane &p : planes) {
		StaticBody *wall = block.make<StaticBody>(plane(p.normal, p.d));
		wall->teleport(Matrix4());
		world.register_body(wall);
		bodies.push_back(wall);
	}
	IRef<Volume> ball = sphere(0.5f);
	std::vector<RigidBody *> balls;
	for (int i = 0; i < COUNT; i++) {
		int layer = i / (COLUMNS * COLUMNS), in_layer = i % (COLUMNS * COLUMNS);
		float shift = (layer & 1) ? 0.3f : 0.0f;
		Vector3 p((in_layer % COLUMNS - (COLUMNS - 1) * 0.5f) * 1.2f + shift, 1.0f + layer * 1.2f,
				(in_layer / COLUMNS - (COLUMNS - 1) * 0.5f) * 1.2f + shift);
		balls.push_back(block.make<RigidBody>(ball, 1));
		balls.back()->set_transform(at(p));
		world.register_body(balls.back());
		bodies.push_back(balls.back());
	}
	for (int n = 0; n < 240; n++) {
		world.process(1.0f / 60);
	}

	BitChecksum positions, motion;
	for (RigidBody *b : balls) {
		positions.add(b->get_transform().get_translation());
		motion.add(b->get_linear_velocity());
		motion.add(b->get_angular_velocity());
	}
	EXPECT_EQ(RECORDED_POSITIONS, positions.h);
	EXPECT_EQ(RECORDED_MOTION, motion.h);
	EXPECT_EQ(RECORDED_PAIRS, world.get_broad_phase()->get_narrow_pair_list()->size());
	for (PhysicsBody *b : bodies) {
		world.remove_body(b);
	}
}

} // namespace
