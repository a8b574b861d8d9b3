#ifndef COLLISION_SEPARATOR_WORLD_VERTICES_H
#define COLLISION_SEPARATOR_WORLD_VERTICES_H

#include "collision/convex_polygon_volume.h"

// Used by the separators of convex polyhedra only.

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
	// Plain storage: only the first `count` entries are ever written or read.
	struct Point {
		float x, y, z;
	};
	Point points[MAX_VERTICES];
	int count;
	const ConvexPolygonVolume &volume;
	const Matrix4 &transform;

public:
	SeparatorWorldVertices(const ConvexPolygonVolume &p_volume, const Matrix4 &p_transform) :
			count(p_volume.get_vertex_count()), volume(p_volume), transform(p_transform) {
		if (count > MAX_VERTICES) {
			return;
		}
		const Vector3 *local = p_volume.get_vertex_array();
		const float *e = p_transform.elements;
		for (int i = 0; i < count; i++) {
			const Vector3 &v = local[i];
			points[i].x = e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12];
			points[i].y = e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13];
			points[i].z = e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14];
		}
	}

	// Vertex i in world space, as Matrix4::transform gives it.
	Vector3 get(int p_i) const {
		if (count > MAX_VERTICES) {
			Vector3 v = volume.get_vertex(p_i);
			transform.transform(v);
			return v;
		}
		return Vector3(points[p_i].x, points[p_i].y, points[p_i].z);
	}
	int size() const { return count; }

	void project(const Vector3 &p_axis, float &r_min, float &r_max) const {
		if (count > MAX_VERTICES || count <= 0) {
			volume.project_range(p_axis, transform, r_min, r_max);
			return;
		}
		// The same products and sums as Vector3::dot.
		float mn = points[0].x * p_axis.x + points[0].y * p_axis.y + points[0].z * p_axis.z;
		float mx = mn;
		for (int i = 1; i < count; i++) {
			float d = points[i].x * p_axis.x + points[i].y * p_axis.y + points[i].z * p_axis.z;
			if (d < mn) {
				mn = d;
			}
			if (d > mx) {
				mx = d;
			}
		}
		r_min = mn;
		r_max = mx;
	}
};

#endif
