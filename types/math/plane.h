#ifndef TYPES_MATH_PLANE_H
#define TYPES_MATH_PLANE_H

#include "types/math/vector3.h"

// Winding order of three points (Plane's three-point constructor, Face3).
enum ClockDirection {
	CLOCKWISE = 0,
	COUNTERCLOCKWISE = 1
};

// Oriented plane: the points p with normal . p = d. A point is over the
// plane when normal . p > d. The normal need not be of unit length, but
// several operations assume it is.
class Plane {
public:
	enum {
		INTERSECT_NONE = 0,
		INTERSECT_COPLANAR = 1,
		INTERSECT_POINT = 2
	};

	Vector3 normal;
	float d;

	constexpr Plane(float p_a = 0, float p_b = 0, float p_c = 0, float p_d = 0) :
			normal(p_a, p_b, p_c), d(p_d) {}
	Plane(const Vector3 &p_normal, float p_d) :
			normal(p_normal), d(p_d) {}
	// Through p_point with the given normal.
	Plane(const Vector3 &p_point, const Vector3 &p_normal) :
			normal(p_normal), d(p_normal.dot(p_point)) {}
	Plane(const Vector3 &p_p1, const Vector3 &p_p2, const Vector3 &p_p3, ClockDirection p_dir = CLOCKWISE);

	const Vector3 &get_normal() const { return normal; }
	void set_normal(const Vector3 &p_normal) { normal = p_normal; }
	float get_length() const { return normal.length(); }
	// Divides normal and d by the normal's length; a zero normal gives an
	// all-zero plane.
	Plane &normalize();

	float distance_to_point(const Vector3 &p_point) const { return normal.dot(p_point) - d; }
	bool is_point_over(const Vector3 &p_point) const { return normal.dot(p_point) > d; }
	bool has_point(const Vector3 &p_point, float p_epsilon = 0.00001f) const {
		float dist = normal.dot(p_point) - d;
		return Math::absf(dist) <= p_epsilon;
	}
	bool is_almost_like(const Plane &p_plane) const {
		return normal.dot(p_plane.normal) > 0.999f && Math::absf(d - p_plane.d) < 0.0001f;
	}
	// Same points, the other side over.
	Plane operator-() const { return Plane(-normal, -d); }

	Vector3 get_any_point() const { return normal * d; }
	Vector3 get_any_perpendicular_normal() const;

	// The point common to three planes; false (p_out untouched) when they do
	// not meet in one point.
	bool get_intersection_with_planes(const Plane &p_plane2, const Plane &p_plane3, Vector3 &r_out) const;
	int get_intersection_with_segment(const Vector3 &p_a, const Vector3 &p_b, Vector3 &r_out, float p_epsilon = 0.00001f) const;
	int get_intersection_with_ray(const Vector3 &p_origin, const Vector3 &p_dir, Vector3 &r_out, float p_epsilon = 0.00001f) const;
	// The whole line through p_origin along p_dir, in both directions.
	int get_intersection_with_rect(const Vector3 &p_origin, const Vector3 &p_dir, Vector3 &r_out, float p_epsilon = 0.00001f) const;
	// Clip the segment a-b to its part over (under) the plane.
	bool get_segment_over(Vector3 &r_a, Vector3 &r_b, float p_epsilon = 0.00001f) const;
	bool get_segment_under(Vector3 &r_a, Vector3 &r_b, float p_epsilon = 0.00001f) const;
};

#endif
