#include "types/math/convex_group.h"

void ConvexGroup::create_from_projection(const Matrix4 &p_projection) {
	// Kept at six planes: a group made again every frame keeps its block
	// (writing still copies it first when shared).
	Error err = resize(6);

	const float *m = p_projection.elements;
	// Row r of the column-major matrix.
	auto row = [m](int r, int c) { return m[c * 4 + r]; };

	// Each plane is a combination R3 + sign * Rk of the rows.
	static const int rows[6] = { 2, 2, 0, 1, 0, 1 };
	static const float signs[6] = { 1, -1, 1, -1, -1, 1 };

	DVectorWrite<Plane> guard(*this);
	Plane *w = guard.ptr();
	if (err != OK || guard.size() < 6) {
		return; // the resize or the lock failed and has been reported
	}
	for (int i = 0; i < 6; i++) {
		float c[4];
		for (int k = 0; k < 4; k++) {
			c[k] = row(3, k) + signs[i] * row(rows[i], k);
		}
		Plane p(Vector3(-c[0], -c[1], -c[2]), c[3]);
		p.normalize();
		w[i] = p;
	}
}

bool ConvexGroup::intersects(const Vector3 *p_points, int p_count) const {
	int count = size();
	if (count == 0) {
		return true;
	}
	if (p_count < 1) {
		return false;
	}
	bool result = true;
	DVectorRead<Plane> guard(*this);
	const Plane *p = guard.ptr();
	for (int i = 0; i < guard.size() && result; i++) {
		bool all_over = true;
		for (int j = 0; j < p_count; j++) {
			if (!p[i].is_point_over(p_points[j])) {
				all_over = false;
				break;
			}
		}
		if (all_over) {
			result = false;
		}
	}
	return result;
}

bool ConvexGroup::intersects_with_aabb(const Rect3 &p_aabb) const {
	int count = size();
	if (count == 0) {
		return true;
	}
	DVectorRead<Plane> guard(*this);
	return p_aabb.intersects_convex_poly(guard.ptr(), guard.size());
}
