#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// The same scene, made in the same order, steps to the same bits wherever
// the heap puts its bodies: a run that lays the bodies out in another order
// in memory (another process, address-space randomisation, another history
// of the heap) must not move a single body differently.

namespace {

// Bodies in slots of one block, the k-th body made in slot place[k]: the
// order of the addresses is the test's choice, the order of making stays
// the scene's.
class SlotBlock {
	enum {
		SLOT = 1024
	};
	std::vector<unsigned char> bytes;
	std::vector<int> place;
	std::vector<std::function<void()> > destroy;

public:
	explicit SlotBlock(const std::vector<int> &p_place) :
			bytes((p_place.size() + 1) * SLOT), place(p_place) {}
	template <class T, class... Args>
	T *make(Args &&...p_args) {
		static_assert(sizeof(T) <= SLOT, "slot too small");
		size_t k = destroy.size();
		if (k >= place.size()) {
			ADD_FAILURE() << "slot block too small";
			std::abort();
		}
		uintptr_t base = ((uintptr_t)bytes.data() + 63) & ~(uintptr_t)63;
		void *at = (void *)(base + (size_t)place[k] * SLOT);
		T *object = new (at) T(std::forward<Args>(p_args)...);
		destroy.push_back([object]() { object->~T(); });
		return object;
	}
	~SlotBlock() {
		for (size_t i = destroy.size(); i > 0; i--) {
			destroy[i - 1]();
		}
	}
};

class StepLayoutTest : public PhysicsTest {
protected:
	enum {
		ROWS = 5,
		BOXES = ROWS * (ROWS + 1) / 2,
		BALLS = 3,
		BODIES = 1 + BOXES + BALLS
	};

	// Every body's transform and velocities after the steps, in the order
	// the bodies were made.
	struct State {
		std::vector<float> floats;
	};

	static void append(std::vector<float> &r_to, const Vector3 &p_v) {
		r_to.push_back(p_v.x);
		r_to.push_back(p_v.y);
		r_to.push_back(p_v.z);
	}

	// A pyramid of boxes on a static floor, three balls dropped onto it at
	// an angle, stepped for a second at the world's solver passes.
	State run(const std::vector<int> &p_place, int p_iterations) {
		SlotBlock block(p_place);
		Physics world(p_iterations);
		StaticBody *floor = block.make<StaticBody>(plane(Vector3(0, 1, 0), 0));
		floor->teleport(Matrix4());
		world.register_body(floor);
		std::vector<RigidBody *> bodies;
		IRef<Volume> cube = box(Vector3(0.5f, 0.5f, 0.5f));
		for (int row = 0; row < ROWS; row++) {
			for (int i = 0; i < ROWS - row; i++) {
				RigidBody *b = block.make<RigidBody>(cube, 1);
				b->set_transform(at(Vector3(i - (ROWS - 1 - row) * 0.5f, 0.5f + row, 0)));
				world.register_body(b);
				bodies.push_back(b);
			}
		}
		IRef<Volume> ball = sphere(0.4f);
		for (int i = 0; i < BALLS; i++) {
			RigidBody *b = block.make<RigidBody>(ball, 2);
			b->set_transform(at(Vector3(-1.0f + i, ROWS + 1.5f + i * 0.7f, 0.3f * i - 0.3f)));
			b->set_linear_velocity(Vector3(0.5f, -1.0f, 0.25f * (i - 1)));
			world.register_body(b);
			bodies.push_back(b);
		}

		for (int step = 0; step < 60; step++) {
			world.process(1.0f / 60);
		}

		State s;
		for (RigidBody *b : bodies) {
			Matrix4 t = b->get_transform();
			s.floats.insert(s.floats.end(), t.elements, t.elements + 16);
			append(s.floats, b->get_linear_velocity());
			append(s.floats, b->get_angular_velocity());
		}
		for (RigidBody *b : bodies) {
			world.remove_body(b);
		}
		world.remove_body(floor);
		return s;
	}
};

// Slots in making order, reversed, and shuffled (a fixed permutation).
std::vector<std::vector<int> > layouts() {
	std::vector<int> ascending, descending, shuffled;
	const int n = 1 + 15 + 3;
	for (int i = 0; i < n; i++) {
		ascending.push_back(i);
		descending.push_back(n - 1 - i);
		// 7 is prime to 19: a permutation of the slots.
		shuffled.push_back((i * 7 + 3) % n);
	}
	return { ascending, descending, shuffled };
}

TEST_F(StepLayoutTest, SameSceneStepsToTheSameBitsInEveryMemoryLayout) {
	static_assert(BODIES == 19, "layouts() counts the scene's bodies");
	for (int iterations : { (int)Physics::DEFAULT_MAX_ITERATIONS, 30 }) {
		std::vector<std::vector<int> > places = layouts();
		State reference = run(places[0], iterations);
		ASSERT_EQ((size_t)(BOXES + BALLS) * 22, reference.floats.size());
		// The scene moved: a still one would match in any order.
		bool moved = false;
		for (float f : reference.floats) {
			ASSERT_TRUE(std::isfinite(f));
		}
		for (size_t k = (size_t)BOXES * 22; k < reference.floats.size(); k += 22) {
			moved |= reference.floats[k + 13] < ROWS + 1.0f; // a ball's height fell
		}
		EXPECT_TRUE(moved);
		for (size_t l = 1; l < places.size(); l++) {
			State other = run(places[l], iterations);
			ASSERT_EQ(reference.floats.size(), other.floats.size());
			size_t first_difference = reference.floats.size();
			for (size_t k = 0; k < reference.floats.size(); k++) {
				if (std::memcmp(&reference.floats[k], &other.floats[k], sizeof(float)) != 0) {
					first_difference = k;
					break;
				}
			}
			EXPECT_EQ(reference.floats.size(), first_difference)
					<< "layout " << l << ", " << iterations << " passes: body " << first_difference / 22 << ", value "
					<< first_difference % 22 << ": " << reference.floats[first_difference] << " against " << other.floats[first_difference];
		}
	}
}

} // namespace
