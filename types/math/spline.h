#ifndef TYPES_MATH_SPLINE_H
#define TYPES_MATH_SPLINE_H

#include "types/dvector.h"
#include "types/math/vector3.h"

// A polyline through control points, sampled by the fraction of its length:
// t = 0 is the first point, t = 1 the last, and equal steps of t cover equal
// distances along the path.
class Spline {
public:
	DVector<Vector3> points;
	// Per point, the fraction of the path length up to it: 0 first, never
	// decreasing, the last 1 up to rounding. Valid only while the dirty flag
	// is clear; get_length and interpolate rebuild it when needed.
	mutable DVector<float> offset_cache;
	mutable bool offset_cache_dirty;
	mutable float length;

	// The most points set_point_count gives a path.
	enum {
		MAX_POINTS = 1 << 20
	};

	int get_point_count() const;
	// Refuses a count above MAX_POINTS (reported; the points stay).
	void set_point_count(int p_count);
	// Returns the index of the new point.
	int add_point(const Vector3 &p_point);
	void set_point(int p_idx, const Vector3 &p_point);
	Vector3 get_point(int p_idx) const;

	float get_length() const;
	Vector3 interpolate(float p_t) const;
	void rebuild_offset_cache() const;

	Spline();
};

#endif
