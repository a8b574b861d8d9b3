#include <algorithm>
#include <memory>
#include <vector>

#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// What a step does to a pile of spheres may change with the order of the
// pairs or of the floating-point operations, but not physically: every
// sphere comes to rest where it came to rest before (within 1 mm), and no
// contact sinks deeper than before.

namespace {

class StepResultsTest : public PhysicsTest {};

// Spheres of radius 0.5 in a box of four walls on a floor, with what they
// came to before the step was made faster.
struct SphereScene {
	const char *name;
	// The grid: ten by ten, 1.2 apart, dropped from 1 m onto the floor.
	// The pockets: four by four side by side, held by the walls, and three
	// by three dropped into the hollows between them.
	bool pockets;
	int steps;
	// Rest heights of the spheres on the floor and of those on top.
	float floor_height;
	float top_height;
	// The deepest contact of the last step.
	float deepest;
};

const float RADIUS = 0.5f;
const float STEP = 1.0f / 60;
// Slower than this, in m/s, a sphere is at rest.
const float AT_REST = 0.01f;
// Rest heights stay within this of the recorded ones.
const float HEIGHT_TOLERANCE = 0.001f;
// A recorded depth is a float: a micrometre covers its rounding.
const float DEPTH_ROUNDING = 1e-6f;

TEST_F(StepResultsTest, FallingSpheresComeToRestAsBefore) {
	const SphereScene scenes[] = {
		{ "grid", false, 240, 0.499899924f, 0, 0.000100076199f },
		{ "pockets", true, 600, 0.499858435f, 1.20687636f, 0.000639617443f },
	};
	for (const SphereScene &scene : scenes) {
		SCOPED_TRACE(scene.name);
		std::vector<Vector3> start;
		float half_width;
		if (scene.pockets) {
			half_width = 2.0f;
			for (int i = 0; i < 16; i++) {
				start.push_back(Vector3(-1.5f + (i % 4), RADIUS, -1.5f + (i / 4)));
			}
			for (int i = 0; i < 9; i++) {
				start.push_back(Vector3(-1.0f + (i % 3), 1.4f, -1.0f + (i / 3)));
			}
		} else {
			half_width = 6.6f;
			for (int i = 0; i < 100; i++) {
				start.push_back(Vector3((i % 10 - 4.5f) * 1.2f, 1.0f, (i / 10 - 4.5f) * 1.2f));
			}
		}

		Physics world;
		const Vector3 normals[5] = { Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, -1) };
		std::vector<std::unique_ptr<StaticBody> > walls;
		for (int i = 0; i < 5; i++) {
			walls.emplace_back(new StaticBody(plane(normals[i], i == 0 ? 0 : -half_width)));
			walls.back()->teleport(Matrix4());
			world.register_body(walls.back().get());
		}
		IRef<Volume> ball = sphere(RADIUS);
		std::vector<std::unique_ptr<RigidBody> > balls;
		for (const Vector3 &p : start) {
			balls.emplace_back(new RigidBody(ball, 1));
			balls.back()->set_transform(at(p));
			world.register_body(balls.back().get());
		}
		for (int n = 0; n < scene.steps; n++) {
			world.process(STEP);
		}

		float deepest = 0;
		for (List<NarrowPair *>::Iterator *I = world.get_broad_phase()->get_narrow_pair_list()->begin(); I; I = I->next()) {
			for (int c = 0; c < I->get()->get_contact_count(); c++) {
				deepest = std::max(deepest, I->get()->get_contact(c)->depth);
			}
		}
		EXPECT_LE(deepest, scene.deepest + DEPTH_ROUNDING);

		int at_rest = 0;
		for (size_t i = 0; i < balls.size(); i++) {
			const RigidBody &b = *balls[i];
			at_rest += b.get_linear_velocity().length() < AT_REST;
			Vector3 p = b.get_transform().get_translation();
			// Nothing rolls off: each sphere rests over the place it was
			// dropped.
			EXPECT_NEAR(start[i].x, p.x, 0.01f) << "sphere " << i;
			EXPECT_NEAR(start[i].z, p.z, 0.01f) << "sphere " << i;
			bool on_floor = start[i].y <= 1.0f;
			EXPECT_NEAR(on_floor ? scene.floor_height : scene.top_height, p.y, HEIGHT_TOLERANCE) << "sphere " << i;
		}
		EXPECT_EQ((int)balls.size(), at_rest);

		for (auto &b : balls) {
			world.remove_body(b.get());
		}
		for (auto &w : walls) {
			world.remove_body(w.get());
		}
	}
}

} // namespace
