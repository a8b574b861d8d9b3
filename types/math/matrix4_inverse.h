#ifndef TYPES_MATH_MATRIX4_INVERSE_H
#define TYPES_MATH_MATRIX4_INVERSE_H

// Internal to Matrix4::set_as_inverse: Gauss-Jordan inversion of 16 floats
// in place, with full pivoting. The product of the pivots taken so far is
// kept in double precision; as soon as its magnitude drops below 1e-7 the
// elimination stops, false is returned and p_m is left as it was.
//
// The storage is treated as row-major (whichever way it is laid out, the
// inverse lands in the same layout). Ties between pivot candidates go to
// the first in storage order. Both forms give identical results; the SIMD
// form exists only where SSE2 does.
namespace matrix4_inverse {

bool gauss_jordan_scalar(float *p_m);
#if defined(__SSE2__)
bool gauss_jordan_sse2(float *p_m);
#endif

inline bool gauss_jordan(float *p_m) {
#if defined(__SSE2__)
	return gauss_jordan_sse2(p_m);
#else
	return gauss_jordan_scalar(p_m);
#endif
}

} // namespace matrix4_inverse

#endif
