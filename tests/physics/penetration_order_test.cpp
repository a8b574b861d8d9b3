#include <cmath>

#include "physics/character_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// A body that must not penetrate is lifted out of what it rests on whether
// it is the pair's A or its B (made first or second; here also at the lower
// or the higher address): the same scene behaves the same whichever body
// was made first.

namespace {

class PenetrationOrderTest : public PhysicsTest {
protected:
	struct Outcome {
		float first_lift = 0;
		int notifies = 0;
		Vector3 character;
		Vector3 support;
	};

	// A character sphere of radius 0.5 sunk 0.05 into the top (y = 0) of a
	// static box or of a rigid box standing on a static floor; the
	// character lies before or after its support in memory.
	Outcome run(bool p_rigid_support, bool p_character_first) {
		Physics world;
		BodyBlock block(3 * (sizeof(CharacterBody) + sizeof(RigidBody) + sizeof(StaticBody)));
		StaticBody *floor = nullptr;
		if (p_rigid_support) {
			floor = block.make<StaticBody>(box(Vector3(5, 0.5f, 5)));
			floor->teleport(at(Vector3(0, -1.5f, 0)));
		}
		CharacterBody *character = nullptr;
		PhysicsBody *support = nullptr;
		for (int k = 0; k < 2; k++) {
			if ((k == 0) == p_character_first) {
				character = block.make<CharacterBody>(sphere(0.5f), 1);
			} else if (p_rigid_support) {
				RigidBody *crate = block.make<RigidBody>(box(Vector3(1, 0.5f, 1)), 1);
				crate->set_transform(at(Vector3(0, -0.5f, 0)));
				support = crate;
			} else {
				StaticBody *slab = block.make<StaticBody>(box(Vector3(1, 0.5f, 1)));
				slab->teleport(at(Vector3(0, -0.5f, 0)));
				support = slab;
			}
		}
		EXPECT_EQ(p_character_first, (uintptr_t)(PhysicsBody *)character < (uintptr_t)support);
		IRef<IAPI> owner_ref(memnew(RecordingOwner));
		RecordingOwner *owner = static_cast<RecordingOwner *>(owner_ref.ptr());
		character->set_owner(owner_ref);
		character->set_transform(at(Vector3(0, 0.45f, 0)));

		if (floor) {
			world.register_body(floor);
		}
		world.register_body(support);
		world.register_body(character);

		Outcome out;
		// The first step finds the pair; the second lifts.
		world.process(1.0f / 60);
		float before = character->get_transform().get_translation().y;
		int notifies_before = owner->count("avoid_penetration_notify");
		world.process(1.0f / 60);
		out.first_lift = character->get_transform().get_translation().y - before;
		EXPECT_EQ(notifies_before + 1, owner->count("avoid_penetration_notify"));
		for (int n = 0; n < 60; n++) {
			world.process(1.0f / 60);
		}
		out.notifies = owner->count("avoid_penetration_notify");
		out.character = character->get_transform().get_translation();
		out.support = support->get_transform().get_translation();
		world.remove_body(character);
		world.remove_body(support);
		if (floor) {
			world.remove_body(floor);
		}
		return out;
	}
};

TEST_F(PenetrationOrderTest, LiftDoesNotDependOnTheAddressOrder) {
	for (bool rigid : { false, true }) {
		Outcome a = run(rigid, true);
		Outcome b = run(rigid, false);
		const char *name = rigid ? "rigid box" : "static box";
		EXPECT_GT(a.first_lift, 0.01f) << name;
		EXPECT_NEAR(a.first_lift, b.first_lift, 1e-5f) << name;
		EXPECT_EQ(a.notifies, b.notifies) << name;
		EXPECT_TRUE(near3(a.character, b.character, 1e-4f)) << name;
		EXPECT_TRUE(near3(a.support, b.support, 1e-4f)) << name;
		// Resting on top, not sunk in.
		EXPECT_NEAR(0.5f, a.character.y - (a.support.y + 0.5f), 0.01f) << name;
	}
}

} // namespace
