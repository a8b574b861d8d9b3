#include <cmath>

#include "collision/plane_separator.h"
#include "collision/triangle_mesh_volume.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "physics_test_util.h"

// Whole steps of the world against what the equations of motion say.

namespace {

class SimulationTest : public PhysicsTest {};

// Gravity, then the damping factor, then the move with the new velocity:
// v(n+1) = f·(v(n) + g·dt), y(n+1) = y(n) + v(n+1)·dt with f = 1 − 0.1·dt,
// whose closed form is v(n) = g·dt·f·(1 − fⁿ)/(1 − f).
TEST_F(SimulationTest, FallingBodyFollowsTheRecurrence) {
	Physics world;
	RigidBody ball(sphere(0.5f), 3);
	ball.set_transform(at(Vector3(0, 100, 0)));
	world.register_body(&ball);
	const double dt = 1.0 / 60.0, g = -9.8, f = 1 - 0.1 * dt;
	double y = 100;
	for (int n = 1; n <= 120; n++) {
		world.process((float)dt);
		double v = g * dt * f * (1 - std::pow(f, n)) / (1 - f);
		y += v * dt;
		ASSERT_NEAR(v, ball.get_linear_velocity().y, 1e-4 * std::fabs(v) + 1e-5) << "step " << n;
		ASSERT_NEAR(y, ball.get_transform().get_translation().y, 1e-3) << "step " << n;
	}
	EXPECT_EQ(0.0f, ball.get_transform().get_translation().x);
	EXPECT_FALSE(ball.is_freezen());
}

// A level-like floor: a collision surface without a volume of its own that
// collides other volumes against its plane itself.
struct PlaneFloor : PhysicsBody {
	PlaneVolume plane{ Plane(0, 1, 0, 0) };
	PlaneSeparator separator;
	float get_friction() const override { return 1; }
	float get_bounce() const override { return 0; }
	float get_mass() const override { return 0; }
	float get_inv_mass() const override { return 0; }
	Matrix4 get_inv_inertia_tensor() const override {
		Matrix4 m;
		m.load_zero();
		return m;
	}
	Uint32 get_flags() const override { return FLAG_STATIC; }
	Matrix4 get_transform() const override { return Matrix4(); }
	void set_transform(const Matrix4 &) override {}
	IRef<Volume> get_volume() const override { return IRef<Volume>(); }
	Rect3 get_aabb() const override { return Rect3(Vector3(-100, -1, -100), Vector3(200, 1, 200)); }
	Vector3 get_linear_velocity() const override { return Vector3(); }
	Vector3 get_angular_velocity() const override { return Vector3(); }
	void set_linear_velocity(const Vector3 &) override {}
	void set_angular_velocity(const Vector3 &) override {}
	void apply_impulse(const Vector3 &, const Vector3 &) override {}
	bool is_pure_collision() const override { return true; }
	// Its own point comes first.
	void collide_volume(const Volume &p_volume, const Matrix4 &p_transform, VolumeContactHandler *p_handler, float &, float &) override {
		separator.separate(plane, Matrix4(), p_volume, p_transform, p_handler);
	}
	bool intersect_segment(const Vector3 &, const Vector3 &, Vector3 &, Vector3 &) const override { return false; }
	void integrate_forces(float) override {}
	void integrate_velocities(float) override {}
	bool can_freeze() const override { return false; }
	bool can_process() const override { return false; }
};

TEST_F(SimulationTest, RestingBodySettlesAndFreezes) {
	for (bool pure_floor : { false, true }) {
		Physics world;
		StaticBody slab(box(Vector3(5, 0.5f, 5)));
		slab.teleport(at(Vector3(0, -0.5f, 0)));
		PlaneFloor plane_floor;
		world.register_body(pure_floor ? (PhysicsBody *)&plane_floor : (PhysicsBody *)&slab);
		RigidBody crate(box(Vector3(0.5f, 0.5f, 0.5f)), 1);
		crate.set_transform(at(Vector3(0.2f, 0.7f, -0.1f)));
		world.register_body(&crate);
		int frozen_at = -1;
		for (int n = 0; n < 300 && frozen_at < 0; n++) {
			world.process(1.0f / 60);
			if (crate.is_freezen()) {
				frozen_at = n;
			}
		}
		ASSERT_GE(frozen_at, 0) << "the crate never came to rest";
		Vector3 p = crate.get_transform().get_translation();
		EXPECT_NEAR(0.5f, p.y, 0.01f) << "resting on the floor";
		EXPECT_NEAR(0.2f, p.x, 0.01f);
		EXPECT_NEAR(-0.1f, p.z, 0.01f);
		EXPECT_NEAR(1.0f, crate.get_transform().get_y().y, 1e-3) << "upright";

		// At rest it stays. A separator floor reports the contact every
		// step, which wakes the crate each time; a collision surface leaves
		// a frozen partner alone until its frozen time runs out.
		int frozen_steps = 0;
		for (int n = 0; n < 120; n++) {
			world.process(1.0f / 60);
			frozen_steps += crate.is_freezen();
		}
		EXPECT_TRUE(near3(p, crate.get_transform().get_translation(), 2e-3f)) << pure_floor;
		if (pure_floor) {
			EXPECT_GE(frozen_steps, 110);
		} else {
			EXPECT_GT(frozen_steps, 0);
		}
		world.remove_body(&plane_floor);
	}
}

// A box on a tilted slab slides with a = g(sin θ − μ cos θ) when
// tan θ > μ, and sticks otherwise.
TEST_F(SimulationTest, BoxOnATiltedBoxSlidesOrSticks) {
	struct Case {
		float angle_degrees;
		float mu;
	} cases[] = { { 30, 0.2f }, { 30, 0.4f }, { 20, 0.8f }, { 35, 0.0f } };
	for (const Case &c : cases) {
		const float theta = c.angle_degrees * 3.14159265f / 180;
		Matrix4 tilt;
		tilt.load_rotate(Vector3(0, 0, 1), theta); // downhill is -x
		Physics world;
		StaticBody slope(box(Vector3(20, 0.5f, 5)));
		Matrix4 slope_t = tilt;
		slope_t.set_translation(Vector3());
		slope.teleport(slope_t);
		RigidBody crate(box(Vector3(0.5f, 0.25f, 0.5f)), 1);
		Matrix4 crate_t = tilt;
		Vector3 up = tilt.get_y();
		crate_t.set_translation(up * 0.745f);
		crate.set_transform(crate_t);
		crate.set_friction(c.mu); // the slope's friction is 1: the pair's is mu
		world.register_body(&slope);
		world.register_body(&crate);

		const double dt = 1.0 / 60.0;
		// Let the contact settle, then measure the speed along the slope
		// over one second against the same recurrence with the slope's
		// acceleration.
		for (int n = 0; n < 10; n++) {
			world.process((float)dt);
		}
		Vector3 downhill = -tilt.get_x();
		double v = crate.get_linear_velocity().dot(downhill);
		const double a = 9.8 * (std::sin(theta) - c.mu * std::cos(theta));
		const double f = 1 - 0.1 * dt;
		for (int n = 0; n < 60; n++) {
			world.process((float)dt);
			v = a > 0 ? f * (v + a * dt) : 0;
		}
		double measured = crate.get_linear_velocity().dot(downhill);
		if (a > 0) {
			EXPECT_NEAR(v, measured, 0.08 * v + 0.05) << c.angle_degrees << " deg, mu " << c.mu;
		} else {
			EXPECT_NEAR(0.0, measured, 0.02) << c.angle_degrees << " deg, mu " << c.mu;
		}
		// It stays on the slope's surface and does not tumble.
		EXPECT_NEAR(0.745, crate.get_transform().get_translation().dot(up), 0.02);
		EXPECT_NEAR(1.0f, crate.get_transform().get_y().dot(up), 1e-2);
	}
}

// Bodies land on a triangle mesh floor through the concave separator. (The
// slab has an underside: a mesh with no thickness has an empty box, which
// the broad phase never files.)
TEST_F(SimulationTest, BodiesRestOnATriangleMesh) {
	DVector<Face3> faces;
	faces.push_back(Face3(Vector3(-5, 0, -5), Vector3(5, 0, -5), Vector3(-5, 0, 5)));
	faces.push_back(Face3(Vector3(5, 0, -5), Vector3(5, 0, 5), Vector3(-5, 0, 5)));
	faces.push_back(Face3(Vector3(-5, -1, -5), Vector3(-5, -1, 5), Vector3(5, -1, -5)));
	faces.push_back(Face3(Vector3(5, -1, -5), Vector3(-5, -1, 5), Vector3(5, -1, 5)));
	Physics world;
	StaticBody floor(IRef<Volume>(memnew(TriangleMeshVolume(faces))));
	floor.teleport(Matrix4());
	RigidBody ball(sphere(0.5f), 1);
	ball.set_transform(at(Vector3(1, 2, 1)));
	RigidBody crate(box(Vector3(0.5f, 0.5f, 0.5f)), 1);
	crate.set_transform(at(Vector3(-2, 1.5f, -1)));
	world.register_body(&floor);
	world.register_body(&ball);
	world.register_body(&crate);
	for (int n = 0; n < 180; n++) {
		world.process(1.0f / 60);
	}
	EXPECT_NEAR(0.5f, ball.get_transform().get_translation().y, 0.01f);
	EXPECT_NEAR(0.5f, crate.get_transform().get_translation().y, 0.01f);
	EXPECT_NEAR(-2.0f, crate.get_transform().get_translation().x, 0.05f);
}

TEST_F(SimulationTest, FastBallDoesNotTunnelThroughAThinWall) {
	Physics world;
	StaticBody wall(box(Vector3(0.05f, 5, 5)));
	wall.teleport(at(Vector3(5, 0, 0)));
	RigidBody ball(sphere(0.25f), 1);
	ball.set_affected_by_gravity(false);
	ball.set_linear_velocity(Vector3(200, 0, 0));
	world.register_body(&wall);
	world.register_body(&ball);
	for (int n = 0; n < 30; n++) {
		world.process(1.0f / 60);
		ASSERT_LT(ball.get_transform().get_translation().x, 5.0f) << "step " << n;
	}
}

TEST_F(SimulationTest, KinematicPlatformCarriesARestingBox) {
	Physics world;
	StaticBody platform(box(Vector3(5, 0.5f, 5)));
	platform.teleport(at(Vector3(0, -0.5f, 0)));
	RigidBody crate(box(Vector3(0.5f, 0.5f, 0.5f)), 1);
	crate.set_transform(at(Vector3(0, 0.5f, 0)));
	world.register_body(&platform);
	world.register_body(&crate);
	for (int n = 0; n < 30; n++) {
		world.process(1.0f / 60);
	}
	// The platform glides along x at 1 unit per second; friction takes the
	// crate along.
	for (int n = 1; n <= 120; n++) {
		platform.set_transform(at(Vector3(n / 60.0f, -0.5f, 0)));
		world.process(1.0f / 60);
	}
	EXPECT_NEAR(2.0f, crate.get_transform().get_translation().x, 0.15f);
	EXPECT_NEAR(0.5f, crate.get_transform().get_translation().y, 0.02f);
}

} // namespace
