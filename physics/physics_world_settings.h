#ifndef PHYSICS_PHYSICS_WORLD_SETTINGS_H
#define PHYSICS_PHYSICS_WORLD_SETTINGS_H

#include "types/math/vector3.h"

// The settings record every physics world carries. Bodies read the gravity
// of their world; the gravity's direction is "down" for characters and the
// opposite of "up" for contact pairs.
class PhysicsWorldSettings {
	Vector3 gravity;

public:
	Vector3 get_gravity() const { return gravity; }
	// Takes effect in the next force integration and pair step.
	void set_gravity(const Vector3 &p_gravity) { gravity = p_gravity; }

	PhysicsWorldSettings() :
			gravity(0, -9.8f, 0) {}
};

#endif
