#include <gtest/gtest.h>

#include "support/error_capture.h"
#include "types/math/face3.h"
#include "types/math/matrix4.h"
#include "types/math/geometry_test_util.h"

using geo_test::face_near;
using geo_test::vec_near;

namespace {

// The unit right triangle in z = 0; its clockwise normal is (0, 0, -1).
const Face3 unit_face(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));

} // namespace

TEST(Face3, PlaneFollowsTheWinding) {
	Plane cw = unit_face.get_plane(CLOCKWISE);
	EXPECT_TRUE(vec_near(cw.normal, Vector3(0, 0, -1)));
	EXPECT_EQ(cw.d, 0.0f);
	Plane ccw = unit_face.get_plane(COUNTERCLOCKWISE);
	EXPECT_TRUE(vec_near(ccw.normal, Vector3(0, 0, 1)));
	EXPECT_TRUE(vec_near(unit_face.get_plane().normal, cw.normal)); // clockwise by default

	Face3 lifted(Vector3(0, 0, 2), Vector3(1, 0, 2), Vector3(0, 1, 2));
	EXPECT_FLOAT_EQ(lifted.get_plane(COUNTERCLOCKWISE).d, 2.0f);

	// A degenerate face gives the all-zero plane.
	Face3 line(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2));
	Plane p = line.get_plane();
	EXPECT_TRUE(p.normal.is_zero());
	EXPECT_EQ(p.d, 0.0f);
}

TEST(Face3, SideOfAnotherFace) {
	struct Case {
		const char *name;
		Face3 other;
		Face3::Side expected;
	};
	// The clockwise plane of unit_face has normal (0, 0, -1): z < 0 is over.
	const Case cases[] = {
		{ "over", Face3(Vector3(0, 0, -1), Vector3(1, 0, -2), Vector3(0, 1, -1)), Face3::SIDE_OVER },
		{ "under", Face3(Vector3(0, 0, 1), Vector3(1, 0, 2), Vector3(0, 1, 1)), Face3::SIDE_UNDER },
		{ "spanning", Face3(Vector3(0, 0, -1), Vector3(1, 0, 1), Vector3(0, 1, 0)), Face3::SIDE_SPANNING },
		{ "coplanar within epsilon", Face3(Vector3(5, 0, 0.000005f), Vector3(1, 7, -0.000005f), Vector3(0, 1, 0)), Face3::SIDE_COPLANAR },
		{ "touching vertices do not count", Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 3)), Face3::SIDE_UNDER },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(unit_face.get_side_of(c.other), c.expected) << c.name;
	}
	// The other winding swaps over and under.
	EXPECT_EQ(unit_face.get_side_of(cases[0].other, 0.00001, COUNTERCLOCKWISE), Face3::SIDE_UNDER);
	// A larger epsilon makes a spanning face coplanar.
	EXPECT_EQ(unit_face.get_side_of(cases[2].other, 2.0), Face3::SIDE_COPLANAR);
}

TEST(Face3, AreaMedianAndWinding) {
	EXPECT_TRUE(unit_face.has_area());
	EXPECT_FALSE(Face3(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(3, 3, 3)).has_area());
	EXPECT_FALSE(Face3(Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(0, 1, 0)).has_area());
	// The test is on the sine of the angle at vertex 0, not on the size: a
	// huge sliver fails, a tiny right triangle passes.
	EXPECT_FALSE(Face3(Vector3(0, 0, 0), Vector3(1000, 0, 0), Vector3(1000, 0.001f, 0)).has_area());
	EXPECT_TRUE(Face3(Vector3(0, 0, 0), Vector3(0.001f, 0, 0), Vector3(0, 0.001f, 0)).has_area());

	Face3 f(Vector3(3, 0, 0), Vector3(0, 6, 0), Vector3(0, 0, 9));
	EXPECT_TRUE(vec_near(f.get_median_point(), Vector3(1, 2, 3)));

	Face3 front(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1));
	Face3 back(Vector3(0, 0, 1), Vector3(0, 1, 1), Vector3(1, 0, 1));
	EXPECT_EQ(front.get_clock_dir(), CLOCKWISE);
	EXPECT_EQ(back.get_clock_dir(), COUNTERCLOCKWISE);
	EXPECT_EQ(unit_face.get_clock_dir(), CLOCKWISE); // through the origin: 0 counts as clockwise
}

TEST(Face3, RayHits) {
	Face3 f = unit_face;
	Vector3 hit(9, 9, 9);
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), &hit));
	EXPECT_TRUE(vec_near(hit, Vector3(0.25f, 0.25f, 0)));
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -1), nullptr));

	hit = Vector3(9, 9, 9);
	EXPECT_FALSE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, 1), &hit)); // pointing away
	EXPECT_TRUE(vec_near(hit, Vector3(9, 9, 9)));
	EXPECT_FALSE(f.intersects_ray(Vector3(0.75f, 0.75f, 1), Vector3(0, 0, -1))); // past the hypotenuse
	EXPECT_FALSE(f.intersects_ray(Vector3(-0.1f, 0.5f, 1), Vector3(0, 0, -1)));
	EXPECT_FALSE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(1, 0, 0))); // parallel
	// There is no upper bound on the distance.
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, 1e6f), Vector3(0, 0, -1)));
	// Both sides of the face are hit.
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 1)));

	// The determinant here equals the z of the direction. Exactly 0.00001
	// still counts; just below it is parallel.
	hit = Vector3();
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -0.00001f), &hit));
	EXPECT_TRUE(vec_near(hit, Vector3(0.25f, 0.25f, 0), 1e-3f));
	EXPECT_TRUE(f.intersects_ray(Vector3(0.25f, 0.25f, -1), Vector3(0, 0, 0.00001f)));
	EXPECT_FALSE(f.intersects_ray(Vector3(0.25f, 0.25f, 1), Vector3(0, 0, -0.0000099f)));
}

TEST(Face3, SegmentHits) {
	Face3 f = unit_face;
	Vector3 hit;
	EXPECT_FALSE(f.intersects_segment(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0.5f), &hit)); // stops short
	EXPECT_TRUE(f.intersects_segment(Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0), &hit)); // ends on it
	EXPECT_TRUE(vec_near(hit, Vector3(0.25f, 0.25f, 0)));
	EXPECT_TRUE(f.intersects_segment(Vector3(0.5f, 0.25f, 2), Vector3(0.5f, 0.25f, -2), &hit));
	EXPECT_TRUE(vec_near(hit, Vector3(0.5f, 0.25f, 0)));
	EXPECT_FALSE(f.intersects_segment(Vector3(0.25f, 0.25f, 0), Vector3(0.25f, 0.25f, -1))); // starts on it
	EXPECT_FALSE(f.intersects_segment(Vector3(2, 2, 1), Vector3(2, 2, -1)));
}

// A segment is the ray along its own direction, cut at its end: on every
// case both answer from the same crossing, and when both hit, the points are
// identical to the bit.
TEST(Face3, RayAndSegmentAgreeUpToTheSegmentEnd) {
	struct Case {
		const char *name;
		Vector3 from;
		Vector3 to;
		bool ray_hits;
		bool segment_hits;
	};
	const Case cases[] = {
		{ "through the inside", Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, -1), true, true },
		{ "through an edge", Vector3(0.5f, 0, 1), Vector3(0.5f, 0, -1), true, true },
		{ "through the hypotenuse", Vector3(0.5f, 0.5f, 1), Vector3(0.5f, 0.5f, -1), true, true },
		{ "through a vertex", Vector3(1, 0, 1), Vector3(1, 0, -1), true, true },
		{ "beside the face", Vector3(-0.01f, 0.5f, 1), Vector3(-0.01f, 0.5f, -1), false, false },
		{ "parallel above", Vector3(0.25f, 0.25f, 1), Vector3(1.25f, 0.25f, 1), false, false },
		{ "parallel in the plane", Vector3(-1, 0.25f, 0), Vector3(2, 0.25f, 0), false, false },
		{ "face behind the origin", Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 2), false, false },
		{ "stops short of the face", Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0.5f), true, false },
		{ "ends on the face", Vector3(0.25f, 0.25f, 1), Vector3(0.25f, 0.25f, 0), true, true },
		{ "starts on the face", Vector3(0.25f, 0.25f, 0), Vector3(0.25f, 0.25f, -1), false, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Face3 f = unit_face;
		Vector3 dir = c.to - c.from;
		Vector3 ray_hit(9, 9, 9);
		Vector3 segment_hit(7, 7, 7);
		EXPECT_EQ(f.intersects_ray(c.from, dir, &ray_hit), c.ray_hits);
		EXPECT_EQ(f.intersects_segment(c.from, c.to, &segment_hit), c.segment_hits);
		if (c.ray_hits && c.segment_hits) {
			EXPECT_EQ(ray_hit.x, segment_hit.x);
			EXPECT_EQ(ray_hit.y, segment_hit.y);
			EXPECT_EQ(ray_hit.z, segment_hit.z);
			EXPECT_EQ(ray_hit.z, 0.0f);
		}
		// A miss leaves the caller's point alone.
		if (!c.ray_hits) {
			EXPECT_TRUE(vec_near(ray_hit, Vector3(9, 9, 9)));
		}
		if (!c.segment_hits) {
			EXPECT_TRUE(vec_near(segment_hit, Vector3(7, 7, 7)));
		}
	}
}

TEST(Face3, ProjectRangeAndBox) {
	Matrix4 m;
	m.load_translate(0, 0, 5);
	float lo = 99, hi = -99;
	Face3 f(Vector3(0, 0, 0), Vector3(2, 0, 1), Vector3(-1, 3, -2));
	f.project_range(Vector3(0, 0, 1), m, lo, hi);
	EXPECT_FLOAT_EQ(lo, 3);
	EXPECT_FLOAT_EQ(hi, 6);
	// The axis is not normalized.
	f.project_range(Vector3(2, 0, 0), Matrix4(), lo, hi);
	EXPECT_FLOAT_EQ(lo, -2);
	EXPECT_FLOAT_EQ(hi, 4);

	Rect3 box = f.get_aabb();
	EXPECT_TRUE(vec_near(box.pos, Vector3(-1, 0, -2)));
	EXPECT_TRUE(vec_near(box.size, Vector3(3, 3, 3)));
}

TEST(Face3, SupportPoints) {
	Matrix4 shift;
	shift.load_translate(10, 0, 0);
	Vector3 out[4];
	int count = -1;

	// max 0 writes nothing.
	unit_face.get_support(Vector3(0, 0, -1), shift, out, &count, 0);
	EXPECT_EQ(count, -1);

	// Along the clockwise normal the whole face supports: min(max, 3) points.
	unit_face.get_support(Vector3(0, 0, -1), shift, out, &count, 2);
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(vec_near(out[0], Vector3(10, 0, 0)));
	EXPECT_TRUE(vec_near(out[1], Vector3(11, 0, 0)));
	unit_face.get_support(Vector3(0, 0, -1), shift, out, &count, 4);
	EXPECT_EQ(count, 3);
	EXPECT_TRUE(vec_near(out[2], Vector3(10, 1, 0)));

	// max 1: only the support vertex.
	out[1] = Vector3(7, 7, 7);
	unit_face.get_support(Vector3(0, 0, -1), shift, out, &count, 1);
	EXPECT_EQ(count, 1);
	EXPECT_TRUE(vec_near(out[0], Vector3(10, 0, 0)));
	EXPECT_TRUE(vec_near(out[1], Vector3(7, 7, 7)));

	// Plain vertex support: the strictly largest dot wins.
	unit_face.get_support(Vector3(1, 0.2f, 0), Matrix4(), out, &count, 3);
	EXPECT_EQ(count, 1);
	EXPECT_TRUE(vec_near(out[0], Vector3(1, 0, 0)));

	// Edge support: edge 0 (a-b) is perpendicular to -y; edge 2 is not.
	unit_face.get_support(Vector3(0, -1, 0), shift, out, &count, 3);
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(vec_near(out[0], Vector3(10, 0, 0)));
	EXPECT_TRUE(vec_near(out[1], Vector3(11, 0, 0)));

	// Against the normal both edges of vertex 0 are perpendicular: the later
	// one (edge 2, from c to a) wins the tie.
	unit_face.get_support(Vector3(0, 0, 1), Matrix4(), out, &count, 3);
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(vec_near(out[0], Vector3(0, 1, 0)));
	EXPECT_TRUE(vec_near(out[1], Vector3(0, 0, 0)));

	// An edge within 0.05 of perpendicular still qualifies; beyond it not.
	unit_face.get_support(Vector3(0.04f, -1, 0).get_normalized(), Matrix4(), out, &count, 3);
	EXPECT_EQ(count, 2);
	unit_face.get_support(Vector3(-0.06f, -1, 0).get_normalized(), Matrix4(), out, &count, 3);
	EXPECT_EQ(count, 1);
	EXPECT_TRUE(vec_near(out[0], Vector3(0, 0, 0)));

	// The direction is taken into the face's frame by the matrix axes: a
	// frame turned by 90 degrees about z (X axis (0,1,0), Y axis (-1,0,0))
	// sees world +x as local -y.
	Matrix4 rot(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
	unit_face.get_support(Vector3(1, 0, 0), rot, out, &count, 3);
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(vec_near(out[0], Vector3(0, 0, 0)));
	EXPECT_TRUE(vec_near(out[1], Vector3(0, 1, 0))); // (1,0,0) turned
}

TEST(Face3, BoxOverlap) {
	struct Case {
		const char *name;
		Rect3 box;
		bool expected;
	};
	const Case cases[] = {
		{ "around the face", Rect3(Vector3(-1, -1, -1), Vector3(3, 3, 2)), true },
		{ "small box on the face", Rect3(Vector3(0.2f, 0.2f, -0.1f), Vector3(0.1f, 0.1f, 0.2f)), true },
		{ "box with a face on the plane", Rect3(Vector3(0.1f, 0.1f, 0), Vector3(0.1f, 0.1f, 1)), false },
		{ "box under it touching the plane", Rect3(Vector3(0.1f, 0.1f, -1), Vector3(0.1f, 0.1f, 1)), true },
		{ "above the face", Rect3(Vector3(0, 0, 1), Vector3(1, 1, 1)), false },
		{ "beside the face on x", Rect3(Vector3(1.5f, 0, -1), Vector3(1, 1, 2)), false },
		{ "beyond the hypotenuse", Rect3(Vector3(0.75f, 0.75f, -0.05f), Vector3(0.1f, 0.1f, 0.1f)), false },
		{ "touching the hypotenuse", Rect3(Vector3(0.5f, 0.5f, -0.05f), Vector3(0.1f, 0.1f, 0.1f)), true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(unit_face.intersects_aabb(c.box), c.expected) << c.name;
	}
}

TEST(Face3, SplitByPlaneAcrossTwoEdges) {
	Face3 f(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 0));
	Face3 out[4];
	bool over[4];
	ErrorCapture cap;
	int n = f.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over);
	ASSERT_EQ(n, 3);
	EXPECT_EQ(cap.count(), 0u);
	Vector3 m1(1, 0, 0), m2(1, 1, 0);
	EXPECT_TRUE(face_near(out[0], Face3(m1, Vector3(2, 0, 0), m2)));
	EXPECT_TRUE(over[0]);
	EXPECT_TRUE(face_near(out[1], Face3(Vector3(0, 0, 0), m1, m2)));
	EXPECT_FALSE(over[1]);
	EXPECT_TRUE(face_near(out[2], Face3(m2, Vector3(0, 2, 0), Vector3(0, 0, 0))));
	EXPECT_FALSE(over[2]);
	// The pieces keep the face's winding.
	for (int i = 0; i < n; i++) {
		EXPECT_TRUE(vec_near(out[i].get_plane().normal, f.get_plane().normal));
	}
}

TEST(Face3, SplitByPlaneThroughAVertex) {
	// Vertex a lies on the plane x = 1 and the plane crosses the opposite
	// edge: one face on each side, with no vertex repeated.
	Face3 f(Vector3(1, 0, 0), Vector3(2, 2, 0), Vector3(0, 2, 0));
	Face3 out[4];
	bool over[4];
	ErrorCapture cap;
	int n = f.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over);
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(n, 2);
	EXPECT_TRUE(face_near(out[0], Face3(Vector3(1, 0, 0), Vector3(2, 2, 0), Vector3(1, 2, 0))));
	EXPECT_TRUE(over[0]);
	EXPECT_TRUE(face_near(out[1], Face3(Vector3(1, 0, 0), Vector3(1, 2, 0), Vector3(0, 2, 0))));
	EXPECT_FALSE(over[1]);

	// Each of the three vertices on the plane in turn.
	for (int v = 0; v < 3; v++) {
		Face3 g;
		g.vertex[v] = Vector3(1, 0, 0);
		g.vertex[(v + 1) % 3] = Vector3(2, 2, 0);
		g.vertex[(v + 2) % 3] = Vector3(0, 2, 0);
		EXPECT_EQ(g.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over), 2) << "vertex " << v;
		EXPECT_TRUE(over[0]);
		EXPECT_FALSE(over[1]);
	}
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Face3, SplitByPlaneOneSide) {
	Face3 out[4];
	bool over[4] = { false, true, true, true };
	Face3 f(Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(2, 1, 0));
	ErrorCapture cap;
	EXPECT_EQ(f.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over), 1);
	EXPECT_TRUE(over[0]);
	EXPECT_TRUE(face_near(out[0], f));

	EXPECT_EQ(f.split_by_plane(Plane(Vector3(1, 0, 0), 5), out, over), 1);
	EXPECT_FALSE(over[0]);

	// Wholly above with one vertex on the plane: still the one face.
	Face3 touching(Vector3(1, 0, 0), Vector3(3, 0, 0), Vector3(2, 1, 0));
	EXPECT_EQ(touching.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over), 1);
	EXPECT_TRUE(over[0]);
	EXPECT_TRUE(face_near(out[0], touching));

	// A face in the plane is on both sides.
	Face3 in_plane(Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(1, 0, 1));
	EXPECT_EQ(in_plane.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over), 2);
	EXPECT_TRUE(over[0]);
	EXPECT_FALSE(over[1]);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Face3, SplitByPlaneRefusesFacesWithoutArea) {
	Face3 out[4];
	bool over[4];
	ErrorCapture cap;
	Face3 line(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0));
	EXPECT_EQ(line.split_by_plane(Plane(Vector3(1, 0, 0), 1), out, over), 0);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !has_area(_epsilon) ' failed. returned: 0");
	EXPECT_EQ(cap.reports()[0].file, "types/math/face3.cpp");
}
