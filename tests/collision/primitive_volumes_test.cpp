/*
 * Checks the sphere, pill, ellipsoid and plane volumes one by one against values worked out by
 * hand: support points, projections onto an axis, bounding boxes, inertia and segment hits, then
 * creation through the parameter-table factories. Most tests build a volume on the stack, pass it
 * a transform and compare what comes back through output arguments, which are often filled with
 * odd values first so that an untouched output can be told from a written one. Refused input is
 * observed through an ErrorCapture that must be alive before the call, and its message and source
 * file are compared literally, so rewording a checked condition breaks these tests. SegmentRow is
 * shared by the three segment tables, and the VolumeFactories fixture serves the factory tests at
 * the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "collision/ellipsoid_volume.h"
#include "collision/pill_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision_test_util.h"
#include "support/error_capture.h"
#include "types/iapi/test_owner.h"

namespace {

// ---------------------------------------------------------------- sphere

TEST(SphereVolume, SupportIsCentrePlusRadiusTimesTheRawDirection) {
	SphereVolume sphere(2);
	// The rotation must have no effect on a sphere. Along Y the result is centre 2 + radius 2 *
	// direction length 3 = 8, while x and z stay at the centre.
	Matrix4 m = rigid(Vector3(0, 0, 1), 1.0f, Vector3(1, 2, 3));
	Vector3 points[2];
	// Starts at a value no call would return, so the check for 1 proves that get_support wrote the
	// count.
	int count = -7;
	sphere.get_support(Vector3(0, 3, 0), m, points, count, 2);
	EXPECT_EQ(1, count);
	// Not normalized: the length of the direction scales the offset.
	EXPECT_TRUE(vec_near(Vector3(1, 8, 3), points[0], 1e-5));
}

// On refusal both outputs must stay as the caller left them: no zero count and no partly written
// point.
TEST(SphereVolume, SupportRefusesACapacityBelowOne) {
	SphereVolume sphere(1);
	Vector3 point(9, 9, 9);
	for (int max : { 0, -1 }) {
		// A new capture for each capacity, so the count of 1 below belongs to this call alone.
		ErrorCapture cap;
		int count = -7;
		sphere.get_support(Vector3(1, 0, 0), Matrix4(), &point, count, max);
		EXPECT_EQ(-7, count);
		EXPECT_EQ(Vector3(9, 9, 9), point);
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ("Condition ' p_max<1 ' failed.", cap.last());
		EXPECT_EQ("collision/sphere_volume.cpp", cap.reports()[0].file);
	}
}

TEST(SphereVolume, ProjectionBoxInertiaAndCentre) {
	SphereVolume sphere(2);
	Matrix4 m;
	m.set_translation(Vector3(1, 2, 3));
	float lo, hi;
	// The axis is not normalized: the centre's projection scales with it.
	sphere.project_range(Vector3(0, 2, 0), m, lo, hi);
	// The centre projects to 2 * 2 = 4 and the radius is applied unscaled: 4 - 2 = 2 and 4 + 2 =
	// 6. With the axis length applied to the radius too, the range would be 0 to 8.
	EXPECT_FLOAT_EQ(2, lo);
	EXPECT_FLOAT_EQ(6, hi);
	Rect3 box = sphere.compute_AABB(m);
	// Centre minus radius on each axis: 1 - 2, 2 - 2, 3 - 2. The size is the diameter, 4.
	EXPECT_EQ(Vector3(-1, 0, 1), box.pos);
	EXPECT_EQ(Vector3(4, 4, 4), box.size);
	EXPECT_TRUE(vec_near(Vector3(8, 8, 8), sphere.get_local_inertia(5), 1e-5)); // 0.4 * 5 * 4
}

// One case for the segment tests of the sphere, pill and ellipsoid. The point and normal are
// compared only when hit is true, so the rows for misses carry default vectors there.
struct SegmentRow {
	Vector3 from, to;
	bool hit;
	Vector3 point, normal;
};

// A hit needs the surface to be crossed within the segment, ends included: from (0, -3, 0) to (0,
// -1, 0) counts, while from (-2, 0, 0) to (-1.5, 0, 0) stops half a unit short.
TEST(SphereVolume, SegmentHits) {
	const SegmentRow rows[] = {
		{ Vector3(-2, 0, 0), Vector3(2, 0, 0), true, Vector3(-1, 0, 0), Vector3(-1, 0, 0) },
		// From inside: the exit point with the normal pointing inward.
		{ Vector3(0, 0, 0), Vector3(2, 0, 0), true, Vector3(1, 0, 0), Vector3(-1, 0, 0) },
		{ Vector3(-2, 0, 0), Vector3(-1.5f, 0, 0), false, Vector3(), Vector3() },
		// Pointing away.
		{ Vector3(2, 0, 0), Vector3(3, 0, 0), false, Vector3(), Vector3() },
		// Passing beside.
		{ Vector3(-2, 1.5f, 0), Vector3(2, 1.5f, 0), false, Vector3(), Vector3() },
		// Ending exactly on the surface.
		{ Vector3(0, -3, 0), Vector3(0, -1, 0), true, Vector3(0, -1, 0), Vector3(0, -1, 0) },
		// Zero length: a point, never a hit, inside or out.
		{ Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 0), false, Vector3(), Vector3() },
		{ Vector3(1, 0, 0), Vector3(1, 0, 0), false, Vector3(), Vector3() },
	};
	SphereVolume sphere(1);
	for (const SegmentRow &row : rows) {
		// Names the segment in a failure message, since the assertions in the loop share the same
		// line for all rows.
		SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to);
		Vector3 point(7, 7, 7), normal(7, 7, 7);
		EXPECT_EQ(row.hit, sphere.intersect_segment(Matrix4(), row.from, row.to, point, normal));
		if (row.hit) {
			EXPECT_TRUE(vec_near(row.point, point, 1e-5));
			EXPECT_TRUE(vec_near(row.normal, normal, 1e-5));
		}
	}
}

TEST(SphereVolume, SegmentHitFollowsTheTransform) {
	SphereVolume sphere(1);
	// The sphere looks the same after turning, so the rotation serves to expose a point or normal
	// left in local axes. The segment comes down through the centre's x of 10 and enters at y = 1.
	Matrix4 m = rigid(Vector3(1, 1, 0), 0.5f, Vector3(10, 0, 0));
	Vector3 point, normal;
	ASSERT_TRUE(sphere.intersect_segment(m, Vector3(10, 5, 0), Vector3(10, -5, 0), point, normal));
	EXPECT_TRUE(vec_near(Vector3(10, 1, 0), point, 1e-5));
	EXPECT_TRUE(vec_near(Vector3(0, 1, 0), normal, 1e-5));
}

TEST(SphereVolume, SetRadiusTakesOnlyPositiveValues) {
	SphereVolume sphere(1);
	sphere.set_radius(3);
	EXPECT_FLOAT_EQ(3, sphere.get_radius());
	// Zero is refused along with negative values, and the earlier radius of 3 must survive both
	// attempts.
	for (float bad : { 0.0f, -2.0f }) {
		ErrorCapture cap;
		sphere.set_radius(bad);
		EXPECT_FLOAT_EQ(3, sphere.get_radius());
		EXPECT_EQ("Condition ' p_radius <=0.0 ' failed.", cap.last());
	}
}

// ------------------------------------------------------------------ pill

TEST(PillVolume, SupportExamples) {
	// Height comes first, then radius. The height covers the straight part without the caps, so
	// the hemisphere centres lie at y = 1 and y = -1 and the tips at y = 1.5 and y = -1.5.
	PillVolume pill(2, 0.5f);
	Vector3 points[Volume::MAX_SUPPORTS];
	int count = 0;

	pill.get_support(Vector3(0, 1, 0), Matrix4(), points, count, Volume::MAX_SUPPORTS);
	ASSERT_EQ(1, count);
	EXPECT_TRUE(vec_near(Vector3(0, 1.5f, 0), points[0], 1e-6));

	// Nearly across the axis: the side line, top end first.
	pill.get_support(Vector3(1, 0.01f, 0), Matrix4(), points, count, Volume::MAX_SUPPORTS);
	ASSERT_EQ(2, count);
	// Both ends of the side line get the same sideways offset of 0.5; the small tilt of the
	// direction is dropped, hence y of exactly 1 and -1.
	EXPECT_TRUE(vec_near(Vector3(0.5f, 1, 0), points[0], 1e-6));
	EXPECT_TRUE(vec_near(Vector3(0.5f, -1, 0), points[1], 1e-6));

	// Room for one point only: the upper hemisphere's point.
	pill.get_support(Vector3(1, 0.01f, 0), Matrix4(), points, count, 1);
	ASSERT_EQ(1, count);
	// With one slot the tilt is kept: the upper centre at y = 1 plus 0.5 * 0.01 gives 1.005.
	EXPECT_TRUE(vec_near(Vector3(0.5f, 1.005f, 0), points[0], 1e-4));

	// Exactly across with one point: the lower end is taken.
	pill.get_support(Vector3(0, 0, -1), Matrix4(), points, count, 1);
	ASSERT_EQ(1, count);
	// The direction has no part along the axis, so neither end is further out. The tie goes to the
	// centre at y = -1, moved by 0.5 along -Z.
	EXPECT_TRUE(vec_near(Vector3(0, -1, -0.5f), points[0], 1e-6));

	// |l.y| of 0.02 is no longer across.
	pill.get_support(Vector3(1, 0.0205f, 0), Matrix4(), points, count, 2);
	EXPECT_EQ(1, count);
}

TEST(PillVolume, SupportFollowsTheTransform) {
	PillVolume pill(2, 0.5f);
	// Lying along world X.
	Matrix4 m = rigid(Vector3(0, 0, 1), -1.5707963f, Vector3(0, 0, 5));
	Vector3 points[2];
	int count = 0;
	// World X is the pill's own axis here, so the answer is the tip: 1 + 0.5 = 1.5 along X, at the
	// transform's z of 5.
	pill.get_support(Vector3(1, 0, 0), m, points, count, 2);
	ASSERT_EQ(1, count);
	EXPECT_TRUE(vec_near(Vector3(1.5f, 0, 5), points[0], 1e-5));
	// World Y lies across the turned pill, which gives the side line. Its order follows the pill's
	// local axis: the local top end is the one at x = 1.
	pill.get_support(Vector3(0, 1, 0), m, points, count, 2);
	ASSERT_EQ(2, count);
	EXPECT_TRUE(vec_near(Vector3(1, 0.5f, 5), points[0], 1e-5));
	EXPECT_TRUE(vec_near(Vector3(-1, 0.5f, 5), points[1], 1e-5));
}

TEST(PillVolume, SupportRefusesACapacityBelowOne) {
	PillVolume pill(2, 0.5f);
	// Zero satisfies both conditions but must be reported by the equality check, so that one has
	// to run first. A negative capacity passes it and is caught by the second. The count of 1
	// shows that the first failure ends the call.
	struct Row {
		int max;
		const char *message;
	} rows[] = { { 0, "Condition ' p_max==0 ' failed." }, { -3, "Condition ' p_max<1 ' failed." } };
	for (const Row &row : rows) {
		ErrorCapture cap;
		Vector3 point(9, 9, 9);
		int count = -7;
		pill.get_support(Vector3(1, 0, 0), Matrix4(), &point, count, row.max);
		EXPECT_EQ(-7, count);
		EXPECT_EQ(Vector3(9, 9, 9), point);
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ(row.message, cap.last());
		EXPECT_EQ("collision/pill_volume.cpp", cap.reports()[0].file);
	}
}

TEST(PillVolume, BoxWithMarginAndInertia) {
	PillVolume pill(2, 0.5f);
	Rect3 box = pill.compute_AABB(Matrix4());
	// The box is 0.2 larger than the pill on every side: 0.5 + 0.2 = 0.7 across, and 1 + 0.5 + 0.2
	// = 1.7 along the axis.
	EXPECT_TRUE(vec_near(Vector3(-0.7f, -1.7f, -0.7f), box.pos, 1e-6));
	EXPECT_TRUE(vec_near(Vector3(0.7f, 1.7f, 0.7f), box.pos + box.size, 1e-6));
	Vector3 inertia = pill.get_local_inertia(12);
	// Inertia is that of a solid box with the padded size (1.4, 3.4, 1.4), not of a capsule. With
	// mass 12 the factor is about 1, so x is 3.4² + 1.4² = 13.52 and y is 1.4² + 1.4² = 3.92.
	EXPECT_TRUE(vec_near(Vector3(13.52f, 3.92f, 13.52f), inertia, 1e-4));
	// The constant is 0.0833333 in single precision, not exactly 1/12.
	Vector3 s = box.size;
	// This compares exactly, without a tolerance, so the constant and the order of the
	// multiplications matter down to the last bit.
	EXPECT_EQ(12 * 0.0833333f * (s.y * s.y + s.z * s.z), inertia.x);

	// Lying along X the box turns with it.
	Rect3 turned = pill.compute_AABB(rigid(Vector3(0, 0, 1), 1.5707963f, Vector3(1, 0, 0)));
	// The long half-extent of 1.7 now lies along X around the origin x = 1, so the box starts at 1
	// - 1.7 = -0.7 and is 3.4 long.
	EXPECT_TRUE(vec_near(Vector3(-0.7f, -0.7f, -0.7f), turned.pos, 1e-5));
	EXPECT_TRUE(vec_near(Vector3(3.4f, 1.4f, 1.4f), turned.size, 1e-5));
}

// Unlike the sphere, the pill gives the same range whatever the length of the axis: for (0, 4, 0)
// the centre stays at 3 and the range is 3 - 1.5 to 3 + 1.5. An unnormalized axis would put the
// centre at 12.
TEST(PillVolume, ProjectionNormalizesTheAxis) {
	PillVolume pill(2, 0.5f);
	Matrix4 m;
	m.set_translation(Vector3(0, 3, 0));
	float lo, hi;
	pill.project_range(Vector3(0, 4, 0), m, lo, hi);
	EXPECT_FLOAT_EQ(1.5f, lo);
	EXPECT_FLOAT_EQ(4.5f, hi);
	pill.project_range(Vector3(2, 0, 0), m, lo, hi);
	EXPECT_FLOAT_EQ(-0.5f, lo);
	EXPECT_FLOAT_EQ(0.5f, hi);
}

TEST(PillVolume, SegmentHits) {
	// Straight part from y = -1 to 1 with radius 1, so the tips are at y = 2 and -2. In the last
	// row the segment passes (0.5, 0.5) away from the upper cap's centre in x and y, which leaves
	// z = -sqrt(1 - 0.25 - 0.25) = -0.7071. The normal is that same offset, as the radius is 1.
	// The row before it runs at y = 3, above the tip, and misses.
	PillVolume pill(2, 1);
	const SegmentRow rows[] = {
		{ Vector3(0, 0, -5), Vector3(0, 0, 5), true, Vector3(0, 0, -1), Vector3(0, 0, -1) },
		{ Vector3(0, 0, -5), Vector3(0, 0, -2), false, Vector3(), Vector3() },
		// From inside: the exit with an inward normal.
		{ Vector3(0, 0, 0), Vector3(0, 0, 10), true, Vector3(0, 0, 1), Vector3(0, 0, -1) },
		// Down the axis onto the upper cap.
		{ Vector3(0, 5, 0), Vector3(0, -5, 0), true, Vector3(0, 2, 0), Vector3(0, 1, 0) },
		// Along the axis from inside: out through the cap ahead.
		{ Vector3(0, 0, 0), Vector3(0, 10, 0), true, Vector3(0, 2, 0), Vector3(0, -1, 0) },
		{ Vector3(0, 0, 0), Vector3(0, -10, 0), true, Vector3(0, -2, 0), Vector3(0, 1, 0) },
		// Parallel to the axis, outside the cylinder.
		{ Vector3(3, 5, 0), Vector3(3, -5, 0), false, Vector3(), Vector3() },
		// Zero length.
		{ Vector3(0, 0, 0), Vector3(0, 0, 0), false, Vector3(), Vector3() },
		// Beside a cap, within the cylinder's extension, aimed at the cap.
		{ Vector3(0.5f, 3, -3), Vector3(0.5f, 3, 3), false, Vector3(), Vector3() },
		{ Vector3(0.5f, 1.5f, -3), Vector3(0.5f, 1.5f, 3), true, Vector3(0.5f, 1.5f, -0.70710678f), Vector3(0.5f, 0.5f, -0.70710678f) },
	};
	// The pill sits at the identity, so expected points and normals are both local and world
	// values.
	for (const SegmentRow &row : rows) {
		SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to);
		Vector3 point(7, 7, 7), normal(7, 7, 7);
		EXPECT_EQ(row.hit, pill.intersect_segment(Matrix4(), row.from, row.to, point, normal));
		if (row.hit) {
			EXPECT_TRUE(vec_near(row.point, point, 1e-5));
			EXPECT_TRUE(vec_near(row.normal, normal, 1e-5));
		}
	}
}

// ------------------------------------------------------------- ellipsoid

TEST(EllipsoidVolume, SupportOnTheAxesAndProjection) {
	EllipsoidVolume e(Vector3(2, 1, 1));
	Vector3 p;
	int count = 0;
	e.get_support(Vector3(1, 0, 0), Matrix4(), &p, count, 1);
	EXPECT_EQ(1, count);
	EXPECT_TRUE(vec_near(Vector3(2, 0, 0), p, 1e-6));
	// The direction's length does not scale the result: -5 along Y still gives the surface point
	// at -1, where a sphere's support would move out five times as far.
	e.get_support(Vector3(0, -5, 0), Matrix4(), &p, count, 1);
	EXPECT_TRUE(vec_near(Vector3(0, -1, 0), p, 1e-6));
	float lo, hi;
	e.project_range(Vector3(0, 1, 0), Matrix4(), lo, hi);
	EXPECT_FLOAT_EQ(-1, lo);
	EXPECT_FLOAT_EQ(1, hi);
}

// Compares the support point with many sampled surface points under a turned and shifted frame.
// The semi-axes differ, so scaling the direction as for a sphere would give a point that fails one
// of the two checks.
TEST(EllipsoidVolume, SupportIsTheTrueExtremePointOffTheAxes) {
	EllipsoidVolume e(Vector3(3, 1, 2));
	Matrix4 m = rigid(Vector3(1, -2, 0.5f), 0.8f, Vector3(1, 2, 3));
	RandomPoses random(7);
	for (int i = 0; i < 50; i++) {
		Vector3 dir = random.unit();
		Vector3 p;
		int count = 0;
		// There is room for four points, but an ellipsoid has a single extreme point in any
		// direction.
		e.get_support(dir, m, &p, count, 4);
		ASSERT_EQ(1, count);
		// No sampled surface point lies further along the direction.
		float best = p.dot(dir);
		for (int k = 0; k < 400; k++) {
			Vector3 s = random.unit();
			// Scaling a unit vector by the semi-axes lands on the surface, because (3x)²/9 + y² +
			// (2z)²/4 = x² + y² + z² = 1.
			Vector3 local(s.x * 3, s.y * 1, s.z * 2);
			m.transform(local);
			EXPECT_LE(local.dot(dir), best + 1e-4f);
		}
		// And the point is on the surface.
		Vector3 local = p;
		m.inverse_transform(local);
		// The surface equation with the squared semi-axes 9, 1 and 4. Without it, a point too far
		// out would pass the comparison above, as it would beat all samples.
		float f = local.x * local.x / 9 + local.y * local.y + local.z * local.z / 4;
		EXPECT_NEAR(1, f, 1e-4);
	}
}

TEST(EllipsoidVolume, SupportRefusesACapacityBelowOne) {
	EllipsoidVolume e(Vector3(1, 1, 1));
	ErrorCapture cap;
	Vector3 p(9, 9, 9);
	int count = -7;
	e.get_support(Vector3(1, 0, 0), Matrix4(), &p, count, 0);
	EXPECT_EQ(-7, count);
	EXPECT_EQ(Vector3(9, 9, 9), p);
	EXPECT_EQ("Condition ' p_max<1 ' failed.", cap.last());
}

TEST(EllipsoidVolume, BoxAndInertia) {
	EllipsoidVolume e(Vector3(2, 1, 3));
	Rect3 box = e.compute_AABB(rigid(Vector3(0, 0, 1), 1.5707963f, Vector3(1, 1, 1)));
	// The quarter turn swaps the semi-axes 2 and 1, giving half-extents (1, 2, 3) around (1, 1,
	// 1). Unlike the pill's box there is no margin.
	EXPECT_TRUE(vec_near(Vector3(0, -1, -2), box.pos, 1e-5));
	EXPECT_TRUE(vec_near(Vector3(2, 4, 6), box.size, 1e-5));
	// Mass / 5 times the sum of the two other squared semi-axes; with mass 5 the factor is 1,
	// giving 1 + 9, 4 + 9 and 4 + 1.
	EXPECT_TRUE(vec_near(Vector3(10, 13, 5), e.get_local_inertia(5), 1e-5));
}

TEST(EllipsoidVolume, SegmentHits) {
	// The same conventions as for the other volumes: a start inside reports the exit with an
	// inward normal, and a segment that stops short or has no length is a miss.
	EllipsoidVolume e(Vector3(2, 1, 1));
	const SegmentRow rows[] = {
		{ Vector3(-5, 0, 0), Vector3(5, 0, 0), true, Vector3(-2, 0, 0), Vector3(-1, 0, 0) },
		{ Vector3(0, 5, 0), Vector3(0, -5, 0), true, Vector3(0, 1, 0), Vector3(0, 1, 0) },
		{ Vector3(0, 0, 0), Vector3(5, 0, 0), true, Vector3(2, 0, 0), Vector3(-1, 0, 0) },
		{ Vector3(-5, 0, 0), Vector3(-3, 0, 0), false, Vector3(), Vector3() },
		{ Vector3(1, 0, 0), Vector3(1, 0, 0), false, Vector3(), Vector3() },
	};
	Matrix4 m;
	for (const SegmentRow &row : rows) {
		SCOPED_TRACE(::testing::Message() << row.from << " -> " << row.to);
		Vector3 point, normal;
		EXPECT_EQ(row.hit, e.intersect_segment(m, row.from, row.to, point, normal));
		if (row.hit) {
			EXPECT_TRUE(vec_near(row.point, point, 1e-5));
			EXPECT_TRUE(vec_near(row.normal, normal, 1e-5));
		}
	}
}

TEST(EllipsoidVolume, SegmentNormalIsTheSurfaceNormalOffTheAxes) {
	Vector3 a(3, 1, 2);
	EllipsoidVolume e(a);
	Matrix4 m = rigid(Vector3(0.3f, 1, -0.2f), 1.1f, Vector3(-1, 2, 0.5f));
	RandomPoses random(11);
	int hits = 0;
	for (int i = 0; i < 100; i++) {
		// Six units from the centre is outside the ellipsoid, whose longest semi-axis is 3, so a
		// hit is an entry and its normal points outward.
		Vector3 from = m.get_translation() + random.unit() * 6;
		Vector3 to = m.get_translation() + random.vector(1);
		Vector3 point, normal;
		if (!e.intersect_segment(m, from, to, point, normal)) {
			continue;
		}
		hits++;
		Vector3 local = point;
		m.inverse_transform(local);
		EXPECT_NEAR(1, local.x * local.x / 9 + local.y * local.y + local.z * local.z / 4, 1e-4);
		// The gradient of the surface there, mapped to world.
		Vector3 gradient(local.x / 9, local.y, local.z / 4);
		// Rotation alone, since a normal is a direction and must not pick up the translation. The
		// gradient's common factor of 2 is left out because the vector is normalized before
		// comparing.
		m.transform_no_translation(gradient);
		EXPECT_TRUE(vec_near(gradient.get_normalized(), normal, 1e-4));
		// It faces the segment's start, which is outside.
		EXPECT_GT(normal.dot(from - point), 0);
	}
	// Misses are skipped above, so this keeps the test from passing with few or no hits examined.
	EXPECT_GT(hits, 50);
}

TEST(EllipsoidVolume, FlatEllipsoidIsNeverHit) {
	// The segment runs straight through the middle of the flat disc, yet it must be reported as a
	// miss: the zero semi-axis leaves no volume to hit.
	EllipsoidVolume e(Vector3(1, 0, 1));
	Vector3 point, normal;
	EXPECT_FALSE(e.intersect_segment(Matrix4(), Vector3(0, 5, 0), Vector3(0, -5, 0), point, normal));
}

// ----------------------------------------------------------------- plane

TEST(PlaneVolume, HasNoSupportNoExtentAndNoHits) {
	PlaneVolume plane(Plane(0, 1, 0, 2));
	Matrix4 m = rigid(Vector3(1, 0, 0), 0.4f, Vector3(3, 4, 5));
	Vector3 points[4] = { Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9), Vector3(9, 9, 9) };
	int count = -7;
	// Having no support is an answer and not a refusal: the count is written as 0, while the point
	// array keeps its old contents.
	plane.get_support(Vector3(0, -1, 0), m, points, count, 4);
	EXPECT_EQ(0, count);
	EXPECT_EQ(Vector3(9, 9, 9), points[0]);
	// Both start at 5 so that the zeros below show the call wrote them. The empty range does not
	// depend on where the plane lies.
	float lo = 5, hi = 5;
	plane.project_range(Vector3(0, 1, 0), m, lo, hi);
	EXPECT_EQ(0, lo);
	EXPECT_EQ(0, hi);
	Vector3 point, normal;
	// The segment starts on one side of the transformed plane and ends on the other, so the miss
	// comes from the volume kind and not from the geometry chosen.
	EXPECT_FALSE(plane.intersect_segment(m, Vector3(0, 10, 0), Vector3(0, -10, 0), point, normal));
	EXPECT_EQ(Vector3(100000000, 100000000, 100000000), plane.get_local_inertia(3));
	// The same huge value for mass 0 as for mass 3, so the mass plays no part in it.
	EXPECT_EQ(Vector3(100000000, 100000000, 100000000), plane.get_local_inertia(0));
	// The box is fixed and equal for both transforms: it runs from -1e10 to 1e10 on each axis,
	// whatever the plane's normal or position.
	for (const Matrix4 &t : { Matrix4(), m }) {
		Rect3 box = plane.compute_AABB(t);
		EXPECT_EQ(Vector3(-1e10f, -1e10f, -1e10f), box.pos);
		EXPECT_EQ(Vector3(2e10f, 2e10f, 2e10f), box.size);
	}
	plane.set_plane(Plane(1, 0, 0, -1));
	EXPECT_EQ(Vector3(1, 0, 0), plane.get_plane().normal);
}

// --------------------------------------------- object model and factories

class VolumeFactories : public ::testing::Test {
protected:
	std::unique_ptr<TestOwner> owner{ new TestOwner };

	// Takes the factory as a plain function pointer, which lets the static functions of all four
	// volume classes go through one call. The first argument is a fixed text on which no
	// expectation depends.
	static IRef<IAPI> create(IRef<IAPI> (*p_factory)(const String &, const Table<String, Variant> &), const Table<String, Variant> &p_params) {
		return p_factory("ignored", p_params);
	}

	// Flattens the property list into path and type pairs, keeping its order, so a test can
	// compare the whole list at once and notice extra, absent or reordered entries. It also checks
	// the usage flags of each entry on the way.
	static std::vector<std::pair<std::string, int>> properties(const IAPI &p_object) {
		List<IAPI::PropertyInfo> list;
		p_object.get_property_list(&list);
		std::vector<std::pair<std::string, int>> out;
		for (const List<IAPI::PropertyInfo>::Iterator *e = list.front(); e; e = e->next()) {
			out.push_back({ e->get().path.utf8().get_data(), (int)e->get().type });
			EXPECT_EQ(32u, e->get().usage_flags);
		}
		return out;
	}
};

TEST_F(VolumeFactories, SphereFromRadius) {
	Table<String, Variant> params;
	params.set("radius", Variant(1.5));
	IRef<IAPI> ref = create(&SphereVolume::_iapi_default_instance_func, params);
	ASSERT_FALSE(ref.is_null());
	IRef<SphereVolume> sphere = ref;
	ASSERT_FALSE(sphere.is_null());
	EXPECT_FLOAT_EQ(1.5f, sphere->get_radius());
	EXPECT_EQ(Variant::REAL, sphere->get("radius").get_type());
	EXPECT_DOUBLE_EQ(1.5, sphere->get("radius").get_real());
	// A property the sphere does not have reads as NIL rather than as a number.
	EXPECT_EQ(Variant::NIL, sphere->get("height").get_type());
	// The generic setter must leave the radius alone: created volumes are read-only by property
	// name, although set_radius can still change a sphere.
	sphere->set("radius", Variant(4.0));
	EXPECT_FLOAT_EQ(1.5f, sphere->get_radius());
	EXPECT_EQ((std::vector<std::pair<std::string, int>>{ { "radius", Variant::REAL } }), properties(*sphere.ptr()));
}

TEST_F(VolumeFactories, PillFromRadiusAndHeight) {
	Table<String, Variant> params;
	params.set("radius", Variant(0.5));
	params.set("height", Variant(2.0));
	IRef<PillVolume> pill = create(&PillVolume::_iapi_default_instance_func, params);
	ASSERT_FALSE(pill.is_null());
	EXPECT_FLOAT_EQ(2, pill->get_height());
	EXPECT_FLOAT_EQ(0.5f, pill->get_radius());
	EXPECT_DOUBLE_EQ(2, pill->get("height").get_real());
	EXPECT_DOUBLE_EQ(0.5, pill->get("radius").get_real());
	// Both writes are ignored, as with the sphere. The values differ from the originals so that an
	// accepted write would show.
	pill->set("height", Variant(9.0));
	pill->set("radius", Variant(9.0));
	EXPECT_FLOAT_EQ(2, pill->get_height());
	EXPECT_FLOAT_EQ(0.5f, pill->get_radius());
	// The list gives radius before height, the reverse of the constructor's argument order.
	EXPECT_EQ((std::vector<std::pair<std::string, int>>{ { "radius", Variant::REAL }, { "height", Variant::REAL } }), properties(*pill.ptr()));

	// The signs are not checked.
	params.set("height", Variant(-1.0));
	// A height of -1 still yields an object, in contrast to the sphere factory, which refuses a
	// radius of zero or less.
	EXPECT_FALSE(create(&PillVolume::_iapi_default_instance_func, params).is_null());
}

TEST_F(VolumeFactories, EllipsoidAndPlane) {
	Table<String, Variant> params;
	// The same key as for the sphere and pill, but here it holds a vector with one semi-axis per
	// component.
	params.set("radius", Variant(Vector3(1, 2, 3)));
	IRef<EllipsoidVolume> e = create(&EllipsoidVolume::_iapi_default_instance_func, params);
	ASSERT_FALSE(e.is_null());
	EXPECT_EQ(Vector3(1, 2, 3), e->get_radius());
	EXPECT_EQ(Vector3(1, 2, 3), e->get("radius").get_vector3());
	e->set("radius", Variant(Vector3(5, 5, 5)));
	EXPECT_EQ(Vector3(1, 2, 3), e->get_radius());
	EXPECT_EQ((std::vector<std::pair<std::string, int>>{ { "radius", Variant::VECTOR3 } }), properties(*e.ptr()));

	Table<String, Variant> plane_params;
	plane_params.set("plane", Variant(Plane(0, 1, 0, 2)));
	IRef<PlaneVolume> p = create(&PlaneVolume::_iapi_default_instance_func, plane_params);
	ASSERT_FALSE(p.is_null());
	EXPECT_EQ(Vector3(0, 1, 0), p->get_plane().normal);
	EXPECT_FLOAT_EQ(2, p->get_plane().d);
	EXPECT_FLOAT_EQ(2, p->get("plane").get_plane().d);
	// The write by name is dropped here too, while the direct set_plane call does replace the
	// plane.
	p->set("plane", Variant(Plane(1, 0, 0, 0)));
	EXPECT_EQ(Vector3(0, 1, 0), p->get_plane().normal);
	EXPECT_EQ((std::vector<std::pair<std::string, int>>{ { "plane", Variant::PLANE } }), properties(*p.ptr()));
}

// One rejected creation: the factory to call, the parameters to give it, and the exact message and
// source file expected in the report. The parameters are a plain list because each row is turned
// into a table inside the loop.
struct RefusalRow {
	const char *what;
	IRef<IAPI> (*factory)(const String &, const Table<String, Variant> &);
	std::vector<std::pair<const char *, Variant>> params;
	const char *message;
	const char *file;
};

// The rows fix the order of the checks: presence, then type, then value. An integer radius of 1 is
// refused for its type although it is positive, and a real 0.0 passes the type check and fails on
// value. The type must match exactly, with no conversion from int or string.
TEST_F(VolumeFactories, RefusedParameters) {
	const RefusalRow rows[] = {
		{ "sphere without radius", &SphereVolume::_iapi_default_instance_func, {},
				"Condition ' !p_params.has(\"radius\") ' failed. returned: IRef<IAPI>()", "collision/sphere_volume.cpp" },
		{ "sphere with an int radius", &SphereVolume::_iapi_default_instance_func, { { "radius", Variant(1) } },
				"Condition ' p_params[\"radius\"].get_type()!=Variant::REAL ' failed. returned: IRef<IAPI>()", "collision/sphere_volume.cpp" },
		{ "sphere with radius 0", &SphereVolume::_iapi_default_instance_func, { { "radius", Variant(0.0) } },
				"Condition ' p_params.get(\"radius\").get_real()<=0.0 ' failed. returned: IRef<IAPI>()", "collision/sphere_volume.cpp" },
		{ "sphere with a negative radius", &SphereVolume::_iapi_default_instance_func, { { "radius", Variant(-1.0) } },
				"Condition ' p_params.get(\"radius\").get_real()<=0.0 ' failed. returned: IRef<IAPI>()", "collision/sphere_volume.cpp" },
		{ "pill with radius alone", &PillVolume::_iapi_default_instance_func, { { "radius", Variant(0.5) } },
				"Condition ' !p_params.has(\"height\") ' failed. returned: IRef<IAPI>()", "collision/pill_volume.cpp" },
		{ "pill with height alone", &PillVolume::_iapi_default_instance_func, { { "height", Variant(2.0) } },
				"Condition ' !p_params.has(\"radius\") ' failed. returned: IRef<IAPI>()", "collision/pill_volume.cpp" },
		{ "pill with a string radius", &PillVolume::_iapi_default_instance_func, { { "radius", Variant("0.5") }, { "height", Variant(2.0) } },
				"Condition ' p_params[\"radius\"].get_type()!=Variant::REAL ' failed. returned: IRef<IAPI>()", "collision/pill_volume.cpp" },
		{ "pill with an int height", &PillVolume::_iapi_default_instance_func, { { "radius", Variant(0.5) }, { "height", Variant(2) } },
				"Condition ' p_params[\"height\"].get_type()!=Variant::REAL ' failed. returned: IRef<IAPI>()", "collision/pill_volume.cpp" },
		{ "ellipsoid without radius", &EllipsoidVolume::_iapi_default_instance_func, {},
				"Condition ' !p_params.has(\"radius\") ' failed. returned: IRef<IAPI>()", "collision/ellipsoid_volume.cpp" },
		{ "ellipsoid with a real radius", &EllipsoidVolume::_iapi_default_instance_func, { { "radius", Variant(1.0) } },
				"Condition ' p_params[\"radius\"].get_type()!=Variant::VECTOR3 ' failed. returned: IRef<IAPI>()", "collision/ellipsoid_volume.cpp" },
		{ "plane without plane", &PlaneVolume::_iapi_default_instance_func, { { "radius", Variant(1.0) } },
				"Condition ' !p_params.has(\"plane\") ' failed. returned: IRef<IAPI>()", "collision/plane_volume.cpp" },
		{ "plane with a vector", &PlaneVolume::_iapi_default_instance_func, { { "plane", Variant(Vector3(0, 1, 0)) } },
				"Condition ' p_params[\"plane\"].get_type()!=Variant::PLANE ' failed. returned: IRef<IAPI>()", "collision/plane_volume.cpp" },
	};
	for (const RefusalRow &row : rows) {
		SCOPED_TRACE(row.what);
		Table<String, Variant> params;
		for (const auto &p : row.params) {
			params.set(p.first, p.second);
		}
		// Opened after the table is filled, so it counts what the factory call reports. One error
		// per row means the factory stops at its first failed check.
		ErrorCapture cap;
		EXPECT_TRUE(create(row.factory, params).is_null());
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ(row.message, cap.last());
		EXPECT_EQ(row.file, cap.reports()[0].file);
	}
}

} // namespace
