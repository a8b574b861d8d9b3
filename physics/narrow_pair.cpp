#include "physics/narrow_pair.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <typeinfo>
#include <vector>

#include "collision/convex_separator.h"
#include "physics/physics.h"
#include "physics/physics_body.h"
#include "physics/rigid_body.h"
#include "physics/static_body.h"
#include "types/math/lanes.h"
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
// An effective-mass denominator at or below this has nothing to move: two
// immovable bodies, or an inertia that is not physical.
const float MIN_DENOMINATOR = 1e-12f;

// The inverse of an effective-mass denominator, or 0 when there is nothing
// that could move (or the input was not finite): never a NaN or an infinity.
float safe_inverse(float p_denominator) {
	if (!(p_denominator > MIN_DENOMINATOR)) {
		return 0;
	}
	float r = 1.0f / p_denominator;
	return std::isfinite(r) ? r : 0.0f;
}

// n·((I(r × n)) × r), the tensor applied as a point transform.
ENGINE_SOLVER_INLINE float angular_term(const Matrix4 &p_inv_inertia, const Vector3 &p_r, const Vector3 &p_n) {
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
ENGINE_SOLVER_INLINE bool solve_contact(const BodyA &a, const BodyB &b, float p_mass_A, float p_mass_B, const Matrix4 *p_inertia_A, const Matrix4 *p_inertia_B,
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
	ENGINE_SOLVER_INLINE Vector3 velocity_at(const Vector3 &p_pos) const {
		return body ? body->velocity_at(p_pos) : Vector3();
	}
	ENGINE_SOLVER_INLINE void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const {
		if (body) {
			body->push(p_pos, p_impulse);
		}
	}
};

// A rigid body of the packed body table, or none (inert): the arithmetic
// of RigidBody::velocity_at and RigidBody::push on the table's copy.
struct PackedBody {
	NarrowPair::SolverTable::Body *body;
	ENGINE_SOLVER_INLINE Vector3 velocity_at(const Vector3 &p_pos) const {
		if (!body) {
			return Vector3();
		}
		const Vector3 &v = body->linear_velocity;
		const Vector3 &w = body->angular_velocity;
		return Vector3(v.x + w.y * p_pos.z - w.z * p_pos.y,
				v.y + w.z * p_pos.x - w.x * p_pos.z,
				v.z + w.x * p_pos.y - w.y * p_pos.x);
	}
	ENGINE_SOLVER_INLINE void apply_impulse(const Vector3 &p_pos, const Vector3 &p_impulse) const {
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

#if defined(__SSE2__)

// The packed solver on four contacts at once, one to a lane: every lane
// goes through the operations of solve_contact on a PackedBody, in the same
// order, and a lane's early returns become masks.
struct Lane3 {
	__m128 x, y, z;
};

ENGINE_SOLVER_INLINE __m128 lanes_finite(__m128 p_v) {
	const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
	return _mm_cmple_ps(_mm_and_ps(p_v, magnitude), _mm_set1_ps(FLT_MAX));
}

ENGINE_SOLVER_INLINE __m128 lanes_negate(__m128 p_v) {
	return _mm_xor_ps(p_v, _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u)));
}

ENGINE_SOLVER_INLINE Lane3 lanes_load(const float (&p_v)[3][4]) {
	return { _mm_load_ps(p_v[0]), _mm_load_ps(p_v[1]), _mm_load_ps(p_v[2]) };
}

ENGINE_SOLVER_INLINE __m128 lanes_mask(const Uint32 (&p_mask)[4]) {
	return _mm_load_ps(reinterpret_cast<const float *>(p_mask));
}

// The lanes that have a body (its index not negative).
ENGINE_SOLVER_INLINE __m128 lanes_having(const int (&p_index)[4]) {
	return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(p_index)), _mm_set1_epi32(-1)));
}

ENGINE_SOLVER_INLINE Lane3 lanes_sub(const Lane3 &p_a, const Lane3 &p_b) {
	return { _mm_sub_ps(p_a.x, p_b.x), _mm_sub_ps(p_a.y, p_b.y), _mm_sub_ps(p_a.z, p_b.z) };
}

ENGINE_SOLVER_INLINE Lane3 lanes_scale(const Lane3 &p_a, __m128 p_f) {
	return { _mm_mul_ps(p_a.x, p_f), _mm_mul_ps(p_a.y, p_f), _mm_mul_ps(p_a.z, p_f) };
}

// Vector3::dot: a.x * b.x + a.y * b.y + a.z * b.z.
ENGINE_SOLVER_INLINE __m128 lanes_dot(const Lane3 &p_a, const Lane3 &p_b) {
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p_a.x, p_b.x), _mm_mul_ps(p_a.y, p_b.y)), _mm_mul_ps(p_a.z, p_b.z));
}

// Vector3::cross.
ENGINE_SOLVER_INLINE Lane3 lanes_cross(const Lane3 &p_a, const Lane3 &p_b) {
	return { _mm_sub_ps(_mm_mul_ps(p_a.y, p_b.z), _mm_mul_ps(p_a.z, p_b.y)),
		_mm_sub_ps(_mm_mul_ps(p_a.z, p_b.x), _mm_mul_ps(p_a.x, p_b.z)),
		_mm_sub_ps(_mm_mul_ps(p_a.x, p_b.y), _mm_mul_ps(p_a.y, p_b.x)) };
}

// The inverse inertia applied as a point transform: e[0] * x + e[4] * y +
// e[8] * z + e[12] and so on, the lanes' elements in that order.
ENGINE_SOLVER_INLINE __m128 lanes_transform_row(const float (*p_e)[4], const Lane3 &p_v) {
	return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p_e[0]), p_v.x), _mm_mul_ps(_mm_load_ps(p_e[1]), p_v.y)), _mm_mul_ps(_mm_load_ps(p_e[2]), p_v.z)),
			_mm_load_ps(p_e[3]));
}

ENGINE_SOLVER_INLINE Lane3 lanes_transform(const float (&p_e)[12][4], const Lane3 &p_v) {
	return { lanes_transform_row(p_e, p_v), lanes_transform_row(p_e + 4, p_v), lanes_transform_row(p_e + 8, p_v) };
}

// PackedBody::velocity_at; a lane without the body has none.
ENGINE_SOLVER_INLINE Lane3 lanes_velocity_at(const Lane3 &p_v, const Lane3 &p_w, const Lane3 &p_pos, __m128 p_has) {
	__m128 x = _mm_sub_ps(_mm_add_ps(p_v.x, _mm_mul_ps(p_w.y, p_pos.z)), _mm_mul_ps(p_w.z, p_pos.y));
	__m128 y = _mm_sub_ps(_mm_add_ps(p_v.y, _mm_mul_ps(p_w.z, p_pos.x)), _mm_mul_ps(p_w.x, p_pos.z));
	__m128 z = _mm_sub_ps(_mm_add_ps(p_v.z, _mm_mul_ps(p_w.x, p_pos.y)), _mm_mul_ps(p_w.y, p_pos.x));
	return { _mm_and_ps(p_has, x), _mm_and_ps(p_has, y), _mm_and_ps(p_has, z) };
}

// PackedBody::apply_impulse in the lanes the mask lets move (a body with
// mass, at a finite offset), when the impulse is finite.
ENGINE_SOLVER_INLINE void lanes_push(Lane3 &r_v, Lane3 &r_w, __m128 p_moves, __m128 p_mass, const float (&p_inertia)[12][4], const Lane3 &p_pos, const Lane3 &p_impulse) {
	const __m128 ok = _mm_and_ps(p_moves, _mm_and_ps(lanes_finite(p_impulse.x), _mm_and_ps(lanes_finite(p_impulse.y), lanes_finite(p_impulse.z))));
	if (_mm_movemask_ps(ok) == 0) {
		return;
	}
	Lane3 torque = lanes_cross(p_pos, p_impulse);
	Lane3 turn = lanes_transform(p_inertia, torque);
	r_v.x = lanes_select(ok, _mm_add_ps(r_v.x, _mm_mul_ps(p_impulse.x, p_mass)), r_v.x);
	r_v.y = lanes_select(ok, _mm_add_ps(r_v.y, _mm_mul_ps(p_impulse.y, p_mass)), r_v.y);
	r_v.z = lanes_select(ok, _mm_add_ps(r_v.z, _mm_mul_ps(p_impulse.z, p_mass)), r_v.z);
	r_w.x = lanes_select(ok, _mm_add_ps(r_w.x, turn.x), r_w.x);
	r_w.y = lanes_select(ok, _mm_add_ps(r_w.y, turn.y), r_w.y);
	r_w.z = lanes_select(ok, _mm_add_ps(r_w.z, turn.z), r_w.z);
}

// angular_term, and 0 in the lanes without the body (no inertia).
ENGINE_SOLVER_INLINE __m128 lanes_angular(const float (&p_inertia)[12][4], const Lane3 &p_r, const Lane3 &p_n, __m128 p_has) {
	Lane3 t = lanes_transform(p_inertia, lanes_cross(p_r, p_n));
	return _mm_and_ps(p_has, lanes_dot(p_n, lanes_cross(t, p_r)));
}

// A packed body's velocities start with seven floats in a row: linear x,
// y, z, angular x, y, z, then the inverse mass. Four bodies' velocities go
// into the lanes with two loads each and two transposes.
typedef NarrowPair::SolverTable::Body PackedRecord;
static_assert(offsetof(PackedRecord, linear_velocity) == 0 && offsetof(PackedRecord, angular_velocity) == 3 * sizeof(float) &&
				offsetof(PackedRecord, inv_mass) == 6 * sizeof(float),
		"the velocities and the inverse mass lie in a row");

struct LaneBodies {
	float *at[4]; // a lane without the body reads zeros and writes nothing
	bool has[4];
	__m128 mass; // the inverse masses (0 without the body), written back unchanged
};

ENGINE_SOLVER_INLINE void lanes_gather(LaneBodies &r_bodies, const int (&p_index)[4], PackedRecord *p_table, Lane3 &r_v, Lane3 &r_w) {
	static const float none[7] = {};
	for (int l = 0; l < 4; l++) {
		r_bodies.has[l] = p_index[l] >= 0;
		r_bodies.at[l] = r_bodies.has[l] ? &p_table[p_index[l]].linear_velocity.x : const_cast<float *>(none);
	}
	__m128 r0 = _mm_loadu_ps(r_bodies.at[0]), r1 = _mm_loadu_ps(r_bodies.at[1]), r2 = _mm_loadu_ps(r_bodies.at[2]), r3 = _mm_loadu_ps(r_bodies.at[3]);
	_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
	r_v = { r0, r1, r2 };
	__m128 s0 = _mm_loadu_ps(r_bodies.at[0] + 3), s1 = _mm_loadu_ps(r_bodies.at[1] + 3), s2 = _mm_loadu_ps(r_bodies.at[2] + 3), s3 = _mm_loadu_ps(r_bodies.at[3] + 3);
	_MM_TRANSPOSE4_PS(s0, s1, s2, s3);
	r_w = { s0, s1, s2 };
	r_bodies.mass = s3;
}

ENGINE_SOLVER_INLINE void lanes_scatter(const LaneBodies &p_bodies, const Lane3 &p_v, const Lane3 &p_w) {
	__m128 r0 = p_v.x, r1 = p_v.y, r2 = p_v.z, r3 = p_w.x;
	_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
	__m128 s0 = p_w.x, s1 = p_w.y, s2 = p_w.z, s3 = p_bodies.mass;
	_MM_TRANSPOSE4_PS(s0, s1, s2, s3);
	const __m128 first[4] = { r0, r1, r2, r3 };
	const __m128 second[4] = { s0, s1, s2, s3 };
	for (int l = 0; l < 4; l++) {
		if (p_bodies.has[l]) {
			_mm_storeu_ps(p_bodies.at[l], first[l]);
			_mm_storeu_ps(p_bodies.at[l] + 3, second[l]);
		}
	}
}

// One pass over the lanes of one group: solve_contact on each.
void lanes_solve(NarrowPair::SolverTable::Lanes &r_g, PackedRecord *p_bodies) {
	Lane3 va, wa, vb, wb;
	LaneBodies bodies_a, bodies_b;
	lanes_gather(bodies_a, r_g.body_a, p_bodies, va, wa);
	lanes_gather(bodies_b, r_g.body_b, p_bodies, vb, wb);

	const Lane3 ra = lanes_load(r_g.r_a);
	const Lane3 rb = lanes_load(r_g.r_b);
	const Lane3 n = lanes_load(r_g.n);
	const __m128 has_a = lanes_having(r_g.body_a);
	const __m128 has_b = lanes_having(r_g.body_b);
	const __m128 moves_a = lanes_mask(r_g.moves_a);
	const __m128 moves_b = lanes_mask(r_g.moves_b);
	// A packed row's masses are its bodies' (an inert body has none).
	const __m128 push_a = bodies_a.mass;
	const __m128 push_b = bodies_b.mass;
	const __m128 zero = _mm_setzero_ps();

	// The normal impulse; the accumulated one only ever pushes apart.
	Lane3 vel_a = lanes_velocity_at(va, wa, ra, has_a);
	Lane3 vel_b = lanes_velocity_at(vb, wb, rb, has_b);
	__m128 p = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(r_g.bias), lanes_dot(n, lanes_sub(vel_b, vel_a))), _mm_load_ps(r_g.normal_mass));
	const __m128 old = _mm_load_ps(r_g.normal_impulse);
	__m128 impulse = _mm_add_ps(old, p);
	impulse = _mm_and_ps(_mm_cmpgt_ps(impulse, zero), impulse);
	_mm_store_ps(r_g.normal_impulse, impulse);
	p = _mm_sub_ps(impulse, old);
	lanes_push(va, wa, moves_a, push_a, r_g.inertia_a, ra, lanes_scale(n, lanes_negate(p)));
	lanes_push(vb, wb, moves_b, push_b, r_g.inertia_b, rb, lanes_scale(n, p));

	// The friction impulse within its cone, where there is one.
	__m128 rubs = _mm_andnot_ps(_mm_cmpeq_ps(p, zero), lanes_mask(r_g.rubs));
	if (_mm_movemask_ps(rubs) != 0) {
		vel_a = lanes_velocity_at(va, wa, ra, has_a);
		vel_b = lanes_velocity_at(vb, wb, rb, has_b);
		Lane3 dv = lanes_sub(vel_b, vel_a);
		Lane3 t = lanes_sub(dv, lanes_scale(n, lanes_dot(dv, n)));
		const __m128 tl = _mm_sqrt_ps(lanes_dot(t, t));
		rubs = _mm_and_ps(rubs, _mm_cmpgt_ps(tl, _mm_set1_ps(0.00001f)));
		t = lanes_scale(t, _mm_div_ps(_mm_set1_ps(1.0f), tl));
		__m128 denominator = _mm_add_ps(push_a, push_b);
		denominator = _mm_add_ps(denominator, lanes_angular(r_g.inertia_a, ra, t, has_a));
		denominator = _mm_add_ps(denominator, lanes_angular(r_g.inertia_b, rb, t, has_b));
		// safe_inverse
		__m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), denominator);
		inv = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(denominator, _mm_set1_ps(MIN_DENOMINATOR)), lanes_finite(inv)), inv);
		rubs = _mm_and_ps(rubs, _mm_cmpneq_ps(inv, zero));
		const __m128 j = _mm_mul_ps(lanes_negate(tl), inv);
		const __m128 limit = _mm_mul_ps(_mm_load_ps(r_g.friction), impulse);
		const __m128 old_f = _mm_load_ps(r_g.friction_impulse);
		__m128 acc = _mm_add_ps(old_f, j);
		const __m128 low = lanes_negate(limit);
		acc = lanes_select(_mm_cmplt_ps(acc, low), low, acc);
		acc = lanes_select(_mm_cmpgt_ps(acc, limit), limit, acc);
		_mm_store_ps(r_g.friction_impulse, lanes_select(rubs, acc, old_f));
		const __m128 jj = _mm_sub_ps(acc, old_f);
		lanes_push(va, wa, _mm_and_ps(moves_a, rubs), push_a, r_g.inertia_a, ra, lanes_scale(t, lanes_negate(jj)));
		lanes_push(vb, wb, _mm_and_ps(moves_b, rubs), push_b, r_g.inertia_b, rb, lanes_scale(t, jj));
	}

	lanes_scatter(bodies_a, va, wa);
	lanes_scatter(bodies_b, vb, wb);
}

#endif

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

#if defined(__SSE2__)

namespace {

// Writes a vector into lane k of three lane rows.
inline void put_vector(float (&r_to)[3][4], int p_k, const Vector3 &p_v) {
	r_to[0][p_k] = p_v.x;
	r_to[1][p_k] = p_v.y;
	r_to[2][p_k] = p_v.z;
}

// One side of a contact in lane k: the body's inverse inertia, and whether
// an impulse may move it.
inline void put_side(const NarrowPair::SolverTable::Body &p_body, int p_k, const Vector3 &p_offset, float (&r_inertia)[12][4], Uint32 (&r_moves)[4]) {
	const float *e = p_body.inv_inertia.elements;
	// Row by row of the transform: e[0], e[4], e[8], e[12], then e[1]...,
	// then e[2]...
	for (int row = 0; row < 3; row++) {
		r_inertia[4 * row][p_k] = e[row];
		r_inertia[4 * row + 1][p_k] = e[4 + row];
		r_inertia[4 * row + 2][p_k] = e[8 + row];
		r_inertia[4 * row + 3][p_k] = e[12 + row];
	}
	const bool finite = std::isfinite(p_offset.x) && std::isfinite(p_offset.y) && std::isfinite(p_offset.z);
	r_moves[p_k] = p_body.inv_mass != 0 && finite ? ~0u : 0u;
}

void put_lane(NarrowPair::SolverTable::Lanes &g, int k, int p_row, const NarrowPair::SolverTable::Row &r, const NarrowPair::SolverTable::Body *p_bodies) {
	g.row[k] = p_row;
	g.body_a[k] = r.body_a;
	g.body_b[k] = r.body_b;
	put_vector(g.r_a, k, r.r_a);
	put_vector(g.r_b, k, r.r_b);
	put_vector(g.n, k, r.n);
	g.bias[k] = r.bias;
	g.normal_mass[k] = r.normal_mass;
	g.friction[k] = r.friction;
	g.normal_impulse[k] = r.normal_impulse;
	g.friction_impulse[k] = r.friction_impulse;
	g.rubs[k] = Math::absf(r.friction) >= 0.00001f ? ~0u : 0u;
	if (r.body_a >= 0) {
		put_side(p_bodies[r.body_a], k, r.r_a, g.inertia_a, g.moves_a);
	}
	if (r.body_b >= 0) {
		put_side(p_bodies[r.body_b], k, r.r_b, g.inertia_b, g.moves_b);
	}
}

} // namespace

void NarrowPair::_lay_out_lanes(SolverTable &r_table) {
	const std::vector<SolverTable::Row> &rows = r_table.rows;
	const int count = (int)rows.size();
	std::vector<int> &row_level = r_table.row_level;
	std::vector<int> &body_level = r_table.body_level;
	std::vector<int> &level_start = r_table.level_start;
	std::vector<int> &by_level = r_table.by_level;
	row_level.resize(count);
	body_level.assign(r_table.bodies.size(), 0);
	int levels = 0;
	for (int i = 0; i < count; i++) {
		const SolverTable::Row &r = rows[i];
		int level = 0;
		if (r.body_a >= 0) {
			level = std::max(level, body_level[r.body_a]);
		}
		if (r.body_b >= 0) {
			level = std::max(level, body_level[r.body_b]);
		}
		if (r.body_a >= 0) {
			body_level[r.body_a] = level + 1;
		}
		if (r.body_b >= 0) {
			body_level[r.body_b] = level + 1;
		}
		row_level[i] = level;
		levels = std::max(levels, level + 1);
	}
	// The rows by level, each level in row order.
	level_start.assign(levels + 1, 0);
	for (int i = 0; i < count; i++) {
		level_start[row_level[i] + 1]++;
	}
	for (int l = 0; l < levels; l++) {
		level_start[l + 1] += level_start[l];
	}
	by_level.resize(count);
	for (int i = 0; i < count; i++) {
		by_level[level_start[row_level[i]]++] = i;
	}
	// level_start[l] now holds the start of level l + 1.

	std::vector<SolverTable::Lanes> &lanes = r_table.lanes;
	lanes.clear();
	const SolverTable::Body *bodies = r_table.bodies.data();
	int from = 0;
	for (int l = 0; l < levels; l++) {
		const int end = level_start[l];
		for (int at = from; at < end; at += 4) {
			lanes.emplace_back();
			SolverTable::Lanes &g = lanes.back();
			for (int k = 0; k < 4; k++) {
				g.row[k] = -1;
				g.body_a[k] = -1;
				g.body_b[k] = -1;
			}
			for (int k = 0; k < 4 && at + k < end; k++) {
				const int i = by_level[at + k];
				const SolverTable::Row &r = rows[i];
				put_lane(g, k, i, r, bodies);
			}
		}
		from = end;
	}
}

#endif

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
	// normal points up and A when it points down, whichever of the two has
	// the lower address.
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
		SolverTable::Body *packed = bodies.data();
#if defined(__SSE2__)
		// A contact's pass is a long chain of dependent operations; four
		// contacts that share no body run their chains side by side.
		_lay_out_lanes(r_table);
		for (int pass = 0; pass < p_passes; pass++) {
			for (SolverTable::Lanes &g : r_table.lanes) {
				lanes_solve(g, packed);
			}
		}
		for (const SolverTable::Lanes &g : r_table.lanes) {
			for (int k = 0; k < 4 && g.row[k] >= 0; k++) {
				rows[g.row[k]].normal_impulse = g.normal_impulse[k];
				rows[g.row[k]].friction_impulse = g.friction_impulse[k];
			}
		}
#else
		for (int pass = 0; pass < p_passes; pass++) {
			for (SolverTable::Row &c : rows) {
				SolverTable::Body *ba = c.body_a < 0 ? nullptr : packed + c.body_a;
				SolverTable::Body *bb = c.body_b < 0 ? nullptr : packed + c.body_b;
				solve_contact(PackedBody{ ba }, PackedBody{ bb }, c.mass_a, c.mass_b, ba ? &ba->inv_inertia : nullptr, bb ? &bb->inv_inertia : nullptr,
						c.r_a, c.r_b, c.n, c.bias, c.normal_mass, c.friction, c.normal_impulse, c.friction_impulse, []() { return true; });
			}
		}
#endif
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
	// resting on the same support is lifted whichever address each has.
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

	// The lower address is A; every separator takes its kinds either way
	// round.
	if ((uintptr_t)B < (uintptr_t)A) {
		SWAP(A, B);
	}
	contact_count = 0;
	swapped = false;
}

NarrowPair::~NarrowPair() {
}
