/*
 * Runs the capsule contact routines on hand-computed cases and compares the results with fixed
 * tables, plus one brute-force check on seeded random segments. A test poses its shapes as Matrix4
 * frames, the Shape helper turns each frame into the pose record the routines read, and the filled
 * CapsuleContact is then compared field by field. For sphere and capsule pairs the normal points
 * from the second shape towards the first and the depth is the overlap. For a ray the depth is the
 * distance travelled from its start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collision/capsule_collision.h"
#include "collision_test_util.h"

namespace {

Vector3 v3(const float *p) {
	return Vector3(p[0], p[1], p[2]);
}

// A capsule (or ray) record over its own frame.
struct Shape {
	// The shape record points at this member, so the routines read the pose from here and a Shape
	// must outlive every call that uses it.
	PosRot posr;
	CapsuleShape shape;

	Shape(const Matrix4 &p_frame, float p_radius, float p_length) {
		convert_pos_rot(&p_frame, &posr);
		shape.posr = &posr;
		shape.radius = p_radius;
		shape.length = p_length;
	}
	// A copy would take over the pointer to the source's posr and dangle once the source is gone.
	Shape(const Shape &) = delete;
};

TEST(CapsuleRoutines, ConvertPosRotLaysOutRowsOfTheColumns) {
	// The constructor takes columns: 1, 2, 3 is the x column and 10, 11, 12 the translation. The
	// expected rotation array is three rows of four, so each row ends in one translation
	// component: 1, 4, 7, 10. Values are only moved, hence the exact comparisons.
	Matrix4 m(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1);
	PosRot pr;
	convert_pos_rot(&m, &pr);
	const float position[3] = { 10, 11, 12 };
	const float rotation[12] = { 1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12 };
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(position[i], pr.position[i]);
	}
	for (int i = 0; i < 12; i++) {
		EXPECT_EQ(rotation[i], pr.rotation[i]) << i;
	}
}

struct SpheresRow {
	Vector3 p1;
	float r1;
	Vector3 p2;
	float r2;
	int result;
	Vector3 position, normal;
	float depth;
};

TEST(CapsuleRoutines, CollideSpheres) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// In the first row the surfaces on the line of centres lie at x = 1 and x = 1.5 - 1 = 0.5, so
	// the depth is 0.5 and the position their midpoint, 0.75. With radii 2 and 1 at distance 2.5
	// the surfaces are at 2 and 1.5, giving 1.75. A NaN centre must come out as a miss.
	const SpheresRow rows[] = {
		{ Vector3(0, 0, 0), 1, Vector3(1.5f, 0, 0), 1, 1, Vector3(0.75f, 0, 0), Vector3(-1, 0, 0), 0.5f },
		// Coincident centres: the fixed normal (1, 0, 0) and the full depth.
		{ Vector3(2, 2, 2), 0.5f, Vector3(2, 2, 2), 0.25f, 1, Vector3(2, 2, 2), Vector3(1, 0, 0), 0.75f },
		// Touching counts.
		{ Vector3(0, 0, 0), 1, Vector3(0, 2, 0), 1, 1, Vector3(0, 1, 0), Vector3(0, -1, 0), 0 },
		// Unequal radii: the position is in the middle of the overlap.
		{ Vector3(0, 0, 0), 2, Vector3(0, 0, 2.5f), 1, 1, Vector3(0, 0, 1.75f), Vector3(0, 0, -1), 0.5f },
		{ Vector3(0, 0, 0), 1, Vector3(2.5f, 0, 0), 1, 0, Vector3(), Vector3(), 0 },
		{ Vector3(nan, 0, 0), 1, Vector3(0, 0, 0), 1, 0, Vector3(), Vector3(), 0 },
	};
	for (const SpheresRow &row : rows) {
		SCOPED_TRACE(::testing::Message() << row.p1 << " r" << row.r1 << " vs " << row.p2 << " r" << row.r2);
		CapsuleContact c;
		// The marker value proves that a miss leaves the contact's depth unwritten.
		c.depth = -99;
		ASSERT_EQ(row.result, collide_spheres(&row.p1.x, row.r1, &row.p2.x, row.r2, &c));
		if (row.result) {
			EXPECT_TRUE(vec_near(row.position, v3(c.position), 1e-6));
			EXPECT_TRUE(vec_near(row.normal, v3(c.normal), 1e-6));
			EXPECT_NEAR(row.depth, c.depth, 1e-6);
		} else {
			EXPECT_EQ(-99, c.depth);
		}
	}
}

struct SegmentsRow {
	const char *what;
	Vector3 a1, a2, b1, b2;
	Vector3 cp1, cp2;
};

TEST(CapsuleRoutines, ClosestSegmentPoints) {
	// In the parallel row every x from 1 to 2 is equally near; the expected answer is the x = 1
	// end of that stretch. The zero-length rows cover segments without a direction, where dividing
	// by the squared length would fail.
	const SegmentsRow rows[] = {
		{ "crossing", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 1), Vector3(0, 1, 1), Vector3(0, 0, 0), Vector3(0, 0, 1) },
		{ "end to end", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 1, 0), Vector3(1, 0, 0), Vector3(2, 0, 0) },
		{ "end of b over inside of a", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 0), Vector3(1, 3, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) },
		{ "end of a over inside of b", Vector3(1, 1, 0), Vector3(1, 3, 0), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 0), Vector3(1, 0, 0) },
		{ "zero-length a", Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 1), Vector3(1, 0, 0) },
		{ "both zero length", Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(2, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 1), Vector3(2, 0, 0) },
		{ "parallel overlapping", Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 0), Vector3(3, 1, 0), Vector3(1, 0, 0), Vector3(1, 1, 0) },
	};
	for (const SegmentsRow &row : rows) {
		SCOPED_TRACE(row.what);
		// Starting values away from every expected point, so an output that is never written
		// fails.
		float cp1[3] = { 9, 9, 9 }, cp2[3] = { 9, 9, 9 };
		closest_segment_points(&row.a1.x, &row.a2.x, &row.b1.x, &row.b2.x, cp1, cp2);
		EXPECT_TRUE(vec_near(row.cp1, v3(cp1), 1e-6));
		EXPECT_TRUE(vec_near(row.cp2, v3(cp2), 1e-6));
	}
}

TEST(CapsuleRoutines, ClosestSegmentPointsAgreeWithSampling) {
	RandomPoses random(3);
	for (int i = 0; i < 200; i++) {
		Vector3 a1 = random.vector(3), a2 = random.vector(3), b1 = random.vector(3), b2 = random.vector(3);
		float cp1[3], cp2[3];
		closest_segment_points(&a1.x, &a2.x, &b1.x, &b2.x, cp1, cp2);
		float found = v3(cp1).distance_to(v3(cp2));
		float best = 1e30f;
		for (int s = 0; s <= 200; s++) {
			for (int t = 0; t <= 200; t += 4) {
				Vector3 p = Vector3::lerp(a1, a2, s / 200.0f);
				Vector3 q = Vector3::lerp(b1, b2, t / 200.0f);
				best = std::fmin(best, p.distance_to(q));
			}
		}
		// The check is one-sided because the samples are a coarse grid: their best distance can
		// lie above the true minimum but not below it, apart from rounding.
		EXPECT_LE(found, best + 1e-4f) << i;
	}
}

TEST(CapsuleRoutines, ParallelPillsCollideInTheMiddleOfTheirOverlap) {
	Matrix4 m1, m2;
	m2.set_translation(Vector3(0.8f, 1, 0));
	// A length of 2 is the axis segment without the caps, so the axes span y from -1 to 1 and from
	// 0 to 2. They share 0 to 1, whose middle is the expected 0.5. The depth is 0.5 + 0.5 - 0.8 =
	// 0.2.
	Shape c1(m1, 0.5f, 2), c2(m2, 0.5f, 2);
	CapsuleContact c;
	ASSERT_EQ(1, collide_capsule_capsule(&c1.shape, &c2.shape, 0, &c, 0));
	EXPECT_TRUE(vec_near(Vector3(-1, 0, 0), v3(c.normal), 1e-6));
	EXPECT_NEAR(0.2f, c.depth, 1e-6);
	EXPECT_TRUE(vec_near(Vector3(0.4f, 0.5f, 0), v3(c.position), 1e-6));
	EXPECT_EQ(&c1.shape, c.geom_A);
	EXPECT_EQ(&c2.shape, c.geom_B);
}

TEST(CapsuleRoutines, AntiParallelPillsAreParallel) {
	// The second pill upside down: the same contact.
	Matrix4 m2 = rigid(Vector3(1, 0, 0), 3.14159265f, Vector3(0.8f, 1, 0));
	Shape c1(Matrix4(), 0.5f, 2), c2(m2, 0.5f, 2);
	CapsuleContact c;
	ASSERT_EQ(1, collide_capsule_capsule(&c1.shape, &c2.shape, 0, &c, 0));
	// The angle is only a float's worth of pi, so the axes are not exactly parallel; the tolerance
	// is wider than in the upright case.
	EXPECT_TRUE(vec_near(Vector3(-1, 0, 0), v3(c.normal), 1e-5));
	EXPECT_NEAR(0.2f, c.depth, 1e-5);
	EXPECT_TRUE(vec_near(Vector3(0.4f, 0.5f, 0), v3(c.position), 1e-5));
}

TEST(CapsuleRoutines, CrossedPillsAtTheSameCentre) {
	Shape c1(Matrix4(), 0.5f, 2), c2(rigid(Vector3(0, 0, 1), 1.5707963f, Vector3()), 0.5f, 2);
	CapsuleContact c;
	ASSERT_EQ(1, collide_capsule_capsule(&c1.shape, &c2.shape, 0, &c, 0));
	// The axes cross at one point, which leaves no direction between the closest points. The fixed
	// normal (1, 0, 0) is expected, as for coincident spheres, with the sum of the radii as depth.
	EXPECT_TRUE(vec_near(Vector3(1, 0, 0), v3(c.normal), 1e-6));
	EXPECT_NEAR(1, c.depth, 1e-6);
}

TEST(CapsuleRoutines, StackedPillsUseTheirClosestAxisPoints) {
	Matrix4 m2;
	// End to end with a gap of 0.1 between the surfaces, slightly offset.
	m2.set_translation(Vector3(0.05f, 3.1f, 0));
	Shape c1(Matrix4(), 0.5f, 2), c2(m2, 0.5f, 2);
	CapsuleContact c;
	// The nearest axis ends are (0, 1, 0) and (0.05, 2.1, 0), about 1.101 apart, more than the
	// radii's sum of 1.
	EXPECT_EQ(0, collide_capsule_capsule(&c1.shape, &c2.shape, 0, &c, 0));
	// Overlapping by 0.1: the hemisphere centres (0, 1, 0) and (0, 1.9, 0).
	m2.set_translation(Vector3(0, 2.9f, 0));
	// A Shape converts its frame on construction, so moving m2 does not move c2 and a new Shape is
	// needed.
	Shape c3(m2, 0.5f, 2);
	ASSERT_EQ(1, collide_capsule_capsule(&c1.shape, &c3.shape, 0, &c, 0));
	EXPECT_TRUE(vec_near(Vector3(0, -1, 0), v3(c.normal), 1e-6));
	EXPECT_NEAR(0.1f, c.depth, 1e-5);
	EXPECT_TRUE(vec_near(Vector3(0, 1.45f, 0), v3(c.position), 1e-5));
}

struct RayRow {
	const char *what;
	Vector3 from, dir;
	float length;
	int result;
	Vector3 position, normal;
	float depth;
};

TEST(CapsuleRoutines, RayAgainstCapsule) {
	// The capsule has radius 1 and caps centred at y = -1 and 1, so it reaches y = -2 and 2. A ray
	// starting inside reports its exit, with the normal turned inwards against the ray. In the
	// sideways row the start is 0.5 above the cap centre, so the exit is at x = sqrt(1 - 0.25) =
	// 0.866.
	const RayRow rows[] = {
		{ "entry", Vector3(0, 0, -5), Vector3(0, 0, 1), 10, 1, Vector3(0, 0, -1), Vector3(0, 0, -1), 4 },
		{ "too short", Vector3(0, 0, -5), Vector3(0, 0, 1), 3, 0, Vector3(), Vector3(), 0 },
		{ "from inside", Vector3(0, 0, 0), Vector3(0, 0, 1), 10, 1, Vector3(0, 0, 1), Vector3(0, 0, -1), 1 },
		{ "onto the cap", Vector3(0, 5, 0), Vector3(0, -1, 0), 10, 1, Vector3(0, 2, 0), Vector3(0, 1, 0), 3 },
		{ "away", Vector3(0, 0, -5), Vector3(0, 0, -1), 10, 0, Vector3(), Vector3(), 0 },
		{ "beside", Vector3(2, 0, -5), Vector3(0, 0, 1), 10, 0, Vector3(), Vector3(), 0 },
		{ "inside, up the axis", Vector3(0, 0.5f, 0), Vector3(0, 1, 0), 10, 1, Vector3(0, 2, 0), Vector3(0, -1, 0), 1.5f },
		{ "inside a cap, sideways", Vector3(0, 1.5f, 0), Vector3(1, 0, 0), 10, 1, Vector3(0.8660254f, 1.5f, 0), Vector3(-0.8660254f, -0.5f, 0), 0.8660254f },
		{ "below, within the cylinder's extension", Vector3(0, -5, 0.5f), Vector3(0, 1, 0), 10, 1, Vector3(0, -1.8660254f, 0.5f), Vector3(0, -0.8660254f, 0.5f), 3.1339746f },
	};
	for (const RayRow &row : rows) {
		SCOPED_TRACE(row.what);
		Matrix4 frame;
		frame.set_lookat(row.from + row.dir, row.from, Vector3(0, 1, 0));
		// Set after the look-at so that the ray starts exactly at from, whatever translation was
		// there.
		frame.set_translation(row.from);
		// A ray uses the capsule record with its length in the radius field.
		Shape ray(frame, row.length, 0);
		Shape cap(Matrix4(), 1, 2);
		CapsuleContact c;
		ASSERT_EQ(row.result, collide_ray_capsule(&ray.shape, &cap.shape, 0, &c, 0));
		if (row.result) {
			EXPECT_TRUE(vec_near(row.position, v3(c.position), 1e-5));
			EXPECT_TRUE(vec_near(row.normal, v3(c.normal), 1e-5));
			EXPECT_NEAR(row.depth, c.depth, 1e-5);
			EXPECT_EQ(&ray.shape, c.geom_A);
			EXPECT_EQ(&cap.shape, c.geom_B);
		}
	}
}

TEST(CapsuleRoutines, SafeNormalize) {
	float zero[3] = { 0, 0, 0 };
	EXPECT_EQ(0, safe_normalize3(zero));
	EXPECT_TRUE(vec_near(Vector3(1, 0, 0), v3(zero), 0));
	float v[3] = { 0, -3, 4 };
	EXPECT_EQ(1, safe_normalize3(v));
	// A 3-4-5 triangle: divided by 5, the components are -0.6 and 0.8.
	EXPECT_TRUE(vec_near(Vector3(0, -0.6f, 0.8f), v3(v), 1e-7));
	// Large components do not overflow the squares.
	float big[3] = { 3e30f, 0, -4e30f };
	EXPECT_EQ(1, safe_normalize3(big));
	EXPECT_TRUE(vec_near(Vector3(0.6f, 0, -0.8f), v3(big), 1e-6));
	float tiny[3] = { 0, 1e-30f, 0 };
	// The square of 1e-30 underflows to zero in a float, so a plain squared length would mistake
	// this vector for a zero one.
	EXPECT_EQ(1, safe_normalize3(tiny));
	EXPECT_TRUE(vec_near(Vector3(0, 1, 0), v3(tiny), 0));
}

} // namespace
