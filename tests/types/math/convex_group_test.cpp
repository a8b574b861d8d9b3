/*
 * Checks ConvexGroup as a set of planes with outward normals, built from a projection matrix and
 * then asked whether points or a box may lie inside. A point is on the inner side of a plane when
 * normal dot p is at most d. A query refuses when a single plane has the whole input outside, so a
 * true answer can include shapes that miss the volume. Tests index the planes by their fixed
 * order, starting with near and far.
 */
#include <gtest/gtest.h>

#include "support/error_capture.h"
#include "types/math/convex_group.h"
#include "types/math/geometry_test_util.h"

using geo_test::vec_near;

TEST(ConvexGroup, IdentityProjectionIsTheUnitCube) {
	ConvexGroup g;
	g.create_from_projection(Matrix4());
	ASSERT_EQ(g.size(), 6);
	const Plane expected[6] = {
		Plane(Vector3(0, 0, -1), 1), // near
		Plane(Vector3(0, 0, 1), 1), // far
		Plane(Vector3(-1, 0, 0), 1), // left
		Plane(Vector3(0, 1, 0), 1), // top
		Plane(Vector3(1, 0, 0), 1), // right
		Plane(Vector3(0, -1, 0), 1), // bottom
	};
	for (int i = 0; i < 6; i++) {
		Plane p = g.get(i);
		EXPECT_TRUE(p.normal == expected[i].normal) << "plane " << i << ": " << geo_test::str(p.normal);
		EXPECT_EQ(p.d, expected[i].d) << "plane " << i;
	}

	Vector3 origin;
	EXPECT_TRUE(g.intersects(&origin, 1));
	Vector3 outside(0, 0, 2);
	EXPECT_FALSE(g.intersects(&outside, 1));
	Vector3 on_face(1, 0, 0); // on the right plane: inside
	EXPECT_TRUE(g.intersects(&on_face, 1));
	Vector3 corner(1, 1, 1);
	EXPECT_TRUE(g.intersects(&corner, 1));
}

TEST(ConvexGroup, PerspectiveFrustum) {
	Matrix4 proj;
	proj.set_projection(90, 1, 1, 100);
	ConvexGroup g;
	g.create_from_projection(proj);
	ASSERT_EQ(g.size(), 6);
	// The near plane is z = -1 with an outward normal towards the camera.
	EXPECT_TRUE(vec_near(g.get(0).normal, Vector3(0, 0, 1)));
	EXPECT_NEAR(g.get(0).d, -1.0f, 1e-5f);
	EXPECT_TRUE(vec_near(g.get(1).normal, Vector3(0, 0, -1)));
	// Floats near 100 are about 7.6e-6 apart, so two rounding steps would already exceed the 1e-5
	// allowed for the near plane.
	EXPECT_NEAR(g.get(1).d, 100.0f, 1e-3f);
	for (int i = 0; i < 6; i++) {
		EXPECT_NEAR(g.get(i).normal.length(), 1.0f, 1e-6f) << "plane " << i;
	}

	struct Case {
		Vector3 p;
		bool inside;
	};
	const Case cases[] = {
		{ Vector3(0, 0, -50), true },
		{ Vector3(40, 0, -50), true }, // a 90 degree view reaches |x| = -z
		{ Vector3(0, -40, -50), true },
		{ Vector3(60, 0, -50), false },
		{ Vector3(0, 60, -50), false },
		{ Vector3(0, 0, -0.5f), false }, // before the near plane
		{ Vector3(0, 0, -150), false }, // past the far plane
		{ Vector3(0, 0, 5), false }, // behind the camera
	};
	for (const Case &c : cases) {
		EXPECT_EQ(g.intersects(&c.p, 1), c.inside) << geo_test::str(c.p);
		// The box reaches 0.01 from the point on each axis, far less than the gap between any case
		// and its nearest plane, so box and point must agree.
		Rect3 tiny(c.p - Vector3(0.01f, 0.01f, 0.01f), Vector3(0.02f, 0.02f, 0.02f));
		EXPECT_EQ(g.intersects_with_aabb(tiny), c.inside) << geo_test::str(c.p);
	}
	// A box reaching into the frustum from outside passes.
	EXPECT_TRUE(g.intersects_with_aabb(Rect3(Vector3(45, -1, -51), Vector3(20, 2, 2))));
	// At the box's deepest, z = -51, the frustum reaches x = 51, and the box starts at x = 55, so
	// the right plane excludes all of it.
	EXPECT_FALSE(g.intersects_with_aabb(Rect3(Vector3(55, -1, -51), Vector3(20, 2, 2))));
}

TEST(ConvexGroup, PointSetsAndEmptyInputs) {
	ConvexGroup cube;
	cube.create_from_projection(Matrix4());
	Vector3 pts[2] = { Vector3(5, 0, 0), Vector3(0.5f, 0, 0) };
	EXPECT_TRUE(cube.intersects(pts, 2)); // one point inside is enough
	pts[1] = Vector3(6, 0, 0);
	EXPECT_FALSE(cube.intersects(pts, 2));
	// Conservative: two points outside on different sides are not refused.
	Vector3 apart[2] = { Vector3(2, 0, 0), Vector3(0, 2, 0) };
	// (2, 0, 0) is outside only the right plane and (0, 2, 0) only the top one, so neither plane
	// excludes both.
	EXPECT_TRUE(cube.intersects(apart, 2));

	// With no points, no plane can find one on its inner side, so a group that has planes refuses.
	EXPECT_FALSE(cube.intersects(pts, 0));
	EXPECT_FALSE(cube.intersects(nullptr, 0));

	// Without planes nothing can refuse the input, so even zero points pass.
	ConvexGroup empty;
	EXPECT_TRUE(empty.intersects(nullptr, 0));
	EXPECT_TRUE(empty.intersects(pts, 2));
	EXPECT_TRUE(empty.intersects_with_aabb(Rect3(Vector3(100, 100, 100), Vector3(1, 1, 1))));
}

TEST(ConvexGroup, BoxTests) {
	ConvexGroup cube;
	cube.create_from_projection(Matrix4());
	struct Case {
		const char *name;
		Rect3 box;
		bool expected;
	};
	const Case cases[] = {
		{ "inside", Rect3(Vector3(-0.5f, -0.5f, -0.5f), Vector3(1, 1, 1)), true },
		{ "enclosing", Rect3(Vector3(-5, -5, -5), Vector3(10, 10, 10)), true },
		{ "straddling a face", Rect3(Vector3(0.5f, 0, 0), Vector3(1, 0.1f, 0.1f)), true },
		{ "touching a face", Rect3(Vector3(1, 0, 0), Vector3(1, 1, 1)), true },
		{ "just outside", Rect3(Vector3(1.001f, 0, 0), Vector3(1, 1, 1)), false },
		{ "far away", Rect3(Vector3(0, 0, 10), Vector3(1, 1, 1)), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(cube.intersects_with_aabb(c.box), c.expected) << c.name;
	}
}

TEST(ConvexGroup, ProjectionReplacesPlanesAndCopiesShare) {
	ConvexGroup g;
	// If the projection were appended, this plane would stay at index 0 with d = 7 and the size
	// would be 7.
	g.push_back(Plane(Vector3(1, 0, 0), 7));
	g.create_from_projection(Matrix4());
	EXPECT_EQ(g.size(), 6);
	EXPECT_EQ(g.get(0).d, 1.0f);

	ConvexGroup copy = g;
	Matrix4 proj;
	proj.set_projection(90, 1, 1, 100);
	copy.create_from_projection(proj);
	EXPECT_EQ(copy.size(), 6);
	EXPECT_EQ(g.size(), 6);
	EXPECT_TRUE(g.get(0).normal == Vector3(0, 0, -1)); // the original keeps its planes
	EXPECT_TRUE(vec_near(copy.get(0).normal, Vector3(0, 0, 1)));

	// A test runs while another holder reads the same planes.
	g.read_lock();
	Vector3 origin;
	ErrorCapture cap;
	EXPECT_TRUE(g.intersects(&origin, 1));
	EXPECT_TRUE(g.intersects_with_aabb(Rect3(Vector3(), Vector3(0.1f, 0.1f, 0.1f))));
	EXPECT_EQ(cap.count(), 0u);
	g.read_unlock();
}
