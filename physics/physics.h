#ifndef PHYSICS_PHYSICS_H
#define PHYSICS_PHYSICS_H

#include "physics/broad_phase.h"
#include "physics/narrow_pair.h"
#include "physics/packed_contact_solver.h"
#include "physics/physics_world_settings.h"
#include "types/list.h"
#include "types/vector.h"
#include "types/signals/method.h"
#include "types/signals/signal_target.h"
#include "types/singleton_stack.h"

class PhysicsBody;

// The world every body lives in. It keeps the registered bodies, owns the
// broad phase, and advances the simulation one step per process call,
// telling the owners of colliding bodies of their contacts at the end of
// the step ("collision_notify"). Queries go to the broad phase.
class Physics : public SignalTarget {
public:
	enum {
		DEFAULT_MAX_ITERATIONS = 10,
		// The most solver passes a step makes over its contacts: each pass
		// costs every touching pair, so a larger count is taken as this.
		MAX_ITERATIONS = 100
	};

	// One contact recorded during a step: the normal points from the
	// contact point on B to the one on A.
	struct CollisionRecord {
		PhysicsBody *A;
		PhysicsBody *B;
		Vector3 normal;
	};

private:
	// Makes this world the current one; the one before it is current again
	// once this one is gone.
	SingletonStack<Physics>::Entry singleton_entry;

	PhysicsWorldSettings settings;
	// Registered bodies in registration order. During a step, bodies that
	// leave are nulled in place and the list is compacted after the step,
	// so that handlers may remove bodies without breaking the walk.
	List<PhysicsBody *> body_list;
	int body_count;
	int max_iterations;
	List<CollisionRecord> collision_list;
	BroadPhase *broad_phase;
	bool stepping;
	bool body_list_has_holes;
	// The pairs that have contacts in the running step: the solver passes
	// visit only those (solving a pair without contacts does nothing).
	Vector<NarrowPair *> touching;
	NarrowPair::SolverTable solver_table;

	void _compact_body_list();
	// Forgets the records of this step that name the body.
	void _drop_records(PhysicsBody *p_body);
	void _notify(CollisionRecord &p_record);

public:
	// Read by scripts; the world never calls it.
	Method3<PhysicsBody *, PhysicsBody *, const Vector3 &> collision_notify;

	// The most recently constructed world that still exists, or null.
	static Physics *get_singleton() { return SingletonStack<Physics>::get(); }

	PhysicsWorldSettings *get_world_settings() { return &settings; }
	BroadPhase *get_broad_phase() const { return broad_phase; }
	int get_max_iterations() const { return max_iterations; }

	virtual void register_body(PhysicsBody *p_body);
	virtual void remove_body(PhysicsBody *p_body);
	virtual void process(float p_time);
	virtual PhysicsBody *intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude = IRef<IAPI>()) const;
	virtual void intersect_volume_and_fetch_contacts(const IRef<Volume> &p_volume, const Matrix4 &p_transform, const Vector3 &p_vector, BroadPhase::ContactData *r_contacts, int *r_count, int p_max, Uint32 p_flags);
	virtual int get_body_list_count() const;

	void narrow_pair_created(NarrowPair *p_pair);
	void narrow_pair_collision(PhysicsBody *p_A, PhysicsBody *p_B, const Vector3 &p_normal);

	// Contacts recorded so far in the running step.
	int get_collision_record_count() const { return collision_list.size(); }

	explicit Physics(int p_iterations = DEFAULT_MAX_ITERATIONS);
	Physics(const Physics &) = delete;
	Physics &operator=(const Physics &) = delete;
	virtual ~Physics();
};

#endif
