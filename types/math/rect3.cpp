/*
 * Box arithmetic for overlap, merging, growing, edges and hit tests, working from the low corner
 * pos and the high corner pos + size. The corner tests share the corner helper, the longest-axis
 * getters both rest on get_longest_axis_index, and get_intersection_type classifies the volume
 * that get_intersection_with leaves. Sizes are used with their signs as they come, so callers
 * decide what a negative one means.
 */
#include "types/math/rect3.h"

#include <climits>

Rect3 Rect3::get_intersection_with(const Rect3 &p_box) const {
	Vector3 a_lo = pos, a_hi = pos + size;
	Vector3 b_lo = p_box.pos, b_hi = p_box.pos + p_box.size;
	// Without this exit a gap would give a negative size, and gaps on two axes would multiply to a
	// positive volume in get_area.
	if (b_hi.x < a_lo.x || b_lo.x > a_hi.x ||
			b_hi.y < a_lo.y || b_lo.y > a_hi.y ||
			b_hi.z < a_lo.z || b_lo.z > a_hi.z) {
		return Rect3();
	}
	// The overlap runs from the greater low corner to the lesser high corner: x spans 0..4 and
	// 3..9 give pos 3, size 1.
	Vector3 lo = a_lo;
	lo.max(b_lo);
	Vector3 hi = a_hi;
	hi.min(b_hi);
	return Rect3(lo, hi - lo);
}

void Rect3::merge_with(const Rect3 &p_box) {
	// Both corners are taken before pos changes, because size is measured from pos.
	Vector3 lo = pos, hi = pos + size;
	lo.min(p_box.pos);
	hi.max(p_box.pos + p_box.size);
	pos = lo;
	size = hi - lo;
}

Rect3 &Rect3::grow_by(float p_amount) {
	pos = pos - Vector3(p_amount, p_amount, p_amount);
	// Twice the amount, since pos has already moved back by one. A negative amount shrinks the box
	// and can turn a size negative: 2 grown by -1.5 becomes -1.
	size = size + Vector3(p_amount, p_amount, p_amount) * 2;
	return *this;
}

int Rect3::get_longest_axis_index() const {
	int axis = 0;
	float longest = size.x;
	if (size.y > longest) {
		axis = 1;
		longest = size.y;
	}
	if (size.z > longest) {
		axis = 2;
	}
	return axis;
}

float Rect3::get_longest_axis_size() const {
	switch (get_longest_axis_index()) {
		case 1:
			return size.y;
		case 2:
			return size.z;
		default:
			return size.x;
	}
}

Vector3 Rect3::get_longest_axis() const {
	switch (get_longest_axis_index()) {
		case 1:
			return Vector3(0, 1, 0);
		case 2:
			return Vector3(0, 0, 1);
		default:
			return Vector3(1, 0, 0);
	}
}

void Rect3::get_edge(int p_edge, Vector3 &r_from, Vector3 &r_to) const {
	ERR_FAIL_INDEX(p_edge, 12, "p_edge", "12");
	const float x0 = pos.x, y0 = pos.y, z0 = pos.z;
	const float x1 = pos.x + size.x, y1 = pos.y + size.y, z1 = pos.z + size.z;
	// Each bottom edge starts where the next one ends, each top edge starts where the previous one
	// ends, and the upright ones run from y0 to y1.
	switch (p_edge) {
		case 0:
			r_from = Vector3(x1, y0, z0);
			r_to = Vector3(x0, y0, z0);
			break;
		case 1:
			r_from = Vector3(x1, y0, z1);
			r_to = Vector3(x1, y0, z0);
			break;
		case 2:
			r_from = Vector3(x0, y0, z1);
			r_to = Vector3(x1, y0, z1);
			break;
		case 3:
			r_from = Vector3(x0, y0, z0);
			r_to = Vector3(x0, y0, z1);
			break;
		case 4:
			r_from = Vector3(x0, y1, z0);
			r_to = Vector3(x1, y1, z0);
			break;
		case 5:
			r_from = Vector3(x1, y1, z0);
			r_to = Vector3(x1, y1, z1);
			break;
		case 6:
			r_from = Vector3(x1, y1, z1);
			r_to = Vector3(x0, y1, z1);
			break;
		case 7:
			r_from = Vector3(x0, y1, z1);
			r_to = Vector3(x0, y1, z0);
			break;
		case 8:
			r_from = Vector3(x0, y0, z1);
			r_to = Vector3(x0, y1, z1);
			break;
		case 9:
			r_from = Vector3(x0, y0, z0);
			r_to = Vector3(x0, y1, z0);
			break;
		case 10:
			r_from = Vector3(x1, y0, z0);
			r_to = Vector3(x1, y1, z0);
			break;
		default:
			r_from = Vector3(x1, y0, z1);
			r_to = Vector3(x1, y1, z1);
			break;
	}
}

namespace {

// Bits 0, 1 and 2 of p_i choose the far side on x, y and z: 0 is pos itself, 5 is far x, near y,
// far z.
Vector3 corner(const Rect3 &p_box, int p_i) {
	return Vector3(p_box.pos.x + ((p_i & 1) ? p_box.size.x : 0),
			p_box.pos.y + ((p_i & 2) ? p_box.size.y : 0),
			p_box.pos.z + ((p_i & 4) ? p_box.size.z : 0));
}

} // namespace

void Rect3::project_range(const Vector3 &p_axis, float &r_min, float &r_max) const {
	// Starting from a real corner rather than 0 keeps the origin out of the range: a box over x
	// 3..5 gives 3..5 on (1, 0, 0).
	r_min = r_max = p_axis.dot(corner(*this, 0));
	for (int i = 1; i < 8; i++) {
		float d = p_axis.dot(corner(*this, i));
		if (d < r_min) {
			r_min = d;
		}
		if (d > r_max) {
			r_max = d;
		}
	}
}

bool Rect3::intersects_plane(const Plane &p_plane) const {
	bool over = false, under = false;
	for (int i = 0; i < 8; i++) {
		float dist = p_plane.normal.dot(corner(*this, i)) - p_plane.d;
		// A corner exactly on the plane counts as under, so a box touching it from the front
		// intersects and one touching it from behind does not.
		if (dist > 0) {
			over = true;
		} else {
			under = true;
		}
	}
	return over && under;
}

bool Rect3::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_clip, Vector3 &r_normal) const {
	const float eps = 0.00001f;
	// The normals point outwards, so the low faces carry a negated position: with pos.x = 2, a
	// point at x = 1 is at distance -1 + 2 = 1, outside.
	const Plane faces[6] = {
		Plane(1, 0, 0, pos.x + size.x),
		Plane(-1, 0, 0, -pos.x),
		Plane(0, 1, 0, pos.y + size.y),
		Plane(0, -1, 0, -pos.y),
		Plane(0, 0, 1, pos.z + size.z),
		Plane(0, 0, -1, -pos.z),
	};
	// The outputs count only when the result is true, as an earlier face may have moved them
	// before a later one refuses the segment.
	r_clip = p_from;
	r_normal = Vector3();
	Vector3 a = p_from, b = p_to;
	for (int i = 0; i < 6; i++) {
		const Plane &p = faces[i];
		float da = p.distance_to_point(a);
		float db = p.distance_to_point(b);
		int sa = da > eps ? 1 : (da < -eps ? -1 : 0);
		int sb = db > eps ? 1 : (db < -eps ? -1 : 0);
		if (sa == sb) {
			if (sa == -1) {
				continue;
			}
			// Both outside, or both lying in the face's plane.
			return false;
		}
		Vector3 hit;
		if (p.get_intersection_with_segment(a, b, hit, eps) == Plane::INTERSECT_NONE) {
			continue;
		}
		// An outside start moves up to the face and an outside end moves back to it, so later
		// faces test only what remains. For a box over 0..2 on each axis, (-2,1,1) to (4,1,1)
		// first loses its end at x = 2, then enters at (0,1,1) with normal (-1,0,0).
		if (sa == 1) {
			r_clip = hit;
			r_normal = p.normal;
			a = hit;
		} else if (sb == 1) {
			b = hit;
		}
	}
	return true;
}

int Rect3::get_intersection_type(const Rect3 &p_box, int p_tolerance) const {
	// The overlap volume truncated toward zero, kept within the int range
	// (a non-number counts as no overlap).
	double vol = get_intersection_with(p_box).get_area();
	// The range is tested before the cast because converting a double that does not fit an int is
	// undefined.
	int ivol;
	if (!(vol == vol)) {
		ivol = 0;
	} else if (vol >= (double)INT_MAX) {
		ivol = INT_MAX;
	} else if (vol <= (double)INT_MIN) {
		ivol = INT_MIN;
	} else {
		ivol = (int)vol;
	}
	if (ivol <= p_tolerance) {
		return INTERSECT_NONE;
	}
	// An overlap as large as this box means this box lies inside p_box. Equal boxes pass both
	// volume tests, so this order makes them INTERSECT_IS_CONTAINED.
	if (Math::absd((double)ivol - get_area()) <= p_tolerance) {
		return INTERSECT_IS_CONTAINED;
	}
	if (Math::absd((double)ivol - p_box.get_area()) <= p_tolerance) {
		return INTERSECT_CONTAINS;
	}
	return INTERSECT_CROSS;
}
