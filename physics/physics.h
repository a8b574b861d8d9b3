#ifndef PHYSICS_PHYSICS_H
#define PHYSICS_PHYSICS_H

#include "physics/physics_world_settings.h"
#include "types/signals/signal_target.h"

// The physics world: for now the part that bodies and contact pairs reach
// before the world itself steps anything, its settings record and the
// accessor of the running world.
class Physics : public SignalTarget {
	static Physics *singleton;

	PhysicsWorldSettings settings;
	int max_iterations;

public:
	enum {
		DEFAULT_MAX_ITERATIONS = 10
	};

	// The most recently constructed world; null before the first and after
	// the world it names is destroyed.
	static Physics *get_singleton() { return singleton; }

	PhysicsWorldSettings *get_world_settings() { return &settings; }
	int get_max_iterations() const { return max_iterations; }

	explicit Physics(int p_iterations = DEFAULT_MAX_ITERATIONS);
	Physics(const Physics &) = delete;
	Physics &operator=(const Physics &) = delete;
	virtual ~Physics();
};

#endif
