#ifndef PHYSICS_BROAD_PHASE_H
#define PHYSICS_BROAD_PHASE_H

#include "collision/volume_separator.h"
#include "types/list.h"
#include "types/signals/signals.h"

class NarrowPair;
class PhysicsBody;

// Holds the bodies of a world in a spatial index, decides which pairs of
// bodies get a narrow pair, casts fast bodies ahead against thin obstacles,
// answers segment and volume queries, and owns the separators. An abstract
// service: a driver installs the implementation's factory in create_func.
class BroadPhase : public SignalTarget {
public:
	// One contact of a volume query.
	struct ContactData {
		// The query volume's contact point minus the touched body's.
		Vector3 dir;
		PhysicsBody *against;
		ContactData() :
				against(nullptr) {}
	};

	// Emitted once for every narrow pair the broad phase creates.
	Signal<Method1<NarrowPair *> > narrow_pair_created_signal;

	static BroadPhase *(*create_func)();
	// A new broad phase of the installed implementation; null (reported)
	// when none is installed.
	static BroadPhase *create();

	virtual VolumeSeparatorManager *get_volume_separator_manager() = 0;
	virtual void register_body(PhysicsBody *p_body) = 0;
	virtual void remove_body(PhysicsBody *p_body) = 0;
	virtual List<NarrowPair *> *get_narrow_pair_list() = 0;
	// Anti-tunnelling, between force integration and solving.
	virtual void pre_process(float p_time) = 0;
	// Pair upkeep for the next step.
	virtual void process(float p_time) = 0;
	// The body hit nearest to p_from, or null; p_exclude's bodies are
	// skipped.
	virtual PhysicsBody *intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal, Uint32 p_flags, const IRef<IAPI> &p_exclude = IRef<IAPI>()) const = 0;
	virtual void intersect_volume_and_fetch_contacts(const IRef<Volume> &p_volume, const Matrix4 &p_transform, const Vector3 &p_vector, ContactData *r_contacts, int *r_count, int p_max, Uint32 p_flags) = 0;
	virtual int intersect_volumes_fetch(const IRef<Volume> &p_volume, const Matrix4 &p_transform, Uint32 p_flags) = 0;
	virtual void clear_narrow_pair_list() = 0;
	virtual PhysicsBody *intersect_volumes_next() = 0;

	// Brackets a stretch in which the caller walks the pair list (the
	// world's step). Pairs of a body removed meanwhile stop working at once
	// but stay listed, and are destroyed when the last lock goes. An
	// implementation that never destroys listed pairs may ignore this.
	virtual void lock_pair_list() {}
	virtual void unlock_pair_list() {}

	BroadPhase() {}
	BroadPhase(const BroadPhase &) = delete;
	BroadPhase &operator=(const BroadPhase &) = delete;
	virtual ~BroadPhase() {}
};

#endif
