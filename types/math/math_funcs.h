#ifndef TYPES_MATH_MATH_FUNCS_H
#define TYPES_MATH_MATH_FUNCS_H

#include <cmath>

#include "types/typedefs.h"

// Scalar functions that the vector and geometry types (and scripts) call
// instead of the C library, and the engine's one pseudo-random generator.
// Everything works on doubles; the generator state is unsigned 32-bit and
// wraps, never signed.
class Math {
public:
	enum {
		RANDOM_MAX = 2147483647
	};

	// Shared generator state; starts at 1234567 on every run.
	static Uint32 default_seed;

	static double pow(double p_base, double p_exp) { return ::pow(p_base, p_exp); }
	static double floor(double p_x) { return ::floor(p_x); }
	// Halves away from zero.
	static double round(double p_x) {
		return (p_x > 0) ? ::floor(p_x + 0.5) : -::floor(0.5 - p_x);
	}
	// Remainder with the sign of the dividend (truncating division).
	static double fmod(double p_a, double p_b) { return ::fmod(p_a, p_b); }
	static double sqrt(double p_x) { return ::sqrt(p_x); }
	static double atan2(double p_y, double p_x) { return ::atan2(p_y, p_x); }
	// Not clamped: an argument outside [-1, 1] gives a non-number.
	static double acos(double p_x) { return ::atan2(::sqrt(1.0 - p_x * p_x), p_x); }
	static double asin(double p_x) { return ::atan2(p_x, ::sqrt(1.0 - p_x * p_x)); }
	static double cos(double p_x) { return ::cos(p_x); }
	static double sin(double p_x) { return ::sin(p_x); }
	static float absf(float p_x) { return ::fabsf(p_x); }
	static double absd(double p_x) { return ::fabs(p_x); }

	// Next raw value (0 to RANDOM_MAX) of the shared generator.
	static Uint32 rand();
	// Next raw value of the sequence held in *p_seed, advanced in place.
	static Uint32 rand_from_seed(Uint32 *p_seed);
	// from + r * 2^-31 * (to - from), r the next raw value.
	static double random(double p_from, double p_to);
	// r / RANDOM_MAX, in [0, 1].
	static double randf();
};

#endif
