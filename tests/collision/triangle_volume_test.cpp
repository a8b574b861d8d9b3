/*
 * Checks a single-triangle collision volume through its public calls: type identity, stored face,
 * inertia, segment queries, box and centre, projection, support points and the property interface.
 * The tests build their own TriangleVolume and share no state; most load the right triangle from
 * floor_face, whose short sides lie on +x and +z. Geometry results that went through a rotation
 * are compared with expect_vec's tolerance, while stored or constant values are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "collision/collision_test_util.h"
#include "collision/triangle_volume.h"
#include "support/error_capture.h"
#include "types/iapi/test_owner.h"

namespace {

void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

// Clockwise from above: its normal is +y.
Face3 floor_face() {
	return Face3(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 2));
}

TEST(TriangleVolume, KindNamesAndConcavity) {
	TriangleVolume t;
	// The literal pins the number itself, so renumbering the enum fails here even if the class and
	// the enum still agree.
	EXPECT_EQ(3, t.get_volume_type());
	EXPECT_EQ(Volume::TRIANGLE, t.get_volume_type());
	EXPECT_FALSE(t.is_concave());
	EXPECT_TRUE(t.get_type() == "TriangleVolume");
	const char *yes[] = { "TriangleVolume", "Volume", "IAPI", "IObj" };
	for (const char *name : yes) {
		EXPECT_TRUE(t.is_type(name)) << name;
	}
	EXPECT_FALSE(t.is_type("TriangleMeshVolume"));
	EXPECT_FALSE(t.is_type("SphereVolume"));
}

TEST(TriangleVolume, DefaultIsADegenerateTriangleAtTheOrigin) {
	TriangleVolume t;
	// Called without an argument, set_face returns the stored face; with one, it replaces it.
	Face3 f = t.set_face();
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(Vector3(), f.vertex[i]);
	}
	// All three vertices sit at the origin, so the rotation has nothing to turn and both the box
	// position and the centre reduce to the translation (4, -5, 6).
	Matrix4 m = rigid(Vector3(1, 2, 3), 0.8f, Vector3(4, -5, 6));
	Rect3 box = t.compute_AABB(m);
	expect_vec(box.pos, Vector3(4, -5, 6));
	EXPECT_EQ(Vector3(), box.size);
	expect_vec(t.get_center(m), Vector3(4, -5, 6));
}

TEST(TriangleVolume, StoresTheFace) {
	TriangleVolume t;
	Face3 f(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
	t.set_face(f);
	Face3 back = t.set_face();
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(f.vertex[i], back.vertex[i]);
	}
}

TEST(TriangleVolume, InertiaIsOneForEveryMass) {
	TriangleVolume t;
	t.set_face(floor_face());
	// Zero and negative masses are included because the result must not depend on the mass at all.
	const float masses[] = { 0, 1, 2.5f, 1e6f, -3 };
	for (float m : masses) {
		EXPECT_EQ(Vector3(1, 1, 1), t.get_local_inertia(m)) << m;
	}
}

TEST(TriangleVolume, SegmentsNeverHitAndOutputsStayUntouched) {
	TriangleVolume t;
	t.set_face(floor_face());
	Vector3 point(7, 7, 7), normal(8, 8, 8);
	// The segment crosses y = 0 at (0.5, 0, 0.5), which lies inside the triangle since 0.5 + 0.5 <
	// 2, yet the call must still return false.
	EXPECT_FALSE(t.intersect_segment(Matrix4(), Vector3(0.5f, 1, 0.5f), Vector3(0.5f, -1, 0.5f), point, normal));
	EXPECT_EQ(Vector3(7, 7, 7), point);
	EXPECT_EQ(Vector3(8, 8, 8), normal);
}

TEST(TriangleVolume, BoxCentreAndProjectionUnderATransform) {
	TriangleVolume t;
	t.set_face(floor_face());
	Matrix4 m = rigid(Vector3(0, 1, 0), 3.14159265f / 2, Vector3(10, 0, 0));
	// About y by 90 degrees: x goes to -z, z to x.
	Vector3 w[3] = { Vector3(10, 0, 0), Vector3(10, 0, -2), Vector3(12, 0, 0) };
	Rect3 box = t.compute_AABB(m);
	expect_vec(box.pos, Vector3(10, 0, -2));
	expect_vec(box.size, Vector3(2, 0, 2));
	// The centre is the mean of the three vertices, (32/3, 0, -2/3), not the middle of the box,
	// which would be (11, 0, -1).
	expect_vec(t.get_center(m), (w[0] + w[1] + w[2]) / 3);

	float lo = 0, hi = 0;
	// Along z the transformed vertices give 0, -2 and 0, hence the range -2 to 0.
	t.project_range(Vector3(0, 0, 1), m, lo, hi);
	EXPECT_NEAR(-2, lo, 1e-5);
	EXPECT_NEAR(0, hi, 1e-5);
}

// A unit direction towards -z, tipped towards +x so that its dot with the
// x axis is p_dot.
Vector3 edge_lean(float p_dot) {
	// A positive p_dot keeps V1 the furthest vertex: for 0.04 the dots are 0 at V0, 0.08 at V1 and
	// about -2 at V2.
	return Vector3(p_dot, 0, -std::sqrt(1 - p_dot * p_dot));
}

struct SupportRow {
	const char *name;
	Vector3 direction;
	// max is the room offered to get_support and count the number of points expected back. Only
	// the first count entries of points are compared, in the face's vertex order; when room runs
	// out, the later vertices are dropped.
	int max;
	int count;
	Vector3 points[3];
};

TEST(TriangleVolume, SupportFollowsTheFaceRule) {
	TriangleVolume t;
	t.set_face(floor_face());
	float c = 0.99f; // within the 0.95 cone of +y
	const SupportRow rows[] = {
		{ "normal, room for all", Vector3(0, 1, 0), 32, 3, { Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 2) } },
		{ "normal, two fit", Vector3(0, 1, 0), 2, 2, { Vector3(0, 0, 0), Vector3(2, 0, 0) } },
		{ "normal, one fits", Vector3(0, 1, 0), 1, 1, { Vector3(0, 0, 0) } },
		{ "inside the cone", Vector3(0, c, std::sqrt(1 - c * c)), 32, 3, { Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 2) } },
		{ "across the x edge: an edge", Vector3(0, 0, -1), 32, 2, { Vector3(0, 0, 0), Vector3(2, 0, 0) } },
		{ "towards one corner: a vertex", Vector3(1, 0, 0.1f), 32, 1, { Vector3(2, 0, 0) } },
		// At V1 the edge to V0 leans 0.04 and then 0.06 off the direction.
		{ "edge within 0.05", edge_lean(0.04f), 32, 2, { Vector3(0, 0, 0), Vector3(2, 0, 0) } },
		{ "edge beyond 0.05", edge_lean(0.06f), 32, 1, { Vector3(2, 0, 0) } },
	};
	for (const SupportRow &r : rows) {
		SCOPED_TRACE(r.name);
		Vector3 out[Volume::MAX_SUPPORTS];
		// No row expects -1, so a call that leaves count unwritten fails the assertion before any
		// point is read.
		int count = -1;
		t.get_support(r.direction, Matrix4(), out, count, r.max);
		ASSERT_EQ(r.count, count);
		for (int i = 0; i < count; i++) {
			expect_vec(out[i], r.points[i]);
		}
	}
}

TEST(TriangleVolume, SupportPointsAreTransformed) {
	TriangleVolume t;
	t.set_face(floor_face());
	// Half a turn about x sends V2 from (0, 0, 2) to (0, 0, -2), then the translation lifts it to
	// (0, 5, -2). The direction passed below and the points returned are both in the transformed
	// space.
	Matrix4 m = rigid(Vector3(1, 0, 0), 3.14159265f, Vector3(0, 5, 0)); // upside down
	Vector3 out[Volume::MAX_SUPPORTS];
	int count = 0;
	// The face's normal now points down; along it the whole face comes back.
	t.get_support(Vector3(0, -1, 0), m, out, count, Volume::MAX_SUPPORTS);
	ASSERT_EQ(3, count);
	expect_vec(out[0], Vector3(0, 5, 0));
	expect_vec(out[1], Vector3(2, 5, 0));
	expect_vec(out[2], Vector3(0, 5, -2));
}

TEST(TriangleVolume, NoPropertiesAndAFactory) {
	std::unique_ptr<TestOwner> owner(new TestOwner);
	ErrorCapture cap;
	TriangleVolume t;
	t.set_face(floor_face());
	// The volume exposes no properties: this write must leave the face alone, which the vertex
	// check further down confirms, and reads of either name give NIL.
	t.set("face", Variant(1.0));
	EXPECT_EQ(Variant::NIL, t.get("face").get_type());
	EXPECT_EQ(Variant::NIL, t.get("triangles").get_type());
	List<IAPI::PropertyInfo> list;
	t.get_property_list(&list);
	EXPECT_EQ(0, list.size());
	EXPECT_EQ(Vector3(2, 0, 0), t.set_face().vertex[1]);

	IRef<IAPI> made = TriangleVolume::_iapi_default_instance_func("TriangleVolume", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	IRef<TriangleVolume> tv = made;
	ASSERT_FALSE(tv.is_null());
	// A volume made by the factory starts with the same all-origin face as a default-constructed
	// one.
	EXPECT_EQ(Vector3(), tv->set_face().vertex[2]);
	// The capture has been active since before the unknown property names were used, so neither
	// those accesses nor the factory may report an error.
	EXPECT_EQ(0u, cap.count());
}

} // namespace
