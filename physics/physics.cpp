#include "physics/physics.h"

Physics *Physics::singleton = nullptr;

Physics::Physics(int p_iterations) :
		max_iterations(p_iterations) {
	singleton = this;
}

Physics::~Physics() {
	// Whatever world was made before this one may be gone already, so the
	// accessor gives none rather than guessing.
	if (singleton == this) {
		singleton = nullptr;
	}
}
