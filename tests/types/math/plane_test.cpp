/*
 * Pins down how a plane behaves when it is stored as a normal and a distance d, with a point on
 * the plane when normal . point equals d. The tests go from building and normalizing planes,
 * through point and similarity queries, to intersections and segment clipping. They share no
 * state, so they can run in any order. Where a query writes through an output argument, the vector
 * is first filled with a marker such as (7, 7, 7), so a miss can be shown to leave it untouched.
 */
#include <gtest/gtest.h>

#include "math_test_util.h"
#include "types/math/plane.h"

TEST(Plane, Constructors) {
	Plane p;
	EXPECT_EQ(p.normal, Vector3());
	EXPECT_EQ(p.d, 0);
	Plane q(1, 2, 3, 4);
	EXPECT_EQ(q.normal, Vector3(1, 2, 3));
	EXPECT_EQ(q.d, 4);
	Plane r(Vector3(0, 1, 0), 5);
	EXPECT_EQ(r.normal, Vector3(0, 1, 0));
	EXPECT_EQ(r.d, 5);
	// Point and normal: d = normal . point.
	Plane s(Vector3(1, 2, 3), Vector3(0, 0, 2));
	EXPECT_EQ(s.normal, Vector3(0, 0, 2));
	EXPECT_EQ(s.d, 6);
}

// The winding decides which way the normal faces. Here (p2 - p1) x (p3 - p1) is (0, 0, 1), which
// is the counterclockwise answer; clockwise, also the default, gives the opposite. d follows the
// normal's sign, so z = 1 is stored as d = -1 in the clockwise case.
TEST(Plane, ThreePointsAndWinding) {
	Vector3 p1(0, 0, 1), p2(1, 0, 1), p3(0, 1, 1);
	Plane cw(p1, p2, p3);
	EXPECT_EQ(cw.normal, Vector3(0, 0, -1));
	EXPECT_EQ(cw.d, -1);
	Plane cw2(p1, p2, p3, CLOCKWISE);
	EXPECT_EQ(cw2.normal, cw.normal);
	Plane ccw(p1, p2, p3, COUNTERCLOCKWISE);
	EXPECT_EQ(ccw.normal, Vector3(0, 0, 1));
	EXPECT_EQ(ccw.d, 1);
	// Scaled triangle: the normal still comes out of unit length.
	Plane big(Vector3(0, 0, 0), Vector3(0, 5, 0), Vector3(0, 0, 5), COUNTERCLOCKWISE);
	EXPECT_EQ(big.normal, Vector3(1, 0, 0));
	EXPECT_EQ(big.d, 0);
}

TEST(Plane, Normalize) {
	Plane p(0, 3, 4, 10);
	EXPECT_EQ(p.get_length(), 5);
	p.normalize();
	EXPECT_EQ(p.normal, Vector3(0, 0.6f, 0.8f));
	EXPECT_EQ(p.d, 2);
	// A zero normal has no length to divide by; the result is the all-zero plane, so d = 5 is
	// dropped too.
	Plane z(0, 0, 0, 5);
	z.normalize();
	EXPECT_EQ(z.normal, Vector3());
	EXPECT_EQ(z.d, 0);
}

// With z = 2 as the plane, the signed distance is normal . point - d, so z = 5 gives 3 and z = -1
// gives -3.
TEST(Plane, PointQueries) {
	Plane p(0, 0, 1, 2);
	EXPECT_EQ(p.distance_to_point(Vector3(5, 5, 5)), 3);
	EXPECT_EQ(p.distance_to_point(Vector3(5, 5, -1)), -3);
	EXPECT_TRUE(p.is_point_over(Vector3(0, 0, 2.5f)));
	// Over is strict: a point exactly on the plane does not count.
	EXPECT_FALSE(p.is_point_over(Vector3(0, 0, 2)));
	// The default tolerance lies between 0.000005, accepted here, and 0.0001, rejected next.
	EXPECT_TRUE(p.has_point(Vector3(9, 9, 2.000005f)));
	EXPECT_FALSE(p.has_point(Vector3(9, 9, 2.0001f)));
	EXPECT_TRUE(p.has_point(Vector3(9, 9, 2.05f), 0.1f));
	EXPECT_EQ(p.get_any_point(), Vector3(0, 0, 2));
	// Negation flips both normal and d, so the same points stay on the plane but the sides swap: z
	// = 1 was under and is now over.
	Plane n = -p;
	EXPECT_EQ(n.normal, Vector3(0, 0, -1));
	EXPECT_EQ(n.d, -2);
	EXPECT_TRUE(n.is_point_over(Vector3(0, 0, 1)));
	// Setting the normal leaves d alone, so the plane moves from z = 2 to x = 2.
	p.set_normal(Vector3(1, 0, 0));
	EXPECT_EQ(p.get_normal(), Vector3(1, 0, 0));
	EXPECT_EQ(p.d, 2);
}

TEST(Plane, AlmostLike) {
	Plane p(0, 0, 1, 2);
	EXPECT_TRUE(p.is_almost_like(Plane(0, 0.02f, 0.9998f, 2.00005f)));
	EXPECT_FALSE(p.is_almost_like(Plane(0, 0, 1, 2.0002f)));
	EXPECT_FALSE(p.is_almost_like(Plane(0, 0.1f, 0.995f, 2)));
	// The negated plane holds the same points yet is not alike, because its normal faces the other
	// way.
	EXPECT_FALSE(p.is_almost_like(-p));
}

TEST(Plane, AnyPerpendicularNormal) {
	// The expected vector is the x axis with its part along the normal removed, (0.64, -0.48, 0),
	// scaled to unit length. A normal along x leaves nothing of that axis, hence the y axis in the
	// next check.
	EXPECT_TRUE(vec_near(Plane(0.6f, 0.8f, 0, 0).get_any_perpendicular_normal(), Vector3(0.8f, -0.6f, 0), 1e-6));
	EXPECT_EQ(Plane(1, 0, 0, 0).get_any_perpendicular_normal(), Vector3(0, 1, 0));
	Vector3 n = Vector3(1, 2, 3).get_normalized();
	Vector3 perp = Plane(n, 0).get_any_perpendicular_normal();
	EXPECT_NEAR(perp.dot(n), 0, 1e-6);
	EXPECT_NEAR(perp.length(), 1, 1e-6);
}

TEST(Plane, IntersectionOfThreePlanes) {
	Vector3 out(7, 7, 7);
	EXPECT_TRUE(Plane(1, 0, 0, 1).get_intersection_with_planes(Plane(0, 1, 0, 2), Plane(0, 0, 1, 3), out));
	EXPECT_TRUE(vec_near(out, Vector3(1, 2, 3), 1e-6));

	struct Case {
		float det_x;
		// The cutoff applies to the determinant's magnitude, so both signs are tried on either
		// side of it: 0.00001 is refused and 0.00002 accepted.
		bool meets;
	} cases[] = { { 0.00001f, false }, { 0.00002f, true }, { -0.00001f, false }, { -0.00002f, true }, { 0, false } };
	for (const Case &c : cases) {
		Vector3 o(7, 7, 7);
		// The determinant of the three normals is det_x.
		bool r = Plane(c.det_x, 0, 0, c.det_x).get_intersection_with_planes(Plane(0, 1, 0, 0), Plane(0, 0, 1, 0), o);
		EXPECT_EQ(r, c.meets) << c.det_x;
		if (c.meets) {
			EXPECT_TRUE(vec_near(o, Vector3(1, 0, 0), 1e-5));
		} else {
			EXPECT_EQ(o, Vector3(7, 7, 7)) << c.det_x;
		}
	}
	// Two parallel normals.
	Vector3 o(7, 7, 7);
	EXPECT_FALSE(Plane(0, 0, 1, 0).get_intersection_with_planes(Plane(0, 0, 1, 5), Plane(1, 0, 0, 0), o));
	EXPECT_EQ(o, Vector3(7, 7, 7));
}

TEST(Plane, SegmentAndRay) {
	const Plane p(0, 0, 1, 0);
	struct Case {
		const char *name;
		bool ray;
		// For a segment b is the end point; for a ray it is a direction, which need not be of unit
		// length.
		Vector3 a, b;
		int result;
		Vector3 point;
	} cases[] = {
		{ "segment crossing", false, Vector3(0, 0, -1), Vector3(0, 0, 1), Plane::INTERSECT_POINT, Vector3(0, 0, 0) },
		{ "segment ends on plane (t = 1)", false, Vector3(0, 0, 1), Vector3(1, 0, 0), Plane::INTERSECT_POINT, Vector3(1, 0, 0) },
		{ "segment short of plane", false, Vector3(0, 0, 2), Vector3(0, 0, 1), Plane::INTERSECT_NONE, Vector3() },
		{ "segment parallel", false, Vector3(0, 0, 1), Vector3(5, 0, 1), Plane::INTERSECT_NONE, Vector3() },
		{ "segment in plane", false, Vector3(0, 0, 0), Vector3(5, 0, 0), Plane::INTERSECT_NONE, Vector3() },
		{ "ray away", true, Vector3(0, 0, 1), Vector3(0, 0, 2), Plane::INTERSECT_NONE, Vector3() },
		{ "ray towards", true, Vector3(0, 0, 1), Vector3(0, 0, -2), Plane::INTERSECT_POINT, Vector3(0, 0, 0) },
		{ "ray far", true, Vector3(3, 0, 100), Vector3(0, 0, -1), Plane::INTERSECT_POINT, Vector3(3, 0, 0) },
		{ "ray parallel", true, Vector3(0, 0, 1), Vector3(1, 0, 0), Plane::INTERSECT_NONE, Vector3() },
		{ "ray from below going up", true, Vector3(0, 0, -1), Vector3(1, 0, 1), Plane::INTERSECT_POINT, Vector3(1, 0, 0) },
	};
	for (const Case &c : cases) {
		Vector3 out(9, 9, 9);
		int r = c.ray ? p.get_intersection_with_ray(c.a, c.b, out) : p.get_intersection_with_segment(c.a, c.b, out);
		EXPECT_EQ(r, c.result) << c.name;
		if (c.result == Plane::INTERSECT_POINT) {
			EXPECT_TRUE(vec_near(out, c.point, 1e-6)) << c.name;
		} else {
			EXPECT_EQ(out, Vector3(9, 9, 9)) << c.name;
		}
	}
	// The numeric values are fixed as well: only a miss is zero, so a coplanar result also reads
	// as true in a condition.
	EXPECT_EQ(Plane::INTERSECT_NONE, 0);
	EXPECT_EQ(Plane::INTERSECT_COPLANAR, 1);
	EXPECT_EQ(Plane::INTERSECT_POINT, 2);
}

TEST(Plane, Line) {
	const Plane p(0, 0, 1, 0);
	Vector3 out;
	// Both directions of the line count.
	EXPECT_EQ(p.get_intersection_with_rect(Vector3(1, 0, 1), Vector3(0, 0, 2), out), Plane::INTERSECT_POINT);
	EXPECT_TRUE(vec_near(out, Vector3(1, 0, 0), 1e-6));
	EXPECT_EQ(p.get_intersection_with_rect(Vector3(1, 0, 1), Vector3(0, 0, -2), out), Plane::INTERSECT_POINT);
	EXPECT_TRUE(vec_near(out, Vector3(1, 0, 0), 1e-6));
	// The earlier hits wrote to out, so the marker is restored before the miss.
	out = Vector3(9, 9, 9);
	EXPECT_EQ(p.get_intersection_with_rect(Vector3(1, 0, 1), Vector3(1, 0, 0), out), Plane::INTERSECT_NONE);
	EXPECT_EQ(out, Vector3(9, 9, 9));
	// A line lying in the plane has its own result and returns its starting point, whereas a
	// segment lying in the plane counts as a miss.
	EXPECT_EQ(p.get_intersection_with_rect(Vector3(1, 2, 0), Vector3(1, 0, 0), out), Plane::INTERSECT_COPLANAR);
	EXPECT_EQ(out, Vector3(1, 2, 0));
}

TEST(Plane, SegmentOverUnder) {
	const Plane p(0, 0, 1, 0);
	struct Case {
		const char *name;
		bool over;
		Vector3 a, b;
		bool result;
		// The end points expected after the call; where the result is false they equal the input.
		Vector3 ra, rb;
	} cases[] = {
		{ "over, crossing", true, Vector3(0, 0, -1), Vector3(0, 0, 1), true, Vector3(0, 0, 0), Vector3(0, 0, 1) },
		{ "under, crossing", false, Vector3(0, 0, -1), Vector3(0, 0, 1), true, Vector3(0, 0, -1), Vector3(0, 0, 0) },
		{ "over, crossing from above", true, Vector3(0, 0, 2), Vector3(0, 0, -2), true, Vector3(0, 0, 2), Vector3(0, 0, 0) },
		{ "under, crossing from above", false, Vector3(0, 0, 2), Vector3(0, 0, -2), true, Vector3(0, 0, 0), Vector3(0, 0, -2) },
		{ "over, in plane", true, Vector3(0, 0, 0), Vector3(1, 0, 0), false, Vector3(0, 0, 0), Vector3(1, 0, 0) },
		{ "under, in plane", false, Vector3(0, 0, 0), Vector3(1, 0, 0), true, Vector3(0, 0, 0), Vector3(1, 0, 0) },
		{ "over, wholly above", true, Vector3(0, 0, 1), Vector3(0, 0, 3), true, Vector3(0, 0, 1), Vector3(0, 0, 3) },
		{ "under, wholly above", false, Vector3(0, 0, 1), Vector3(0, 0, 3), false, Vector3(0, 0, 1), Vector3(0, 0, 3) },
		{ "over, wholly below", true, Vector3(0, 0, -1), Vector3(0, 0, -3), false, Vector3(0, 0, -1), Vector3(0, 0, -3) },
		{ "under, wholly below", false, Vector3(0, 0, -1), Vector3(0, 0, -3), true, Vector3(0, 0, -1), Vector3(0, 0, -3) },
	};
	for (const Case &c : cases) {
		// Clipping works in place, so each case passes copies. Only the end on the unwanted side
		// moves to the plane, and the order of the ends is kept: over, from z = 2 to z = -2,
		// leaves a alone and brings b to z = 0. A segment in the plane belongs to under, not over.
		Vector3 a = c.a, b = c.b;
		bool r = c.over ? p.get_segment_over(a, b) : p.get_segment_under(a, b);
		EXPECT_EQ(r, c.result) << c.name;
		EXPECT_TRUE(vec_near(a, c.ra, 1e-6)) << c.name;
		EXPECT_TRUE(vec_near(b, c.rb, 1e-6)) << c.name;
	}
}
