#include "types/math/convex_group.h"

void ConvexGroup::create_from_projection(const Matrix4 &p_projection) {
	// Kept at six planes: a group made again every frame keeps its block
	// (writing still copies it first when shared).
	resize(6);

	const float *m = p_projection.elements;
	// Row r of the column-major matrix.
	auto row = [m](int r, int c) { return m[c * 4 + r]; };

	// Each plane is a combination R3 + sign * Rk of the rows.
	static const int rows[6] = { 2, 2, 0, 1, 0, 1 };
	static const float signs[6] = { 1, -1, 1, -1, -1, 1 };

	write_lock();
	Plane *w = write();
	for (int i = 0; i < 6; i++) {
		float c[4];
		for (int k = 0; k < 4; k++) {
			c[k] = row(3, k) + signs[i] * row(rows[i], k);
		}
		Plane p(Vector3(-c[0], -c[1], -c[2]), c[3]);
		p.normalize();
		w[i] = p;
	}
	write_unlock();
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
	read_lock();
	const Plane *p = read();
	for (int i = 0; i < count && result; i++) {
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
	read_unlock();
	return result;
}

bool ConvexGroup::intersects_with_aabb(const Rect3 &p_aabb) const {
	int count = size();
	if (count == 0) {
		return true;
	}
	read_lock();
	bool result = p_aabb.intersects_convex_poly(read(), count);
	read_unlock();
	return result;
}
