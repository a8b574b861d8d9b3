#ifndef PHYSICS_PHYSICS_BODY_H
#define PHYSICS_PHYSICS_BODY_H

#include "collision/volume.h"
#include "types/math/matrix4.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/signals/signals.h"
#include "types/typedefs.h"
#include "types/variant.h"

class Physics;
class PhysicsWorldSettings;
class VolumeContactHandler;

// The body the world steps, the broad phase files and the narrow pairs
// collide. Each kind (static, rigid, character, the level's collision body,
// script bodies) implements the abstract operations; the base carries what
// every kind shares: the world it is in, collidability, a user value, the
// sleep timers and the transform_changed signal.
class PhysicsBody {
	friend class Physics;

	// Written only by the world the body is registered in.
	Physics *_ps;
	bool collidable;
	// The body's place in the order bodies are made in, process-wide. A
	// narrow pair orders its two bodies by it, and the order of a pair's
	// bodies changes the arithmetic of its contacts: an order by address
	// would step the same scene differently from run to run as the heap's
	// layout changes, this one the same in every run that makes the same
	// bodies in the same order.
	Uint32 serial;
	Variant user_data;
	// Time the body has been still while awake.
	float still_time;
	// Time the body stays frozen; above 0 means frozen.
	float freeze_time;

public:
	enum {
		FLAG_STATIC = 1,
		FLAG_DYNAMIC = 4,
		FLAG_INFLUENCE = 8,
		FLAGS_COLLIDEABLE = FLAG_STATIC | FLAG_DYNAMIC
	};
	static constexpr Uint32 FLAGS_ALL = 0xFFFFFFFFu;

	// Emitted by the body kinds when their transform changes during a step
	// or by a teleport. The broad phase refiles the body from it.
	Signal<Method> transform_changed;

	virtual float get_friction() const = 0;
	virtual float get_bounce() const = 0;
	virtual float get_mass() const = 0;
	// 0 for an immovable body.
	virtual float get_inv_mass() const = 0;
	// World space.
	virtual Matrix4 get_inv_inertia_tensor() const = 0;
	virtual Uint32 get_flags() const = 0;
	virtual Matrix4 get_transform() const = 0;
	virtual void set_transform(const Matrix4 &p_transform) = 0;
	virtual IRef<Volume> get_volume() const = 0;
	// The world box the broad phase files the body under.
	virtual Rect3 get_aabb() const = 0;
	virtual Vector3 get_linear_velocity() const = 0;
	virtual Vector3 get_angular_velocity() const = 0;
	// p_pos is relative to the body's origin, in world orientation.
	virtual Vector3 get_velocity_at_point(const Vector3 &p_pos) const;
	virtual void set_linear_velocity(const Vector3 &p_velocity) = 0;
	virtual void set_angular_velocity(const Vector3 &p_velocity) = 0;
	virtual void reset_velocity();
	// p_pos is relative to the body's origin, in world orientation.
	virtual void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) = 0;
	// A contact of this step: the peer, the contact point on the peer
	// relative to the peer's origin, and the normal from the peer's point
	// towards this body's.
	virtual void notify_contact(PhysicsBody *p_other, const Vector3 &p_pos, const Vector3 &p_normal);
	virtual bool is_collidable() const;
	virtual void set_collidable(bool p_collidable);
	// False keeps the world from stepping the body.
	virtual bool can_process() const;
	// A collision surface without a volume of its own, which collides other
	// volumes itself (collide_volume) and answers segment queries itself.
	virtual bool is_pure_collision() const = 0;
	virtual void collide_volume(const Volume &p_volume, const Matrix4 &p_transform, VolumeContactHandler *p_handler, float &r_friction, float &r_bounce) = 0;
	virtual bool intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const;
	// The object told of this body's collisions; null when it is gone.
	virtual IRef<IAPI> get_owner() const;
	virtual bool needs_collision_notify_even_if_peer_is_null() const;
	virtual bool must_avoid_penetration() const;
	virtual void integrate_changes(float p_time);
	virtual void integrate_forces(float p_time) = 0;
	virtual void integrate_velocities(float p_time) = 0;
	virtual bool can_freeze() const = 0;
	virtual bool is_freezen() const;
	virtual void freeze();
	virtual void unfreeze(bool p_force);
	virtual void try_to_freeze();
	virtual void update_freeze(float p_time);

	void set_user_data(const Variant &p_data) { user_data = p_data; }
	Variant get_user_data() const { return user_data; }
	// The settings of the body's world, null when it is in none.
	PhysicsWorldSettings *get_world_settings() const;
	// The world the body is registered in, null when none.
	Physics *get_world() const { return _ps; }
	// Bodies made later have higher serials (until the count wraps, after
	// 2^32 bodies).
	Uint32 get_serial() const { return serial; }

	float get_still_time() const { return still_time; }
	float get_freeze_time() const { return freeze_time; }

	PhysicsBody();
	PhysicsBody(const PhysicsBody &) = delete;
	PhysicsBody &operator=(const PhysicsBody &) = delete;
	virtual ~PhysicsBody();
};

#endif
