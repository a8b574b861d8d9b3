/*
 * Drives a CharacterBody by hand and checks its velocity, floor state and jump state after each
 * step. The Physics world is never stepped here: it supplies gravity, while the tests report
 * contacts through notify_contact and then call integrate_forces and integrate_velocities
 * themselves. A reported contact counts for the next integrate_forces only, so a test that wants
 * the character to stay on the floor reports it again before each step. Expected values follow
 * from the step time, mostly 0.1, and from the mass, so changing either means working the numbers
 * out again.
 */
#include <cmath>

#include "physics/character_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

namespace {

class CharacterBodyTest : public PhysicsTest {
protected:
	// Declared before the bodies, so it is destroyed after them: members go in reverse order, and
	// the character is still registered when the fixture ends.
	Physics world;
	CharacterBody character{ sphere(0.5f), 1 };
	// Half extents, placed at y = -1.5: the top lies at -1.5 + 1 = -0.5, just where the sphere of
	// radius 0.5 at the origin ends. It is not registered, since it only serves as a contact peer;
	// the platform test registers it itself.
	StaticBody floor{ box(Vector3(10, 1, 10)) };

	CharacterBodyTest() {
		floor.teleport(at(Vector3(0, -1.5f, 0)));
		world.register_body(&character);
	}

	// The normal points from the character towards the floor, so straight down, along the gravity,
	// is the best floor there is.
	void touch_floor(const Vector3 &p_normal = Vector3(0, -1, 0)) {
		character.notify_contact(&floor, Vector3(), p_normal);
	}

	// Leaves out y, which gravity changes in the same step as walking changes x and z.
	static float horizontal(const Vector3 &p_v) {
		return std::sqrt(p_v.x * p_v.x + p_v.z * p_v.z);
	}

	// One force step on the floor.
	void floor_step(float p_time = 0.1f) {
		touch_floor();
		character.integrate_forces(p_time);
	}
};

// With gravity along -y, the normalized normal's -y part is the cosine that decides. 0.8 passes
// and about 0.70 does not, so the two middle cases hold the limit between them.
TEST_F(CharacterBodyTest, FloorNeedsANormalCloseToTheGravity) {
	struct Case {
		Vector3 normal;
		bool floor;
	} cases[] = {
		{ Vector3(0, -1, 0), true },
		{ Vector3(0, -0.8f, -0.6f), true },
		{ Vector3(0, -0.7f, -0.714f), false },
		{ Vector3(0, 1, 0), false },
		{ Vector3(0, -3, 0), true }, // normalized first
	};
	for (const Case &c : cases) {
		// A new character for each case, so that no floor state or grace time is carried over from
		// the case before.
		CharacterBody ch(sphere(0.5f), 1);
		world.register_body(&ch);
		ch.notify_contact(&floor, Vector3(), c.normal);
		ch.integrate_forces(0.1f);
		EXPECT_EQ(c.floor, ch.is_on_floor()) << c.normal.y;
	}
}

TEST_F(CharacterBodyTest, InfluencePeersAreNeverFloor) {
	StaticBody ghost(sphere(1));
	ghost.set_collidable(false);
	ASSERT_TRUE(ghost.get_flags() & PhysicsBody::FLAG_INFLUENCE);
	// This normal would make a collidable body a floor, so only the peer's influence flag can be
	// what refuses it.
	character.notify_contact(&ghost, Vector3(), Vector3(0, -1, 0));
	character.integrate_forces(0.1f);
	EXPECT_FALSE(character.is_on_floor());
}

TEST_F(CharacterBodyTest, WalkRampOnTheFloorAndInTheAir) {
	character.set_walk_max_velocity(5);
	// The floor gives 9 per second, 0.9 a step. The sixth step would reach 5.4 and is cut to 5,
	// where the speed then stays.
	const float on_floor[] = { 0.9f, 1.8f, 2.7f, 3.6f, 4.5f, 5.0f, 5.0f };
	for (float expected : on_floor) {
		floor_step();
		EXPECT_NEAR(expected, horizontal(character.get_linear_velocity()), 1e-5);
	}
	EXPECT_EQ(5.0f, horizontal(character.get_linear_velocity())) << "exactly the maximum";
	// Facing the default target direction (0, 0, -1), so it walks along -z.
	EXPECT_LT(character.get_linear_velocity().z, 0);

	// No contact is ever reported to this one, so it walks in the air with a tenth of the floor's
	// gain, 0.09 a step.
	CharacterBody flyer(sphere(0.5f), 1);
	world.register_body(&flyer);
	flyer.set_walk_max_velocity(5);
	for (int i = 1; i <= 3; i++) {
		flyer.integrate_forces(0.1f);
		EXPECT_NEAR(0.09f * i, horizontal(flyer.get_linear_velocity()), 1e-5);
	}
}

TEST_F(CharacterBodyTest, SlowsDownAboveTheMaximum) {
	character.set_walk_max_velocity(2);
	character.set_linear_velocity(Vector3(0, 0, -5));
	floor_step();
	// Above the maximum the speed drops by 14 per second, 1.4 a step. It is not cut to 2 at once.
	EXPECT_NEAR(5 - 1.4f, horizontal(character.get_linear_velocity()), 1e-5);
	character.set_walk_max_velocity(0);
	// From 3.6 it goes to 2.2, 0.8 and then 0. The remaining steps check that the braking stops at
	// zero and does not push the character backwards.
	for (int i = 0; i < 10; i++) {
		floor_step();
	}
	EXPECT_EQ(0.0f, horizontal(character.get_linear_velocity()));
}

TEST_F(CharacterBodyTest, ReversalOnTheFloorBrakesByEightTenthsOfTheStep) {
	character.set_walk_max_velocity(5);
	// The ramp reaches 5 in six steps; two more make sure the reversal starts from a settled
	// speed.
	for (int i = 0; i < 8; i++) {
		floor_step();
	}
	ASSERT_NEAR(5.0f, horizontal(character.get_linear_velocity()), 1e-5);
	character.set_target_dir(Vector3(0, 0, 1));
	floor_step();
	// 5 × 0.8 × 0.1, then accelerated by 0.9, now along +z.
	EXPECT_NEAR(0.4f + 0.9f, horizontal(character.get_linear_velocity()), 1e-4);
	EXPECT_GT(character.get_linear_velocity().z, 0);
}

TEST_F(CharacterBodyTest, CoyoteTime) {
	// Steps of 0.05 after leaving the floor: 0.05 s in the air still allows a jump, 0.15 s does
	// not, so the grace time ends somewhere between.
	struct Case {
		int air_steps;
		bool jumps;
	} cases[] = { { 1, true }, { 3, false } };
	for (const Case &c : cases) {
		// Mass 2 shows that the impulse is divided by the mass: 10 / 2 gives the 5 expected below.
		// With mass 1 a missing division would go unnoticed.
		CharacterBody ch(sphere(0.5f), 2);
		world.register_body(&ch);
		ch.notify_contact(&floor, Vector3(), Vector3(0, -1, 0));
		ch.integrate_forces(0.05f);
		for (int i = 0; i < c.air_steps; i++) {
			ch.integrate_forces(0.05f);
		}
		ch.set_jump(true);
		EXPECT_EQ(c.jumps, ch.is_jump()) << c.air_steps;
		EXPECT_EQ(c.jumps, ch.is_rising()) << c.air_steps;
		if (c.jumps) {
			// The upward speed becomes the jump impulse over the mass.
			EXPECT_NEAR(5.0f, ch.get_linear_velocity().y, 1e-5);
		}
	}
}

TEST_F(CharacterBodyTest, JumpRequests) {
	// Outside a world nothing happens.
	CharacterBody lone(sphere(0.5f), 1);
	lone.set_jump(true);
	EXPECT_FALSE(lone.is_jump());

	floor_step();
	character.set_jump(true);
	ASSERT_TRUE(character.is_jump());
	Vector3 v = character.get_linear_velocity();
	character.set_jump(true); // already held
	EXPECT_EQ(v, character.get_linear_velocity());
	character.set_jump(false);
	EXPECT_FALSE(character.is_jump());
	// The release ended the hold but not the rise, so a new request is refused although the floor
	// was left only a moment ago.
	character.set_jump(true); // rising: no second jump
	EXPECT_FALSE(character.is_jump());

	CharacterBody hoverer(sphere(0.5f), 1);
	hoverer.set_hover(true);
	// While hovering, a request is held even without a world or a floor. It gives no speed by
	// itself; the lift comes later, in integrate_velocities.
	hoverer.set_jump(true);
	EXPECT_TRUE(hoverer.is_jump());
	EXPECT_EQ(Vector3(), hoverer.get_linear_velocity());
}

TEST_F(CharacterBodyTest, ReleasedJumpFallsWithFourTimesTheGravity) {
	floor_step();
	character.set_jump(true);
	character.integrate_velocities(0.1f);
	float held = character.get_linear_velocity().y;
	character.set_jump(false);
	character.integrate_forces(0.1f);
	float after_forces = character.get_linear_velocity().y;
	// One share of gravity, 9.8 × 0.1 = 0.98, is added by integrate_forces; the other three come
	// from integrate_velocities below. Both calls are needed to see the fourfold fall.
	EXPECT_NEAR(held - 0.98f, after_forces, 1e-4);
	character.integrate_velocities(0.1f);
	EXPECT_NEAR(after_forces - 3 * 0.98f, character.get_linear_velocity().y, 1e-4);
	EXPECT_TRUE(character.is_rising());

	// Falling again ends the rise.
	character.set_linear_velocity(Vector3(0, -1, 0));
	character.integrate_velocities(0.1f);
	EXPECT_FALSE(character.is_rising());
}

TEST_F(CharacterBodyTest, SpeedIsCappedAt34) {
	character.set_linear_velocity(Vector3(40, 0, 0));
	character.integrate_velocities(0.01f);
	EXPECT_TRUE(near3(Vector3(34, 0, 0), character.get_linear_velocity(), 1e-4f));
	// The cap is on the length of the whole vector: neither axis is over 34, but together they are
	// about 42.4 long.
	character.set_linear_velocity(Vector3(0, 30, 30));
	character.integrate_velocities(0.01f);
	EXPECT_NEAR(34.0f, character.get_linear_velocity().length(), 1e-4);
}

TEST_F(CharacterBodyTest, InfluenceCharacterNeitherMovesNorEmits) {
	int emitted = 0;
	struct Counter : SignalTarget {
		int *n;
		void changed() { (*n)++; }
	} counter;
	counter.n = &emitted;
	character.transform_changed.connect(&counter, &Counter::changed);
	character.set_influence(true);
	EXPECT_EQ((Uint32)PhysicsBody::FLAG_INFLUENCE, character.get_flags());
	character.set_linear_velocity(Vector3(1, 0, 0));
	character.integrate_forces(0.1f);
	character.integrate_velocities(0.1f);
	EXPECT_EQ(0, emitted);
	EXPECT_EQ(Vector3(), character.get_transform().get_translation());
	// The velocity is kept as set, without even gravity added, so the same character moves and
	// emits once the influence is switched off below.
	EXPECT_EQ(Vector3(1, 0, 0), character.get_linear_velocity());

	character.set_influence(false);
	EXPECT_EQ((Uint32)PhysicsBody::FLAG_DYNAMIC, character.get_flags());
	character.integrate_velocities(0.1f);
	EXPECT_EQ(1, emitted);
}

TEST_F(CharacterBodyTest, RidesAnImmovablePlatformForOneStepAtATime) {
	world.register_body(&floor);
	// The platform's velocity comes from how far it moved between two steps. This step passes
	// before the move; the next sees 1 unit in 0.5 s, which gives 2.
	floor.integrate_changes(0.5f);
	floor.set_transform(at(Vector3(1, -1.5f, 0))); // moving at (2, 0, 0)
	floor.integrate_changes(0.5f);
	ASSERT_TRUE(near3(Vector3(2, 0, 0), floor.get_linear_velocity()));

	touch_floor();
	character.integrate_forces(0.1f);
	EXPECT_NEAR(2.0f, character.get_linear_velocity().x, 1e-5);
	EXPECT_TRUE(near3(Vector3(2, 0, 0), character.get_platform_velocity()));
	// Still on it: still carried, not twice.
	touch_floor();
	character.integrate_forces(0.1f);
	// The platform's part is replaced, not added up: 2 - 2 + 2 is still 2. Once it has stopped,
	// the same exchange gives 2 - 2 + 0 = 0.
	EXPECT_NEAR(2.0f, character.get_linear_velocity().x, 1e-5);
	// The platform stopped: the next step takes the velocity away again.
	floor.integrate_velocities(0.5f);
	touch_floor();
	character.integrate_forces(0.1f);
	EXPECT_NEAR(0.0f, character.get_linear_velocity().x, 1e-5);
}

TEST_F(CharacterBodyTest, MovableFloorIsFloorButCarriesNothing) {
	RigidBody crate(box(Vector3(1, 1, 1)), 1);
	// The crate moves sideways, so a character that was carried by it would show 3 in x below.
	crate.set_linear_velocity(Vector3(3, 0, 0));
	character.notify_contact(&crate, Vector3(), Vector3(0, -1, 0));
	character.integrate_forces(0.1f);
	EXPECT_TRUE(character.is_on_floor());
	EXPECT_EQ(0.0f, character.get_linear_velocity().x);
}

TEST_F(CharacterBodyTest, SetTransformMovesButKeepsTheOrientation) {
	Matrix4 turned;
	turned.load_rotate(Vector3(0, 1, 0), 1.0f);
	turned.set_translation(Vector3(3, 4, 5));
	character.set_transform(turned);
	EXPECT_EQ(Vector3(3, 4, 5), character.get_transform().get_translation());
	// The x axis is still the unturned one: the rotation by 1 radian in the given matrix was
	// dropped and only its translation taken.
	EXPECT_TRUE(near3(Vector3(1, 0, 0), character.get_transform().get_x()));
	// The facing vector rebuilds the orientation: its z axis is the facing.
	character.set_facing_vector(Vector3(1, 0, 0));
	EXPECT_TRUE(near3(Vector3(1, 0, 0), character.get_transform().get_z()));
	EXPECT_EQ(Vector3(3, 4, 5), character.get_transform().get_translation());
	character.integrate_forces(0.1f);
	character.integrate_velocities(0.1f);
	EXPECT_TRUE(near3(Vector3(0, 1, 0), character.get_transform().get_y()));
}

TEST_F(CharacterBodyTest, HoverLift) {
	character.set_hover(true);
	character.set_jump(true);
	// Falling fast: 40% of the fall goes, whatever the step time.
	character.set_linear_velocity(Vector3(0, -10, 0));
	character.integrate_velocities(0.5f);
	// The step is 0.5 here, not 0.1: a loss that grew with the step time would not give exactly
	// -10 × 0.6 = -6.
	EXPECT_NEAR(-6.0f, character.get_linear_velocity().y, 1e-5);
	// Slower: lifted by dt × (1 + k), k = 2·impulse/mass + 4 − up speed.
	character.set_linear_velocity(Vector3(0, -2, 0));
	character.integrate_velocities(0.1f);
	// The impulse is 10 and the mass 1, so k = 20 + 4 - (-2) = 26 and the lift is 0.1 × 27 = 2.7,
	// taking -2 to 0.7.
	EXPECT_NEAR(-2 + 0.1f * (1 + 20 + 4 + 2), character.get_linear_velocity().y, 1e-4);
	// Fast enough upwards: nothing.
	character.set_linear_velocity(Vector3(0, 15, 0));
	character.integrate_velocities(0.1f);
	EXPECT_NEAR(15.0f, character.get_linear_velocity().y, 1e-5);
}

TEST_F(CharacterBodyTest, ContactsNeverTurnIt) {
	EXPECT_TRUE(character.get_inv_inertia_tensor().is_zero());
	EXPECT_EQ(Vector3(), character.get_angular_velocity());
	character.set_angular_velocity(Vector3(1, 1, 1));
	EXPECT_EQ(Vector3(), character.get_angular_velocity());
	// Applied off the centre, which would turn a body with inertia. Here the whole impulse goes
	// into the linear velocity, 2 / 1 = 2.
	character.apply_impulse(Vector3(5, 0, 0), Vector3(0, 2, 0));
	EXPECT_TRUE(near3(Vector3(0, 2, 0), character.get_linear_velocity()));
	// An impulse that is not finite is dropped whole; added in, it would spoil the velocity for
	// good.
	character.apply_impulse(Vector3(), Vector3(NAN, 0, 0));
	character.apply_impulse(Vector3(), Vector3(0, INFINITY, 0));
	EXPECT_TRUE(near3(Vector3(0, 2, 0), character.get_linear_velocity()));
	EXPECT_TRUE(character.must_avoid_penetration());
	EXPECT_EQ(0.0f, character.get_friction());
}

TEST_F(CharacterBodyTest, FreezeSwitchAlsoAsksForNotifications) {
	EXPECT_TRUE(character.can_freeze());
	EXPECT_FALSE(character.needs_collision_notify_even_if_peer_is_null());
	character.set_can_freeze(false);
	EXPECT_FALSE(character.can_freeze());
	EXPECT_TRUE(character.needs_collision_notify_even_if_peer_is_null());
	EXPECT_TRUE(character.is_cb());
	EXPECT_FALSE(character.has_kinetic_friction());
}

TEST_F(CharacterBodyTest, GravityAndGoingUp) {
	EXPECT_EQ(Vector3(0, -9.8f, 0), character.get_gravity());
	character.set_linear_velocity(Vector3(0, 1, 0));
	EXPECT_TRUE(character.is_going_up());
	CharacterBody lone(sphere(0.5f), 1);
	EXPECT_EQ(Vector3(0, -1, 0), lone.get_gravity());
	// Outside a world gravity falls back to a unit vector down, yet an upward velocity does not
	// count as going up there.
	lone.set_linear_velocity(Vector3(0, 1, 0));
	EXPECT_FALSE(lone.is_going_up());
}

TEST_F(CharacterBodyTest, ZeroGravityLeavesItWithoutVelocityAndUpright) {
	world.get_world_settings()->set_gravity(Vector3());
	character.set_linear_velocity(Vector3(1, 2, 3));
	character.set_walk_max_velocity(5);
	character.integrate_forces(0.1f);
	EXPECT_EQ(Vector3(), character.get_linear_velocity());
	character.integrate_velocities(0.1f);
	Matrix4 t = character.get_transform();
	// Normalizing a zero gravity would put NaN in the matrix. The axis checks after the loop catch
	// the other failure, an axis collapsed to zero, which is not NaN.
	for (int i = 0; i < 16; i++) {
		EXPECT_FALSE(std::isnan(t.elements[i]));
	}
	EXPECT_FALSE(t.get_x().is_zero());
	EXPECT_FALSE(t.get_y().is_zero());
	// No axis to spin about: the target direction stays.
	character.spin(1.0f);
	EXPECT_EQ(Vector3(0, 0, -1), character.get_target_dir());
}

TEST_F(CharacterBodyTest, SpinTurnsTheTargetAboutTheGravity) {
	character.integrate_forces(0.1f);
	character.spin(3.14159265f / 2);
	// A quarter turn takes (0, 0, -1) onto the x axis. The absolute value leaves open which way
	// the spin goes.
	EXPECT_NEAR(1.0f, std::fabs(character.get_target_dir().x), 1e-5);
	EXPECT_NEAR(0.0f, character.get_target_dir().z, 1e-5);
}

} // namespace
