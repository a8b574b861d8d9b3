#include "types/math/matrix4_inverse.h"

#include <cmath>

#include "types/math/lanes.h"

namespace matrix4_inverse {

// The elimination runs without exchanging rows: step k takes its pivot at
// (r_k, c_k) among the rows and columns not used yet, scales row r_k and
// clears column c_k from the other rows, and the in-place result S holds
// the inverse with rows and columns permuted: inverse[c_k][r_m] equals
// S[r_k][c_m]. This is the same arithmetic as exchanging rows to bring each
// pivot onto the diagonal and undoing the column exchanges at the end.

namespace {

// Writes the inverse out of the permuted in-place result.
void unpermute(const float *p_s, const int *p_r, const int *p_c, float *r_out) {
	int row_src[4], col_src[4];
	for (int k = 0; k < 4; k++) {
		row_src[p_c[k]] = p_r[k];
		col_src[p_r[k]] = p_c[k];
	}
	for (int i = 0; i < 4; i++) {
		for (int j = 0; j < 4; j++) {
			r_out[i * 4 + j] = p_s[row_src[i] * 4 + col_src[j]];
		}
	}
}

} // namespace

bool gauss_jordan_scalar(float *p_m) {
	float a[16];
	for (int i = 0; i < 16; i++) {
		a[i] = p_m[i];
	}
	int pr[4], pc[4];
	unsigned row_free = 0xF, col_free = 0xF;
	double det = 1.0;

	for (int k = 0; k < 4; k++) {
		float big = -1.0f;
		int best = -1;
		for (int idx = 0; idx < 16; idx++) {
			const unsigned avail = (row_free >> (idx >> 2)) & (col_free >> (idx & 3)) & 1u;
			const float v = avail ? std::fabs(a[idx]) : -1.0f;
			if (v > big) { // never true for a non-number; ties keep the first
				big = v;
				best = idx;
			}
		}
		if (best < 0) {
			return false; // nothing but non-numbers left
		}
		const int r = best >> 2;
		const int c = best & 3;
		row_free &= ~(1u << r);
		col_free &= ~(1u << c);
		pr[k] = r;
		pc[k] = c;
		float *prow = &a[r * 4];
		const float piv = prow[c];
		det *= piv;
		if (!(std::fabs(det) >= 1e-7)) {
			return false;
		}
		const float pivinv = 1.0f / piv;
		prow[c] = 1.0f;
		for (int l = 0; l < 4; l++) {
			prow[l] *= pivinv;
		}
		for (int ll = 0; ll < 4; ll++) {
			if (ll == r) {
				continue;
			}
			float *row = &a[ll * 4];
			const float dum = row[c];
			row[c] = 0;
			for (int l = 0; l < 4; l++) {
				row[l] -= prow[l] * dum;
			}
		}
	}
	unpermute(a, pr, pc, p_m);
	return true;
}

#if defined(__SSE2__)

namespace {

// Bitwise OR of the four lanes, in every lane. With a mask that keeps one
// lane this broadcasts that lane exactly.
inline __m128 or_lanes(__m128 p_v) {
	const __m128 x = _mm_or_ps(p_v, _mm_shuffle_ps(p_v, p_v, _MM_SHUFFLE(2, 3, 0, 1)));
	return _mm_or_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline __m128 mask_if(bool p_cond) {
	return _mm_castsi128_ps(_mm_set1_epi32(-(int)p_cond));
}

alignas(16) const int lane_bits[4][4] = {
	{ -1, 0, 0, 0 }, { 0, -1, 0, 0 }, { 0, 0, -1, 0 }, { 0, 0, 0, -1 }
};

inline __m128 lane_mask(int p_lane) {
	return _mm_load_ps(reinterpret_cast<const float *>(lane_bits[p_lane]));
}

} // namespace

bool gauss_jordan_sse2(float *p_m) {
	// The same steps with the four rows held in SSE registers. The pivot is
	// found and applied through masks rather than indices, so that nothing
	// waits on a round trip through the integer unit: unavailable
	// candidates and non-numbers become -1, the maximum is reduced across
	// the lanes, and the lane equal to it marks the pivot. Only a tie (or
	// the end of the candidates) takes a branch, to keep the first in
	// storage order. The reciprocals of all candidates are started with the
	// search to keep the division off the critical path. The last step has
	// one candidate left and needs no search.
	__m128 row[4];
#pragma GCC unroll 4
	for (int r = 0; r < 4; r++) {
		row[r] = _mm_loadu_ps(p_m + r * 4);
	}
	const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
	const __m128 minus_one = _mm_set1_ps(-1.0f);
	const __m128 one = _mm_set1_ps(1.0f);
	__m128 col_free = _mm_castsi128_ps(_mm_set1_epi32(-1));
	__m128 row_free[4] = { col_free, col_free, col_free, col_free };
	unsigned rows_left = 0xF, cols_left = 0xF;
	int pr[4], pc[4];
	double det = 1.0;

#pragma GCC unroll 4
	for (int k = 0; k < 4; k++) {
		__m128 eq[4];
		__m128 recip[4];
		if (k < 3) {
			__m128 v[4];
#pragma GCC unroll 4
			for (int r = 0; r < 4; r++) {
				recip[r] = _mm_div_ps(one, row[r]);
				const __m128 x = _mm_and_ps(row[r], abs_mask);
				const __m128 ok = _mm_and_ps(_mm_and_ps(col_free, row_free[r]), _mm_cmpord_ps(x, x));
				v[r] = lanes_select(ok, x, minus_one);
			}
			__m128 m = _mm_max_ps(_mm_max_ps(v[0], v[1]), _mm_max_ps(v[2], v[3]));
			m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
			m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 0, 3, 2)));
			unsigned bits = 0;
#pragma GCC unroll 4
			for (int r = 0; r < 4; r++) {
				eq[r] = _mm_cmpeq_ps(v[r], m);
				bits |= (unsigned)_mm_movemask_ps(eq[r]) << (4 * r);
			}
			if (_mm_cvtss_f32(m) < 0) {
				return false; // nothing but non-numbers left
			}
			const int best = __builtin_ctz(bits);
			pr[k] = best >> 2;
			pc[k] = best & 3;
			if (bits & (bits - 1)) {
				// A tie: keep only the first candidate.
				const __m128 lane = lane_mask(pc[k]);
#pragma GCC unroll 4
				for (int r = 0; r < 4; r++) {
					eq[r] = _mm_and_ps(lane, mask_if(r == pr[k]));
				}
			}
		} else {
			pr[k] = __builtin_ctz(rows_left);
			pc[k] = __builtin_ctz(cols_left);
			const __m128 lane = lane_mask(pc[k]);
#pragma GCC unroll 4
			for (int r = 0; r < 4; r++) {
				eq[r] = _mm_and_ps(lane, mask_if(r == pr[k]));
				recip[r] = _mm_div_ps(one, row[r]);
			}
		}
		rows_left &= ~(1u << pr[k]);
		cols_left &= ~(1u << pc[k]);

		const __m128 lane = _mm_or_ps(_mm_or_ps(eq[0], eq[1]), _mm_or_ps(eq[2], eq[3]));
		__m128 sel[4];
		__m128 prow = _mm_setzero_ps();
		__m128 pivot = _mm_setzero_ps();
		__m128 pivinv = _mm_setzero_ps();
#pragma GCC unroll 4
		for (int r = 0; r < 4; r++) {
			sel[r] = or_lanes(eq[r]);
			prow = _mm_or_ps(prow, _mm_and_ps(sel[r], row[r]));
			pivot = _mm_or_ps(pivot, _mm_and_ps(eq[r], row[r]));
			pivinv = _mm_or_ps(pivinv, _mm_and_ps(eq[r], recip[r]));
		}
		det *= _mm_cvtss_f32(or_lanes(pivot));
		if (!(std::fabs(det) >= 1e-7)) {
			return false;
		}
		prow = _mm_mul_ps(lanes_select(lane, one, prow), or_lanes(pivinv));
#pragma GCC unroll 4
		for (int r = 0; r < 4; r++) {
			const __m128 dum = or_lanes(_mm_and_ps(row[r], lane));
			const __m128 cleared = _mm_sub_ps(_mm_andnot_ps(lane, row[r]), _mm_mul_ps(prow, dum));
			row[r] = lanes_select(sel[r], prow, cleared);
			row_free[r] = _mm_andnot_ps(sel[r], row_free[r]);
		}
		col_free = _mm_andnot_ps(lane, col_free);
	}
	alignas(16) float s[16];
#pragma GCC unroll 4
	for (int r = 0; r < 4; r++) {
		_mm_store_ps(s + r * 4, row[r]);
	}
	int row_src[4], col_src[4];
	for (int k = 0; k < 4; k++) {
		row_src[pc[k]] = pr[k];
		col_src[pr[k]] = pc[k];
	}
#pragma GCC unroll 4
	for (int i = 0; i < 4; i++) {
		const float *src = s + row_src[i] * 4;
		_mm_storeu_ps(p_m + i * 4, _mm_setr_ps(src[col_src[0]], src[col_src[1]], src[col_src[2]], src[col_src[3]]));
	}
	return true;
}

#endif

} // namespace matrix4_inverse
