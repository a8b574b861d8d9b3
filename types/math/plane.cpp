/*
 * Builds planes and finds where they meet segments, rays, lines and other planes. The line queries
 * take normal . p - d at one point and divide it by the rate at which it changes along the line. A
 * rate within p_epsilon of zero counts as parallel, which also guards the division. Intersection
 * and clipping results come back through reference arguments.
 */
#include "types/math/plane.h"

Plane::Plane(const Vector3 &p_p1, const Vector3 &p_p2, const Vector3 &p_p3, ClockDirection p_dir) {
	if (p_dir == CLOCKWISE) {
		// The order of the factors picks the side the normal faces: (0, 0, 0), (1, 0, 0), (0, 1,
		// 0) give (0, 0, -1) here and (0, 0, 1) below.
		normal = Vector3::cross(p_p1 - p_p3, p_p1 - p_p2);
	} else {
		normal = Vector3::cross(p_p1 - p_p2, p_p1 - p_p3);
	}
	normal.normalize();
	d = normal.dot(p_p1);
}

Plane &Plane::normalize() {
	float l = normal.length();
	if (l == 0) {
		normal.zero();
		d = 0;
		return *this;
	}
	normal.x /= l;
	normal.y /= l;
	normal.z /= l;
	d /= l;
	return *this;
}

Vector3 Plane::get_any_perpendicular_normal() const {
	Vector3 start(1, 0, 0);
	if (Math::absf(normal.dot(start)) > 0.99f) {
		start = Vector3(0, 1, 0);
	}
	// Removes the part of start along the normal; the rest is perpendicular only if the normal has
	// unit length.
	Vector3 v = start - normal * normal.dot(start);
	v.normalize();
	return v;
}

bool Plane::get_intersection_with_planes(const Plane &p_plane2, const Plane &p_plane3, Vector3 &r_out) const {
	const Vector3 &n1 = normal;
	const Vector3 &n2 = p_plane2.normal;
	const Vector3 &n3 = p_plane3.normal;
	Vector3 c23 = Vector3::cross(n2, n3);
	float det = n1.dot(c23);
	// The triple product of the normals nears zero when they lie close to one common plane.
	if (Math::absd(det) <= 0.00001) {
		return false;
	}
	float inv = 1.0f / det;
	r_out = (c23 * d + Vector3::cross(n3, n1) * p_plane2.d + Vector3::cross(n1, n2) * p_plane3.d) * inv;
	return true;
}

int Plane::get_intersection_with_segment(const Vector3 &p_a, const Vector3 &p_b, Vector3 &r_out, float p_epsilon) const {
	Vector3 seg = p_a - p_b;
	float den = normal.dot(seg);
	if (Math::absf(den) <= p_epsilon) {
		return INTERSECT_NONE;
	}
	float t = (normal.dot(p_a) - d) / den;
	// t is a fraction of the segment, so the tolerance grows with its length.
	if (t < -p_epsilon || t > 1 + p_epsilon) {
		return INTERSECT_NONE;
	}
	r_out = p_a - seg * t;
	return INTERSECT_POINT;
}

int Plane::get_intersection_with_ray(const Vector3 &p_origin, const Vector3 &p_dir, Vector3 &r_out, float p_epsilon) const {
	float den = normal.dot(p_dir);
	if (Math::absf(den) <= p_epsilon) {
		return INTERSECT_NONE;
	}
	float t = (normal.dot(p_origin) - d) / den;
	float s = -t;
	if (s < -p_epsilon) {
		return INTERSECT_NONE;
	}
	r_out = p_origin + p_dir * s;
	return INTERSECT_POINT;
}

int Plane::get_intersection_with_rect(const Vector3 &p_origin, const Vector3 &p_dir, Vector3 &r_out, float p_epsilon) const {
	float den = normal.dot(p_dir);
	float dist = normal.dot(p_origin) - d;
	if (Math::absf(den) <= p_epsilon) {
		// Parallel: the line either lies in the plane or never meets it.
		if (Math::absf(dist) <= p_epsilon) {
			r_out = p_origin;
			return INTERSECT_COPLANAR;
		}
		return INTERSECT_NONE;
	}
	r_out = p_origin - p_dir * (dist / den);
	return INTERSECT_POINT;
}

bool Plane::get_segment_over(Vector3 &r_a, Vector3 &r_b, float p_epsilon) const {
	Vector3 seg = r_a - r_b;
	float den = normal.dot(seg);
	float da = normal.dot(r_a);
	if (Math::absf(den) <= p_epsilon) {
		return da > d;
	}
	float r = (da - d) / den;
	if (r >= -p_epsilon && r <= 1 + p_epsilon) {
		Vector3 c = r_a + (r_b - r_a) * r;
		// The side of r_a decides which end moves. For the plane z = 0 with r_a.z = -1 and r_b.z =
		// 3, r is 0.25 and r_a moves to z = 0.
		if (da <= d) {
			r_a = c;
		} else {
			r_b = c;
		}
		return true;
	}
	return da > d;
}

bool Plane::get_segment_under(Vector3 &r_a, Vector3 &r_b, float p_epsilon) const {
	Vector3 seg = r_a - r_b;
	float den = normal.dot(seg);
	float da = normal.dot(r_a);
	if (Math::absf(den) <= p_epsilon) {
		return da <= d;
	}
	float r = (da - d) / den;
	if (r >= -p_epsilon && r <= 1 + p_epsilon) {
		Vector3 c = r_a + (r_b - r_a) * r;
		if (da > d) {
			r_a = c;
		} else {
			r_b = c;
		}
		return true;
	}
	return da <= d;
}
