#ifndef COLLISION_SEPARATING_AXIS_H
#define COLLISION_SEPARATING_AXIS_H

#include "types/math/vector3.h"

// VolumeSeparator::test_projection, for separators that test many axes per
// pair and want it inlined into their loop.
inline bool test_separating_axis(const Vector3 &p_axis, float &r_best_depth, Vector3 &r_best_axis, float p_min_A, float p_max_A, float p_min_B, float p_max_B) {
	// Differences of the float bounds in double, so that nearly touching
	// intervals are judged on their exact values.
	if ((double)p_min_B - (double)p_max_A > 0) {
		return false;
	}
	if ((double)p_max_B - (double)p_min_A < 0) {
		return false;
	}
	double d_plus = (double)p_max_B - (double)p_min_A;
	double d_minus = (double)p_max_A - (double)p_min_B;

	float depth;
	Vector3 axis;
	if (d_plus < d_minus) {
		depth = (float)d_plus;
		axis = p_axis;
	} else {
		depth = (float)d_minus;
		axis = -p_axis;
	}
	// Only a strictly shallower axis replaces the best: the first of equally
	// deep axes wins.
	if (depth < r_best_depth) {
		r_best_depth = depth;
		r_best_axis = axis;
	}
	return true;
}

#endif
