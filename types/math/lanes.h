#ifndef TYPES_MATH_LANES_H
#define TYPES_MATH_LANES_H

// What the SSE2 code paths share. Only built where SSE2 is.
#if defined(__SSE2__)
#include <emmintrin.h>

// Per lane, p_a where the mask's bits are set and p_b where they are clear.
inline __m128 lanes_select(__m128 p_mask, __m128 p_a, __m128 p_b) {
	return _mm_or_ps(_mm_and_ps(p_mask, p_a), _mm_andnot_ps(p_mask, p_b));
}
#endif

#endif
