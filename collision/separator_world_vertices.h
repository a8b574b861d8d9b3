#ifndef COLLISION_SEPARATOR_WORLD_VERTICES_H
#define COLLISION_SEPARATOR_WORLD_VERTICES_H

#include "collision/contact_solver.h"
#include "collision/convex_polygon_volume.h"
#include "collision/separating_axis.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Used by the separators of convex polyhedra only.

#if defined(__SSE__)
// Up to four axes side by side, one to a lane (the last one repeated to
// fill four), so that a point is projected on all of them at once, each
// product and sum in the order Vector3::dot takes them.
struct AxisLanes {
	__m128 x, y, z;
	AxisLanes(const Vector3 *p_axes, int p_count) {
		alignas(16) float ax[4], ay[4], az[4];
		for (int i = 0; i < 4; i++) {
			const Vector3 &a = p_axes[i < p_count ? i : p_count - 1];
			ax[i] = a.x;
			ay[i] = a.y;
			az[i] = a.z;
		}
		x = _mm_load_ps(ax);
		y = _mm_load_ps(ay);
		z = _mm_load_ps(az);
	}
	__m128 dot(float p_x, float p_y, float p_z) const {
		return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p_x), x), _mm_mul_ps(_mm_set1_ps(p_y), y)), _mm_mul_ps(_mm_set1_ps(p_z), z));
	}
};
#endif

// Vertices of a volume in world space, transformed once per call and then
// projected onto every candidate axis. The arithmetic is the volume's own
// (project_range transforms each vertex the same way), so the intervals are
// exactly those project_range would give; larger volumes than the buffer
// holds go through project_range itself.
class SeparatorWorldVertices {
public:
	enum {
		MAX_VERTICES = 64
	};

private:
	// Plain storage, one array per coordinate, padded to a multiple of four
	// with copies of the last vertex (which changes no minimum or maximum).
	alignas(16) float xs[MAX_VERTICES];
	alignas(16) float ys[MAX_VERTICES];
	alignas(16) float zs[MAX_VERTICES];
	int count;
	int padded;
	const ConvexPolygonVolume &volume;
	const Matrix4 &transform;

public:
	SeparatorWorldVertices(const ConvexPolygonVolume &p_volume, const Matrix4 &p_transform) :
			count(p_volume.get_vertex_count()), padded(0), volume(p_volume), transform(p_transform) {
		if (count > MAX_VERTICES || count <= 0) {
			return;
		}
		const Vector3 *local = p_volume.get_vertex_array();
		const float *e = p_transform.elements;
		for (int i = 0; i < count; i++) {
			const Vector3 &v = local[i];
			xs[i] = e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12];
			ys[i] = e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13];
			zs[i] = e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14];
		}
		padded = (count + 3) & ~3;
		for (int i = count; i < padded; i++) {
			xs[i] = xs[count - 1];
			ys[i] = ys[count - 1];
			zs[i] = zs[count - 1];
		}
	}

	// Vertex i in world space, reported by the volume (and taken as its
	// origin) when out of range, as get_vertex does.
	Vector3 get_checked(int p_i) const {
		if (p_i < 0 || p_i >= count) {
			Vector3 v = volume.get_vertex(p_i);
			transform.transform(v);
			return v;
		}
		return get(p_i);
	}

	// Vertex i in world space, as Matrix4::transform gives it.
	Vector3 get(int p_i) const {
		if (count > MAX_VERTICES) {
			Vector3 v = volume.get_vertex(p_i);
			transform.transform(v);
			return v;
		}
		return Vector3(xs[p_i], ys[p_i], zs[p_i]);
	}
	int size() const { return count; }

	// The intervals on up to four axes at once, each exactly the one
	// project gives for that axis (the same sums, and a projection that is
	// not a number passed over the same way).
	void project4(const Vector3 *p_axes, int p_count, float *r_min, float *r_max) const {
#if defined(__SSE__)
		if (count > MAX_VERTICES || count <= 0 || p_count < 1 || p_count > 4) {
#endif
			for (int i = 0; i < p_count; i++) {
				project(p_axes[i], r_min[i], r_max[i]);
			}
#if defined(__SSE__)
			return;
		}
		const AxisLanes lanes(p_axes, p_count);
		__m128 mn = lanes.dot(xs[0], ys[0], zs[0]);
		__m128 mx = mn;
		for (int i = 1; i < count; i++) {
			__m128 d = lanes.dot(xs[i], ys[i], zs[i]);
			mn = _mm_min_ps(d, mn);
			mx = _mm_max_ps(d, mx);
		}
		alignas(16) float lo[4], hi[4];
		_mm_store_ps(lo, mn);
		_mm_store_ps(hi, mx);
		for (int i = 0; i < p_count; i++) {
			r_min[i] = lo[i];
			r_max[i] = hi[i];
		}
#endif
	}

	void project(const Vector3 &p_axis, float &r_min, float &r_max) const {
		if (count > MAX_VERTICES || count <= 0) {
			volume.project_range(p_axis, transform, r_min, r_max);
			return;
		}
		// Each projection is x * ax + y * ay + z * az in that order, as
		// Vector3::dot computes it; a projection that is not a number is
		// passed over as the one-at-a-time comparisons would.
#if defined(__SSE__)
		const __m128 ax = _mm_set1_ps(p_axis.x);
		const __m128 ay = _mm_set1_ps(p_axis.y);
		const __m128 az = _mm_set1_ps(p_axis.z);
		__m128 mn = _mm_set1_ps(xs[0] * p_axis.x + ys[0] * p_axis.y + zs[0] * p_axis.z);
		__m128 mx = mn;
		for (int i = 0; i < padded; i += 4) {
			__m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(xs + i), ax), _mm_mul_ps(_mm_load_ps(ys + i), ay)), _mm_mul_ps(_mm_load_ps(zs + i), az));
			mn = _mm_min_ps(d, mn);
			mx = _mm_max_ps(d, mx);
		}
		alignas(16) float lo[4], hi[4];
		_mm_store_ps(lo, mn);
		_mm_store_ps(hi, mx);
		float rmn = lo[0], rmx = hi[0];
		for (int i = 1; i < 4; i++) {
			if (lo[i] < rmn) {
				rmn = lo[i];
			}
			if (hi[i] > rmx) {
				rmx = hi[i];
			}
		}
		r_min = rmn;
		r_max = rmx;
#else
		float mn = xs[0] * p_axis.x + ys[0] * p_axis.y + zs[0] * p_axis.z;
		float mx = mn;
		for (int i = 1; i < count; i++) {
			float d = xs[i] * p_axis.x + ys[i] * p_axis.y + zs[i] * p_axis.z;
			if (d < mn) {
				mn = d;
			}
			if (d > mx) {
				mx = d;
			}
		}
		r_min = mn;
		r_max = mx;
#endif
	}
};

// The separating-axis search of a convex polyhedron against another volume
// projected through its own project_range: each candidate axis is tested on
// the polyhedron's interval first, so the best axis points from the other
// volume towards the polyhedron.
class ConvexSeparatingAxes {
	const SeparatorWorldVertices &convex;
	const Volume &other;
	const Matrix4 &other_transform;

public:
	float best_depth = 1e15f;
	Vector3 best_axis;

	// False when the axis separates the two.
	bool test(const Vector3 &p_axis) {
		float min_C = 0, max_C = 0, min_O = 0, max_O = 0;
		convex.project(p_axis, min_C, max_C);
		other.project_range(p_axis, other_transform, min_O, max_O);
		return test_separating_axis(p_axis, best_depth, best_axis, min_C, max_C, min_O, max_O);
	}
	// Some axis was tested and none separated.
	bool found() const { return best_depth != 1e15f; }

	ConvexSeparatingAxes(const SeparatorWorldVertices &p_convex, const Volume &p_other, const Matrix4 &p_other_transform) :
			convex(p_convex), other(p_other), other_transform(p_other_transform) {}
};

#endif
