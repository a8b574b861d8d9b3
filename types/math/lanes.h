#ifndef TYPES_MATH_LANES_H
#define TYPES_MATH_LANES_H

// What the SSE2 code paths share: four floats side by side, one to a lane,
// and the arithmetic of Vector3 and Matrix4 on four vectors at once. Each
// helper does the operations of its scalar original in the same order, so
// that every lane gives bit for bit what the scalar code gives. Only built
// where SSE2 is.
#if defined(__SSE2__)
#include <cfloat>
#include <emmintrin.h>

#include "types/typedefs.h"

// The contact solver runs these a few million times a second: those marked
// FORCE_INLINE are inlined wherever they are called.

// Per lane, p_a where the mask's bits are set and p_b where they are clear.
inline __m128 lanes_select(__m128 p_mask, __m128 p_a, __m128 p_b) {
	return _mm_or_ps(_mm_and_ps(p_mask, p_a), _mm_andnot_ps(p_mask, p_b));
}

// Four vectors, one to a lane.
struct Lane3 {
	__m128 x, y, z;
};

// All bits set in the lanes whose value is finite (neither an infinity nor
// a NaN), none elsewhere.
FORCE_INLINE __m128 lanes_finite(__m128 p_v) {
	const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
	return _mm_cmple_ps(_mm_and_ps(p_v, magnitude), _mm_set1_ps(FLT_MAX));
}

FORCE_INLINE __m128 lanes_negate(__m128 p_v) {
	return _mm_xor_ps(p_v, _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u)));
}

// Three rows of four (x, y, z), aligned to 16 bytes.
FORCE_INLINE Lane3 lanes_load(const float (&p_v)[3][4]) {
	return { _mm_load_ps(p_v[0]), _mm_load_ps(p_v[1]), _mm_load_ps(p_v[2]) };
}

// Four masks of all bits or none, aligned to 16 bytes.
FORCE_INLINE __m128 lanes_mask(const Uint32 (&p_mask)[4]) {
	return _mm_load_ps(reinterpret_cast<const float *>(p_mask));
}

// The lanes whose index is not negative, of four aligned to 16 bytes.
FORCE_INLINE __m128 lanes_having(const int (&p_index)[4]) {
	return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(p_index)), _mm_set1_epi32(-1)));
}

FORCE_INLINE Lane3 lanes_sub(const Lane3 &p_a, const Lane3 &p_b) {
	return { _mm_sub_ps(p_a.x, p_b.x), _mm_sub_ps(p_a.y, p_b.y), _mm_sub_ps(p_a.z, p_b.z) };
}

FORCE_INLINE Lane3 lanes_scale(const Lane3 &p_a, __m128 p_f) {
	return { _mm_mul_ps(p_a.x, p_f), _mm_mul_ps(p_a.y, p_f), _mm_mul_ps(p_a.z, p_f) };
}

// Vector3::dot: a.x * b.x + a.y * b.y + a.z * b.z.
FORCE_INLINE __m128 lanes_dot(const Lane3 &p_a, const Lane3 &p_b) {
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p_a.x, p_b.x), _mm_mul_ps(p_a.y, p_b.y)), _mm_mul_ps(p_a.z, p_b.z));
}

// Vector3::cross.
FORCE_INLINE Lane3 lanes_cross(const Lane3 &p_a, const Lane3 &p_b) {
	return { _mm_sub_ps(_mm_mul_ps(p_a.y, p_b.z), _mm_mul_ps(p_a.z, p_b.y)),
		_mm_sub_ps(_mm_mul_ps(p_a.z, p_b.x), _mm_mul_ps(p_a.x, p_b.z)),
		_mm_sub_ps(_mm_mul_ps(p_a.x, p_b.y), _mm_mul_ps(p_a.y, p_b.x)) };
}

// One row of Matrix4::transform: e[0] * x + e[4] * y + e[8] * z + e[12]
// and so on, the lanes' elements in that order.
FORCE_INLINE __m128 lanes_transform_row(const float (*p_e)[4], const Lane3 &p_v) {
	return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(p_e[0]), p_v.x), _mm_mul_ps(_mm_load_ps(p_e[1]), p_v.y)), _mm_mul_ps(_mm_load_ps(p_e[2]), p_v.z)),
			_mm_load_ps(p_e[3]));
}

// Matrix4::transform of four matrices on four vectors: the twelve elements
// a transform uses, row by row (e[0], e[4], e[8], e[12], then e[1]..., then
// e[2]...), each with its four lanes.
FORCE_INLINE Lane3 lanes_transform(const float (&p_e)[12][4], const Lane3 &p_v) {
	return { lanes_transform_row(p_e, p_v), lanes_transform_row(p_e + 4, p_v), lanes_transform_row(p_e + 8, p_v) };
}
#endif

#endif
