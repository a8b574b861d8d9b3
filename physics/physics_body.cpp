/*
 * Default behaviour shared by bodies, chiefly the freeze cycle that two timers drive. While a body
 * is awake, update_freeze adds up still_time and freezes the body once it has been slow for long
 * enough. While it is frozen, the same call counts freeze_time down, and the body wakes at zero.
 * Physics::process calls it once a step before integrating forces, and skips both integrations for
 * a body left frozen.
 */
#include "physics/physics_body.h"

#include <atomic>
#include <cmath>

#include "physics/physics.h"
#include "types/math/math_funcs.h"

namespace {

// Squared speeds at or below these count as still.
const float STILL_LINEAR_SQUARED = 0.01f;
const float STILL_ANGULAR_SQUARED = 0.01f;
// Still time needed before freezing, compared in single precision, so that
// two steps of 0.1 s (0.2f) are not yet enough.
const float STILL_TIME_TO_FREEZE = 0.2f;

// Relaxed order is enough for handing out serials: only the atomic increment matters, and no other
// data is published through it.
std::atomic<Uint32> next_serial(0);

} // namespace

// Adds the cross product w × p_pos to v, so p_pos is an offset from the body's origin, not a world
// position: w = (0, 0, 2) at (1, 0, 0) adds (0, 2, 0).
Vector3 PhysicsBody::get_velocity_at_point(const Vector3 &p_pos) const {
	Vector3 v = get_linear_velocity();
	Vector3 w = get_angular_velocity();
	return Vector3(v.x + w.y * p_pos.z - w.z * p_pos.y,
			v.y + w.z * p_pos.x - w.x * p_pos.z,
			v.z + w.x * p_pos.y - w.y * p_pos.x);
}

void PhysicsBody::reset_velocity() {
	set_linear_velocity(Vector3());
	set_angular_velocity(Vector3());
}

// Unforced, so an awake body keeps its still_time and can still freeze while resting in contact.
void PhysicsBody::notify_contact(PhysicsBody *, const Vector3 &, const Vector3 &) {
	unfreeze(false);
}

bool PhysicsBody::is_collidable() const {
	return collidable;
}

void PhysicsBody::set_collidable(bool p_collidable) {
	collidable = p_collidable;
}

bool PhysicsBody::can_process() const {
	return true;
}

bool PhysicsBody::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	ERR_FAIL_COND_V(is_pure_collision(), false, "is_pure_collision()", "false");
	IRef<Volume> v = get_volume();
	ERR_FAIL_COND_V(v.is_null(), false, "v.is_null()", "false");
	return v->intersect_segment(get_transform(), p_from, p_to, r_point, r_normal);
}

IRef<IAPI> PhysicsBody::get_owner() const {
	return IRef<IAPI>();
}

bool PhysicsBody::needs_collision_notify_even_if_peer_is_null() const {
	return false;
}

bool PhysicsBody::must_avoid_penetration() const {
	return false;
}

void PhysicsBody::integrate_changes(float) {
}

bool PhysicsBody::is_freezen() const {
	return freeze_time > 0;
}

void PhysicsBody::freeze() {
	if (is_freezen() || !can_freeze()) {
		return;
	}
	// The generator may come within rounding of 3, which single precision
	// would round up; the frozen time stays below 3 s.
	float t = (float)Math::random(2.0, 3.0);
	if (t >= 3.0f) {
		t = std::nextafter(3.0f, 0.0f);
	}
	freeze_time = t;
	still_time = 0;
}

void PhysicsBody::unfreeze(bool p_force) {
	if (p_force || is_freezen()) {
		still_time = 0;
		freeze_time = 0;
	}
}

void PhysicsBody::try_to_freeze() {
	if (!is_freezen() && still_time > STILL_TIME_TO_FREEZE) {
		freeze();
	}
}

void PhysicsBody::update_freeze(float p_time) {
	if (is_freezen()) {
		freeze_time -= p_time;
		if (freeze_time < 0) {
			freeze_time = 0;
		}
		// Speeds are not looked at while frozen; after waking, stillness is counted from zero
		// again.
		return;
	}
	still_time += p_time;
	if (get_linear_velocity().squared_length() > STILL_LINEAR_SQUARED) {
		still_time = 0;
	} else if (get_angular_velocity().squared_length() > STILL_ANGULAR_SQUARED) {
		still_time = 0;
	}
	try_to_freeze();
}

PhysicsWorldSettings *PhysicsBody::get_world_settings() const {
	return _ps ? _ps->get_world_settings() : nullptr;
}

PhysicsBody::PhysicsBody() :
		_ps(nullptr),
		collidable(true),
		serial(next_serial.fetch_add(1, std::memory_order_relaxed)),
		still_time(0),
		freeze_time(0) {
}

// Leaving the world here also voids this step's collision records that name the body.
PhysicsBody::~PhysicsBody() {
	if (_ps) {
		_ps->remove_body(this);
	}
}
