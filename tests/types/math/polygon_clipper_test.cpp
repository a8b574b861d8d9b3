/*
 * Drives a convex polygon clipper through its public calls: points go in one at a time, each clip
 * cuts the polygon by a plane, and what remains is read back by index. A plane is a normal and a
 * distance d, and the part kept is where normal · p is at most d, give or take a small tolerance.
 * Results are compared point by point in order, so the winding and the starting point are pinned
 * as well as the shape. The error capture collects the reports made when the 128 point capacity or
 * an index range is exceeded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/error_capture.h"
#include "types/math/geometry_test_util.h"
#include "types/math/polygon_clipper.h"

using geo_test::vec_near;

namespace {

void add_square(PolygonClipper &p_clipper, float p_z = 0) {
	p_clipper.add_point(Vector3(0, 0, p_z));
	p_clipper.add_point(Vector3(1, 0, p_z));
	p_clipper.add_point(Vector3(1, 1, p_z));
	p_clipper.add_point(Vector3(0, 1, p_z));
}

std::vector<Vector3> points(const PolygonClipper &p_clipper) {
	std::vector<Vector3> r;
	for (int i = 0; i < p_clipper.get_point_count(); i++) {
		r.push_back(p_clipper.get_point(i));
	}
	return r;
}

::testing::AssertionResult same_points(const std::vector<Vector3> &p_got, const std::vector<Vector3> &p_expected) {
	// The sizes are compared first because the loop indexes both lists by the length of the first.
	if (p_got.size() != p_expected.size()) {
		return ::testing::AssertionFailure() << p_got.size() << " points, expected " << p_expected.size();
	}
	for (size_t i = 0; i < p_got.size(); i++) {
		::testing::AssertionResult r = vec_near(p_got[i], p_expected[i]);
		if (!r) {
			return r << " at point " << i;
		}
	}
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(PolygonClipper, KeepsTheBackHalf) {
	PolygonClipper c;
	add_square(c);
	c.clip(Plane(Vector3(1, 0, 0), 0.5f));
	EXPECT_TRUE(same_points(points(c), { Vector3(0, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 1, 0), Vector3(0, 1, 0) }));

	// Clipping again by the other side of x = 0.25 keeps a strip.
	c.clip(Plane(Vector3(-1, 0, 0), -0.25f));
	EXPECT_TRUE(same_points(points(c), { Vector3(0.25f, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 1, 0), Vector3(0.25f, 1, 0) }));
}

TEST(PolygonClipper, WhollyInFrontBehindOrInThePlane) {
	struct Case {
		const char *name;
		Plane plane;
		int expected_count;
	};
	// The signed distance is normal · p - d, so d = -1 puts the square at z = 0 one unit in front.
	// A polygon lying entirely in the plane survives whole, but one that merely touches it with an
	// edge and is otherwise in front is dropped altogether, not cut down to its two touching
	// points.
	const Case cases[] = {
		{ "wholly in front", Plane(Vector3(0, 0, 1), -1), 0 },
		{ "wholly behind", Plane(Vector3(0, 0, 1), 1), 4 },
		{ "in the plane", Plane(Vector3(0, 0, 1), 0), 4 },
		{ "within the tolerance of the plane", Plane(Vector3(0, 0, 1), 0.000005f), 4 },
		{ "one edge on the plane, rest in front", Plane(Vector3(1, 0, 0), 0), 0 },
		{ "one edge on the plane, rest behind", Plane(Vector3(-1, 0, 0), 0), 4 },
	};
	for (const Case &k : cases) {
		PolygonClipper c;
		add_square(c);
		c.clip(k.plane);
		EXPECT_EQ(c.get_point_count(), k.expected_count) << k.name;
	}

	// A point on the plane is kept as it is.
	PolygonClipper c;
	c.add_point(Vector3(0, 0, 0));
	c.add_point(Vector3(1, 0, 0));
	c.add_point(Vector3(0.5f, 1, 0));
	// The distances are -0.5, 0.5 and 0. The bottom edge gives a new point at x = 0.5, while the
	// edge that ends on the plane adds no crossing of its own, so three points come out instead of
	// four.
	c.clip(Plane(Vector3(1, 0, 0), 0.5f));
	EXPECT_TRUE(same_points(points(c), { Vector3(0, 0, 0), Vector3(0.5f, 0, 0), Vector3(0.5f, 1, 0) }));

	PolygonClipper empty;
	empty.clip(Plane(Vector3(1, 0, 0), 0));
	EXPECT_EQ(empty.get_point_count(), 0);
}

TEST(PolygonClipper, CapacityAndIndexReports) {
	PolygonClipper c;
	ErrorCapture cap;
	for (int i = 0; i < 128; i++) {
		c.add_point(Vector3((float)i, 0, 0));
	}
	EXPECT_EQ(cap.count(), 0u);
	c.add_point(Vector3(999, 0, 0));
	EXPECT_EQ(c.get_point_count(), 128);
	// An assertion that stops the test, since the lines below read the last and the first report.
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' polygon_len>=polygon_max ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "types/math/polygon_clipper.cpp");
	EXPECT_TRUE(vec_near(c.get_point(127), Vector3(127, 0, 0)));

	cap.clear();
	// With 128 points the last valid index is 127. An index at the count and a negative one are
	// both reported and both yield a default vector.
	EXPECT_TRUE(vec_near(c.get_point(128), Vector3()));
	EXPECT_TRUE(vec_near(c.get_point(-1), Vector3()));
	EXPECT_EQ(cap.messages(), std::vector<std::string>(2, "Index p_which out of size (polygon_len)."));

	c.clear();
	EXPECT_EQ(c.get_point_count(), 0);
	c.add_point(Vector3(1, 2, 3));
	EXPECT_TRUE(vec_near(c.get_point(0), Vector3(1, 2, 3)));
}

TEST(PolygonClipper, ClipStopsAtTheCapacity) {
	// A full 128-gon that loses one corner gains two crossings: 129 points
	// do not fit, so the output stops at 128 with the capacity report.
	PolygonClipper c;
	for (int i = 0; i < 128; i++) {
		double a = 2 * M_PI * i / 128;
		c.add_point(Vector3((float)std::cos(a), (float)std::sin(a), 0));
	}
	ErrorCapture cap;
	c.clip(Plane(Vector3(1, 0, 0), 0.9999f));
	EXPECT_EQ(c.get_point_count(), 128);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' polygon_len>=polygon_max ' failed.");
	// Everything kept lies behind the plane.
	for (int i = 0; i < c.get_point_count(); i++) {
		EXPECT_LE(c.get_point(i).x, 0.9999f + 0.00001f);
	}

	// Cutting a corner off a 127-gon fits exactly.
	PolygonClipper d;
	// Neighbours of the corner at x = 1 have x = cos(2 pi / 127), about 0.9988, so only that
	// corner is cut: 126 kept points and two crossings make 128.
	for (int i = 0; i < 127; i++) {
		double a = 2 * M_PI * i / 127;
		d.add_point(Vector3((float)std::cos(a), (float)std::sin(a), 0));
	}
	// Drops the report left by the clip above, so that the zero count below speaks for this
	// polygon alone.
	cap.clear();
	d.clip(Plane(Vector3(1, 0, 0), 0.9999f));
	EXPECT_EQ(d.get_point_count(), 128);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(PolygonClipper, CopiesAreIndependent) {
	PolygonClipper a;
	add_square(a);
	a.clip(Plane(Vector3(1, 0, 0), 0.5f)); // the polygon now lives in the second buffer
	PolygonClipper b(a);
	a.clear();
	EXPECT_EQ(b.get_point_count(), 4);
	EXPECT_TRUE(vec_near(b.get_point(1), Vector3(0.5f, 0, 0)));
	// The copy must remain usable as well as readable: its strip, 0.5 wide and 1 high, is halved
	// in y and still has four corners.
	b.clip(Plane(Vector3(0, 1, 0), 0.5f));
	EXPECT_EQ(b.get_point_count(), 4);
	EXPECT_EQ(a.get_point_count(), 0);
}
