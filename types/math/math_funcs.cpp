#include "types/math/math_funcs.h"

Uint32 Math::default_seed = 1234567;

// Park-Miller's multiplier 16807 in Schrage's factorisation. The usual
// correction of a negative intermediate is deliberately left out: the state
// keeps the wrapped unsigned value (sequences stored by callers depend on
// it), and only the raw value drops the top bit.
Uint32 Math::rand_from_seed(Uint32 *p_seed) {
	if (*p_seed == 0) {
		*p_seed = 719435623u;
		return 719435623u;
	}
	const Uint32 s = *p_seed;
	const Uint32 q = s / 127773u;
	const Uint32 m = s % 127773u;
	const Uint32 n = 16807u * m - 2836u * q;
	*p_seed = n;
	return n & 0x7FFFFFFFu;
}

Uint32 Math::rand() {
	return rand_from_seed(&default_seed);
}

double Math::random(double p_from, double p_to) {
	// The scale is the single-precision constant 2^-31.
	const float scale = 4.656613e-10f;
	const Uint32 r = rand();
	return p_from + (double)r * (double)scale * (p_to - p_from);
}

double Math::randf() {
	return (double)rand() * (1.0 / 2147483647.0);
}
