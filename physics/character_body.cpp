#include "physics/character_body.h"

#include <cmath>

#include "physics/physics_world_settings.h"
#include "physics/rigid_body.h"
#include "types/math/math_funcs.h"

namespace {

bool is_finite(const Vector3 &p_v) {
	return std::isfinite(p_v.x) && std::isfinite(p_v.y) && std::isfinite(p_v.z);
}

// Beyond this squared speed the character is slowed to MAX_SPEED.
const float MAX_SPEED_SQUARED = 1156.0f;
const float MAX_SPEED = 34.0f;
// A contact counts as floor when its normal lies this close to the gravity.
const float FLOOR_DOT = 0.8f;
// Turning by more than this on the floor brakes first.
const double REVERSAL_ANGLE = 2.5132741228718345;

} // namespace

Matrix4 CharacterBody::get_inv_inertia_tensor() const {
	Matrix4 m;
	m.load_zero();
	return m;
}

void CharacterBody::set_transform(const Matrix4 &p_transform) {
	position = p_transform.get_translation();
	transform.set_translation(position);
	// Refiled at once: queries and the next step's casts must find the
	// character where it now is, not where its last step left it (a frozen
	// or influence character takes no step that would refile it).
	transform_changed.call();
}

Rect3 CharacterBody::get_aabb() const {
	if (volume.is_null()) {
		return Rect3();
	}
	return volume->compute_AABB(transform);
}

void CharacterBody::reset_velocity() {
	PhysicsBody::reset_velocity();
	prev_platform_velocity = Vector3();
	platform_velocity = Vector3();
}

void CharacterBody::apply_impulse(const Vector3 &, const Vector3 &p_impulse) {
	// The solver can hand out non-finite impulses only from non-finite
	// input; the character keeps its velocity then.
	if (!is_finite(p_impulse)) {
		return;
	}
	linear_velocity = linear_velocity + p_impulse * inv_mass;
}

Vector3 CharacterBody::get_gravity() const {
	PhysicsWorldSettings *settings = get_world_settings();
	if (settings) {
		return settings->get_gravity();
	}
	return -transform.get_y();
}

bool CharacterBody::is_going_up() const {
	PhysicsWorldSettings *settings = get_world_settings();
	if (!settings) {
		return false;
	}
	return settings->get_gravity().dot(linear_velocity) < 0;
}

void CharacterBody::notify_contact(PhysicsBody *p_other, const Vector3 &p_pos, const Vector3 &p_normal) {
	PhysicsBody::notify_contact(p_other, p_pos, p_normal);
	if (!p_other || (p_other->get_flags() & FLAG_INFLUENCE)) {
		return;
	}
	Vector3 n = p_normal.get_normalized();
	Vector3 g = get_gravity().get_normalized();
	if (g.dot(n) < FLOOR_DOT) {
		return;
	}
	floor_contact = true;
	// Only immovable floors carry the character.
	if (p_other->get_inv_mass() > 0.00001f) {
		return;
	}
	Vector3 v = p_other->get_velocity_at_point(p_pos);
	Vector3 h = v - g * g.dot(v);
	if (h.squared_length() > floor_velocity.squared_length()) {
		floor_velocity = h;
	}
	floor_point_velocity = v;
}

void CharacterBody::adjust_turn_velocity(Vector3 &r_vec, const Vector3 &p_dir, float p_time, bool p_is_velocity) {
	Vector3 g = get_gravity();
	Vector3 side = Vector3::cross(p_dir, g).get_normalized();
	double angle = Math::atan2(side.dot(r_vec), p_dir.dot(r_vec));
	if (std::fabs(angle) < 0.001) {
		return;
	}
	float f = _airborne() ? jump_accel_dump : 1.0f;
	if (p_is_velocity && is_on_floor() && std::fabs(angle) > REVERSAL_ANGLE) {
		// Intended: a reversal on the floor first brakes hard, by 0.8·dt.
		r_vec = r_vec * (0.8f * p_time);
	}
	double step = (double)f * p_time * std::fabs(angle) * turn_speed;
	if (step > std::fabs(angle)) {
		angle = 0;
	} else if (angle < 0) {
		angle += step;
	} else {
		angle -= step;
	}
	float len = r_vec.length();
	r_vec = (p_dir * (float)Math::cos(angle) + side * (float)Math::sin(angle)) * len;
	Vector3 gn = g.get_normalized();
	r_vec = r_vec - gn * gn.dot(r_vec);
}

void CharacterBody::integrate_forces(float p_time) {
	PhysicsWorldSettings *settings = get_world_settings();
	if (!settings || influence) {
		return;
	}
	Vector3 g = settings->get_gravity();

	if (floor_contact) {
		air_time = 0;
		floor_contact = false;
	} else {
		air_time += p_time;
	}

	down = g.length() >= 0.00001f ? g.get_normalized() : Vector3();

	// The platform velocity of the last step is taken away again before
	// this step's is added.
	linear_velocity = linear_velocity - prev_platform_velocity;
	platform_velocity = floor_velocity;

	Vector3 dir = Vector3::cross(g, Vector3::cross(target_dir, g)).get_normalized();

	Vector3 h = linear_velocity - down * down.dot(linear_velocity);
	walk_velocity = h.length();

	adjust_turn_velocity(facing_vector, dir, p_time, false);
	facing_vector.normalize();

	linear_velocity = linear_velocity - h;

	if (!h.is_zero() && walk_max_velocity > 0.00001f) {
		adjust_turn_velocity(h, dir, p_time, true);
	}

	float s = h.length();
	float m = walk_max_velocity;
	float a = p_time * (s <= m ? walk_accel : -walk_damp);
	if (_airborne()) {
		a *= jump_accel_dump;
	}
	// The speed never overshoots the maximum.
	float speed = Math::absf(a) <= Math::absf(s - m) ? s + a : m;
	if (h.length() >= 0.00001f || m == 0) {
		h = dir * speed;
	} else {
		h = dir * a;
	}

	prev_platform_velocity = platform_velocity;
	floor_velocity = Vector3();

	linear_velocity = linear_velocity + h + platform_velocity + g * gravity_factor * p_time;
}

void CharacterBody::_look(const Vector3 &p_facing, const Vector3 &p_up) {
	// set_lookat needs a facing direction that is not along the up axis;
	// otherwise its basis collapses, and the orientation is kept instead.
	if (Vector3::cross(p_up, p_facing).squared_length() < 1e-12f) {
		transform.set_translation(position);
		return;
	}
	transform.set_lookat(position, position - p_facing, p_up);
}

void CharacterBody::integrate_velocities(float p_time) {
	if (influence) {
		return;
	}
	position = position + linear_velocity * p_time;
	_look(facing_vector, -down);

	if (hover && jump) {
		fly(p_time);
	} else if (rising) {
		if (linear_velocity.dot(down) >= 0) {
			rising = false;
		} else if (!jump) {
			// A released jump rises against extra gravity: a short hop.
			linear_velocity = linear_velocity + get_gravity() * (3.0f * p_time);
		}
	}

	if (linear_velocity.squared_length() > MAX_SPEED_SQUARED) {
		linear_velocity = linear_velocity.get_normalized() * MAX_SPEED;
	}

	transform_changed.call();
}

void CharacterBody::fly(float p_time) {
	Vector3 g = get_gravity().get_normalized();
	float up_speed = -g.dot(get_linear_velocity());
	if (up_speed < -4.0f) {
		// Intended: 40% of the fall goes each step, whatever the step time.
		linear_velocity = linear_velocity - g * (0.4f * g.dot(linear_velocity));
	} else if (up_speed < jump_impulse + 4.0f) {
		float k = 2.0f * jump_impulse * inv_mass + 4.0f - up_speed;
		linear_velocity = linear_velocity - g * (p_time * (1.0f + k));
	}
}

void CharacterBody::set_facing_vector(const Vector3 &p_facing) {
	facing_vector = p_facing;
	position = transform.get_translation();
	_look(p_facing, -get_gravity().get_normalized());
	// A turn changes the box of a volume that is not round.
	transform_changed.call();
}

void CharacterBody::spin(float p_angle) {
	// Before the first force step there is no gravity axis to turn about.
	if (down.is_zero()) {
		return;
	}
	target_dir.rotate(down, p_angle);
}

void CharacterBody::set_jump(bool p_jump) {
	if (hover) {
		jump = p_jump;
		return;
	}
	if (p_jump == jump || !get_world_settings()) {
		return;
	}
	if (jump) {
		jump = false;
		return;
	}
	if (_airborne()) {
		// No jump in the air.
		return;
	}
	rising = true;
	jump = true;
	Vector3 u = -down;
	float k = u.dot(floor_point_velocity) + inv_mass * jump_impulse - u.dot(linear_velocity);
	linear_velocity = linear_velocity + u * k;
}

void CharacterBody::set_mass(float p_mass) {
	RigidBody::apply_mass_rule(p_mass, mass, inv_mass);
}

CharacterBody::CharacterBody(const IRef<Volume> &p_volume, float p_mass) :
		walk_max_velocity(0),
		walk_accel(9),
		walk_damp(14),
		turn_speed(10),
		walk_velocity(0),
		jump_accel_dump(0.1f),
		target_dir(0, 0, -1),
		facing_vector(0, 0, -1),
		jump_impulse(10),
		jump_damp(5),
		influence(false),
		jump(false),
		rising(false),
		hover(false),
		gravity_factor(1),
		can_freeze_flag(true),
		floor_contact(false),
		air_time(10000000000.0f),
		coyote_time(0.1f),
		volume(p_volume),
		mass(0),
		inv_mass(0),
		friction_request(false) {
	if (p_volume.is_null()) {
		ERR_REPORT_COND("p_volume.is_null()");
	}
	RigidBody::apply_mass_rule(p_mass, mass, inv_mass);
}

CharacterBody::~CharacterBody() {
	volume.clear();
	owner.clear();
}
