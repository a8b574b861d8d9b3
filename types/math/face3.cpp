/*
 * Answers collision and mesh questions about one triangle. line_crossing finds where a line meets
 * the face for the ray and segment tests, while get_plane supplies the plane behind the side,
 * support and box tests. Vertex order matters, because it fixes which way the normal points; the
 * support and box tests use the clockwise one. No method changes the vertices, and small
 * tolerances decide what counts as parallel, touching or coplanar.
 */
#include "types/math/face3.h"

#include "types/typedefs.h"

namespace {

inline float axis_of(const Vector3 &p_v, int p_axis) {
	return p_axis == 0 ? p_v.x : (p_axis == 1 ? p_v.y : p_v.z);
}

// The point transformed by the matrix: 3x3 part plus translation.
inline Vector3 xform_point(const Matrix4 &p_m, const Vector3 &p_v) {
	Vector3 r = p_v;
	p_m.transform(r);
	return r;
}

// Where the line p_from + t * p_dir crosses the triangle, as t; false when
// the line runs parallel to the triangle's plane or passes outside it (the
// edges count as inside). The ray and the segment tests differ only in the
// range of t they accept.
bool line_crossing(const Vector3 *p_vertex, const Vector3 &p_from, const Vector3 &p_dir, float &r_t) {
	// Möller-Trumbore test. For the triangle (0,0,0), (1,0,0), (0,1,0), a line from (0.25,0.25,1)
	// along (0,0,-1) gives det 1, u 0.25, v 0.25 and t 1. r_t is written only on a crossing.
	Vector3 e1 = p_vertex[1] - p_vertex[0];
	Vector3 e2 = p_vertex[2] - p_vertex[0];
	Vector3 p = Vector3::cross(p_dir, e2);
	float det = e1.dot(p);
	// Compared in single precision, so that a determinant of exactly
	// 0.00001 counts as non-parallel.
	if (det > -0.00001f && det < 0.00001f) {
		return false;
	}
	float inv = 1.0f / det;
	Vector3 s = p_from - p_vertex[0];
	// u and v are the weights of vertices 1 and 2, and 1 - u - v is that of vertex 0; a negative
	// weight puts the point outside. Dividing by the signed det accepts lines from either side.
	float u = s.dot(p) * inv;
	if (u < 0.0f || u > 1.0f) {
		return false;
	}
	Vector3 q = Vector3::cross(s, e1);
	float v = p_dir.dot(q) * inv;
	if (v < 0.0f || u + v > 1.0f) {
		return false;
	}
	r_t = e2.dot(q) * inv;
	return true;
}

} // namespace

// For (0,0,0), (1,0,0), (0,1,0) CLOCKWISE gives the normal (0,0,-1); the swapped factors of the
// other branch give (0,0,1).
Plane Face3::get_plane(ClockDirection p_dir) const {
	Vector3 n;
	if (p_dir == CLOCKWISE) {
		n = Vector3::cross(vertex[0] - vertex[2], vertex[0] - vertex[1]);
	} else {
		n = Vector3::cross(vertex[0] - vertex[1], vertex[0] - vertex[2]);
	}
	n.normalize();
	return Plane(n, n.dot(vertex[0]));
}

Face3::Side Face3::get_side_of(const Face3 &p_face, double p_epsilon, ClockDirection p_dir) const {
	Plane plane = get_plane(p_dir);
	int over = 0;
	int under = 0;
	for (int i = 0; i < 3; i++) {
		float dist = plane.distance_to_point(p_face.vertex[i]);
		// Vertices within epsilon count for neither side, so one vertex on the plane and two above
		// it still give SIDE_OVER.
		if (ABS(dist) <= p_epsilon) {
			continue;
		}
		if (dist > 0) {
			over++;
		} else {
			under++;
		}
	}
	if (over > 0 && under == 0) {
		return SIDE_OVER;
	}
	if (under > 0 && over == 0) {
		return SIDE_UNDER;
	}
	if (over > 0 && under > 0) {
		return SIDE_SPANNING;
	}
	return SIDE_COPLANAR;
}

bool Face3::has_area(double p_epsilon) const {
	// Normalizing both edges makes this a test of shape, not size: long but nearly collinear edges
	// fail.
	Vector3 ca = (vertex[2] - vertex[0]).get_normalized();
	Vector3 ba = (vertex[1] - vertex[0]).get_normalized();
	return Vector3::cross(ca, ba).length() > p_epsilon;
}

Vector3 Face3::get_median_point() const {
	Vector3 sum = vertex[0] + vertex[1] + vertex[2];
	return Vector3(sum.x * 0.33333334f, sum.y * 0.33333334f, sum.z * 0.33333334f);
}

ClockDirection Face3::get_clock_dir() const {
	// The cross product is the counterclockwise normal, so a negative value means that normal
	// faces the origin. A plane through the origin gives 0 and counts as CLOCKWISE.
	float triple = vertex[0].dot(Vector3::cross(vertex[0] - vertex[1], vertex[0] - vertex[2]));
	return triple < 0 ? COUNTERCLOCKWISE : CLOCKWISE;
}

bool Face3::intersects_ray(const Vector3 &p_from, const Vector3 &p_dir, Vector3 *p_intersection) {
	float t = 0.0f;
	// t counts lengths of p_dir, which need not be a unit vector. The lower bound drops a hit at
	// the start point, and the negated comparison also rejects NaN.
	if (!line_crossing(vertex, p_from, p_dir, t) || !(t > 0.00001f)) {
		return false;
	}
	if (p_intersection) {
		*p_intersection = p_from + p_dir * t;
	}
	return true;
}

bool Face3::intersects_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 *p_intersection) {
	Vector3 dir = p_to - p_from;
	float t = 0.0f;
	// dir spans the whole segment, so t is the fraction travelled: going from z = 1 to z = -1, a
	// face at z = 0 gives 0.5. The end point counts, the start point does not.
	if (!line_crossing(vertex, p_from, dir, t) || !(t > 0.00001f && t <= 1.0f)) {
		return false;
	}
	if (p_intersection) {
		*p_intersection = p_from + dir * t;
	}
	return true;
}

void Face3::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	for (int i = 0; i < 3; i++) {
		float d = p_axis.dot(xform_point(p_transform, vertex[i]));
		if (i == 0 || d < r_min) {
			r_min = d;
		}
		if (i == 0 || d > r_max) {
			r_max = d;
		}
	}
}

void Face3::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_vertices, int *p_count, int p_max) const {
	if (p_max <= 0) {
		return;
	}
	// The direction in the face's frame (axes only, no translation).
	Vector3 n(p_direction.dot(p_transform.get_x()), p_direction.dot(p_transform.get_y()), p_direction.dot(p_transform.get_z()));

	// For a unit direction and orthonormal axes, 0.95 means within about 18 degrees of the
	// clockwise normal. With p_max 2 only vertices 0 and 1 are returned.
	if (p_max >= 2 && n.dot(get_plane(CLOCKWISE).normal) > 0.95f) {
		*p_count = MIN(p_max, 3);
		for (int i = 0; i < *p_count; i++) {
			p_vertices[i] = xform_point(p_transform, vertex[i]);
		}
		return;
	}

	int vert_support_idx = 0;
	float support_max = n.dot(vertex[0]);
	for (int i = 1; i < 3; i++) {
		float d = n.dot(vertex[i]);
		if (d > support_max) {
			support_max = d;
			vert_support_idx = i;
		}
	}

	if (p_max == 1) {
		*p_count = 1;
		p_vertices[0] = xform_point(p_transform, vertex[vert_support_idx]);
		return;
	}

	// The two edges that touch the support vertex, in increasing edge number.
	static const int candidate_edges[3][2] = { { 0, 2 }, { 0, 1 }, { 1, 2 } };
	int closest_edge = -1;
	float closest = 1e10f;
	for (int c = 0; c < 2; c++) {
		int e = candidate_edges[vert_support_idx][c];
		// Edge e runs from vertex e to vertex (e + 1) % 3. A dot near 0 means the edge lies across
		// the direction, so both ends support it about equally.
		Vector3 dir = (vertex[e] - vertex[(e + 1) % 3]).get_normalized();
		float dot = ABS(n.dot(dir));
		if (dot > 0.05f) {
			continue;
		}
		if (dot <= closest) {
			closest = dot;
			closest_edge = e;
		}
	}

	if (closest_edge >= 0) {
		*p_count = 2;
		p_vertices[0] = xform_point(p_transform, vertex[closest_edge]);
		p_vertices[1] = xform_point(p_transform, vertex[(closest_edge + 1) % 3]);
	} else {
		*p_count = 1;
		p_vertices[0] = xform_point(p_transform, vertex[vert_support_idx]);
	}
}

bool Face3::intersects_aabb(const Rect3 &p_aabb) const {
	// Separating axis test: one axis without overlap proves the two apart. The face normal and the
	// box axes are cheap, so they go before the edge cross products.
	if (!p_aabb.intersects_plane(get_plane(CLOCKWISE))) {
		return false;
	}

	for (int axis = 0; axis < 3; axis++) {
		float bmin = axis_of(p_aabb.pos, axis);
		float bmax = bmin + axis_of(p_aabb.size, axis);
		float fmin = axis_of(vertex[0], axis);
		float fmax = fmin;
		for (int i = 1; i < 3; i++) {
			float v = axis_of(vertex[i], axis);
			fmin = MIN(fmin, v);
			fmax = MAX(fmax, v);
		}
		if (bmin > fmax || bmax < fmin) {
			return false;
		}
	}

	const Vector3 face_edges[3] = { vertex[0] - vertex[1], vertex[1] - vertex[2], vertex[2] - vertex[0] };
	for (int i = 0; i < 12; i++) {
		Vector3 from, to;
		p_aabb.get_edge(i, from, to);
		Vector3 edge = from - to;
		for (int j = 0; j < 3; j++) {
			Vector3 axis = Vector3::cross(edge, face_edges[j]);
			// Parallel edges give no usable axis. Skipping one can only let a pair pass as
			// intersecting, not separate it.
			if (axis.squared_length() < 0.0001f) {
				continue;
			}
			axis.normalize();
			float bmin, bmax;
			p_aabb.project_range(axis, bmin, bmax);
			float fmin = axis.dot(vertex[0]);
			float fmax = fmin;
			for (int k = 1; k < 3; k++) {
				float d = axis.dot(vertex[k]);
				fmin = MIN(fmin, d);
				fmax = MAX(fmax, d);
			}
			if (fmin > bmax || fmax < bmin) {
				return false;
			}
		}
	}
	return true;
}

int Face3::split_by_plane(const Plane &p_plane, Face3 *r_faces, bool *r_is_over, double p_epsilon) const {
	ERR_FAIL_COND_V(!has_area(p_epsilon), 0, "!has_area(_epsilon)", "0");

	Vector3 above[4];
	int above_count = 0;
	Vector3 below[4];
	int below_count = 0;

	float dist[3];
	int side[3]; // +1 over, -1 under, 0 within epsilon of the plane
	for (int i = 0; i < 3; i++) {
		dist[i] = p_plane.distance_to_point(vertex[i]);
		side[i] = ABS(dist[i]) <= p_epsilon ? 0 : (dist[i] > 0 ? 1 : -1);
	}

	// One walk round the edges builds both polygons and keeps the winding. With vertex 0 over and
	// 1 and 2 under, above gets v0, I01, I20 and below gets I01, v1, v2, I20, which makes three
	// faces.
	for (int i = 0; i < 3; i++) {
		int j = (i + 1) % 3;
		if (side[i] == 0) {
			// On the plane: the vertex belongs to both sides.
			ERR_FAIL_COND_V(above_count >= 4, 0, "above_count>=4", "0");
			above[above_count++] = vertex[i];
			ERR_FAIL_COND_V(below_count >= 4, 0, "below_count>=4", "0");
			below[below_count++] = vertex[i];
			continue;
		}
		if (side[i] > 0) {
			ERR_FAIL_COND_V(above_count >= 4, 0, "above_count>=4", "0");
			above[above_count++] = vertex[i];
		} else {
			ERR_FAIL_COND_V(below_count >= 4, 0, "below_count>=4", "0");
			below[below_count++] = vertex[i];
		}
		// Only an edge whose ends lie strictly on opposite sides crosses.
		// An end on the plane is added by its own turn, and an edge on one
		// side may still meet the plane within epsilon just past its end;
		// testing either would add a second copy of a point.
		if (side[j] != -side[i]) {
			continue;
		}
		Vector3 inters;
		if (p_plane.get_intersection_with_segment(vertex[i], vertex[j], inters, (float)p_epsilon) == Plane::INTERSECT_POINT) {
			ERR_FAIL_COND_V(above_count >= 4, 0, "above_count>=4", "0");
			above[above_count++] = inters;
			ERR_FAIL_COND_V(below_count >= 4, 0, "below_count>=4", "0");
			below[below_count++] = inters;
		}
	}

	// At most one side may be a quad, so r_faces and r_is_over need room for three entries.
	ERR_FAIL_COND_V(above_count >= 4 && below_count >= 4, 0, "above_count>=4 && below_count>=4", "0");

	int polygons_created = 0;
	// Fewer than three points mean the face merely touches this side. A face wholly within epsilon
	// of the plane fills both lists and is written twice, once per side.
	if (above_count >= 3) {
		r_faces[polygons_created] = Face3(above[0], above[1], above[2]);
		r_is_over[polygons_created] = true;
		polygons_created++;
		if (above_count == 4) {
			r_faces[polygons_created] = Face3(above[2], above[3], above[0]);
			r_is_over[polygons_created] = true;
			polygons_created++;
		}
	}
	if (below_count >= 3) {
		r_faces[polygons_created] = Face3(below[0], below[1], below[2]);
		r_is_over[polygons_created] = false;
		polygons_created++;
		if (below_count == 4) {
			r_faces[polygons_created] = Face3(below[2], below[3], below[0]);
			r_is_over[polygons_created] = false;
			polygons_created++;
		}
	}
	return polygons_created;
}
