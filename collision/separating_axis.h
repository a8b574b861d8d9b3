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

// test_separating_axis on each of the axes in turn, with the intervals of
// A and B on each: false as soon as one separates (the best is then of no
// use to anyone), else the best replaced as each would replace it. The
// separations are all looked at first, so that the common case runs
// without a branch per axis.
inline bool test_separating_axes(const Vector3 *p_axes, int p_count, float &r_best_depth, Vector3 &r_best_axis, const float *p_min_A, const float *p_max_A, const float *p_min_B, const float *p_max_B) {
	bool separated = false;
	for (int i = 0; i < p_count; i++) {
		separated |= ((double)p_min_B[i] - (double)p_max_A[i] > 0) | ((double)p_max_B[i] - (double)p_min_A[i] < 0);
	}
	if (separated) {
		return false;
	}
	for (int i = 0; i < p_count; i++) {
		double d_plus = (double)p_max_B[i] - (double)p_min_A[i];
		double d_minus = (double)p_max_A[i] - (double)p_min_B[i];
		const bool plus = d_plus < d_minus;
		float depth = (float)(plus ? d_plus : d_minus);
		if (depth < r_best_depth) {
			r_best_depth = depth;
			r_best_axis = plus ? p_axes[i] : -p_axes[i];
		}
	}
	return true;
}

#endif
