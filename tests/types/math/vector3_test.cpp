/*
 * Checks the arithmetic, geometry and error reporting of Vector3 against hand-computed values. The
 * tests share no mutable state, so they can run in any order. Larger groups keep inputs and
 * expected results in a table that one loop walks, streaming the failing row into the message.
 * Exact equality is used where the chosen numbers give exact floats, and vec_near with a tolerance
 * where square roots, trigonometry or rounding enter. Some expected values pin down unusual
 * behaviour, notably in snap, slide and rotate, so read them as the contract rather than the
 * textbook result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math_test_util.h"
#include "support/error_capture.h"
#include "types/math/vector3.h"

namespace {
const float PI = 3.14159265358979323846f;
}

TEST(Vector3, ConstructionAndComponents) {
	EXPECT_EQ(Vector3(), Vector3(0, 0, 0));
	Vector3 v(1, 2, 3);
	EXPECT_EQ(v.get_x(), 1);
	EXPECT_EQ(v.get_y(), 2);
	EXPECT_EQ(v.get_z(), 3);
	v.set_x(4);
	v.set_y(5);
	v.set_z(6);
	EXPECT_EQ(v, Vector3(4, 5, 6));
	v.set(7, 8, 9);
	EXPECT_EQ(v, Vector3(7, 8, 9));
	v.set(Vector3(1, 1, 1));
	EXPECT_TRUE(v.cmp(Vector3(1, 1, 1)));
	v.zero();
	EXPECT_TRUE(v.is_zero());
}

// An axis outside 0 to 2 must leave the vector unchanged and raise one report.
TEST(Vector3, SetByAxis) {
	ErrorCapture cap;
	Vector3 v(1, 2, 3);
	v.set(0, 10);
	v.set(1, 20);
	v.set(2, 30);
	EXPECT_EQ(v, Vector3(10, 20, 30));
	EXPECT_EQ(cap.count(), 0u);
	for (int bad : { 3, -1, 100 }) {
		// Clearing on each pass makes the count below refer to this index alone.
		cap.clear();
		v.set(bad, 99);
		EXPECT_EQ(v, Vector3(10, 20, 30)) << bad;
		// ASSERT rather than EXPECT, because reports()[0] below needs an entry to exist.
		ASSERT_EQ(cap.count(), 1u) << bad;
		EXPECT_EQ(cap.last(), "Index p_axis out of size (3).");
		EXPECT_EQ(cap.reports()[0].file, "types/math/vector3.cpp");
	}
}

// Each op takes its vector by value, so the in-place method changes a copy and the row's start
// stays intact. Operand order matters for the crosses: (0, 1, 0) with (0, 0, 1) gives +x, and
// swapped it would give -x. For the normal, the edges (2, 0, 0) and (0, 3, 0) cross to (0, 0, 6),
// which is scaled to length 1; collinear points must overwrite the old (5, 5, 5) with zero.
TEST(Vector3, InPlaceComponentOperations) {
	struct Case {
		const char *name;
		Vector3 start;
		Vector3 (*op)(Vector3);
		Vector3 expected;
	} cases[] = {
		{ "neg", Vector3(1, -2, 0), [](Vector3 v) { return v.neg(); }, Vector3(-1, 2, -0.0f) },
		{ "abs", Vector3(-1, 2, -0.0f), [](Vector3 v) { return v.abs(); }, Vector3(1, 2, 0) },
		{ "add", Vector3(1, 2, 3), [](Vector3 v) { return v.add(Vector3(1, 1, 1)); }, Vector3(2, 3, 4) },
		{ "sub", Vector3(1, 2, 3), [](Vector3 v) { return v.sub(Vector3(1, 1, 1)); }, Vector3(0, 1, 2) },
		{ "min", Vector3(1, 5, 3), [](Vector3 v) { return v.min(Vector3(2, 4, 3)); }, Vector3(1, 4, 3) },
		{ "max", Vector3(1, 5, 3), [](Vector3 v) { return v.max(Vector3(2, 4, 3)); }, Vector3(2, 5, 3) },
		{ "adjust_min_bounds", Vector3(-1, 2, -0.5f), [](Vector3 v) { return v.adjust_min_bounds(); }, Vector3(0, 2, 0) },
		{ "cartesianize", Vector3(4, 6, 2), [](Vector3 v) { return v.cartesianize(); }, Vector3(2, 3, 1) },
		{ "set_as_cross_of", Vector3(), [](Vector3 v) { return v.set_as_cross_of(Vector3(1, 0, 0), Vector3(0, 1, 0)); }, Vector3(0, 0, 1) },
		{ "set_as_cross_with", Vector3(0, 1, 0), [](Vector3 v) { return v.set_as_cross_with(Vector3(0, 0, 1)); }, Vector3(1, 0, 0) },
		{ "set_as_normal_of", Vector3(), [](Vector3 v) { return v.set_as_normal_of(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 3, 0)); }, Vector3(0, 0, 1) },
		{ "set_as_normal_of collinear", Vector3(5, 5, 5), [](Vector3 v) { return v.set_as_normal_of(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2)); }, Vector3(0, 0, 0) },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.op(c.start), c.expected) << c.name;
	}
	// The sign bit is cleared by abs.
	Vector3 z(-0.0f, 0, 0);
	z.abs();
	// Float comparison treats -0 and 0 as equal, so the table row for abs cannot show this; only
	// the sign bit can.
	EXPECT_FALSE(std::signbit(z.x));
}

TEST(Vector3, Arithmetic) {
	Vector3 a(1, 2, 3), b(4, 5, 6);
	EXPECT_EQ(a + b, Vector3(5, 7, 9));
	EXPECT_EQ(b - a, Vector3(3, 3, 3));
	EXPECT_EQ(a * b, Vector3(4, 10, 18));
	EXPECT_EQ(b / Vector3(2, 5, 3), Vector3(2, 1, 2));
	EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
	EXPECT_EQ(Vector3(2, 4, 8) / 4.0f, Vector3(0.5f, 1, 2));
	// Division by a float multiplies by its reciprocal.
	EXPECT_EQ(Vector3(1, 1, 1) / 3.0f, Vector3(1, 1, 1) * (1.0f / 3.0f));
	EXPECT_EQ(-a, Vector3(-1, -2, -3));
	EXPECT_EQ(a.dot(b), 32);
	// Worked by component: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
	EXPECT_EQ(Vector3::cross(a, b), Vector3(-3, 6, -3));
	EXPECT_EQ(Vector3::lerp(Vector3(0, 0, 0), Vector3(2, 4, 6), 0.25f), Vector3(0.5f, 1, 1.5f));
}

// The numbers are picked for whole roots: 4 + 9 + 36 = 49, and the two points differ by the same
// (2, 3, 6). The almost-zero limit lies between 0.000001 and 0.00002, while is_zero accepts no
// such slack.
TEST(Vector3, Lengths) {
	Vector3 v(2, 3, 6);
	EXPECT_EQ(v.length(), 7);
	EXPECT_EQ(v.squared_length(), 49);
	EXPECT_EQ(Vector3(1, 1, 1).distance_to(Vector3(3, 4, 7)), 7);
	EXPECT_EQ(Vector3(1, 1, 1).squared_distance_to(Vector3(3, 4, 7)), 49);
	EXPECT_TRUE(Vector3(0.000001f, 0, 0).is_almost_zero());
	EXPECT_FALSE(Vector3(0.00002f, 0, 0).is_almost_zero());
	EXPECT_FALSE(Vector3(0.000001f, 0, 0).is_zero());
}

// A zero vector has no direction, so it cannot be scaled to length 1 or 5; dividing by its length
// would give NaN.
TEST(Vector3, ZeroVectorStaysZero) {
	Vector3 v;
	v.normalize();
	EXPECT_EQ(v, Vector3());
	EXPECT_EQ(Vector3().get_normalized(), Vector3());
	v.set_length(5);
	EXPECT_EQ(v, Vector3());
	EXPECT_FALSE(std::isnan(v.x));
}

TEST(Vector3, Normalizing) {
	EXPECT_TRUE(vec_near(Vector3(3, 0, 4).get_normalized(), Vector3(0.6f, 0, 0.8f), 1e-7));
	Vector3 v(3, 0, 4);
	v.set_length(10);
	EXPECT_TRUE(vec_near(v, Vector3(6, 0, 8), 1e-6));
	v.normalize();
	EXPECT_TRUE(v.is_normalized());
}

// An error of 0.0000005 in length passes and one of 0.000001 fails, on either side of 1.
TEST(Vector3, IsNormalizedTolerance) {
	struct Case {
		Vector3 v;
		bool normalized;
	} cases[] = {
		{ Vector3(1, 0, 0), true },
		{ Vector3(1.0000005f, 0, 0), true },
		{ Vector3(1.000001f, 0, 0), false },
		{ Vector3(0.999999f, 0, 0), false },
		{ Vector3(0, 0.6f, 0.8f), true },
		{ Vector3(), false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.v.is_normalized(), c.normalized) << c.v;
	}
}

// Less holds only if all three components are less, so two different vectors can each be not less
// than the other. That makes it unfit as the ordering for std::sort or std::map.
TEST(Vector3, ComponentWiseLess) {
	EXPECT_TRUE(Vector3(0, 0, 0) < Vector3(1, 1, 1));
	EXPECT_FALSE(Vector3(0, 2, 0) < Vector3(1, 1, 1));
	EXPECT_FALSE(Vector3(1, 1, 1) < Vector3(0, 2, 0));
	EXPECT_FALSE(Vector3(0, 0, 1) < Vector3(1, 1, 1));
	EXPECT_FALSE(Vector3(1, 1, 1) < Vector3(1, 1, 1));
}

// The results match adding half a step and cutting towards zero. With step 1, 2.5 becomes 3.0 and
// gives 3, but -1.2 becomes -0.7 and gives 0, not -1.
TEST(Vector3, Snap) {
	struct Case {
		Vector3 in;
		float step;
		Vector3 out;
	} cases[] = {
		{ Vector3(1.2f, -1.2f, 2.5f), 1, Vector3(1, 0, 3) },
		{ Vector3(7.4f, 7.6f, -7.6f), 5, Vector3(5, 10, -5) },
		{ Vector3(-1.6f, 0.49f, 0), 1, Vector3(-1, 0, 0) },
	};
	for (const Case &c : cases) {
		Vector3 v = c.in;
		v.snap(c.step);
		EXPECT_EQ(v, c.out) << c.in << " step " << c.step;
	}
	// The grid the geometry builders use; a negative value moves to the
	// grid point next towards zero, even from a grid point.
	Vector3 v(0.12344f, 1.00006f, -0.5f);
	v.snap(0.0001f);
	EXPECT_TRUE(vec_near(v, Vector3(0.1234f, 1.0001f, -0.4999f), 1e-6));
}

TEST(Vector3, OrthogonalReflectColinear) {
	EXPECT_EQ(Vector3(1.5f, -2, 0.5f).get_orthogonal_vector(), Vector3(2, 1.5f, 0));
	// With x and y both zero, the (-y, x, 0) pattern of the line above would yield a zero vector,
	// so another pair of components has to be used.
	EXPECT_EQ(Vector3(0, 0, 3).get_orthogonal_vector(), Vector3(3, 0, 0));
	EXPECT_EQ(Vector3(1.5f, -2, 0.5f).reflect(Vector3(0, 1, 0)), Vector3(1.5f, 2, 0.5f));
	EXPECT_TRUE(Vector3(1, 2, 3).is_colinear_with(Vector3(2, 4, 6)));
	// A zero vector counts as colinear with anything, since its cross product is zero.
	EXPECT_TRUE(Vector3().is_colinear_with(Vector3(1, 5, 2)));
	EXPECT_FALSE(Vector3(1, 2, 3).is_colinear_with(Vector3(2, 4, 6.001f)));
}

// The results fit the part of the motion across n, scaled by 1 + dot / |motion|. For (1, -1, 0) on
// +y that part is (1, 0, 0) and the factor 1 - 1/1.41421 = 0.29289. A normal that is not unit
// length also scales the result by its squared length, as the fourth row shows.
TEST(Vector3, Slide) {
	struct Case {
		Vector3 motion, n, expected;
	} cases[] = {
		{ Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(0, 0, 0) },
		{ Vector3(1, -1, 0), Vector3(0, 1, 0), Vector3(0.29289f, 0, 0) },
		{ Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0) },
		{ Vector3(1, 2, 3), Vector3(-2, 0.5f, 1), Vector3(14.19433f, 14.57796f, 21.09968f) },
		{ Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 0) },
	};
	for (const Case &c : cases) {
		EXPECT_TRUE(vec_near(c.motion.slide(c.n), c.expected, 2e-5)) << c.motion << " on " << c.n;
	}
}

TEST(Vector3, AnglesAndProjection) {
	EXPECT_NEAR(Vector3(1, 0, 0).cos_with(Vector3(1, 1, 0)), 0.70710678, 1e-6);
	EXPECT_NEAR(Vector3(1, 0, 0).angle_with(Vector3(0, 2, 0)), PI / 2, 1e-6);
	EXPECT_NEAR(Vector3(1, 0, 0).angle_with(Vector3(-3, 0, 0)), PI, 1e-6);
	// The target's length must cancel out: 6 / 4 * 2 = 3. In the next line the target's direction
	// cancels too, so -5 still gives +1.
	EXPECT_TRUE(vec_near(Vector3(3, 4, 0).project(Vector3(2, 0, 0)), Vector3(3, 0, 0), 1e-6));
	EXPECT_TRUE(vec_near(Vector3(1, 1, 1).project(Vector3(0, 0, -5)), Vector3(0, 0, 1), 1e-6));
	// No guard: zero lengths give non-numbers.
	EXPECT_TRUE(std::isnan(Vector3().cos_with(Vector3(1, 0, 0))));
	// Here the vector being projected is the zero one; a valid target does not prevent the NaN.
	EXPECT_TRUE(std::isnan(Vector3().project(Vector3(1, 0, 0)).x));
}

TEST(Vector3, Cubic) {
	Vector3 a(1, 2, 3), b(0, 1, 0), c(1, 0, 0), d(4, 5, 6);
	Vector3 r;
	EXPECT_EQ(r.cubic(a, b, c, d, 0), a);
	EXPECT_EQ(r.cubic(a, b, c, d, 1), d);
	// At t = 0.5 the weights are 0.5, 0.125, -0.125, 0.5.
	Vector3 expected = a * 0.5f + b * 0.125f + c * -0.125f + d * 0.5f;
	// For these inputs the blend is (2.375, 3.625, 4.5); a and d are the end points, b and c act
	// as tangents.
	EXPECT_TRUE(vec_near(r.cubic(a, b, c, d, 0.5f), expected, 1e-6));
}

// The part along the axis is dropped, yet the result keeps the full original length: (1, 0, 1)
// about z at angle 0 becomes (1.41421, 0, 0). Positive angles turn counter-clockwise seen from the
// tip of the axis, so x goes to y about z.
TEST(Vector3, Rotate) {
	struct Case {
		Vector3 v, axis;
		float angle;
		Vector3 expected;
	} cases[] = {
		{ Vector3(1, 0, 0), Vector3(0, 0, 1), PI / 2, Vector3(0, 1, 0) },
		{ Vector3(1, 0, 1), Vector3(0, 0, 1), 0, Vector3(1.41421f, 0, 0) },
		{ Vector3(0, 2, 0), Vector3(1, 0, 0), PI / 2, Vector3(0, 0, 2) },
		{ Vector3(1, 0, 0), Vector3(0, 1, 0), PI / 2, Vector3(0, 0, -1) },
		// Parallel to the axis, or a zero axis: nothing left to turn.
		{ Vector3(0, 0, 3), Vector3(0, 0, 1), 1, Vector3(0, 0, 0) },
		{ Vector3(1, 2, 3), Vector3(0, 0, 0), 1, Vector3(0, 0, 0) },
	};
	for (const Case &c : cases) {
		Vector3 v = c.v;
		v.rotate(c.axis, c.angle);
		EXPECT_TRUE(vec_near(v, c.expected, 1e-5)) << c.v << " about " << c.axis;
	}
}
