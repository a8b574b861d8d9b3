/*
 * Carries a kinematic body from one transform to the next. set_transform only stores a target;
 * integrate_changes then records the step length and turns the remaining way into velocities, and
 * integrate_velocities lands on the target, zeroes them and emits transform_changed. While a
 * target is pending, the velocity getters derive again from the stored values, so a target given
 * between those two calls already shows. teleport skips the whole sequence and cancels a pending
 * target.
 */
#include "physics/static_body.h"

#include "types/math/math_funcs.h"

// Takes the angle within the plane of a and b, where q is a turned by 90 degrees towards b. From
// (1,0,0) to (0,1,0) in 0.5 s the axis is (0,0,1), q is (0,1,0), the angle is pi/2 and the result
// (0,0,pi).
Vector3 StaticBody::compute_angular_velocity(const Vector3 &p_a, const Vector3 &p_b, float p_time) {
	Vector3 na = p_a.get_normalized();
	Vector3 nb = p_b.get_normalized();
	float d = na.dot(nb);
	// Near 1 or -1 the cross product is too short to give a reliable axis.
	if (Math::absf(d) > 0.99999f) {
		return Vector3();
	}
	Vector3 axis = Vector3::cross(na, nb).get_normalized();
	Vector3 q = Vector3::cross(axis, na).get_normalized();
	float angle = (float)Math::atan2(nb.dot(q), d);
	return axis * (angle / p_time);
}

void StaticBody::_derive_velocities() {
	if (step_time == 0) {
		return;
	}
	linear_velocity = (target_transform.get_translation() - transform.get_translation()) / step_time;

	Matrix4 from = transform;
	from.clear_translation();
	Matrix4 to = target_transform;
	to.clear_translation();
	// The turn of each axis is added, not averaged.
	Vector3 w;
	const Vector3 axes[3] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1) };
	for (int i = 0; i < 3; i++) {
		Vector3 a = axes[i], b = axes[i];
		from.transform(a);
		to.transform(b);
		w = w + compute_angular_velocity(a, b, step_time);
	}
	angular_velocity = w;
}

Matrix4 StaticBody::get_inv_inertia_tensor() const {
	Matrix4 m;
	m.load_zero();
	return m;
}

// The extra bits are added by OR, so they cannot take away the bit chosen by collidability.
Uint32 StaticBody::get_flags() const {
	return (is_collidable() ? (Uint32)FLAG_STATIC : (Uint32)FLAG_INFLUENCE) | extra_flags;
}

void StaticBody::set_transform(const Matrix4 &p_transform) {
	target_transform = p_transform;
	transform_pending = true;
}

Rect3 StaticBody::get_aabb() const {
	if (volume.is_null()) {
		return Rect3();
	}
	return volume->compute_AABB(transform);
}

Vector3 StaticBody::get_linear_velocity() const {
	if (transform_pending) {
		const_cast<StaticBody *>(this)->_derive_velocities();
	}
	return linear_velocity;
}

Vector3 StaticBody::get_angular_velocity() const {
	if (transform_pending) {
		const_cast<StaticBody *>(this)->_derive_velocities();
	}
	return angular_velocity;
}

void StaticBody::integrate_changes(float p_time) {
	// Must come first: the derivation divides by it.
	step_time = p_time;
	if (transform_pending) {
		_derive_velocities();
	}
}

void StaticBody::integrate_velocities(float) {
	if (!transform_pending) {
		return;
	}
	// The new transform has to be in place before the signal, because get_aabb computes the box
	// from it.
	transform = target_transform;
	transform_pending = false;
	linear_velocity = Vector3();
	angular_velocity = Vector3();
	transform_changed.call();
}

void StaticBody::teleport(const Matrix4 &p_transform) {
	transform = p_transform;
	linear_velocity = Vector3();
	angular_velocity = Vector3();
	transform_pending = false;
	transform_changed.call();
}

// Starts pending, so the first integrate_velocities emits transform_changed even if no target was
// ever set.
StaticBody::StaticBody(const IRef<Volume> &p_volume) :
		transform_pending(true),
		step_time(0),
		volume(p_volume),
		friction(1.0f),
		bounce(0.0f),
		extra_flags(0) {
	ERR_FAIL_COND(p_volume.is_null(), "p_volume.is_null()");
}

StaticBody::~StaticBody() {
	volume.clear();
	owner.clear();
}
