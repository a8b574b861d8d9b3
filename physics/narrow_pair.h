#ifndef PHYSICS_NARROW_PAIR_H
#define PHYSICS_NARROW_PAIR_H

#include "collision/volume_separator.h"
#include "types/signals/method.h"

class PhysicsBody;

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
	};

private:
	int contact_count;
	ContactData *contacts;
	float friction;
	// A has the lower address.
	PhysicsBody *A;
	PhysicsBody *B;
	VolumeSeparator *separator;
	// True while a pure-collision B reports contacts, its own point first.
	bool swapped;
	// Timed under its own area name.
	bool convex_separator;
	// Against the running world's gravity, taken once per step.
	Vector3 up;
	// While the separator runs, the transforms it was given: contacts
	// arriving then need not ask the bodies again.
	bool have_transforms;
	Matrix4 transform_A;
	Matrix4 transform_B;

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
	void add_contact(const VolumeContact &p_contact, bool p_valid) override;
	void solve();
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
