/*
 * Exercises an axis-aligned box, stored as a position and a size, mostly through tables of cases
 * set against the unit cube. The queries cover overlap, merging, edges, projection, planes and
 * segments, and the tables concentrate on contact, where faces, edges or corners just touch.
 * Contact is not treated alike everywhere: two boxes sharing a corner intersect, a plane touching
 * the box counts from one side only, and a segment running along a face is a miss. Most results
 * are compared exactly, which works because the coordinates are chosen to be free of rounding or
 * to round the same way.
 */
#include <gtest/gtest.h>

#include "math_test_util.h"
#include "support/error_capture.h"
#include "types/math/rect3.h"

namespace {
const Rect3 unit(Vector3(0, 0, 0), Vector3(1, 1, 1));
}

TEST(Rect3, BasicsAndComparison) {
	Rect3 r;
	EXPECT_EQ(r.pos, Vector3());
	EXPECT_EQ(r.size, Vector3());
	EXPECT_TRUE(r.is_empty_area());
	Rect3 b(Vector3(1, 2, 3), Vector3(2, 3, 4));
	EXPECT_FALSE(b.is_empty_area());
	// The product of all three sizes, 2 * 3 * 4, so a volume. It keeps its sign, as the box with
	// size -3 below shows, while is_empty_area is true as soon as one size is zero or negative.
	EXPECT_EQ(b.get_area(), 24);
	EXPECT_TRUE(Rect3(Vector3(), Vector3(1, 0, 1)).is_empty_area());
	EXPECT_TRUE(Rect3(Vector3(), Vector3(1, 1, -1)).is_empty_area());
	EXPECT_EQ(Rect3(Vector3(), Vector3(1, 2, -3)).get_area(), -6);
	EXPECT_TRUE(b == Rect3(Vector3(1, 2, 3), Vector3(2, 3, 4)));
	EXPECT_FALSE(b != Rect3(Vector3(1, 2, 3), Vector3(2, 3, 4)));
	EXPECT_TRUE(b != Rect3(Vector3(1, 2, 3), Vector3(2, 3, 5)));
	Rect3 g = b;
	// Every face moves out by 0.5: the position drops by 0.5 and the size grows by twice that,
	// from 2 to 3 on x.
	Rect3 &ref = g.grow_by(0.5f);
	EXPECT_EQ(&ref, &g);
	EXPECT_EQ(g, Rect3(Vector3(0.5f, 1.5f, 2.5f), Vector3(3, 4, 5)));
}

TEST(Rect3, IntersectsAndContains) {
	struct Case {
		Rect3 other;
		bool intersects, contains;
	} cases[] = {
		{ Rect3(Vector3(0.25f, 0.25f, 0.25f), Vector3(0.5f, 0.5f, 0.5f)), true, true },
		{ unit, true, true },
		{ Rect3(Vector3(1, 0, 0), Vector3(1, 1, 1)), true, false },  // shares a face
		{ Rect3(Vector3(1, 1, 1), Vector3(1, 1, 1)), true, false },  // shares a corner
		{ Rect3(Vector3(1.001f, 0, 0), Vector3(1, 1, 1)), false, false },
		{ Rect3(Vector3(0.5f, 0.5f, -2), Vector3(1, 1, 1)), false, false },
		{ Rect3(Vector3(-1, -1, -1), Vector3(3, 3, 3)), true, false },
	};
	// Intersection must give the same answer with the boxes swapped, so it is asked both ways.
	// Containment is not symmetric: the last box surrounds the unit box and is not contained in
	// it.
	for (const Case &c : cases) {
		EXPECT_EQ(unit.intersects(c.other), c.intersects) << c.other;
		EXPECT_EQ(c.other.intersects(unit), c.intersects) << c.other;
		EXPECT_EQ(unit.contains(c.other), c.contains) << c.other;
	}
}

TEST(Rect3, IntersectionBox) {
	// On each axis the overlap runs from the larger start to the smaller end. In the first case
	// that is from 0.5 to 1, hence a size of 0.5.
	struct Case {
		Rect3 other, expected;
	} cases[] = {
		{ Rect3(Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 1, 1)), Rect3(Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 0.5f)) },
		// Face contact: zero size on that axis, at the shared plane.
		{ Rect3(Vector3(1, 0, 0), Vector3(1, 1, 1)), Rect3(Vector3(1, 0, 0), Vector3(0, 1, 1)) },
		{ Rect3(Vector3(0, -1, 0), Vector3(1, 1, 1)), Rect3(Vector3(0, 0, 0), Vector3(1, 0, 1)) },
		// Disjoint: the all-zero box.
		{ Rect3(Vector3(3, 3, 3), Vector3(1, 1, 1)), Rect3() },
		{ Rect3(Vector3(0, 0, -5), Vector3(1, 1, 1)), Rect3() },
		{ Rect3(Vector3(-1, -1, -1), Vector3(3, 3, 3)), unit },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(unit.get_intersection_with(c.other), c.expected) << c.other;
	}
}

TEST(Rect3, MergeAndExpand) {
	Rect3 r;
	// A default box is not neutral in a merge: it counts as a point at the origin, so the result
	// reaches from 0 to 6 and not from 5 to 6. Start from the first real box when collecting
	// several.
	r.merge_with(Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)));
	EXPECT_EQ(r, Rect3(Vector3(0, 0, 0), Vector3(6, 6, 6)));
	Rect3 a(Vector3(1, 1, 1), Vector3(1, 1, 1));
	// On x the spans 1 to 2 and -1 to 0 join to -1 to 2, which also covers the gap between them; y
	// gives 1 to 4 and z gives 0 to 2.
	a.merge_with(Rect3(Vector3(-1, 2, 0), Vector3(1, 2, 0.5f)));
	EXPECT_EQ(a, Rect3(Vector3(-1, 1, 0), Vector3(3, 3, 2)));
	Rect3 e(Vector3(1, 1, 1), Vector3(1, 1, 1));
	// Only the sides the point lies beyond move: x now ends at 3 and y starts at 0, while 1.5 is
	// already within the span on z.
	e.expand_to(Vector3(3, 0, 1.5f));
	EXPECT_EQ(e, Rect3(Vector3(1, 0, 1), Vector3(2, 2, 1)));
	Rect3 f;
	f.expand_to(Vector3(-2, 3, 1));
	EXPECT_EQ(f, Rect3(Vector3(-2, 0, 0), Vector3(2, 3, 1)));
}

TEST(Rect3, LongestAxis) {
	// Equal sizes go to the lower axis: (1, 2, 2) picks y and (3, 2, 3) picks x. The three getters
	// must agree on that choice.
	struct Case {
		Vector3 size;
		int index;
		Vector3 axis;
		float length;
	} cases[] = {
		{ Vector3(1, 1, 1), 0, Vector3(1, 0, 0), 1 },
		{ Vector3(1, 2, 2), 1, Vector3(0, 1, 0), 2 },
		{ Vector3(3, 2, 3), 0, Vector3(1, 0, 0), 3 },
		{ Vector3(1, 2, 3), 2, Vector3(0, 0, 1), 3 },
		{ Vector3(4, 1, 3), 0, Vector3(1, 0, 0), 4 },
	};
	for (const Case &c : cases) {
		Rect3 r(Vector3(), c.size);
		EXPECT_EQ(r.get_longest_axis_index(), c.index) << c.size;
		EXPECT_EQ(r.get_longest_axis(), c.axis) << c.size;
		EXPECT_EQ(r.get_longest_axis_size(), c.length) << c.size;
	}
}

TEST(Rect3, Edges) {
	// Each axis has its own span, so an edge with two axes mixed up cannot match by chance.
	Rect3 r(Vector3(1, 2, 3), Vector3(1, 1, 1));
	const float X0 = 1, X1 = 2, Y0 = 2, Y1 = 3, Z0 = 3, Z1 = 4;
	// Both the numbering and the direction of the edges are pinned. Edges 0 to 3 go round the face
	// at Y0, 4 to 7 round the one at Y1, and 8 to 11 join the two from Y0 up to Y1.
	const Vector3 expected[12][2] = {
		{ Vector3(X1, Y0, Z0), Vector3(X0, Y0, Z0) },
		{ Vector3(X1, Y0, Z1), Vector3(X1, Y0, Z0) },
		{ Vector3(X0, Y0, Z1), Vector3(X1, Y0, Z1) },
		{ Vector3(X0, Y0, Z0), Vector3(X0, Y0, Z1) },
		{ Vector3(X0, Y1, Z0), Vector3(X1, Y1, Z0) },
		{ Vector3(X1, Y1, Z0), Vector3(X1, Y1, Z1) },
		{ Vector3(X1, Y1, Z1), Vector3(X0, Y1, Z1) },
		{ Vector3(X0, Y1, Z1), Vector3(X0, Y1, Z0) },
		{ Vector3(X0, Y0, Z1), Vector3(X0, Y1, Z1) },
		{ Vector3(X0, Y0, Z0), Vector3(X0, Y1, Z0) },
		{ Vector3(X1, Y0, Z0), Vector3(X1, Y1, Z0) },
		{ Vector3(X1, Y0, Z1), Vector3(X1, Y1, Z1) },
	};
	for (int i = 0; i < 12; i++) {
		Vector3 from, to;
		r.get_edge(i, from, to);
		EXPECT_EQ(from, expected[i][0]) << i;
		EXPECT_EQ(to, expected[i][1]) << i;
	}
	ErrorCapture cap;
	for (int bad : { 12, -1 }) {
		// The two vectors start with values no edge of this box has, which shows that a bad index
		// leaves both outputs untouched.
		Vector3 from(9, 9, 9), to(8, 8, 8);
		r.get_edge(bad, from, to);
		EXPECT_EQ(from, Vector3(9, 9, 9));
		EXPECT_EQ(to, Vector3(8, 8, 8));
	}
	EXPECT_EQ(cap.messages(), std::vector<std::string>(2, "Index p_edge out of size (12)."));
	EXPECT_EQ(cap.reports()[0].file, "types/math/rect3.cpp");
}

TEST(Rect3, ProjectRange) {
	Rect3 r(Vector3(1, 2, 3), Vector3(1, 2, 3));
	float lo = 0, hi = 0;
	r.project_range(Vector3(1, 0, 0), lo, hi);
	EXPECT_EQ(lo, 1);
	EXPECT_EQ(hi, 2);
	// The axis is not normalized.
	r.project_range(Vector3(0, -2, 1), lo, hi);
	// The box spans 2 to 4 on y and 3 to 6 on z. A negative axis component swaps the ends: the low
	// value takes y = 4 with z = 3, giving -5, and the high one takes y = 2 with z = 6, giving 2.
	EXPECT_EQ(lo, -8 + 3);
	EXPECT_EQ(hi, -4 + 6);
}

TEST(Rect3, IntersectsPlane) {
	// The results follow one rule: some corner must be strictly in front of the plane and some
	// corner on it or behind it. A corner on the plane therefore counts as behind, which is why
	// turning the plane round can change the answer for a box that only touches it.
	struct Case {
		Plane plane;
		bool result;
	} cases[] = {
		{ Plane(1, 0, 0, 0.5f), true },
		{ Plane(1, 0, 0, 2), false },
		{ Plane(1, 0, 0, -2), false },
		// Wholly in front but one face on the plane: intersects.
		{ Plane(1, 0, 0, 0), true },
		// Wholly behind with a face on the plane: does not.
		{ Plane(1, 0, 0, 1), false },
		{ Plane(-1, 0, 0, 0), false },
		// One corner exactly on the plane, the rest in front / behind.
		{ Plane(1, 1, 1, 0), true },
		{ Plane(-1, -1, -1, 0), false },
		{ Plane(1, 1, 1, 3), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(unit.intersects_plane(c.plane), c.result) << c.plane;
	}
}

TEST(Rect3, IntersectsConvexPoly) {
	// The unit box region, outward normals.
	const Plane cube[6] = {
		Plane(1, 0, 0, 1), Plane(-1, 0, 0, 0), Plane(0, 1, 0, 1),
		Plane(0, -1, 0, 0), Plane(0, 0, 1, 1), Plane(0, 0, -1, 0),
	};
	EXPECT_TRUE(Rect3(Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 1, 1)).intersects_convex_poly(cube, 6));
	// The box touches x = 1 but is not strictly in front of that plane, so contact counts as an
	// intersection.
	EXPECT_TRUE(Rect3(Vector3(1, 0, 0), Vector3(1, 1, 1)).intersects_convex_poly(cube, 6));
	EXPECT_FALSE(Rect3(Vector3(1.5f, 0, 0), Vector3(1, 1, 1)).intersects_convex_poly(cube, 6));
	// With no planes there is nothing to rule the box out, so the answer is true wherever it lies.
	EXPECT_TRUE(Rect3(Vector3(5, 5, 5), Vector3(1, 1, 1)).intersects_convex_poly(cube, 0));
	// Conservative: the wedge x <= -|y| and a box beside its tip, outside
	// it but not wholly in front of either plane.
	const Plane wedge[2] = { Plane(1, 1, 0, 0), Plane(1, -1, 0, 0) };
	// The corner at x = 0.1, y = -2 gives x + y = -1.9, behind the first plane, and the one at y =
	// 2 is likewise behind the second, so neither plane alone rejects the box.
	EXPECT_TRUE(Rect3(Vector3(0.1f, -2, 0), Vector3(0.9f, 4, 1)).intersects_convex_poly(wedge, 2));
	// Here y stays within 0.05 of zero, so x + y is at least 0.05 for every corner and the first
	// plane rejects the box.
	EXPECT_FALSE(Rect3(Vector3(0.1f, -0.05f, 0), Vector3(0.9f, 0.1f, 1)).intersects_convex_poly(wedge, 2));
}

TEST(Rect3, IntersectSegment) {
	// clip is where the segment enters the box and normal is that of the face it enters by. From
	// above, y falls from 3 to -3 and meets the top at y = 1. A segment that starts inside has no
	// entry face: it gives back its start and a zero normal.
	struct Case {
		const char *name;
		Vector3 from, to;
		bool result;
		Vector3 clip, normal;
	} cases[] = {
		{ "through along x", Vector3(-5, 0.5f, 0.5f), Vector3(5, 0.5f, 0.5f), true, Vector3(0, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ "through from above", Vector3(0.5f, 3, 0.5f), Vector3(0.5f, -3, 0.5f), true, Vector3(0.5f, 1, 0.5f), Vector3(0, 1, 0) },
		{ "inside to outside", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 5), true, Vector3(0.5f, 0.5f, 0.5f), Vector3() },
		{ "wholly inside", Vector3(0.2f, 0.2f, 0.2f), Vector3(0.8f, 0.8f, 0.8f), true, Vector3(0.2f, 0.2f, 0.2f), Vector3() },
		{ "misses", Vector3(-5, 2, 0.5f), Vector3(5, 2, 0.5f), false, Vector3(), Vector3() },
		{ "lies in a face plane", Vector3(-5, 1, 0.5f), Vector3(5, 1, 0.5f), false, Vector3(), Vector3() },
		{ "along a face, within its tolerance", Vector3(0.5f, 1.000005f, -3), Vector3(0.5f, 0.999995f, 3), false, Vector3(), Vector3() },
		{ "short of the box", Vector3(-5, 0.5f, 0.5f), Vector3(-1, 0.5f, 0.5f), false, Vector3(), Vector3() },
		// Entering through an edge: the x face is tested first.
		{ "diagonal", Vector3(-1, -1, 0.5f), Vector3(2, 2, 0.5f), true, Vector3(0, 0, 0.5f), Vector3(-1, 0, 0) },
		{ "diagonal from below", Vector3(0.5f, -1, -1), Vector3(0.5f, 2, 2), true, Vector3(0.5f, 0, 0), Vector3(0, -1, 0) },
	};
	for (const Case &c : cases) {
		Vector3 clip(9, 9, 9), normal(9, 9, 9);
		EXPECT_EQ(unit.intersect_segment(c.from, c.to, clip, normal), c.result) << c.name;
		// The outputs are compared only on a hit, so the table's zero vectors for the misses
		// promise nothing about what a miss leaves in them.
		if (c.result) {
			EXPECT_TRUE(vec_near(clip, c.clip, 1e-6)) << c.name;
			EXPECT_TRUE(vec_near(normal, c.normal, 0)) << c.name;
		}
	}
}

TEST(Rect3, IntersectionType) {
	const Rect3 big(Vector3(0, 0, 0), Vector3(10, 10, 10));
	// The tolerance is a volume and is inclusive. The box of size (2, 2, 2.5) has volume 10, of
	// which 8 lies in the big box: the missing 2 passes as contained with a tolerance of 2 but
	// crosses with 1. An overlap no larger than the tolerance counts as none, as with the box at
	// (9, 9, 9), whose overlap is 1.
	struct Case {
		Rect3 a, b;
		int tolerance, result;
	} cases[] = {
		{ big, Rect3(Vector3(20, 0, 0), Vector3(1, 1, 1)), 0, Rect3::INTERSECT_NONE },
		// Overlap volume 0.125 truncates to 0.
		{ big, Rect3(Vector3(9.5f, 9.5f, 9.5f), Vector3(1, 1, 1)), 0, Rect3::INTERSECT_NONE },
		{ big, Rect3(Vector3(1, 1, 1), Vector3(2, 2, 2)), 0, Rect3::INTERSECT_CONTAINS },
		{ Rect3(Vector3(1, 1, 1), Vector3(2, 2, 2)), big, 0, Rect3::INTERSECT_IS_CONTAINED },
		{ big, Rect3(Vector3(8, 8, 8), Vector3(4, 4, 4)), 0, Rect3::INTERSECT_CROSS },
		// Within the tolerance of containment.
		{ big, Rect3(Vector3(8, 8, 8), Vector3(2, 2, 2.5f)), 2, Rect3::INTERSECT_CONTAINS },
		{ big, Rect3(Vector3(8, 8, 8), Vector3(2, 2, 2.5f)), 1, Rect3::INTERSECT_CROSS },
		{ big, Rect3(Vector3(9, 9, 9), Vector3(2, 2, 2)), 1, Rect3::INTERSECT_NONE },
		// Overlap volumes beyond the int range do not overflow.
		{ Rect3(Vector3(), Vector3(1e6f, 1e6f, 1e6f)), Rect3(Vector3(), Vector3(1e6f, 1e6f, 1e6f)), 0, Rect3::INTERSECT_CROSS },
	};
	for (const Case &c : cases) {
		// The answer describes the first box in relation to the second, so swapping the two turns
		// INTERSECT_CONTAINS into INTERSECT_IS_CONTAINED.
		EXPECT_EQ(c.a.get_intersection_type(c.b, c.tolerance), c.result) << c.a << " " << c.b;
	}
}
