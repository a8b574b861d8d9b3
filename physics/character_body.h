#ifndef PHYSICS_CHARACTER_BODY_H
#define PHYSICS_CHARACTER_BODY_H

#include "physics/physics_body.h"

// A walking, jumping and hovering character. It never turns under contacts;
// it stands against the world's gravity, faces a direction that turns
// smoothly towards where it is told to go, ramps its horizontal speed
// towards a maximum, recognises the floor from the contacts it is told of,
// rides immovable platforms, may still jump shortly after leaving the floor
// (coyote time), falls faster once a rising jump is released, can hover, and
// never goes faster than 34 units per second.
class CharacterBody : public PhysicsBody {
	Vector3 position;
	float walk_max_velocity;
	float walk_accel;
	float walk_damp;
	float turn_speed;
	float walk_velocity;
	// Air control: scales acceleration and turning while airborne.
	float jump_accel_dump;
	Vector3 linear_velocity;
	Vector3 target_dir;
	Vector3 facing_vector;
	float jump_impulse;
	float jump_damp;
	bool influence;
	bool jump;
	bool rising;
	bool hover;
	float gravity_factor;
	bool can_freeze_flag;
	Vector3 prev_platform_velocity;
	Vector3 platform_velocity;
	Vector3 floor_velocity;
	Vector3 floor_point_velocity;
	bool floor_contact;
	float air_time;
	float coyote_time;
	// Unit gravity direction of the last force step; zero in no gravity.
	Vector3 down;
	Matrix4 transform;
	IRef<Volume> volume;
	float mass;
	float inv_mass;
	bool friction_request;
	WeakRef<IAPI> owner;

	bool _airborne() const { return rising || air_time >= coyote_time; }
	// Turns r_vec towards p_dir in the plane across the gravity.
	void adjust_turn_velocity(Vector3 &r_vec, const Vector3 &p_dir, float p_time, bool p_is_velocity);
	void fly(float p_time);
	// Orientation from the facing vector and the up direction at the
	// current position; kept when the two give no frame (no gravity, or
	// facing straight up or down).
	void _look(const Vector3 &p_facing, const Vector3 &p_up);

public:
	float get_friction() const override { return 0; }
	float get_bounce() const override { return 0; }
	float get_mass() const override { return mass; }
	float get_inv_mass() const override { return inv_mass; }
	// Contacts never turn the character.
	Matrix4 get_inv_inertia_tensor() const override;
	Uint32 get_flags() const override { return influence ? FLAG_INFLUENCE : FLAG_DYNAMIC; }
	Matrix4 get_transform() const override { return transform; }
	// Moves the character; its orientation stays. The broad phase refiles
	// it at once.
	void set_transform(const Matrix4 &p_transform) override;
	IRef<Volume> get_volume() const override { return volume; }
	Rect3 get_aabb() const override;
	Vector3 get_linear_velocity() const override { return linear_velocity; }
	void set_linear_velocity(const Vector3 &p_velocity) override { linear_velocity = p_velocity; }
	Vector3 get_angular_velocity() const override { return Vector3(); }
	void set_angular_velocity(const Vector3 &) override {}
	void reset_velocity() override;
	void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) override;
	void notify_contact(PhysicsBody *p_other, const Vector3 &p_pos, const Vector3 &p_normal) override;
	bool is_pure_collision() const override { return false; }
	void collide_volume(const Volume &, const Matrix4 &, VolumeContactHandler *, float &, float &) override {}
	IRef<IAPI> get_owner() const override { return IRef<IAPI>(owner); }
	bool needs_collision_notify_even_if_peer_is_null() const override { return !can_freeze_flag; }
	bool must_avoid_penetration() const override { return true; }
	void integrate_forces(float p_time) override;
	void integrate_velocities(float p_time) override;
	bool can_freeze() const override { return can_freeze_flag; }

	virtual void notify_friction_request(bool p_request) { friction_request = p_request; }
	virtual bool has_kinetic_friction() const { return false; }
	virtual void set_can_freeze(bool p_can) { can_freeze_flag = p_can; }
	virtual bool is_cb() const { return true; }

	void set_mass(float p_mass);
	void set_walk_max_velocity(float p_velocity) { walk_max_velocity = p_velocity; }
	float get_max_walk_velocity() const { return walk_max_velocity; }
	void set_walk_accel(float p_accel) { walk_accel = p_accel; }
	float get_walk_accel() const { return walk_accel; }
	void set_walk_damp(float p_damp) { walk_damp = p_damp; }
	float get_walk_damp() const { return walk_damp; }
	void set_turn_speed(float p_speed) { turn_speed = p_speed; }
	float get_turn_speed() const { return turn_speed; }
	void set_jump_impulse(float p_impulse) { jump_impulse = p_impulse; }
	float get_jump_impulse() const { return jump_impulse; }
	void set_jump_damp(float p_damp) { jump_damp = p_damp; }
	float get_jump_damp() const { return jump_damp; }
	void set_gravity_factor(float p_factor) { gravity_factor = p_factor; }
	float get_gravity_factor() const { return gravity_factor; }
	void set_jump_accel_dump(float p_dump) { jump_accel_dump = p_dump; }
	float get_walk_velocity() const { return walk_velocity; }
	void set_target_dir(const Vector3 &p_dir) { target_dir = p_dir; }
	Vector3 get_target_dir() const { return target_dir; }
	// Turns the character at once (refiled like a move).
	void set_facing_vector(const Vector3 &p_facing);
	Vector3 get_facing_vector() const { return facing_vector; }
	// Turns the target direction about the gravity axis.
	void spin(float p_angle);
	void set_jump(bool p_jump);
	bool is_jump() const { return jump; }
	void set_hover(bool p_hover) { hover = p_hover; }
	bool get_hover() const { return hover; }
	void set_influence(bool p_influence) { influence = p_influence; }
	bool is_influence() const { return influence; }
	bool is_on_floor() const { return !rising && air_time < coyote_time; }
	bool is_going_up() const;
	// The world's gravity; in no world the negated y axis of the transform.
	Vector3 get_gravity() const;
	void set_owner(const IRef<IAPI> &p_owner) { owner = p_owner; }

	bool is_rising() const { return rising; }
	float get_air_time() const { return air_time; }
	Vector3 get_floor_velocity() const { return floor_velocity; }
	Vector3 get_platform_velocity() const { return platform_velocity; }
	bool get_friction_request() const { return friction_request; }

	// A null volume is refused with a report; such a body has an empty box
	// and never collides.
	CharacterBody(const IRef<Volume> &p_volume, float p_mass);
	~CharacterBody();
};

#endif
