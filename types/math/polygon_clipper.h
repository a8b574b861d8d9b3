#ifndef TYPES_MATH_POLYGON_CLIPPER_H
#define TYPES_MATH_POLYGON_CLIPPER_H

#include "types/math/plane.h"
#include "types/math/vector3.h"

// A polygon of at most 128 points that is cut successively by planes, keeping
// the part behind each plane. Fixed buffers: it never allocates, so it can
// live on the stack of the contact code.
class PolygonClipper {
public:
	enum {
		MAX_POINTS = 128
	};

private:
	Vector3 points_a[MAX_POINTS];
	Vector3 points_b[MAX_POINTS];
	int point_side[MAX_POINTS];

	Vector3 *polygon;
	Vector3 *polygon_aux;
	int polygon_len;
	int polygon_max;

public:
	void clear();
	// Appends a point; a full polygon reports and drops it.
	void add_point(const Vector3 &p_point);
	Vector3 get_point(int p_which) const;
	int get_point_count() const;
	// Keeps the part of the polygon behind the plane (points within 0.00001
	// of it included).
	void clip(const Plane &p_plane);

	PolygonClipper();
	// The buffer pointers refer to the object's own arrays.
	PolygonClipper(const PolygonClipper &p_other);
	PolygonClipper &operator=(const PolygonClipper &p_other);
};

#endif
