#ifndef PHYSICS_STATIC_BODY_H
#define PHYSICS_STATIC_BODY_H

#include "physics/physics_body.h"

// The body of everything that does not fall: floors, walls, platforms. It
// takes no impulses and no gravity, but its owner may move it: a transform
// given to set_transform is reached at the end of the next step, and during
// that step the body reports the velocities that carry it there, so the
// solver pushes and carries what rests on it. teleport places it at once.
class StaticBody : public PhysicsBody {
	bool transform_pending;
	float step_time;
	Vector3 linear_velocity;
	Vector3 angular_velocity;
	Matrix4 transform;
	Matrix4 target_transform;
	IRef<Volume> volume;
	float friction;
	float bounce;
	Uint32 extra_flags;
	WeakRef<IAPI> owner;

	// Velocities of the pending move, from the stored values; a step time of
	// 0 leaves them as they are. The query operations are const but derive
	// on demand, hence the cast in the accessors.
	void _derive_velocities();

public:
	// The angular velocity that turns direction a into direction b in time t.
	static Vector3 compute_angular_velocity(const Vector3 &p_a, const Vector3 &p_b, float p_time);

	float get_friction() const override { return friction; }
	float get_bounce() const override { return bounce; }
	float get_mass() const override { return 0; }
	float get_inv_mass() const override { return 0; }
	Matrix4 get_inv_inertia_tensor() const override;
	Uint32 get_flags() const override;
	Matrix4 get_transform() const override { return transform; }
	// Takes effect at the end of the next step.
	void set_transform(const Matrix4 &p_transform) override;
	IRef<Volume> get_volume() const override { return volume; }
	Rect3 get_aabb() const override;
	Vector3 get_linear_velocity() const override;
	Vector3 get_angular_velocity() const override;
	void set_linear_velocity(const Vector3 &) override {}
	void set_angular_velocity(const Vector3 &) override {}
	void apply_impulse(const Vector3 &, const Vector3 &) override {}
	bool can_process() const override { return transform_pending; }
	bool is_pure_collision() const override { return false; }
	void collide_volume(const Volume &, const Matrix4 &, VolumeContactHandler *, float &, float &) override {}
	IRef<IAPI> get_owner() const override { return IRef<IAPI>(owner); }
	void integrate_changes(float p_time) override;
	void integrate_forces(float) override {}
	void integrate_velocities(float p_time) override;
	bool can_freeze() const override { return false; }

	void set_friction(float p_friction) { friction = p_friction; }
	void set_bounce(float p_bounce) { bounce = p_bounce; }
	// Replaces the extra bits.
	void set_extra_flags(Uint32 p_flags) { extra_flags = p_flags; }
	Uint32 get_extra_flags() const { return extra_flags; }
	void set_owner(const IRef<IAPI> &p_owner) { owner = p_owner; }
	// Places the body at once, at rest.
	void teleport(const Matrix4 &p_transform);

	bool is_transform_pending() const { return transform_pending; }
	Matrix4 get_target_transform() const { return target_transform; }

	// A null volume is refused with a report; such a body has an empty box
	// and never collides.
	explicit StaticBody(const IRef<Volume> &p_volume);
	~StaticBody();
};

#endif
