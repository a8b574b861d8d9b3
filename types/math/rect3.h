#ifndef TYPES_MATH_RECT3_H
#define TYPES_MATH_RECT3_H

#include "types/math/plane.h"
#include "types/math/vector3.h"

// Axis-aligned box: the minimum corner and the extent. Nothing keeps the
// size non-negative; operations that care test it.
class Rect3 {
public:
	enum {
		INTERSECT_NONE = 0,
		INTERSECT_CROSS = 1,
		INTERSECT_CONTAINS = 2,
		INTERSECT_IS_CONTAINED = 3
	};

	Vector3 pos;
	Vector3 size;

	constexpr Rect3() {}
	constexpr Rect3(const Vector3 &p_pos, const Vector3 &p_size) :
			pos(p_pos), size(p_size) {}

	bool is_empty_area() const { return size.x <= 0 || size.y <= 0 || size.z <= 0; }
	// The volume; negative sizes are not special.
	float get_area() const { return size.x * size.y * size.z; }
	// The overlap box; touching boxes give a zero size on that axis,
	// disjoint ones the all-zero box.
	Rect3 get_intersection_with(const Rect3 &p_box) const;

	// Touching counts.
	bool intersects(const Rect3 &p_box) const {
		return !(p_box.pos.x + p_box.size.x < pos.x || p_box.pos.x > pos.x + size.x ||
				p_box.pos.y + p_box.size.y < pos.y || p_box.pos.y > pos.y + size.y ||
				p_box.pos.z + p_box.size.z < pos.z || p_box.pos.z > pos.z + size.z);
	}
	// Boundaries included.
	bool contains(const Rect3 &p_box) const {
		return pos.x <= p_box.pos.x && pos.y <= p_box.pos.y && pos.z <= p_box.pos.z &&
				p_box.pos.x + p_box.size.x <= pos.x + size.x &&
				p_box.pos.y + p_box.size.y <= pos.y + size.y &&
				p_box.pos.z + p_box.size.z <= pos.z + size.z;
	}
	// Grows to enclose the other box; a fresh Rect3() is not special, so the
	// origin stays enclosed.
	void merge_with(const Rect3 &p_box);
	void expand_to(const Vector3 &p_point) {
		Vector3 lo = pos, hi = pos + size;
		lo.min(p_point);
		hi.max(p_point);
		pos = lo;
		size = hi - lo;
	}
	Rect3 &grow_by(float p_amount);

	// Ties go to the lower axis.
	int get_longest_axis_index() const;
	float get_longest_axis_size() const;
	Vector3 get_longest_axis() const;

	// One of the 12 edges (0-3 around the bottom face, 4-7 around the top,
	// 8-11 upright); another index is reported and leaves the outputs.
	void get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const;
	// Smallest and largest dot product of the corners with the axis.
	void project_range(const Vector3 &p_axis, float &r_min, float &r_max) const;
	bool intersects_plane(const Plane &p_plane) const;
	// Conservative: false only when one plane has every corner in front.
	bool intersects_convex_poly(const Plane *p_planes, int p_count) const {
		for (int i = 0; i < p_count; i++) {
			const Plane &p = p_planes[i];
			bool all_over = true;
			for (int c = 0; c < 8 && all_over; c++) {
				Vector3 corner(pos.x + ((c & 1) ? size.x : 0),
						pos.y + ((c & 2) ? size.y : 0),
						pos.z + ((c & 4) ? size.z : 0));
				all_over = p.normal.dot(corner) > p.d;
			}
			if (all_over) {
				return false;
			}
		}
		return true;
	}
	// Clips the segment against the six faces: r_clip is where it enters
	// (p_from itself when it starts inside), r_normal the face's outward
	// normal (zero when it starts inside).
	bool intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_clip, Vector3 &r_normal) const;
	int get_intersection_type(const Rect3 &p_box, int p_tolerance) const;

	bool operator==(const Rect3 &p_box) const { return pos == p_box.pos && size == p_box.size; }
	bool operator!=(const Rect3 &p_box) const { return !(*this == p_box); }
};

#endif
