/*
 * Cuts a polygon by one plane after another, keeping what lies behind each. A cut first sorts the
 * points into back, on and front, then walks the edges and writes the surviving outline to the
 * spare buffer. The two buffer pointers then trade places, so the current points may sit in either
 * array.
 */
#include "types/math/polygon_clipper.h"

#include <cstring>

#include "types/typedefs.h"

namespace {

enum {
	SIDE_BACK = -1,
	SIDE_ON = 0,
	SIDE_FRONT = 1
};

inline Vector3 crossing(const Plane &p_plane, const Vector3 &p_back, const Vector3 &p_front) {
	// The ends lie on opposite sides, more than the tolerance from the plane, so den is not zero.
	// Both callers pass the back point first, so an edge gives the same result in either
	// direction.
	Vector3 delta = p_back - p_front;
	float den = p_plane.normal.dot(delta);
	return p_back - delta * (p_plane.distance_to_point(p_back) / den);
}

} // namespace

PolygonClipper::PolygonClipper() {
	memset(point_side, 0, sizeof(point_side));
	polygon = points_a;
	polygon_aux = points_b;
	polygon_len = 0;
	polygon_max = MAX_POINTS;
}

PolygonClipper::PolygonClipper(const PolygonClipper &p_other) :
		PolygonClipper() {
	*this = p_other;
}

PolygonClipper &PolygonClipper::operator=(const PolygonClipper &p_other) {
	if (this == &p_other) {
		return *this;
	}
	// Copying the pointers would tie this object to the other's arrays. point_side is not copied
	// because clip fills it before reading it.
	polygon = points_a;
	polygon_aux = points_b;
	polygon_len = p_other.polygon_len;
	for (int i = 0; i < polygon_len; i++) {
		polygon[i] = p_other.polygon[i];
	}
	return *this;
}

void PolygonClipper::clear() {
	polygon_len = 0;
}

void PolygonClipper::add_point(const Vector3 &p_point) {
	ERR_FAIL_COND(polygon_len >= polygon_max, "polygon_len>=polygon_max");
	polygon[polygon_len++] = p_point;
}

Vector3 PolygonClipper::get_point(int p_which) const {
	ERR_FAIL_INDEX_V(p_which, polygon_len, Vector3(), "p_which", "polygon_len");
	return polygon[p_which];
}

int PolygonClipper::get_point_count() const {
	return polygon_len;
}

void PolygonClipper::clip(const Plane &p_plane) {
	if (polygon_len <= 0) {
		return;
	}

	int front = 0;
	int back = 0;
	for (int i = 0; i < polygon_len; i++) {
		float dist = p_plane.distance_to_point(polygon[i]);
		if (dist < -0.00001f) {
			point_side[i] = SIDE_BACK;
			back++;
		} else if (dist > 0.00001f) {
			point_side[i] = SIDE_FRONT;
			front++;
		} else {
			point_side[i] = SIDE_ON;
		}
	}

	if (front == 0) {
		return; // wholly behind or on the plane: kept as it is
	}
	if (back == 0) {
		polygon_len = 0;
		return;
	}

	// Clipping a convex polygon adds at most one point, so only a polygon
	// that already fills the buffer (or a non-convex one) can overflow: the
	// output stops at the capacity with the capacity report.
	int out = 0;
	bool full = false;
	auto emit = [&](const Vector3 &p_point) {
		if (out >= polygon_max) {
			full = true;
			return;
		}
		polygon_aux[out++] = p_point;
	};

	for (int i = 0; i < polygon_len && !full; i++) {
		int prev = i == 0 ? polygon_len - 1 : i - 1;
		switch (point_side[i]) {
			case SIDE_BACK:
				// A new point arises only between back and front; a point on the plane serves as
				// its own crossing. Cutting the square (0,0), (2,0), (2,2), (0,2) at x = 1 gives
				// (0,0), (1,0), (1,2), (0,2).
				if (point_side[prev] == SIDE_FRONT) {
					emit(crossing(p_plane, polygon[i], polygon[prev]));
				}
				emit(polygon[i]);
				break;
			case SIDE_ON:
				emit(polygon[i]);
				break;
			default:
				if (point_side[prev] == SIDE_BACK) {
					emit(crossing(p_plane, polygon[prev], polygon[i]));
				}
				break;
		}
	}

	SWAP(polygon, polygon_aux);
	polygon_len = out;
	if (full) {
		ERR_REPORT_COND("polygon_len>=polygon_max");
	}
}
