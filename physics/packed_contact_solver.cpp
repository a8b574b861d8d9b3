#include "physics/packed_contact_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "physics/rigid_body.h"
#include "types/math/lanes.h"

// The packed solver on four contacts at once, one to a lane: every lane
// goes through the operations of solve_contact (narrow_pair.cpp) on a
// PackedBody, in the same order, and a lane's early returns become masks.
#if defined(__SSE2__)

namespace {

// PackedBody::velocity_at; a lane without the body has none.
FORCE_INLINE Lane3 lanes_velocity_at(const Lane3 &p_v, const Lane3 &p_w, const Lane3 &p_pos, __m128 p_has) {
	__m128 x = _mm_sub_ps(_mm_add_ps(p_v.x, _mm_mul_ps(p_w.y, p_pos.z)), _mm_mul_ps(p_w.z, p_pos.y));
	__m128 y = _mm_sub_ps(_mm_add_ps(p_v.y, _mm_mul_ps(p_w.z, p_pos.x)), _mm_mul_ps(p_w.x, p_pos.z));
	__m128 z = _mm_sub_ps(_mm_add_ps(p_v.z, _mm_mul_ps(p_w.x, p_pos.y)), _mm_mul_ps(p_w.y, p_pos.x));
	return { _mm_and_ps(p_has, x), _mm_and_ps(p_has, y), _mm_and_ps(p_has, z) };
}

// PackedBody::apply_impulse in the lanes the mask lets move (a body with
// mass, at a finite offset), when the impulse is finite.
FORCE_INLINE void lanes_push(Lane3 &r_v, Lane3 &r_w, __m128 p_moves, __m128 p_mass, const float (&p_inertia)[12][4], const Lane3 &p_pos, const Lane3 &p_impulse) {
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
FORCE_INLINE __m128 lanes_angular(const float (&p_inertia)[12][4], const Lane3 &p_r, const Lane3 &p_n, __m128 p_has) {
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

FORCE_INLINE void lanes_gather(LaneBodies &r_bodies, const int (&p_index)[4], PackedRecord *p_table, Lane3 &r_v, Lane3 &r_w) {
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

FORCE_INLINE void lanes_scatter(const LaneBodies &p_bodies, const Lane3 &p_v, const Lane3 &p_w) {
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
		inv = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(denominator, _mm_set1_ps(NarrowPair::MIN_DENOMINATOR)), lanes_finite(inv)), inv);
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

void NarrowPair::SolverTable::_lay_out_lanes() {
	const int count = (int)rows.size();
	row_level.resize(count);
	body_level.assign(bodies.size(), 0);
	int levels = 0;
	for (int i = 0; i < count; i++) {
		const Row &r = rows[i];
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

	lanes.clear();
	const Body *packed = bodies.data();
	int from = 0;
	for (int l = 0; l < levels; l++) {
		const int end = level_start[l];
		for (int at = from; at < end; at += 4) {
			lanes.emplace_back();
			Lanes &g = lanes.back();
			for (int k = 0; k < 4; k++) {
				g.row[k] = -1;
				g.body_a[k] = -1;
				g.body_b[k] = -1;
			}
			for (int k = 0; k < 4 && at + k < end; k++) {
				const int i = by_level[at + k];
				const Row &r = rows[i];
				put_lane(g, k, i, r, packed);
			}
		}
		from = end;
	}
}

#endif

bool NarrowPair::SolverTable::_solve_lanes(int p_passes) {
#if defined(__SSE2__)
	if (one_by_one) {
		return false;
	}
	// A contact's pass is a long chain of dependent operations; four
	// contacts that share no body run their chains side by side.
	_lay_out_lanes();
	Body *packed = bodies.data();
	for (int pass = 0; pass < p_passes; pass++) {
		for (Lanes &g : lanes) {
			lanes_solve(g, packed);
		}
	}
	for (const Lanes &g : lanes) {
		for (int k = 0; k < 4 && g.row[k] >= 0; k++) {
			rows[g.row[k]].normal_impulse = g.normal_impulse[k];
			rows[g.row[k]].friction_impulse = g.friction_impulse[k];
		}
	}
	return true;
#else
	(void)p_passes;
	return false;
#endif
}
