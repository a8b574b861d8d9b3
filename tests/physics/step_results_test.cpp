#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <memory>
#include <vector>

#include "physics/packed_contact_solver.h"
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

// The passes over plain rigid bodies solve contacts that share no body side
// by side. That must give bit for bit what solving the pairs one after
// another, pass by pass, gives, and what the packed passes give one contact
// after another (as builds without SSE2 take them): in a jumble of spheres
// and turned boxes (many contacts per body, a level's worth of them not
// filling the lanes), on floor and walls that do not move, with
// frictionless and immovable bodies, and with bodies whose velocity is not
// finite.
TEST_F(StepResultsTest, PackedPassesGiveWhatSolvingPairByPairGives) {
	for (int wild = 0; wild < 2; wild++) {
		SCOPED_TRACE(wild ? "bodies with an infinite velocity" : "a jumble");
		// The broad phase finds the pairs at the end of a step; no solver
		// pass runs in it.
		Physics world(0);
		const Vector3 normals[3] = { Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1) };
		std::vector<std::unique_ptr<StaticBody> > walls;
		for (const Vector3 &n : normals) {
			walls.emplace_back(new StaticBody(plane(n, n.y > 0 ? 0 : -2.0f)));
			walls.back()->teleport(Matrix4());
			world.register_body(walls.back().get());
		}
		std::mt19937 random(7);
		std::uniform_real_distribution<float> unit(-1, 1);
		IRef<Volume> ball = sphere(RADIUS);
		IRef<Volume> brick = box(Vector3(0.4f, 0.3f, 0.5f));
		std::vector<std::unique_ptr<RigidBody> > bodies;
		for (int i = 0; i < 60; i++) {
			// Every seventh is immovable, every fifth has no friction.
			bodies.emplace_back(new RigidBody(i % 3 == 2 ? brick : ball, i % 7 == 6 ? -1.0f : 1.0f + (i % 4)));
			RigidBody &b = *bodies.back();
			Matrix4 t;
			t.rotate(Vector3(unit(random), unit(random), unit(random)).get_normalized(), unit(random) * 3);
			t.set_translation(Vector3(unit(random) * 1.6f, 0.3f + (unit(random) + 1) * 1.2f, unit(random) * 1.6f));
			b.set_transform(t);
			b.recreate_inertia_tensor();
			b.set_friction(i % 5 == 4 ? 0.0f : 0.3f + 0.1f * (i % 6));
			b.set_linear_velocity(Vector3(unit(random), unit(random), unit(random)) * 3);
			b.set_angular_velocity(Vector3(unit(random), unit(random), unit(random)) * 5);
			world.register_body(&b);
		}
		world.process(STEP);
		if (wild) {
			for (int i = 0; i < 60; i += 10) {
				bodies[i]->set_linear_velocity(Vector3(std::numeric_limits<float>::infinity(), 0, 0));
			}
		}

		std::vector<Vector3> linear, angular;
		for (auto &b : bodies) {
			linear.push_back(b->get_linear_velocity());
			angular.push_back(b->get_angular_velocity());
		}
		auto touching = [&]() {
			std::vector<NarrowPair *> pairs;
			for (List<NarrowPair *>::Iterator *I = world.get_broad_phase()->get_narrow_pair_list()->begin(); I; I = I->next()) {
				I->get()->process(STEP);
				if (I->get()->get_contact_count() > 0) {
					pairs.push_back(I->get());
				}
			}
			return pairs;
		};
		// Velocities and impulses, as bits.
		auto outcome = [&](const std::vector<NarrowPair *> &p_pairs) {
			std::vector<float> values;
			for (auto &b : bodies) {
				Vector3 v[2] = { b->get_linear_velocity(), b->get_angular_velocity() };
				for (const Vector3 &x : v) {
					values.insert(values.end(), { x.x, x.y, x.z });
				}
			}
			for (NarrowPair *pair : p_pairs) {
				for (int c = 0; c < pair->get_contact_count(); c++) {
					values.push_back(pair->get_contact(c)->normal_impulse);
					values.push_back(pair->get_contact(c)->friction_impulse);
				}
			}
			std::vector<Uint32> bits(values.size());
			memcpy(bits.data(), values.data(), values.size() * sizeof(float));
			return bits;
		};

		const int PASSES = 10;
		std::vector<NarrowPair *> pairs = touching();
		int contacts = 0;
		for (NarrowPair *pair : pairs) {
			contacts += pair->get_contact_count();
		}
		ASSERT_GT(contacts, 100);
		NarrowPair::SolverTable table;
		NarrowPair::solve_pairs(pairs.data(), (int)pairs.size(), PASSES, table);
		std::vector<Uint32> packed = outcome(pairs);

		for (int way = 0; way < 2; way++) {
			SCOPED_TRACE(way == 0 ? "pair by pair" : "packed, one contact after another");
			for (size_t i = 0; i < bodies.size(); i++) {
				bodies[i]->set_linear_velocity(linear[i]);
				bodies[i]->set_angular_velocity(angular[i]);
			}
			pairs = touching();
			if (way == 0) {
				for (int pass = 0; pass < PASSES; pass++) {
					for (NarrowPair *pair : pairs) {
						pair->solve();
					}
				}
			} else {
				table.set_one_by_one(true);
				NarrowPair::solve_pairs(pairs.data(), (int)pairs.size(), PASSES, table);
			}
			std::vector<Uint32> other = outcome(pairs);
			ASSERT_EQ(other.size(), packed.size());
			int differ = 0;
			for (size_t i = 0; i < packed.size(); i++) {
				differ += packed[i] != other[i];
			}
			EXPECT_EQ(0, differ) << "of " << packed.size() << " values";
		}
		// The passes did something to most bodies.
		int changed = 0;
		for (size_t i = 0; i < bodies.size(); i++) {
			changed += !(bodies[i]->get_linear_velocity() == linear[i]);
		}
		EXPECT_GT(changed, 30);

		for (auto &b : bodies) {
			world.remove_body(b.get());
		}
		for (auto &w : walls) {
			world.remove_body(w.get());
		}
	}
}

} // namespace
