/*
 * Exercises what all bodies share (segment tests, the freeze clock, the link to a world) through
 * ProbeBody, and then the way StaticBody moves. A body whose linear and angular speeds stay low
 * for more than 0.2 s freezes for 2 to 3 s, and a contact wakes it early. A static body does not
 * move when set_transform is called: the target waits, integrate_changes derives velocities from
 * it, and integrate_velocities takes the new place, emits transform_changed and zeroes the
 * velocities. Tests without a world call these two by hand and in that order, while the others
 * leave it to Physics::process.
 */
#include <cmath>

#include "physics/static_body.h"
#include "physics_test_util.h"

namespace {

class PhysicsBodyTest : public PhysicsTest {};

TEST_F(PhysicsBodyTest, FlagValues) {
	EXPECT_EQ(1, PhysicsBody::FLAG_STATIC);
	EXPECT_EQ(4, PhysicsBody::FLAG_DYNAMIC);
	EXPECT_EQ(8, PhysicsBody::FLAG_INFLUENCE);
	// 5 is static (1) plus dynamic (4), so a body carrying only the influence bit (8) falls
	// outside this mask.
	EXPECT_EQ(5, PhysicsBody::FLAGS_COLLIDEABLE);
	EXPECT_EQ(4294967295u, PhysicsBody::FLAGS_ALL);
}

TEST_F(PhysicsBodyTest, SegmentTestGoesThroughTheVolume) {
	ProbeBody b(sphere(1), Vector3(0, 0, 5));
	Vector3 point, normal;
	ASSERT_TRUE(b.intersect_segment(Vector3(0, 0, 0), Vector3(0, 0, 10), point, normal));
	// The sphere spans z = 4 to z = 6, so the segment enters at 4 and the normal points back
	// towards its start.
	EXPECT_TRUE(near3(Vector3(0, 0, 4), point));
	EXPECT_TRUE(near3(Vector3(0, 0, -1), normal));
}

TEST_F(PhysicsBodyTest, SegmentTestRefusals) {
	struct Case {
		bool pure;
		bool has_volume;
		const char *report;
	} cases[] = {
		{ true, true, "Condition ' is_pure_collision() ' failed. returned: false" },
		{ false, false, "Condition ' v.is_null() ' failed. returned: false" },
	};
	for (const Case &c : cases) {
		// Each case trips a single guard: the pure probe does have a volume, so its report can
		// only come from the first check.
		ProbeBody b;
		b.pure = c.pure;
		if (c.has_volume) {
			b.volume = sphere(1);
		}
		Vector3 point(7, 7, 7), normal(8, 8, 8);
		ErrorCapture cap;
		EXPECT_FALSE(b.intersect_segment(Vector3(0, 0, -5), Vector3(0, 0, 5), point, normal));
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ(c.report, cap.last());
		EXPECT_EQ("physics/physics_body.cpp", cap.reports()[0].file);
		// The outputs are left alone.
		EXPECT_EQ(Vector3(7, 7, 7), point);
		EXPECT_EQ(Vector3(8, 8, 8), normal);
	}
}

TEST_F(PhysicsBodyTest, VelocityAtPointAddsSpin) {
	ProbeBody b;
	b.angular_velocity = Vector3(0, 1, 0);
	// With no linear part the result is spin cross offset: (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
	EXPECT_TRUE(near3(Vector3(0, 0, -1), b.get_velocity_at_point(Vector3(1, 0, 0))));
	b.linear_velocity = Vector3(1, 2, 3);
	b.angular_velocity = Vector3(0.5f, -1, 2);
	Vector3 p(3, -2, 1);
	// The cross product is (3, 5.5, 2), which with the linear part makes (4, 7.5, 5).
	Vector3 expected = b.linear_velocity + Vector3::cross(b.angular_velocity, p);
	EXPECT_TRUE(near3(expected, b.get_velocity_at_point(p)));
}

TEST_F(PhysicsBodyTest, FreezesOnTheThirdStillStepOfATenth) {
	ProbeBody b;
	b.linear_velocity = Vector3(0.0999f, 0, 0); // squared speed up to 0.01 counts as still
	b.update_freeze(0.1f);
	b.update_freeze(0.1f);
	EXPECT_FALSE(b.is_freezen()) << "0.2 s of stillness is not more than 0.2 s";
	EXPECT_FLOAT_EQ(0.2f, b.get_still_time());
	b.update_freeze(0.1f);
	ASSERT_TRUE(b.is_freezen());
	// The length of the freeze varies from one freeze to the next, so only its range can be
	// checked.
	EXPECT_GE(b.get_freeze_time(), 2.0f);
	EXPECT_LT(b.get_freeze_time(), 3.0f);
	EXPECT_EQ(0.0f, b.get_still_time());
}

TEST_F(PhysicsBodyTest, MotionResetsStillTime) {
	struct Case {
		Vector3 linear, angular;
		bool still;
	} cases[] = {
		{ Vector3(0.0999f, 0, 0), Vector3(), true },
		{ Vector3(0.1001f, 0, 0), Vector3(), false },
		{ Vector3(0, 0.06f, 0.079f), Vector3(0, 0.0999f, 0), true },
		{ Vector3(), Vector3(0, 0, 0.1001f), false },
	};
	// Linear and angular speed are judged separately: in the third case the squares are about
	// 0.0098 and 0.00998, each under 0.01 although their sum is not.
	for (const Case &c : cases) {
		ProbeBody b;
		b.linear_velocity = c.linear;
		b.angular_velocity = c.angular;
		// One step of 0.1 s stays below the freezing limit, so the still time can be read before a
		// freeze would clear it.
		b.update_freeze(0.1f);
		EXPECT_EQ(c.still ? 0.1f : 0.0f, b.get_still_time());
	}
}

TEST_F(PhysicsBodyTest, FrozenTimeRunsOutAndTheBodyWakes) {
	for (int seed = 0; seed < 20; seed++) {
		// Reseeding makes each round repeatable while the rounds differ from one another.
		srand(seed);
		ProbeBody b;
		// A single step longer than 0.2 s is enough to freeze; the number of steps does not
		// matter.
		b.update_freeze(0.3f);
		ASSERT_TRUE(b.is_freezen());
		float t = b.get_freeze_time();
		EXPECT_GE(t, 2.0f);
		EXPECT_LT(t, 3.0f);
		b.update_freeze(t - 0.05f);
		EXPECT_TRUE(b.is_freezen());
		// About 0.05 s of freeze is left here, so this step overshoots; the remaining time must
		// end at exactly 0, not below it.
		b.update_freeze(0.1f);
		EXPECT_FALSE(b.is_freezen());
		EXPECT_EQ(0.0f, b.get_freeze_time());
		// Awake again, it must be still for more than 0.2 s once more.
		b.update_freeze(0.1f);
		EXPECT_FALSE(b.is_freezen());
	}
}

TEST_F(PhysicsBodyTest, UnfreezeAndContactWakeUp) {
	ProbeBody b;
	b.update_freeze(0.15f);
	b.unfreeze(false);
	EXPECT_EQ(0.15f, b.get_still_time()) << "an awake body keeps its still time";
	b.unfreeze(true);
	EXPECT_EQ(0.0f, b.get_still_time());

	b.update_freeze(0.3f);
	ASSERT_TRUE(b.is_freezen());
	ProbeBody other;
	// The qualified call runs the base version alone, which shows that the wake-up comes from
	// PhysicsBody and not from the probe's override.
	b.PhysicsBody::notify_contact(&other, Vector3(), Vector3(0, 1, 0));
	EXPECT_FALSE(b.is_freezen());
}

TEST_F(PhysicsBodyTest, BodyThatCannotFreezeKeepsCountingStillTime) {
	ProbeBody b;
	b.freezes = false;
	for (int i = 0; i < 50; i++) {
		b.update_freeze(0.1f);
	}
	EXPECT_FALSE(b.is_freezen());
	// The tolerance absorbs the rounding of fifty float additions.
	EXPECT_NEAR(5.0f, b.get_still_time(), 1e-4);
}

TEST_F(PhysicsBodyTest, UserDataAndWorldSettings) {
	ProbeBody b(sphere(1));
	b.set_user_data(Variant(42));
	EXPECT_EQ(42, b.get_user_data().get_int());
	// The settings are reached through the world, so a body outside any world has none.
	EXPECT_EQ(nullptr, b.get_world_settings());
	{
		Physics world;
		world.register_body(&b);
		EXPECT_EQ(world.get_world_settings(), b.get_world_settings());
		world.remove_body(&b);
		EXPECT_EQ(nullptr, b.get_world_settings());
	}
	EXPECT_TRUE(b.is_collidable());
	b.set_collidable(false);
	EXPECT_FALSE(b.is_collidable());
}

// ------------------------------------------------------------ static body

class StaticBodyTest : public PhysicsTest {};

TEST_F(StaticBodyTest, MoveOverAStepReportsItsVelocityUntilTheEnd) {
	Physics world;
	StaticBody body(box(Vector3(1, 1, 1)));
	// A new static body has a first step pending; teleporting settles it, so that can_process
	// starts out false below.
	body.teleport(Matrix4());
	world.register_body(&body);
	int emitted = 0;
	struct Counter : SignalTarget {
		int *n;
		void changed() { (*n)++; }
	} counter;
	counter.n = &emitted;
	body.transform_changed.connect(&counter, &Counter::changed);

	EXPECT_FALSE(body.can_process());
	body.set_transform(at(Vector3(1, 0, 0)));
	EXPECT_TRUE(body.can_process());
	EXPECT_EQ(Matrix4(), body.get_transform()) << "nothing changes before the step";
	EXPECT_EQ(0, emitted);

	body.integrate_changes(0.5f);
	// One unit in 0.5 s is 2 units per second, and without a turn every point of the body has that
	// same velocity.
	EXPECT_TRUE(near3(Vector3(2, 0, 0), body.get_linear_velocity()));
	EXPECT_TRUE(near3(Vector3(2, 0, 0), body.get_velocity_at_point(Vector3(0, 5, 0))));
	EXPECT_EQ(Matrix4(), body.get_transform());

	body.integrate_velocities(0.5f);
	EXPECT_EQ(1, emitted);
	EXPECT_EQ(at(Vector3(1, 0, 0)), body.get_transform());
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_EQ(Vector3(), body.get_angular_velocity());
	EXPECT_FALSE(body.can_process());
}

TEST_F(StaticBodyTest, MoveThroughTheWholeStep) {
	Physics world;
	StaticBody body(box(Vector3(1, 1, 1)));
	world.register_body(&body);
	world.process(0.1f); // the constructor leaves the first step pending
	body.set_transform(at(Vector3(0, 0, 3)));
	world.process(0.5f);
	EXPECT_EQ(at(Vector3(0, 0, 3)), body.get_transform());
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	// The broad phase refiled it: a segment finds it at its new place.
	Vector3 point, normal;
	// The box now spans z = 2 to z = 4, so a segment coming from z = 10 meets it at 4; at its old
	// place the hit would have been at 1.
	EXPECT_EQ(&body, world.intersect_segment(Vector3(0, 0, 10), Vector3(0, 0, 0), point, normal, PhysicsBody::FLAGS_ALL, IRef<IAPI>()));
	EXPECT_TRUE(near3(Vector3(0, 0, 4), point));
}

TEST_F(StaticBodyTest, AngularVelocityOfATurn) {
	const float pi = 3.14159265358979f;
	struct Case {
		Vector3 axis;
		float angle;
		float time;
		Vector3 expected;
	} cases[] = {
		// x and z each contribute pi/2; y contributes nothing: the sum.
		{ Vector3(0, 1, 0), pi / 2, 1.0f, Vector3(0, pi, 0) },
		{ Vector3(1, 0, 0), pi / 2, 0.5f, Vector3(2 * pi, 0, 0) },
		// Reversed axes (|d| > 0.99999) contribute nothing.
		{ Vector3(0, 0, 1), pi, 1.0f, Vector3(0, 0, 0) },
	};
	// In the second case y and z each turn by pi/2, and their sum pi over 0.5 s gives 2 pi. In the
	// third, x and y are reversed and z stays put, so no axis adds anything.
	for (const Case &c : cases) {
		StaticBody body(sphere(1));
		Matrix4 target;
		target.load_rotate(c.axis, c.angle);
		body.set_transform(target);
		body.integrate_changes(c.time);
		EXPECT_TRUE(near3(c.expected, body.get_angular_velocity(), 1e-3f));
	}
}

TEST_F(StaticBodyTest, ZeroStepTimeKeepsTheOldVelocities) {
	StaticBody body(sphere(1));
	body.set_transform(at(Vector3(1, 0, 0)));
	body.integrate_changes(0.5f);
	ASSERT_TRUE(near3(Vector3(2, 0, 0), body.get_linear_velocity()));
	body.set_transform(at(Vector3(5, 0, 0)));
	// Dividing by a zero time would give infinite or NaN speeds, so the earlier velocity of 2 has
	// to survive although a new target is waiting.
	body.integrate_changes(0.0f);
	EXPECT_TRUE(near3(Vector3(2, 0, 0), body.get_linear_velocity()));
	EXPECT_FALSE(std::isnan(body.get_angular_velocity().x));
}

TEST_F(StaticBodyTest, TeleportEmitsAtOnceAndRests) {
	StaticBody body(sphere(1));
	int emitted = 0;
	struct Counter : SignalTarget {
		int *n;
		void changed() { (*n)++; }
	} counter;
	counter.n = &emitted;
	body.transform_changed.connect(&counter, &Counter::changed);
	body.set_transform(at(Vector3(4, 0, 0)));
	// The teleport also discards the pending move to x = 4: there is one signal, and nothing is
	// left to process.
	body.teleport(at(Vector3(0, 3, 0)));
	EXPECT_EQ(1, emitted);
	EXPECT_EQ(at(Vector3(0, 3, 0)), body.get_transform());
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_FALSE(body.can_process());
}

TEST_F(StaticBodyTest, FlagsPropertiesAndIgnoredImpulses) {
	StaticBody body(sphere(1));
	EXPECT_EQ(1u, body.get_flags());
	body.set_extra_flags(16);
	EXPECT_EQ(17u, body.get_flags());
	body.set_collidable(false);
	// Turning collision off swaps the static bit (1) for the influence bit (8) and keeps the extra
	// flags: 8 + 16 = 24.
	EXPECT_EQ(24u, body.get_flags());
	body.set_extra_flags(32);
	EXPECT_EQ(40u, body.get_flags()) << "extra flags replace, not add";

	EXPECT_EQ(1.0f, body.get_friction());
	EXPECT_EQ(0.0f, body.get_bounce());
	body.set_friction(0.3f);
	body.set_bounce(0.3f);
	EXPECT_EQ(0.3f, body.get_friction());
	EXPECT_EQ(0.3f, body.get_bounce());
	EXPECT_EQ(0.0f, body.get_inv_mass());
	EXPECT_TRUE(body.get_inv_inertia_tensor().is_zero());
	EXPECT_FALSE(body.can_freeze());

	body.teleport(Matrix4());
	// None of these calls may leave a trace: a static body gets its velocities only from a pending
	// transform.
	body.apply_impulse(Vector3(1, 0, 0), Vector3(0, 5, 0));
	body.set_linear_velocity(Vector3(1, 1, 1));
	body.set_angular_velocity(Vector3(1, 1, 1));
	body.reset_velocity();
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_EQ(Vector3(), body.get_angular_velocity());
	EXPECT_EQ(Matrix4(), body.get_transform());
}

TEST_F(StaticBodyTest, OwnerIsWeak) {
	StaticBody body(sphere(1));
	EXPECT_TRUE(body.get_owner().is_null());
	{
		IRef<IAPI> owner(memnew(RecordingOwner));
		body.set_owner(owner);
		EXPECT_TRUE(body.get_owner() == owner);
	}
	// The last strong reference ended with the block, so the body's own link must not have kept
	// the owner alive.
	EXPECT_TRUE(body.get_owner().is_null());
}

TEST_F(StaticBodyTest, NullVolumeIsRefusedAndKeptOutOfTheTree) {
	ErrorCapture cap;
	// The extra parentheses matter: without them this line would declare a function instead of a
	// body.
	StaticBody body((IRef<Volume>()));
	EXPECT_EQ("Condition ' p_volume.is_null() ' failed.", cap.last());
	EXPECT_TRUE(body.get_aabb().is_empty_area());
	Physics world;
	world.register_body(&body);
	world.process(0.1f);
	// Registering and stepping the body adds no second report.
	EXPECT_EQ(1u, cap.count());
}

} // namespace
