#ifndef PHYSICS_NARROW_PAIR_H
#define PHYSICS_NARROW_PAIR_H

#include "collision/volume_separator.h"
#include "types/signals/method.h"

class PhysicsBody;
class RigidBody;

// The contact manifold and contact solver of one pair of bodies. Each step
// the world calls process (find and prepare this step's contacts, tell the
// bodies and the world), then solve once per solver pass, then
// avoid_penetration. Separators and pure-collision bodies hand contacts in
// through add_contact; at most 8 are kept.
class NarrowPair : public VolumeContactHandler {
public:
	enum {
		MAX_CONTACTS = 8
	};
	// An effective-mass denominator at or below this has nothing to move:
	// two immovable bodies, or an inertia that is not physical.
	static constexpr float MIN_DENOMINATOR = 1e-12f;

	struct ContactData {
		Vector3 point_A; // world point on A
		Vector3 point_B; // world point on B
		// The delivered points in the local frames of A and B, for the
		// duplicate test.
		Vector3 local_A;
		Vector3 local_B;
		Vector3 midpoint;
		float depth;
		// Unit vector from point_B to point_A, set by process.
		Vector3 normal;
		float normal_impulse;
		float friction_impulse;
		float normal_mass;
		// Set by prepare_solve: the points relative to the bodies' origins
		// and the velocity the contact asks for to close its penetration.
		Vector3 r_A;
		Vector3 r_B;
		float bias;
	};

	// How the solver reaches one body: plain rigid bodies and resting
	// static bodies directly, everything else (kinematic moves, characters,
	// script bodies) through the virtual operations. What it reads of the
	// body stays put through the solver passes of a step: impulses change
	// velocities only.
	class SolverBody {
		PhysicsBody *body;
		RigidBody *rigid;
		bool at_rest;

	public:
		float inv_mass;
		Matrix4 inv_inertia;
		Vector3 origin;
		bool collidable;
		bool avoids;

		RigidBody *get_rigid() const { return rigid; }
		// A body the solver need not touch: no velocity, no inertia.
		bool is_inert() const;
		inline Vector3 velocity_at(const Vector3 &p_pos) const;
		inline void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const;
		void load(PhysicsBody *p_body);
		SolverBody() :
				body(nullptr), rigid(nullptr), at_rest(true), inv_mass(0), collidable(false), avoids(false) {}
	};

private:
	// What every pair reads on every step comes first, in one cache line:
	// most pairs of a step find no contact and touch nothing else of
	// their own. A is the body made first (the lower serial).
	PhysicsBody *A;
	PhysicsBody *B;
	VolumeSeparator *separator;
	int contact_count;
	float friction;
	// Against the running world's gravity, taken once per step.
	Vector3 up;
	// prepare_solve ran since the last process; it found something to
	// solve.
	bool prepared;
	bool solvable;
	// True while a pure-collision B reports contacts, its own point first.
	bool swapped;
	// Timed under its own area name.
	bool convex_separator;
	// While the separator runs, the transforms it was given (null
	// otherwise): contacts arriving then need not ask the bodies again.
	const Matrix4 *separating_A;
	const Matrix4 *separating_B;
	ContactData contacts[MAX_CONTACTS];
	// The bodies as prepare_solve found them; only valid while solving.
	SolverBody solver_A;
	SolverBody solver_B;

	static Vector3 _to_local(const Matrix4 &p_transform, const Vector3 &p_point);

public:
	// Called once per contact with (A, B, normal) when either body has an
	// owner; the world installs its own when the pair is announced.
	Method3<PhysicsBody *, PhysicsBody *, const Vector3 &> collision_callback;

	PhysicsBody *get_A() const { return A; }
	PhysicsBody *get_B() const { return B; }
	VolumeSeparator *get_separator() const { return separator; }
	float get_friction() const { return friction; }
	int get_contact_count() const { return contact_count; }
	// Contact i of this step; null out of range.
	const ContactData *get_contact(int p_index) const;

	void process(float p_time);
	// What the world hands each pair of a step: the up direction against
	// its gravity, taken once per step, and the clock tick at which the
	// previous pair's last timing area closed (0: none), so that one area
	// ends and the next begins at one clock read. process leaves there the
	// tick at which this pair's last area closed.
	struct StepContext {
		Vector3 up;
		Uint64 tick;
		StepContext() :
				tick(0) {}
	};
	void process(float p_time, StepContext &r_context);
	// The up direction against the running world's gravity (none without a
	// world).
	static Vector3 current_up();
	void add_contact(const VolumeContact &p_contact, bool p_valid) override;
	// Reads the bodies and works out what stays fixed through the solver
	// passes of a step; the first solve after process does it.
	void prepare_solve();
	void solve();
	// The packed form of a step's contacts (packed_contact_solver.h).
	class SolverTable;

private:
	// The body's place in the table's packed bodies, added on first use;
	// -1 for none.
	static int _pack_body(RigidBody *p_body, SolverTable &r_table);

public:
	// The solver passes over the given pairs in order, as solve on each
	// pair in turn once per pass. The contacts between plain rigid bodies
	// (and bodies at rest) are solved from the packed table; pairs with
	// any other body go through solve.
	static void solve_pairs(NarrowPair *const *p_pairs, int p_count, int p_passes, SolverTable &r_table);
	void avoid_penetration();

	// Cuts the pair off its bodies for good: it keeps no contacts and every
	// later call does nothing. The broad phase does this when one of the
	// bodies leaves while the world may still be walking the pair list.
	void detach();
	bool is_detached() const { return A == nullptr; }

	NarrowPair(PhysicsBody *p_A, PhysicsBody *p_B, VolumeSeparatorManager *p_manager);
	NarrowPair(const NarrowPair &) = delete;
	NarrowPair &operator=(const NarrowPair &) = delete;
	~NarrowPair();
};

#endif
