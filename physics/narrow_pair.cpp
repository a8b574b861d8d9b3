#include "physics/narrow_pair.h"

#include <cmath>
#include <typeinfo>
#include <vector>

#include "collision/convex_separator.h"
#include "physics/packed_contact_solver.h"
#include "physics/physics.h"
#include "physics/physics_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "types/performance_metrics.h"

namespace {

const PerformanceMetrics::Section SECTION = PerformanceMetrics::SECTION_PHYSICS;

// The areas a pair times itself in, named once: a pair looks them up once
// per call, not once per booking.
struct PairAreas {
	PerformanceMetrics::AreaName collide{ "NarrowPair collide" };
	PerformanceMetrics::AreaName collide_volume{ "NarrowPair collide volume" };
	PerformanceMetrics::AreaName collide_volume_inv{ "NarrowPair collide volume inv" };
	PerformanceMetrics::AreaName collide_separator{ "NarrowPair collide separator" };
	PerformanceMetrics::AreaName collide_separator_convex{ "NarrowPair collide separator ConvexSeparator" };
	PerformanceMetrics::AreaName contacts{ "NarrowPair contacts" };
	PerformanceMetrics::AreaName collision_notify{ "NarrowPair collision_notify" };
	PerformanceMetrics::AreaName add_contact{ "NarrowPair add_contact" };
};

const PairAreas &pair_areas() {
	static const PairAreas s;
	return s;
}

// Two local points closer than this (squared) are the same contact.
const float DUPLICATE_SQUARED = 0.000004f;
// Penetration allowed before the solver pushes apart.
const float ALLOWED_DEPTH = 0.0001f;
const float BIAS_FACTOR = 9.0f;

// The inverse of an effective-mass denominator, or 0 when there is nothing
// that could move (or the input was not finite): never a NaN or an infinity.
float safe_inverse(float p_denominator) {
	if (!(p_denominator > NarrowPair::MIN_DENOMINATOR)) {
		return 0;
	}
	float r = 1.0f / p_denominator;
	return std::isfinite(r) ? r : 0.0f;
}

// n·((I(r × n)) × r), the tensor applied as a point transform.
FORCE_INLINE float angular_term(const Matrix4 &p_inv_inertia, const Vector3 &p_r, const Vector3 &p_n) {
	Vector3 r = Vector3::cross(p_r, p_n);
	const float *e = p_inv_inertia.elements;
	// Matrix4::transform, spelled out so that it is inlined here too.
	Vector3 t(e[0] * r.x + e[4] * r.y + e[8] * r.z + e[12],
			e[1] * r.x + e[5] * r.y + e[9] * r.z + e[13],
			e[2] * r.x + e[6] * r.y + e[10] * r.z + e[14]);
	return p_n.dot(Vector3::cross(t, p_r));
}

} // namespace

Vector3 NarrowPair::current_up() {
	Physics *world = Physics::get_singleton();
	if (!world) {
		return Vector3();
	}
	return -world->get_world_settings()->get_gravity().get_normalized();
}

Vector3 NarrowPair::_to_local(const Matrix4 &p_transform, const Vector3 &p_point) {
	Vector3 d = p_point - p_transform.get_translation();
	return Vector3(p_transform.get_x().dot(d), p_transform.get_y().dot(d), p_transform.get_z().dot(d));
}

const NarrowPair::ContactData *NarrowPair::get_contact(int p_index) const {
	if (p_index < 0 || p_index >= contact_count) {
		return nullptr;
	}
	return &contacts[p_index];
}

void NarrowPair::process(float p_time) {
	StepContext context;
	// The gravity may change between steps, not within one.
	context.up = current_up();
	process(p_time, context);
}

void NarrowPair::process(float, StepContext &r_context) {
	contact_count = 0;
	prepared = false;
	friction = 1;
	// The tick handed on: none unless an area closes below.
	const Uint64 given_tick = r_context.tick;
	r_context.tick = 0;
	if (!A) {
		return;
	}
	up = r_context.up;

	const PairAreas &areas = pair_areas();
	// The collide area and the one inside it begin at one clock read (the
	// one that closed the previous pair's areas, when there is one).
	Uint64 start = given_tick;
	const bool start_timed = start != 0 || PerformanceMetrics::read_clock(start);
	if (start_timed) {
		PerformanceMetrics::begin_area_at(SECTION, areas.collide, start);
	}
	// The area inside "NarrowPair collide", closed with it below.
	const PerformanceMetrics::AreaName *inner;
	if (A->is_pure_collision()) {
		if (B->is_freezen()) {
			PerformanceMetrics::end_area(SECTION, areas.collide);
			return;
		}
		inner = &areas.collide_volume;
		if (start_timed) {
			PerformanceMetrics::begin_area_at(SECTION, *inner, start);
		}
		float f = B->get_friction(), b = 0;
		IRef<Volume> v = B->get_volume();
		if (!v.is_null()) {
			A->collide_volume(*v.ptr(), B->get_transform(), this, f, b);
		}
		friction = f;
	} else if (B->is_pure_collision()) {
		if (A->is_freezen()) {
			PerformanceMetrics::end_area(SECTION, areas.collide);
			return;
		}
		inner = &areas.collide_volume_inv;
		if (start_timed) {
			PerformanceMetrics::begin_area_at(SECTION, *inner, start);
		}
		swapped = true;
		float f = A->get_friction(), b = 0;
		IRef<Volume> v = A->get_volume();
		if (!v.is_null()) {
			B->collide_volume(*v.ptr(), A->get_transform(), this, f, b);
		}
		friction = f;
		swapped = false;
	} else {
		if (!separator) {
			PerformanceMetrics::end_area(SECTION, areas.collide);
			return;
		}
		inner = convex_separator ? &areas.collide_separator_convex : &areas.collide_separator;
		if (start_timed) {
			PerformanceMetrics::begin_area_at(SECTION, *inner, start);
		}
		IRef<Volume> va = A->get_volume();
		IRef<Volume> vb = B->get_volume();
		if (!va.is_null() && !vb.is_null()) {
			const Matrix4 transform_A = A->get_transform();
			const Matrix4 transform_B = B->get_transform();
			separating_A = &transform_A;
			separating_B = &transform_B;
			separator->separate(*va.ptr(), transform_A, *vb.ptr(), transform_B, this);
			separating_A = nullptr;
			separating_B = nullptr;
		}
		if (A) {
			friction = A->get_friction() * B->get_friction();
		}
	}
	// The collide areas end and the contacts area begins at one clock read:
	// on every pair of every step, the reads are a good part of the cost.
	Uint64 now = 0;
	const bool timed = PerformanceMetrics::read_clock(now);
	if (timed) {
		PerformanceMetrics::end_area_at(SECTION, *inner, now);
		PerformanceMetrics::end_area_at(SECTION, areas.collide, now);
	}

	// A body's own code may have let go of the pair while colliding.
	if (!A) {
		r_context.tick = now;
		return;
	}
	if (timed) {
		PerformanceMetrics::begin_area_at(SECTION, areas.contacts, now);
	}
	if (contact_count == 0) {
		// Nothing runs between the two: the area closes at the same tick.
		if (timed) {
			PerformanceMetrics::end_area_at(SECTION, areas.contacts, now);
			r_context.tick = now;
		}
		return;
	}

	const Vector3 tA = A->get_transform().get_translation();
	const Vector3 tB = B->get_transform().get_translation();
	const float mA = A->get_inv_mass();
	const float mB = B->get_inv_mass();
	const Matrix4 IA = A->get_inv_inertia_tensor();
	const Matrix4 IB = B->get_inv_inertia_tensor();

	// contact_count drops to 0 when a body leaves the world from one of the
	// calls below, which ends the loop.
	for (int i = 0; i < contact_count; i++) {
		ContactData &c = contacts[i];
		Vector3 rA = c.point_A - tA;
		Vector3 rB = c.point_B - tB;
		Vector3 n = (c.point_A - c.point_B).get_normalized();
		c.normal = n;
		c.normal_mass = safe_inverse(mA + mB + angular_term(IA, rA, n) + angular_term(IB, rB, n));

		PhysicsBody *a = A, *b = B;
		a->notify_contact(b, rB, n);
		if (!A) {
			break;
		}
		b->notify_contact(a, rA, -n);
		if (!A) {
			break;
		}
		if (!a->get_owner().is_null() || !b->get_owner().is_null()) {
			PerformanceMetrics::begin_area(SECTION, areas.collision_notify);
			collision_callback.call(a, b, n);
			PerformanceMetrics::end_area(SECTION, areas.collision_notify);
		}
	}
	Uint64 end = 0;
	if (PerformanceMetrics::read_clock(end)) {
		PerformanceMetrics::end_area_at(SECTION, areas.contacts, end);
		r_context.tick = end;
	}
}

void NarrowPair::add_contact(const VolumeContact &p_contact, bool p_valid) {
	if (!p_valid || !A) {
		return;
	}
	const PerformanceMetrics::AreaName &area = pair_areas().add_contact;
	PerformanceMetrics::begin_area(SECTION, area);

	Vector3 local_A, local_B;
	if (separating_A) {
		local_A = _to_local(*separating_A, p_contact.point_A);
		local_B = _to_local(*separating_B, p_contact.point_B);
	} else {
		local_A = _to_local(A->get_transform(), p_contact.point_A);
		local_B = _to_local(B->get_transform(), p_contact.point_B);
	}

	for (int i = 0; i < contact_count; i++) {
		if ((contacts[i].local_A - local_A).squared_length() < DUPLICATE_SQUARED &&
				(contacts[i].local_B - local_B).squared_length() < DUPLICATE_SQUARED) {
			PerformanceMetrics::end_area(SECTION, area);
			return;
		}
	}

	int slot;
	if (contact_count < MAX_CONTACTS) {
		slot = contact_count++;
	} else {
		// Full: of the closest pair of midpoints (the new contact standing
		// as candidate 0, stored contact 0 never a candidate), the one
		// nearer the centroid goes.
		Vector3 centroid;
		for (int i = 0; i < MAX_CONTACTS; i++) {
			centroid = centroid + contacts[i].midpoint;
		}
		centroid = centroid * (1.0f / MAX_CONTACTS);

		Vector3 mid[MAX_CONTACTS];
		mid[0] = (p_contact.point_A + p_contact.point_B) * 0.5f;
		for (int i = 1; i < MAX_CONTACTS; i++) {
			mid[i] = contacts[i].midpoint;
		}
		float best = 1e20f;
		int bi = 0, bj = 1;
		for (int i = 0; i < MAX_CONTACTS - 1; i++) {
			for (int j = i + 1; j < MAX_CONTACTS; j++) {
				float d = (mid[i] - mid[j]).squared_length();
				if (d < best) {
					best = d;
					bi = i;
					bj = j;
				}
			}
		}
		float di = (mid[bi] - centroid).squared_length();
		float dj = (mid[bj] - centroid).squared_length();
		int goes = di < dj ? bi : bj;
		if (goes == 0) {
			PerformanceMetrics::end_area(SECTION, area);
			return;
		}
		slot = goes;
	}

	ContactData &c = contacts[slot];
	if (swapped) {
		c.point_A = p_contact.point_B;
		c.point_B = p_contact.point_A;
	} else {
		c.point_A = p_contact.point_A;
		c.point_B = p_contact.point_B;
	}
	c.local_A = local_A;
	c.local_B = local_B;
	c.midpoint = (c.point_A + c.point_B) * 0.5f;
	c.depth = c.point_A.distance_to(c.point_B);
	c.normal = Vector3();
	c.normal_impulse = 0;
	c.friction_impulse = 0;
	c.normal_mass = 0;

	PerformanceMetrics::end_area(SECTION, area);
}

Vector3 NarrowPair::SolverBody::velocity_at(const Vector3 &p_pos) const {
	if (rigid) {
		return rigid->velocity_at(p_pos);
	}
	return at_rest ? Vector3() : body->get_velocity_at_point(p_pos);
}

void NarrowPair::SolverBody::apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const {
	if (rigid) {
		rigid->push(p_pos, p_impulse);
	} else if (!at_rest) {
		body->apply_impulse(p_pos, p_impulse);
	}
}

void NarrowPair::SolverBody::load(PhysicsBody *p_body) {
	body = p_body;
	rigid = nullptr;
	at_rest = false;
	const std::type_info &type = typeid(*p_body);
	if (type == typeid(RigidBody)) {
		rigid = static_cast<RigidBody *>(p_body);
		inv_mass = rigid->RigidBody::get_inv_mass();
		inv_inertia = rigid->inv_inertia();
		origin = rigid->transform_ref().get_translation();
		collidable = rigid->PhysicsBody::is_collidable();
		avoids = false;
		return;
	}
	if (type == typeid(StaticBody)) {
		// Without a pending move a static body has no velocity and
		// ignores impulses.
		at_rest = !static_cast<StaticBody *>(p_body)->is_transform_pending();
	}
	inv_mass = p_body->get_inv_mass();
	inv_inertia = p_body->get_inv_inertia_tensor();
	origin = p_body->get_transform().get_translation();
	collidable = p_body->is_collidable();
	avoids = p_body->must_avoid_penetration();
}

bool NarrowPair::SolverBody::is_inert() const {
	if (rigid || !at_rest || inv_mass != 0) {
		return false;
	}
	for (int i = 0; i < 16; i++) {
		if (inv_inertia.elements[i] != 0) {
			return false;
		}
	}
	return true;
}

namespace {

inline float angular_or_none(const Matrix4 *p_inertia, const Vector3 &p_r, const Vector3 &p_n) {
	return p_inertia ? angular_term(*p_inertia, p_r, p_n) : 0.0f;
}

// One solver pass over one contact, whichever way the bodies are reached:
// the normal impulse (the accumulated one only ever pushes apart), then the
// friction impulse within its cone. After each impulse it asks whether the
// pair still stands, since a body's own code may take either body out of
// the world; false when it does not. A null inertia has no rotation.
template <class BodyA, class BodyB, class Standing>
FORCE_INLINE bool solve_contact(const BodyA &a, const BodyB &b, float p_mass_A, float p_mass_B, const Matrix4 *p_inertia_A, const Matrix4 *p_inertia_B,
		const Vector3 &rA, const Vector3 &rB, const Vector3 &n, float p_bias, float p_normal_mass, float p_friction,
		float &r_normal_impulse, float &r_friction_impulse, const Standing &p_standing) {
	Vector3 vA = a.velocity_at(rA);
	Vector3 vB = b.velocity_at(rB);
	float p = (p_bias - n.dot(vB - vA)) * p_normal_mass;
	float old = r_normal_impulse;
	r_normal_impulse = old + p;
	if (!(r_normal_impulse > 0)) {
		r_normal_impulse = 0;
	}
	p = r_normal_impulse - old;
	a.apply_impulse(rA, n * -p);
	if (!p_standing()) {
		return false;
	}
	b.apply_impulse(rB, n * p);
	if (!p_standing()) {
		return false;
	}
	if (p == 0 || !(Math::absf(p_friction) >= 0.00001f)) {
		return true;
	}
	vA = a.velocity_at(rA);
	vB = b.velocity_at(rB);
	Vector3 dv = vB - vA;
	Vector3 t = dv - n * dv.dot(n);
	float tl = t.length();
	if (!(tl > 0.00001f)) {
		return true;
	}
	t = t * (1.0f / tl);
	float inv = safe_inverse(p_mass_A + p_mass_B + angular_or_none(p_inertia_A, rA, t) + angular_or_none(p_inertia_B, rB, t));
	if (inv == 0) {
		// Nothing can slide: no friction impulse.
		return true;
	}
	float j = -tl * inv;
	float limit = p_friction * r_normal_impulse;
	float old_f = r_friction_impulse;
	float acc = old_f + j;
	if (acc < -limit) {
		acc = -limit;
	}
	if (acc > limit) {
		acc = limit;
	}
	r_friction_impulse = acc;
	float jj = acc - old_f;
	a.apply_impulse(rA, t * -jj);
	if (!p_standing()) {
		return false;
	}
	b.apply_impulse(rB, t * jj);
	return p_standing();
}

// A rigid body of the packed table, or none (inert).
struct RowBody {
	RigidBody *body;
	FORCE_INLINE Vector3 velocity_at(const Vector3 &p_pos) const {
		return body ? body->velocity_at(p_pos) : Vector3();
	}
	FORCE_INLINE void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const {
		if (body) {
			body->push(p_pos, p_impulse);
		}
	}
};

// A rigid body of the packed body table, or none (inert): the arithmetic
// of RigidBody::velocity_at and RigidBody::push on the table's copy. The
// packed passes take it one contact after another where the lanes
// (packed_contact_solver.cpp) do not run.
struct PackedBody {
	NarrowPair::SolverTable::Body *body;
	FORCE_INLINE Vector3 velocity_at(const Vector3 &p_pos) const {
		if (!body) {
			return Vector3();
		}
		const Vector3 &v = body->linear_velocity;
		const Vector3 &w = body->angular_velocity;
		return Vector3(v.x + w.y * p_pos.z - w.z * p_pos.y,
				v.y + w.z * p_pos.x - w.x * p_pos.z,
				v.z + w.x * p_pos.y - w.y * p_pos.x);
	}
	FORCE_INLINE void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const {
		if (!body || body->inv_mass == 0) {
			return;
		}
		if (!std::isfinite(p_impulse.x) || !std::isfinite(p_impulse.y) || !std::isfinite(p_impulse.z) ||
				!std::isfinite(p_pos.x) || !std::isfinite(p_pos.y) || !std::isfinite(p_pos.z)) {
			return;
		}
		body->linear_velocity = body->linear_velocity + p_impulse * body->inv_mass;
		Vector3 torque = Vector3::cross(p_pos, p_impulse);
		const float *e = body->inv_inertia.elements;
		body->angular_velocity = body->angular_velocity + Vector3(e[0] * torque.x + e[4] * torque.y + e[8] * torque.z + e[12],
																  e[1] * torque.x + e[5] * torque.y + e[9] * torque.z + e[13],
																  e[2] * torque.x + e[6] * torque.y + e[10] * torque.z + e[14]);
	}
};

} // namespace

int NarrowPair::_pack_body(RigidBody *p_body, SolverTable &r_table) {
	if (!p_body) {
		return -1;
	}
	if (p_body->solver_slot < 0) {
		p_body->solver_slot = (int)r_table.bodies.size();
		SolverTable::Body b;
		b.linear_velocity = p_body->linear_velocity;
		b.angular_velocity = p_body->angular_velocity;
		b.inv_mass = p_body->inv_mass;
		b.inv_inertia = p_body->inv_inertia_tensor;
		b.body = p_body;
		r_table.bodies.push_back(b);
	}
	return p_body->solver_slot;
}

void NarrowPair::prepare_solve() {
	prepared = true;
	solvable = false;
	if (contact_count == 0 || !A) {
		return;
	}
	solver_A.load(A);
	solver_B.load(B);
	if (!solver_A.collidable || !solver_B.collidable) {
		return;
	}
	solvable = true;
	// A contact that lifts a penetration-avoiding body out of the other one
	// gets no bias: avoid_penetration moves that body instead. B is pushed
	// along the normal and A against it, so a contact lifts B when its
	// normal points up and A when it points down, whichever of the two was
	// made first.
	const bool avoid_A = solver_A.avoids;
	const bool avoid_B = solver_B.avoids;
	for (int i = 0; i < contact_count; i++) {
		ContactData &c = contacts[i];
		const Vector3 &n = c.normal;
		c.r_A = c.point_A - solver_A.origin;
		c.r_B = c.point_B - solver_B.origin;
		c.bias = c.depth > ALLOWED_DEPTH ? (c.depth - ALLOWED_DEPTH) * BIAS_FACTOR : 0.0f;
		if ((avoid_B && n.dot(up) > 0.9f) || (avoid_A && (-n).dot(up) > 0.9f)) {
			c.bias = 0;
		}
	}
}

void NarrowPair::solve() {
	// Most listed pairs touch in no point: nothing to solve.
	if (contact_count == 0 || !A) {
		return;
	}
	if (!prepared) {
		prepare_solve();
	}
	if (!solvable) {
		return;
	}
	const SolverBody &a = solver_A;
	const SolverBody &b = solver_B;
	auto standing = [this]() { return A != nullptr; };
	for (int i = 0; i < contact_count; i++) {
		ContactData &c = contacts[i];
		if (!solve_contact(a, b, a.inv_mass, b.inv_mass, &a.inv_inertia, &b.inv_inertia, c.r_A, c.r_B, c.normal, c.bias, c.normal_mass, friction,
					c.normal_impulse, c.friction_impulse, standing)) {
			return;
		}
	}
}

void NarrowPair::solve_pairs(NarrowPair *const *p_pairs, int p_count, int p_passes, SolverTable &r_table) {
	std::vector<SolverTable::Row> &rows = r_table.rows;
	std::vector<SolverTable::Entry> &entries = r_table.entries;
	std::vector<SolverTable::Body> &bodies = r_table.bodies;
	rows.clear();
	entries.clear();
	bodies.clear();
	bool any_own = false;
	for (int k = 0; k < p_count; k++) {
		NarrowPair *pair = p_pairs[k];
		if (pair->contact_count == 0 || !pair->A) {
			continue;
		}
		pair->prepare_solve();
		if (!pair->solvable) {
			continue;
		}
		const SolverBody &a = pair->solver_A;
		const SolverBody &b = pair->solver_B;
		bool packed = (a.get_rigid() || a.is_inert()) && (b.get_rigid() || b.is_inert());
		if (!packed) {
			entries.push_back({ pair, 0, -1 });
			any_own = true;
			continue;
		}
		entries.push_back({ pair, (int)rows.size(), pair->contact_count });
		for (int i = 0; i < pair->contact_count; i++) {
			ContactData &c = pair->contacts[i];
			SolverTable::Row r;
			r.a = a.get_rigid();
			r.b = b.get_rigid();
			r.body_a = -1;
			r.body_b = -1;
			r.inertia_a = r.a ? &r.a->inv_inertia() : nullptr;
			r.inertia_b = r.b ? &r.b->inv_inertia() : nullptr;
			r.mass_a = a.inv_mass;
			r.mass_b = b.inv_mass;
			r.r_a = c.r_A;
			r.r_b = c.r_B;
			r.n = c.normal;
			r.bias = c.bias;
			r.normal_mass = c.normal_mass;
			r.friction = pair->friction;
			r.normal_impulse = c.normal_impulse;
			r.friction_impulse = c.friction_impulse;
			r.contact = &c;
			rows.push_back(r);
		}
	}

	SolverTable::Row *table = rows.data();
	if (!any_own) {
		// No pair runs code of its own: the bodies' velocities live in the
		// packed body table through the passes.
		for (SolverTable::Row &r : rows) {
			r.body_a = _pack_body(r.a, r_table);
			r.body_b = _pack_body(r.b, r_table);
		}
		if (!r_table._solve_lanes(p_passes)) {
			// One contact after another, as builds without SSE2 solve
			// them; the lanes must give the same bit for bit.
			SolverTable::Body *packed = bodies.data();
			for (int pass = 0; pass < p_passes; pass++) {
				for (SolverTable::Row &c : rows) {
					SolverTable::Body *ba = c.body_a < 0 ? nullptr : packed + c.body_a;
					SolverTable::Body *bb = c.body_b < 0 ? nullptr : packed + c.body_b;
					solve_contact(PackedBody{ ba }, PackedBody{ bb }, c.mass_a, c.mass_b, ba ? &ba->inv_inertia : nullptr, bb ? &bb->inv_inertia : nullptr,
							c.r_a, c.r_b, c.n, c.bias, c.normal_mass, c.friction, c.normal_impulse, c.friction_impulse, []() { return true; });
				}
			}
		}
		for (SolverTable::Body &b : bodies) {
			b.body->RigidBody::set_linear_velocity(b.linear_velocity);
			b.body->RigidBody::set_angular_velocity(b.angular_velocity);
			b.body->solver_slot = -1;
		}
		p_passes = 0;
	}
	for (int pass = 0; pass < p_passes; pass++) {
		for (const SolverTable::Entry &e : entries) {
			if (e.count < 0) {
				e.pair->solve();
				continue;
			}
			// Only a pair's own solve runs code that may take a body out of
			// the world (and cut its pairs off).
			if (any_own && !e.pair->A) {
				continue;
			}
			for (int i = e.first; i < e.first + e.count; i++) {
				SolverTable::Row &c = table[i];
				// No code of a body's own runs here: the pair stands.
				solve_contact(RowBody{ c.a }, RowBody{ c.b }, c.mass_a, c.mass_b, c.inertia_a, c.inertia_b, c.r_a, c.r_b, c.n, c.bias, c.normal_mass, c.friction,
						c.normal_impulse, c.friction_impulse, []() { return true; });
			}
		}
	}

	for (const SolverTable::Entry &e : entries) {
		if (e.count < 0 || !e.pair->A) {
			continue;
		}
		for (int i = e.first; i < e.first + e.count; i++) {
			rows[i].contact->normal_impulse = rows[i].normal_impulse;
			rows[i].contact->friction_impulse = rows[i].friction_impulse;
		}
	}
}

void NarrowPair::avoid_penetration() {
	if (contact_count == 0 || !A || !A->is_collidable() || !B->is_collidable()) {
		return;
	}
	const bool avoid_A = A->must_avoid_penetration();
	const bool avoid_B = B->must_avoid_penetration();
	if (!avoid_A && !avoid_B) {
		return;
	}

	// The body to move: of two that avoid penetration the higher one.
	bool move_A;
	if (avoid_A && avoid_B) {
		move_A = A->get_transform().get_translation().dot(up) > B->get_transform().get_translation().dot(up);
	} else {
		move_A = avoid_A;
	}
	// Contacts are read from the other body towards the moved one (B is
	// pushed along the stored normal, A against it), so that the same body
	// resting on the same support is lifted whichever was made first.
	const float towards = move_A ? -1.0f : 1.0f;

	int selected = -1;
	float lowest = 0;
	for (int i = 0; i < contact_count; i++) {
		const ContactData &c = contacts[i];
		if (!((c.normal * towards).dot(up) > 0.9f)) {
			continue;
		}
		float h = c.midpoint.dot(up);
		if (selected < 0 || h < lowest) {
			selected = i;
			lowest = h;
		}
	}
	if (selected < 0) {
		return;
	}
	float lift = contacts[selected].depth - ALLOWED_DEPTH;
	if (lift <= 0) {
		return;
	}

	PhysicsBody *body = move_A ? A : B;
	Vector3 offset = contacts[selected].normal * (towards * lift);
	Matrix4 t = body->get_transform();
	t.set_translation(t.get_translation() + offset);
	body->set_transform(t);

	IRef<IAPI> owner = body->get_owner();
	if (!owner.is_null()) {
		List<Variant> args;
		owner->call("avoid_penetration_notify", args);
	}
}

void NarrowPair::detach() {
	solvable = false;
	A = nullptr;
	B = nullptr;
	contact_count = 0;
	separator = nullptr;
}

NarrowPair::NarrowPair(PhysicsBody *p_A, PhysicsBody *p_B, VolumeSeparatorManager *p_manager) :
		A(p_A),
		B(p_B),
		separator(nullptr),
		contact_count(0),
		friction(1),
		up(current_up()),
		prepared(false),
		solvable(false),
		swapped(false),
		convex_separator(false),
		separating_A(nullptr),
		separating_B(nullptr) {
	bool pure_A = A->is_pure_collision();
	bool pure_B = B->is_pure_collision();
	if (pure_A && pure_B) {
		ERR_PRINT("BUG: Narrow Pair of Pure Collisions!");
	} else if (!pure_A && !pure_B) {
		IRef<Volume> va = A->get_volume();
		IRef<Volume> vb = B->get_volume();
		if (p_manager && !va.is_null() && !vb.is_null()) {
			separator = p_manager->find_separator(*va.ptr(), *vb.ptr());
		}
		if (!separator) {
			ERR_PRINT("BUG: No Separator for NarrowPair ");
		}
		convex_separator = dynamic_cast<ConvexSeparator *>(separator) != nullptr;
	}

	// The body made first is A (every separator takes its kinds either
	// way round): an order the same in every run, where the order of the
	// addresses changes with the heap's layout and would change the
	// contacts' arithmetic with it. Of two bodies with one serial (the count
	// wrapped) the first argument is A.
	if (B->get_serial() < A->get_serial()) {
		SWAP(A, B);
	}
	contact_count = 0;
	swapped = false;
}

NarrowPair::~NarrowPair() {
}
