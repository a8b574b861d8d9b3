/*
 * Checks a single RigidBody through its public calls, with no contacts involved: how mass and
 * volume become inverse mass and inverse inertia, and how impulses, gravity, damping and motion
 * change its state. integrate_forces changes the velocities and integrate_velocities then turns
 * them into a new transform, so the tests drive these two steps separately. A Physics world is
 * created only where gravity matters, because a body gets its gravity from the world it is
 * registered with.
 */
#include <cmath>

#include "collision/ellipsoid_volume.h"
#include "physics/rigid_body.h"
#include "physics_test_util.h"

namespace {

class RigidBodyTest : public PhysicsTest {};

// Small masses are raised to 1e-6 so that the reciprocal stays finite. A negative mass is stored
// as 1e7, and from there up the inverse is exactly 0, which makes the body immovable. The
// constructor and set_mass must agree on this.
TEST_F(RigidBodyTest, MassRule) {
	struct Case {
		float given;
		float mass;
		float inv_mass;
	} cases[] = {
		{ -1, 10000000.0f, 0 },
		{ 0, 0.000001f, 1000000.0f },
		{ 2, 2, 0.5f },
		{ 20000000.0f, 20000000.0f, 0 },
	};
	for (const Case &c : cases) {
		RigidBody constructed(sphere(1), c.given);
		EXPECT_EQ(c.mass, constructed.get_mass()) << c.given;
		EXPECT_EQ(c.inv_mass, constructed.get_inv_mass()) << c.given;
		RigidBody set(sphere(1), 5);
		set.set_mass(c.given);
		EXPECT_EQ(c.mass, set.get_mass()) << c.given;
		EXPECT_EQ(c.inv_mass, set.get_inv_mass()) << c.given;
	}
}

TEST_F(RigidBodyTest, LocalInverseInertiaFromTheVolume) {
	IRef<Volume> s = sphere(1);
	Vector3 inertia = s->get_local_inertia(2);
	RigidBody body(s, 2);
	EXPECT_TRUE(near3(Vector3(1 / inertia.x, 1 / inertia.y, 1 / inertia.z), body.get_local_inv_inertia()));
	// The constructor's reciprocal uses the stored mass of 1e7 for a
	// negative one; set_mass uses the mass as given.
	RigidBody heavy(s, -1);
	Vector3 h = s->get_local_inertia(10000000.0f);
	// The tight tolerance is needed because the values are tiny: a solid unit sphere has inertia
	// 2/5·m·r² = 4e6 at this mass, so its reciprocal is about 2.5e-7, and a looser bound could
	// accept zero.
	EXPECT_TRUE(near3(Vector3(1 / h.x, 1 / h.y, 1 / h.z), heavy.get_local_inv_inertia(), 1e-12f));
	heavy.set_mass(-1);
	Vector3 n = s->get_local_inertia(-1);
	EXPECT_TRUE(near3(Vector3(1 / n.x, 1 / n.y, 1 / n.z), heavy.get_local_inv_inertia()));
}

TEST_F(RigidBodyTest, ImmovableBodyIgnoresImpulsesAndGravity) {
	Physics world;
	RigidBody body(sphere(1), -1);
	world.register_body(&body);
	// The impulse is perpendicular to its arm, so a movable body would gain both linear and
	// angular velocity.
	body.apply_impulse(Vector3(1, 0, 0), Vector3(0, 0, 1));
	body.integrate_forces(0.1f);
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_EQ(Vector3(), body.get_angular_velocity());
}

TEST_F(RigidBodyTest, GravityThenDamping) {
	Physics world;
	RigidBody body(sphere(1), 2);
	world.register_body(&body);
	body.integrate_forces(0.1f);
	// Gravity is added before damping: -9.8 · 0.1 = -0.98, then times 1 − 0.1 · 0.1 = 0.99 gives
	// -0.9702. In the opposite order the result would be -0.98.
	EXPECT_NEAR(-0.9702f, body.get_linear_velocity().y, 1e-6);
	EXPECT_EQ(0.0f, body.get_linear_velocity().x);

	// With gravity off only the factor 0.99 remains, so 10 becomes 9.9 and 3 becomes 2.97.
	body.set_affected_by_gravity(false);
	body.set_linear_velocity(Vector3(0, 0, 10));
	body.set_angular_velocity(Vector3(3, 0, 0));
	body.integrate_forces(0.1f);
	EXPECT_TRUE(near3(Vector3(0, 0, 9.9f), body.get_linear_velocity()));
	EXPECT_TRUE(near3(Vector3(2.97f, 0, 0), body.get_angular_velocity()));

	// Damping never turns into a push the other way.
	body.integrate_forces(20);
	// For a step of 20 the factor 1 − 0.1 · 20 would be -1, so it has to be held at 0.
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_EQ(Vector3(), body.get_angular_velocity());
}

TEST_F(RigidBodyTest, OutsideAWorldThereIsNoGravity) {
	RigidBody body(sphere(1), 1);
	body.integrate_forces(0.1f);
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
}

TEST_F(RigidBodyTest, ImpulseAtAPoint) {
	RigidBody body(sphere(1), 2);
	body.apply_impulse(Vector3(1, 0, 0), Vector3(0, 0, 1));
	EXPECT_TRUE(near3(Vector3(0, 0, 0.5f), body.get_linear_velocity()));
	// The torque impulse is arm × impulse: (1, 0, 0) × (0, 0, 1) = (0, -1, 0). The world inverse
	// inertia then turns it into angular velocity.
	Vector3 expected(0, -1, 0);
	body.get_inv_inertia_tensor().transform(expected);
	EXPECT_TRUE(near3(expected, body.get_angular_velocity()));
	// Guards against a zero tensor, with which the comparison above would pass without any spin.
	EXPECT_LT(body.get_angular_velocity().y, 0);
}

TEST_F(RigidBodyTest, NonFiniteImpulseIsIgnored) {
	RigidBody body(sphere(1), 2);
	body.apply_impulse(Vector3(), Vector3(NAN, 0, 0));
	// This impulse is finite and only its point is not. Linear velocity must stay zero too, so the
	// whole call is dropped, not just its angular half.
	body.apply_impulse(Vector3(INFINITY, 0, 0), Vector3(0, 1, 0));
	EXPECT_EQ(Vector3(), body.get_linear_velocity());
	EXPECT_EQ(Vector3(), body.get_angular_velocity());
}

TEST_F(RigidBodyTest, MotionTurnsAndMovesThenEmits) {
	RigidBody body(sphere(1), 1);
	int emitted = 0;
	struct Counter : SignalTarget {
		int *n;
		void changed() { (*n)++; }
	} counter;
	counter.n = &emitted;
	body.transform_changed.connect(&counter, &Counter::changed);

	body.set_transform(at(Vector3(1, 2, 3)));
	EXPECT_EQ(1, emitted) << "set_transform tells the broad phase at once";
	body.set_angular_velocity(Vector3(0, 2, 0));
	body.set_linear_velocity(Vector3(1, 0, 0));
	body.integrate_velocities(0.1f);
	// The move and the turn of one step share a single emission.
	EXPECT_EQ(2, emitted);
	Matrix4 t = body.get_transform();
	EXPECT_TRUE(near3(Vector3(1.1f, 2, 3), t.get_translation()));
	// 0.2 rad about +y: the x axis goes to (cos, 0, -sin).
	EXPECT_TRUE(near3(Vector3(std::cos(0.2f), 0, -std::sin(0.2f)), t.get_x()));
	EXPECT_TRUE(near3(Vector3(0, 1, 0), t.get_y()));

	// No spin, no turn.
	body.set_angular_velocity(Vector3());
	body.integrate_velocities(0.1f);
	// Only the axis is compared, since the linear velocity is still set and the body moves on.
	EXPECT_TRUE(near3(Vector3(std::cos(0.2f), 0, -std::sin(0.2f)), body.get_transform().get_x()));
}

TEST_F(RigidBodyTest, FlagsStayDynamic) {
	RigidBody body(sphere(1), 1);
	EXPECT_EQ((Uint32)PhysicsBody::FLAG_DYNAMIC, body.get_flags());
	body.set_collidable(false);
	EXPECT_EQ((Uint32)PhysicsBody::FLAG_DYNAMIC, body.get_flags());
	EXPECT_EQ(1.0f, body.get_friction());
	EXPECT_EQ(0.5f, body.get_bounce());
	EXPECT_TRUE(body.can_freeze());
}

// The world inverse inertia of an anisotropic body follows its rotation:
// B·D·Bᵀ, so that an impulse turns the body about the right axes.
TEST_F(RigidBodyTest, WorldInverseInertiaFollowsTheRotation) {
	// Long along y and equal in x and z, so the local x and y inverse inertias differ and a mix-up
	// of axes shows.
	IRef<Volume> rod(memnew(EllipsoidVolume(Vector3(0.2f, 2, 0.2f))));
	RigidBody body(rod, 1);
	Vector3 d = body.get_local_inv_inertia();
	ASSERT_GT(std::fabs(d.x - d.y), 0.1f) << "the test needs an anisotropic body";

	Matrix4 r;
	r.load_rotate(Vector3(0, 0, 1), 3.14159265f / 2); // local y now lies along world -x
	body.set_transform(r);
	// Rebuilds the world tensor from the rotation just set; it has to come before the tensor is
	// read.
	body.recreate_inertia_tensor();
	Matrix4 tensor = body.get_inv_inertia_tensor();

	// Spinning about the rod's own axis (world x now) uses the local y
	// component; about world y it uses the local x component.
	Vector3 about_x(1, 0, 0), about_y(0, 1, 0), about_z(0, 0, 1);
	tensor.transform(about_x);
	tensor.transform(about_y);
	tensor.transform(about_z);
	// Local y points along world -x, but the rotation enters the product twice, so the sign
	// cancels and the result is +d.y.
	EXPECT_TRUE(near3(Vector3(d.y, 0, 0), about_x, 1e-4f));
	EXPECT_TRUE(near3(Vector3(0, d.x, 0), about_y, 1e-4f));
	EXPECT_TRUE(near3(Vector3(0, 0, d.z), about_z, 1e-4f));

	// Symmetric, as a tensor must be, for any rotation.
	Matrix4 q;
	// An oblique axis gives the tensor off-diagonal terms, without which the symmetry check would
	// compare only zeros.
	q.load_rotate(Vector3(1, 2, 3).get_normalized(), 0.7f);
	body.set_transform(q);
	body.recreate_inertia_tensor();
	Matrix4 t = body.get_inv_inertia_tensor();
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			EXPECT_NEAR(t.get(i, j), t.get(j, i), 1e-5f);
		}
	}
}

TEST_F(RigidBodyTest, NullVolumeIsReportedAndHarmless) {
	// Must exist before the body, because the expected error is raised during construction.
	ErrorCapture cap;
	RigidBody body((IRef<Volume>()), 1);
	EXPECT_EQ("Condition ' p_volume.is_null() ' failed.", cap.last());
	EXPECT_TRUE(body.get_aabb().is_empty_area());
	EXPECT_EQ(Vector3(), body.get_local_inv_inertia());
}

} // namespace
