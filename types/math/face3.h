#ifndef TYPES_MATH_FACE3_H
#define TYPES_MATH_FACE3_H

#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"

// The engine's triangle, with the tests that collision, the geometry tools
// and scripts need of it.
class Face3 {
public:
	enum Side {
		SIDE_OVER,
		SIDE_UNDER,
		SIDE_SPANNING,
		SIDE_COPLANAR
	};

	Vector3 vertex[3];

	Plane get_plane(ClockDirection p_dir = CLOCKWISE) const;
	// Where the other face lies relative to this face's plane.
	Side get_side_of(const Face3 &p_face, double p_epsilon = 0.00001, ClockDirection p_dir = CLOCKWISE) const;
	// Compares the sine of the angle at vertex 0 with the epsilon.
	bool has_area(double p_epsilon = 0.00001) const;
	Vector3 get_median_point() const;
	// Winding as seen from the origin.
	ClockDirection get_clock_dir() const;

	bool intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection = nullptr);
	bool intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *p_intersection = nullptr);

	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const;
	// Support points along a direction, for the narrow phase: a vertex, an
	// edge or the whole face.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_vertices, int *p_count, int p_max) const;

	inline Rect3 get_aabb() const {
		Rect3 aabb(vertex[0], Vector3());
		aabb.expand_to(vertex[1]);
		aabb.expand_to(vertex[2]);
		return aabb;
	}

	bool intersects_aabb(const Rect3 &p_aabb) const;

	// Splits the face by a plane into at most four faces; r_is_over tells on
	// which side each lies. Returns the number of faces written.
	int split_by_plane(const Plane &p_plane, Face3 *r_faces, bool *r_is_over, double p_epsilon = 0.00001) const;

	Face3() {}
	Face3(const Vector3 &p_v1, const Vector3 &p_v2, const Vector3 &p_v3) {
		vertex[0] = p_v1;
		vertex[1] = p_v2;
		vertex[2] = p_v3;
	}
};

#endif
