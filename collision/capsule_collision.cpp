/*
 * Finds at most one contact between two capsules, or between a ray and a capsule, by reducing each
 * case to spheres and an infinite cylinder. Two capsules become one point on each axis segment,
 * taken from the middle of the overlap when the axes are nearly parallel and from
 * closest_segment_points otherwise, and collide_spheres judges those points. A ray is solved
 * against the cylinder first, and against one cap sphere when the side wall does not settle it.
 * Axes read from the frames must have unit length, because projections onto them are used as
 * distances. A result of 0 leaves position, normal and depth unwritten.
 */
#include "collision/capsule_collision.h"

#include <cmath>

namespace {

inline float dot3(const float *p_a, const float *p_b) {
	return p_a[0] * p_b[0] + p_a[1] * p_b[1] + p_a[2] * p_b[2];
}

inline void sub3(float *r, const float *p_a, const float *p_b) {
	r[0] = p_a[0] - p_b[0];
	r[1] = p_a[1] - p_b[1];
	r[2] = p_a[2] - p_b[2];
}

inline void copy3(float *r, const float *p_a) {
	r[0] = p_a[0];
	r[1] = p_a[1];
	r[2] = p_a[2];
}

// r = p_a + p_v * p_k
inline void add_scaled3(float *r, const float *p_a, const float *p_v, float p_k) {
	r[0] = p_a[0] + p_v[0] * p_k;
	r[1] = p_a[1] + p_v[1] * p_k;
	r[2] = p_a[2] + p_v[2] * p_k;
}

// Column p_col (0-2) of a rotation: a local axis.
inline void axis_of(const PosRot *p_posr, int p_col, float *r) {
	r[0] = p_posr->rotation[p_col];
	r[1] = p_posr->rotation[4 + p_col];
	r[2] = p_posr->rotation[8 + p_col];
}

inline float sq(float p_v) {
	return p_v * p_v;
}

} // namespace

void convert_pos_rot(const Matrix4 *p_matrix, PosRot *r_posr) {
	const float *m = p_matrix->elements;
	r_posr->position[0] = m[12];
	r_posr->position[1] = m[13];
	r_posr->position[2] = m[14];
	// The matrix keeps its columns one after another, so this transposes them into rows of four.
	// For i = 1, elements 1, 5, 9 and 13 fill rotation[4] to rotation[7], which lets axis_of read
	// a local axis with a stride of 4.
	for (int i = 0; i < 3; i++) {
		r_posr->rotation[i * 4 + 0] = m[i];
		r_posr->rotation[i * 4 + 1] = m[4 + i];
		r_posr->rotation[i * 4 + 2] = m[8 + i];
		r_posr->rotation[i * 4 + 3] = m[12 + i];
	}
}

int collide_spheres(const float *p_center1, float p_radius1, const float *p_center2, float p_radius2, CapsuleContact *r_contact) {
	float diff[3];
	sub3(diff, p_center1, p_center2);
	float d = std::sqrt(dot3(diff, diff));
	// Spheres that just touch pass this test and give a contact of depth 0.
	if (!(d <= p_radius1 + p_radius2)) {
		return 0; // apart, or not a number
	}
	if (d <= 0) {
		copy3(r_contact->position, p_center1);
		r_contact->normal[0] = 1;
		r_contact->normal[1] = 0;
		r_contact->normal[2] = 0;
		r_contact->depth = p_radius1 + p_radius2;
		return 1;
	}
	float inv = 1.0f / d;
	r_contact->normal[0] = diff[0] * inv;
	r_contact->normal[1] = diff[1] * inv;
	r_contact->normal[2] = diff[2] * inv;
	// This is halfway between the two surfaces. With centres at x = 3 and x = 0 and radii 1 and
	// 2.5, d is 3 and the offset is -0.75, giving x = 2.25, midway between the surfaces at 2 and
	// 2.5; the depth is 0.5.
	add_scaled3(r_contact->position, p_center1, r_contact->normal, (p_radius2 - p_radius1 - d) * 0.5f);
	r_contact->depth = p_radius1 + p_radius2 - d;
	return 1;
}

void closest_segment_points(const float *p_a1, const float *p_a2, const float *p_b1, const float *p_b2, float *r_cp1, float *r_cp2) {
	float A[3], B[3], tmp[3], n[3];
	sub3(A, p_a2, p_a1);
	sub3(B, p_b2, p_b1);

	// The four end-point pairs first; they also catch zero-length segments,
	// so the divisions below never divide by zero.
	sub3(tmp, p_b1, p_a1);
	// The da values place an end of b along A, and the db values compare the same pair along B. A
	// pair of ends is the answer when neither point can move along its own segment without
	// increasing the distance.
	float da1 = dot3(A, tmp);
	float db1 = dot3(B, tmp);
	if (da1 <= 0 && db1 >= 0) {
		copy3(r_cp1, p_a1);
		copy3(r_cp2, p_b1);
		return;
	}

	sub3(tmp, p_b2, p_a1);
	float da2 = dot3(A, tmp);
	float db2 = dot3(B, tmp);
	if (da2 <= 0 && db2 <= 0) {
		copy3(r_cp1, p_a1);
		copy3(r_cp2, p_b2);
		return;
	}

	sub3(tmp, p_b1, p_a2);
	float da3 = dot3(A, tmp);
	float db3 = dot3(B, tmp);
	if (da3 >= 0 && db3 >= 0) {
		copy3(r_cp1, p_a2);
		copy3(r_cp2, p_b1);
		return;
	}

	sub3(tmp, p_b2, p_a2);
	float da4 = dot3(A, tmp);
	float db4 = dot3(B, tmp);
	if (da4 >= 0 && db4 <= 0) {
		copy3(r_cp1, p_a2);
		copy3(r_cp2, p_b2);
		return;
	}

	// An end point of b against the inside of a.
	float la = dot3(A, A);
	// b1 projects between a1 and a2, so k is its fraction along a. n runs from that foot to b1,
	// and b1 is the nearest point of b only if going on along B does not lead back towards a.
	if (da1 >= 0 && da3 <= 0) {
		float k = da1 / la;
		sub3(tmp, p_b1, p_a1);
		add_scaled3(n, tmp, A, -k);
		if (dot3(B, n) >= 0) {
			add_scaled3(r_cp1, p_a1, A, k);
			copy3(r_cp2, p_b1);
			return;
		}
	}
	if (da2 >= 0 && da4 <= 0) {
		float k = da2 / la;
		sub3(tmp, p_b2, p_a1);
		add_scaled3(n, tmp, A, -k);
		if (dot3(B, n) <= 0) {
			add_scaled3(r_cp1, p_a1, A, k);
			copy3(r_cp2, p_b2);
			return;
		}
	}

	// An end point of a against the inside of b.
	float lb = dot3(B, B);
	// db1 was measured from a1 to b1, so the way along b from b1 to a1 has the opposite sign.
	if (db1 <= 0 && db2 >= 0) {
		float k = -db1 / lb;
		sub3(tmp, p_a1, p_b1);
		add_scaled3(n, tmp, B, -k);
		if (dot3(A, n) >= 0) {
			copy3(r_cp1, p_a1);
			add_scaled3(r_cp2, p_b1, B, k);
			return;
		}
	}
	if (db3 <= 0 && db4 >= 0) {
		float k = -db3 / lb;
		sub3(tmp, p_a2, p_b1);
		add_scaled3(n, tmp, B, -k);
		if (dot3(A, n) <= 0) {
			copy3(r_cp1, p_a2);
			add_scaled3(r_cp2, p_b1, B, k);
			return;
		}
	}

	// Inside against inside.
	float k = dot3(A, B);
	float det = la * lb - k * k;
	if (det <= 0) {
		copy3(r_cp1, p_a1);
		copy3(r_cp2, p_b1);
		return;
	}
	det = 1.0f / det;
	float alpha = (lb * da1 - k * db1) * det;
	float beta = (k * da1 - la * db1) * det;
	add_scaled3(r_cp1, p_a1, A, alpha);
	add_scaled3(r_cp2, p_b1, B, beta);
}

int collide_capsule_capsule(CapsuleShape *p_capsule1, CapsuleShape *p_capsule2, int, CapsuleContact *r_contact, int) {
	r_contact->geom_A = p_capsule1;
	r_contact->geom_B = p_capsule2;

	const float *p1 = p_capsule1->posr->position;
	const float *p2 = p_capsule2->posr->position;
	float u1[3], u2[3];
	axis_of(p_capsule1->posr, 1, u1);
	axis_of(p_capsule2->posr, 1, u2);
	float h1 = p_capsule1->length * 0.5f;
	float h2 = p_capsule2->length * 0.5f;
	float r1 = p_capsule1->radius;
	float r2 = p_capsule2->radius;

	float d = dot3(u1, u2);
	// The negated comparison also sends a NaN here.
	if (!(1 - d * d >= 0.00001f)) {
		// Parallel axes: when their segments overlap along the axis, collide
		// the spheres in the middle of the overlap.
		if (d < 0) {
			u2[0] = -u2[0];
			u2[1] = -u2[1];
			u2[2] = -u2[2];
		}
		float diff[3];
		sub3(diff, p1, p2);
		// k is the height of centre 1 above centre 2, so height alpha on capsule 1 is alpha + k on
		// capsule 2. With h1 = 2, h2 = 1 and k = 2, the overlap runs from -2 to -1, so alpha is
		// -1.5 and the second point lies at 0.5.
		float k = dot3(u1, diff);
		float lo = -h1;
		if (-h2 - k > lo) {
			lo = -h2 - k;
		}
		float hi = h1;
		if (h2 - k < hi) {
			hi = h2 - k;
		}
		if (lo <= hi) {
			float alpha = (lo + hi) * 0.5f;
			float c1[3], c2[3];
			add_scaled3(c1, p1, u1, alpha);
			add_scaled3(c2, p2, u2, alpha + k);
			return collide_spheres(c1, r1, c2, r2, r_contact);
		}
	}

	// Parallel capsules placed end to end arrive here too. A flipped u2 then only exchanges b1 and
	// b2.
	float a1[3], a2[3], b1[3], b2[3], cp1[3], cp2[3];
	add_scaled3(a1, p1, u1, h1);
	add_scaled3(a2, p1, u1, -h1);
	add_scaled3(b1, p2, u2, h2);
	add_scaled3(b2, p2, u2, -h2);
	closest_segment_points(a1, a2, b1, b2, cp1, cp2);
	return collide_spheres(cp1, r1, cp2, r2, r_contact);
}

int collide_ray_capsule(CapsuleShape *p_ray, CapsuleShape *p_capsule, int, CapsuleContact *r_contact, int) {
	r_contact->geom_A = p_ray;
	r_contact->geom_B = p_capsule;

	const float *o = p_ray->posr->position;
	float v[3], u[3];
	axis_of(p_ray->posr, 2, v);
	float length = p_ray->radius;
	const float *p = p_capsule->posr->position;
	axis_of(p_capsule->posr, 1, u);
	float r = p_capsule->radius;
	float h = p_capsule->length * 0.5f;

	float cs[3], q[3];
	sub3(cs, o, p);
	// k is the height of the ray's start along the axis, and q is the perpendicular from the start
	// to the axis line.
	float k = dot3(u, cs);
	q[0] = k * u[0] - cs[0];
	q[1] = k * u[1] - cs[1];
	q[2] = k * u[2] - cs[2];
	// Below 0: the ray starts within the infinite cylinder.
	float C = dot3(q, q) - r * r;

	bool inside = false;
	// Being within the cylinder is not enough: the start must also lie within the radius of the
	// nearest point of the axis segment, which is why k is clamped first.
	if (C < 0) {
		if (k < -h) {
			k = -h;
		} else if (k > h) {
			k = h;
		}
		float axis_point[3], rel[3];
		add_scaled3(axis_point, p, u, k);
		sub3(rel, o, axis_point);
		if (dot3(rel, rel) < r * r) {
			inside = true;
		}
	}

	float cap_offset;
	if (C < 0 && !inside) {
		// Beside a cap, within the cylinder's extension.
		cap_offset = k >= 0 ? h : -h;
	} else {
		// After a distance alpha the perpendicular is q + alpha * w, and its length must equal r.
		// A start 5 from the axis, aimed straight at it with r = 1, gives a = 1, b = -10 and C =
		// 24, so the near root is 4.
		float uv = dot3(u, v);
		float w[3];
		w[0] = uv * u[0] - v[0];
		w[1] = uv * u[1] - v[1];
		w[2] = uv * u[2] - v[2];
		float a = dot3(w, w);
		float b = 2 * dot3(q, w);
		float D = b * b - 4 * a * C;
		// A ray along the axis never meets the side wall (a is 0: the
		// quadratic has no solution); it can only leave through a cap.
		if (D < 0 || !(a > 1e-12f)) {
			if (!inside) {
				return 0;
			}
			cap_offset = uv < 0 ? -h : h;
		} else {
			float root = std::sqrt(D);
			float alpha = (-b - root) / (2 * a);
			// A negative near root lies behind the start. From inside, the far root is where the
			// ray leaves the wall.
			if (alpha < 0) {
				alpha = (-b + root) / (2 * a);
				if (alpha < 0) {
					return 0;
				}
			}
			if (alpha > length) {
				return 0;
			}
			float x[3], rel[3], axis_point[3];
			add_scaled3(x, o, v, alpha);
			sub3(rel, x, p);
			float kx = dot3(rel, u);
			if (kx >= -h && kx <= h) {
				add_scaled3(axis_point, p, u, kx);
				copy3(r_contact->position, x);
				float sign = inside ? -1.0f : 1.0f;
				r_contact->normal[0] = sign * (x[0] - axis_point[0]);
				r_contact->normal[1] = sign * (x[1] - axis_point[1]);
				r_contact->normal[2] = sign * (x[2] - axis_point[2]);
				safe_normalize3(r_contact->normal);
				r_contact->depth = alpha;
				return 1;
			}
			// The wall was met beyond the segment's end, where the capsule has only its cap.
			cap_offset = kx >= 0 ? h : -h;
		}
	}

	// The hemisphere at the chosen end.
	float s[3], qs[3];
	add_scaled3(s, p, u, cap_offset);
	sub3(qs, o, s);
	float b = dot3(qs, v);
	float Cs = dot3(qs, qs) - r * r;
	float D = b * b - Cs;
	if (D < 0) {
		return 0;
	}
	float root = std::sqrt(D);
	float alpha;
	// From inside the capsule but outside this cap's sphere, the near root is a crossing within
	// the body, so the far one is the exit. Starting at the centre with h = 2 and r = 1, along the
	// axis, the roots are 1 and 3, and 3 is the tip.
	if (inside && Cs >= 0) {
		alpha = -b + root;
		if (alpha < 0) {
			return 0;
		}
	} else {
		alpha = -b - root;
		if (alpha < 0) {
			alpha = -b + root;
			if (alpha < 0) {
				return 0;
			}
		}
	}
	if (alpha > length) {
		return 0;
	}
	add_scaled3(r_contact->position, o, v, alpha);
	float sign = (Cs < 0 || inside) ? -1.0f : 1.0f;
	r_contact->normal[0] = sign * (r_contact->position[0] - s[0]);
	r_contact->normal[1] = sign * (r_contact->position[1] - s[1]);
	r_contact->normal[2] = sign * (r_contact->position[2] - s[2]);
	safe_normalize3(r_contact->normal);
	r_contact->depth = alpha;
	return 1;
}

int safe_normalize3(float *r_v) {
	float ax = std::fabs(r_v[0]);
	float ay = std::fabs(r_v[1]);
	float az = std::fabs(r_v[2]);
	float big;
	if (ax < ay) {
		big = ay >= az ? ay : az;
	} else if (ax < az) {
		big = az;
	} else {
		if (ax == 0) {
			r_v[0] = 1;
			r_v[1] = 0;
			r_v[2] = 0;
			return 0;
		}
		// For (3e20, 4e20, 0) the squares would overflow a float; divided by 4e20 it becomes
		// (0.75, 1, 0), with length 1.25, and ends as (0.6, 0.8, 0).
		big = ax;
	}
	// Scaling by the largest magnitude first keeps the squares in range.
	r_v[0] /= big;
	r_v[1] /= big;
	r_v[2] /= big;
	float inv = 1.0f / std::sqrt(r_v[0] * r_v[0] + r_v[1] * r_v[1] + r_v[2] * r_v[2]);
	r_v[0] *= inv;
	r_v[1] *= inv;
	r_v[2] *= inv;
	return 1;
}
