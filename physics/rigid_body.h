#ifndef PHYSICS_RIGID_BODY_H
#define PHYSICS_RIGID_BODY_H

#include <cmath>

#include "physics/physics_body.h"

// The dynamic body: mass and inertia from its volume, the world's gravity,
// fixed damping, impulses from the contact solver, explicit integration
// once per step. A negative mass makes it immovable.
class RigidBody : public PhysicsBody {
	float mass;
	float inv_mass;
	float linear_damp;
	float angular_damp;
	Vector3 linear_velocity;
	Vector3 angular_velocity;
	// Inverse of the volume's principal inertia for the mass; 0 where the
	// inertia is 0.
	Vector3 local_inv_inertia;
	// World space, rebuilt after every move.
	Matrix4 inv_inertia_tensor;
	Matrix4 transform;
	float friction;
	float bounce;
	IRef<Volume> volume;
	WeakRef<IAPI> owner;
	bool affected_by_gravity;
	// Where the contact solver holds the body in its packed table while it
	// solves a step; -1 outside of that.
	int solver_slot;
	friend class NarrowPair;

	// The inertia of the volume for p_mass, 0 without a volume.
	Vector3 _volume_inertia(float p_mass) const;

public:
	// The mass rule shared with the character: a negative mass gives
	// (1e7, 0), 0 gives (1e-6, 1e6), and a mass whose inverse is below 1e-7
	// is immovable too.
	static void apply_mass_rule(float p_mass, float &r_mass, float &r_inv_mass);

	float get_friction() const override { return friction; }
	float get_bounce() const override { return bounce; }
	float get_mass() const override { return mass; }
	float get_inv_mass() const override { return inv_mass; }
	Matrix4 get_inv_inertia_tensor() const override { return inv_inertia_tensor; }
	// Dynamic whether collidable or not.
	Uint32 get_flags() const override { return FLAG_DYNAMIC; }
	Matrix4 get_transform() const override { return transform; }
	// The broad phase refiles the body at once; the inertia tensor follows
	// at the next move.
	void set_transform(const Matrix4 &p_transform) override;
	IRef<Volume> get_volume() const override { return volume; }
	Rect3 get_aabb() const override;
	Vector3 get_linear_velocity() const override { return linear_velocity; }
	Vector3 get_angular_velocity() const override { return angular_velocity; }
	// Neither wakes a frozen body.
	void set_linear_velocity(const Vector3 &p_velocity) override { linear_velocity = p_velocity; }
	void set_angular_velocity(const Vector3 &p_velocity) override { angular_velocity = p_velocity; }
	void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) override { push(p_pos, p_impulse); }
	bool is_pure_collision() const override { return false; }
	void collide_volume(const Volume &, const Matrix4 &, VolumeContactHandler *, float &, float &) override {}
	IRef<IAPI> get_owner() const override { return IRef<IAPI>(owner); }
	void integrate_forces(float p_time) override;
	void integrate_velocities(float p_time) override;
	bool can_freeze() const override { return true; }

	void set_mass(float p_mass);
	void set_friction(float p_friction) { friction = p_friction; }
	void set_bounce(float p_bounce) { bounce = p_bounce; }
	void set_affected_by_gravity(bool p_affected) { affected_by_gravity = p_affected; }
	bool get_affected_by_gravity() const { return affected_by_gravity; }
	void set_owner(const IRef<IAPI> &p_owner) { owner = p_owner; }
	Vector3 get_local_inv_inertia() const { return local_inv_inertia; }
	// What apply_impulse and get_velocity_at_point do, callable without
	// the virtual dispatch: the contact solver's inner loop uses them on
	// bodies that are exactly RigidBody.
	FORCE_INLINE void push(const Vector3 &p_pos, const Vector3 &p_impulse);
	FORCE_INLINE Vector3 velocity_at(const Vector3 &p_pos) const {
		const Vector3 &v = linear_velocity;
		const Vector3 &w = angular_velocity;
		return Vector3(v.x + w.y * p_pos.z - w.z * p_pos.y,
				v.y + w.z * p_pos.x - w.x * p_pos.z,
				v.z + w.x * p_pos.y - w.y * p_pos.x);
	}
	const Matrix4 &inv_inertia() const { return inv_inertia_tensor; }
	const Matrix4 &transform_ref() const { return transform; }

	// Rebuilds the world inverse inertia B·D·Bᵀ from the rotation B of the
	// transform and the local inverse inertia D.
	void recreate_inertia_tensor();

	// A null volume is refused with a report; such a body has no inertia
	// and an empty box, and never collides.
	RigidBody(const IRef<Volume> &p_volume, float p_mass);
	~RigidBody();
};

FORCE_INLINE void RigidBody::push(const Vector3 &p_pos, const Vector3 &p_impulse) {
	if (inv_mass == 0) {
		return;
	}
	// A non-finite impulse would poison the body and, through its box, the
	// broad phase.
	if (!std::isfinite(p_impulse.x) || !std::isfinite(p_impulse.y) || !std::isfinite(p_impulse.z) ||
			!std::isfinite(p_pos.x) || !std::isfinite(p_pos.y) || !std::isfinite(p_pos.z)) {
		return;
	}
	linear_velocity = linear_velocity + p_impulse * inv_mass;
	Vector3 torque = Vector3::cross(p_pos, p_impulse);
	const float *e = inv_inertia_tensor.elements;
	// Matrix4::transform, spelled out so that it is inlined here too.
	angular_velocity = angular_velocity + Vector3(e[0] * torque.x + e[4] * torque.y + e[8] * torque.z + e[12],
														  e[1] * torque.x + e[5] * torque.y + e[9] * torque.z + e[13],
														  e[2] * torque.x + e[6] * torque.y + e[10] * torque.z + e[14]);
}

#endif
