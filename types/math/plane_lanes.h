#ifndef TYPES_MATH_PLANE_LANES_H
#define TYPES_MATH_PLANE_LANES_H

#include <cmath>
#include <cstdint>

#include "types/math/lanes.h"
#include "types/math/plane.h"
#include "types/math/rect3.h"
#include "types/typedefs.h"

// The planes of a convex region, for testing many boxes against them: the
// scalar form one plane after the other, the SSE2 form four planes at a
// time. Both answer alike, to the bit. A mask says which planes are still
// tested: those whose bit is clear were found to hold every box in question
// on their inside.

enum {
	MASKED_PLANES = 32
};

// Rect3::intersects_convex_poly for the planes of p_mask (and all
// planes past the mask's width): false when all eight corners lie over
// one plane. The corner nearest the inside of a plane decides for all
// eight: each product and each sum of the dot product rounds
// monotonically, so its dot product is the least of the eight as
// computed.
inline bool box_meets_planes(const Rect3 &p_box, const Plane *p_planes, int p_plane_count, uint32_t p_mask) {
	const float lo[3] = { p_box.pos.x, p_box.pos.y, p_box.pos.z };
	const float hi[3] = { p_box.pos.x + p_box.size.x, p_box.pos.y + p_box.size.y, p_box.pos.z + p_box.size.z };
	for (int i = 0; i < p_plane_count; i++) {
		if (i < MASKED_PLANES && !(p_mask & (1u << i))) {
			continue;
		}
		const Plane &p = p_planes[i];
		Vector3 near(p.normal.x > 0 ? lo[0] : hi[0], p.normal.y > 0 ? lo[1] : hi[1], p.normal.z > 0 ? lo[2] : hi[2]);
		if (p.normal.dot(near) > p.d) {
			return false;
		}
	}
	return true;
}

// Clears the bits of the planes that p_box lies inside of by at least
// the room kept for each.
inline uint32_t planes_left(const Rect3 &p_box, const Plane *p_planes, int p_plane_count, uint32_t p_mask, const float *p_room) {
	const float lo[3] = { p_box.pos.x, p_box.pos.y, p_box.pos.z };
	const float hi[3] = { p_box.pos.x + p_box.size.x, p_box.pos.y + p_box.size.y, p_box.pos.z + p_box.size.z };
	int count = MIN(p_plane_count, (int)MASKED_PLANES);
	for (int i = 0; i < count; i++) {
		if (!(p_mask & (1u << i))) {
			continue;
		}
		const Plane &p = p_planes[i];
		Vector3 far(p.normal.x > 0 ? hi[0] : lo[0], p.normal.y > 0 ? hi[1] : lo[1], p.normal.z > 0 ? hi[2] : lo[2]);
		if (p.normal.dot(far) <= p.d - p_room[i]) {
			p_mask &= ~(1u << i);
		}
	}
	return p_mask;
}

// The planes of a convex cull, tested one after the other. room holds,
// per plane, the distance a cell must keep from it to count as inside.
struct ScalarPlanes {
	const Plane *planes;
	int count;
	const float *room;

	bool all_masked(uint32_t p_mask) const { return p_mask == 0 && count <= MASKED_PLANES; }
	bool meets(const Rect3 &p_box, uint32_t p_mask) const { return box_meets_planes(p_box, planes, count, p_mask); }
	uint32_t left(const Rect3 &p_box, uint32_t p_mask) const { return planes_left(p_box, planes, count, p_mask, room); }
};

#if defined(__SSE2__)
// Up to eight planes four to a register, each box tested against all
// of them at once: per plane the same corner, products and sums in the
// same order as box_meets_planes and planes_left, so the same answers
// (a lane without a plane is never outside and never counted inside).
// Its masks have a bit per lane, not per plane: a register whose lanes
// are all clear is skipped. With more than four planes the last four
// share the first register: a view volume's near and far planes come
// first, and most cells lie well inside of both, while its four sides
// cut many.
struct PlaneLanes {
	enum {
		MAX = 8
	};
	int groups;
	uint32_t all;
	__m128 nx[2], ny[2], nz[2], d[2], inside_below[2];
	// Lanes whose normal points up the axis: the near corner takes the
	// low bound there, the far corner the high one.
	__m128 x_up[2], y_up[2], z_up[2];

	void set(const Plane *p_planes, int p_count, const float *p_room) {
		alignas(16) float f[5][MAX];
		alignas(16) uint32_t up[3][MAX];
		const int first = p_count > 4 ? p_count - 4 : 0;
		for (int i = 0; i < MAX; i++) {
			const bool used = i < p_count;
			const int k = used ? (i < 4 ? first + i : i - 4) : 0; // the plane in lane i
			const Plane p = used ? p_planes[k] : Plane();
			f[0][i] = used ? p.normal.x : 0.0f;
			f[1][i] = used ? p.normal.y : 0.0f;
			f[2][i] = used ? p.normal.z : 0.0f;
			f[3][i] = used ? p.d : INFINITY;
			f[4][i] = used ? p.d - p_room[k] : -INFINITY;
			up[0][i] = used && p.normal.x > 0 ? 0xFFFFFFFFu : 0u;
			up[1][i] = used && p.normal.y > 0 ? 0xFFFFFFFFu : 0u;
			up[2][i] = used && p.normal.z > 0 ? 0xFFFFFFFFu : 0u;
		}
		groups = (p_count + 3) / 4;
		all = (1u << p_count) - 1u;
		for (int g = 0; g < 2; g++) {
			nx[g] = _mm_load_ps(&f[0][g * 4]);
			ny[g] = _mm_load_ps(&f[1][g * 4]);
			nz[g] = _mm_load_ps(&f[2][g * 4]);
			d[g] = _mm_load_ps(&f[3][g * 4]);
			inside_below[g] = _mm_load_ps(&f[4][g * 4]);
			x_up[g] = _mm_castsi128_ps(_mm_load_si128((const __m128i *)&up[0][g * 4]));
			y_up[g] = _mm_castsi128_ps(_mm_load_si128((const __m128i *)&up[1][g * 4]));
			z_up[g] = _mm_castsi128_ps(_mm_load_si128((const __m128i *)&up[2][g * 4]));
		}
	}
	// Per plane of the group: the dot product of the normal with the
	// corner that takes the low bounds where the lane's mask is set.
	__m128 _dot(int p_g, __m128 p_lox, __m128 p_loy, __m128 p_loz, __m128 p_hix, __m128 p_hiy, __m128 p_hiz) const {
		__m128 x = _mm_mul_ps(nx[p_g], lanes_select(x_up[p_g], p_lox, p_hix));
		__m128 y = _mm_mul_ps(ny[p_g], lanes_select(y_up[p_g], p_loy, p_hiy));
		__m128 z = _mm_mul_ps(nz[p_g], lanes_select(z_up[p_g], p_loz, p_hiz));
		return _mm_add_ps(_mm_add_ps(x, y), z);
	}

	bool all_masked(uint32_t p_mask) const { return p_mask == 0; }
	bool meets(const Rect3 &p_box, uint32_t p_mask) const {
		const __m128 lox = _mm_set1_ps(p_box.pos.x), loy = _mm_set1_ps(p_box.pos.y), loz = _mm_set1_ps(p_box.pos.z);
		const __m128 hix = _mm_set1_ps(p_box.pos.x + p_box.size.x), hiy = _mm_set1_ps(p_box.pos.y + p_box.size.y), hiz = _mm_set1_ps(p_box.pos.z + p_box.size.z);
		for (int g = 0; g < groups; g++) {
			const uint32_t lanes = (p_mask >> (4 * g)) & 0xFu;
			if (lanes && ((uint32_t)_mm_movemask_ps(_mm_cmpgt_ps(_dot(g, lox, loy, loz, hix, hiy, hiz), d[g])) & lanes)) {
				return false;
			}
		}
		return true;
	}
	uint32_t left(const Rect3 &p_box, uint32_t p_mask) const {
		const __m128 lox = _mm_set1_ps(p_box.pos.x), loy = _mm_set1_ps(p_box.pos.y), loz = _mm_set1_ps(p_box.pos.z);
		const __m128 hix = _mm_set1_ps(p_box.pos.x + p_box.size.x), hiy = _mm_set1_ps(p_box.pos.y + p_box.size.y), hiz = _mm_set1_ps(p_box.pos.z + p_box.size.z);
		uint32_t inside = 0;
		for (int g = 0; g < groups; g++) {
			if ((p_mask >> (4 * g)) & 0xFu) {
				// The far corner: the high bounds where the normal points up.
				inside |= (uint32_t)_mm_movemask_ps(_mm_cmple_ps(_dot(g, hix, hiy, hiz, lox, loy, loz), inside_below[g])) << (4 * g);
			}
		}
		return p_mask & ~inside;
	}
};
#endif

#endif
