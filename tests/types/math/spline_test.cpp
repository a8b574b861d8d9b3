#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "support/error_capture.h"
#include "support/exhaust_pool.h"
#include "support/failing_pools.h"
#include "types/math/geometry_test_util.h"
#include "types/math/spline.h"

using geo_test::vec_near;

namespace {

Spline l_path() {
	Spline s;
	s.add_point(Vector3(0, 0, 0));
	s.add_point(Vector3(1, 0, 0));
	s.add_point(Vector3(1, 3, 0));
	return s;
}

} // namespace

TEST(Spline, LengthTableAndSamples) {
	Spline s = l_path();
	EXPECT_EQ(s.get_point_count(), 3);
	EXPECT_FLOAT_EQ(s.get_length(), 4.0f);
	ASSERT_EQ(s.offset_cache.size(), 3);
	EXPECT_EQ(s.offset_cache.get(0), 0.0f);
	EXPECT_EQ(s.offset_cache.get(1), 0.25f);
	EXPECT_FLOAT_EQ(s.offset_cache.get(2), 1.0f);
	EXPECT_FALSE(s.offset_cache_dirty);

	ErrorCapture cap;
	struct Case {
		float t;
		Vector3 expected;
	};
	const Case cases[] = {
		{ 0.0f, Vector3(0, 0, 0) },
		{ 0.125f, Vector3(0.5f, 0, 0) },
		{ 0.25f, Vector3(1, 0, 0) },
		{ 0.5f, Vector3(1, 1, 0) },
		{ 0.75f, Vector3(1, 2, 0) },
		{ 1.0f, Vector3(1, 3, 0) },
	};
	for (const Case &c : cases) {
		EXPECT_TRUE(vec_near(s.interpolate(c.t), c.expected)) << "t = " << c.t;
	}
	// The ends are the points themselves, exactly.
	EXPECT_TRUE(s.interpolate(0) == Vector3(0, 0, 0));
	EXPECT_TRUE(s.interpolate(1) == Vector3(1, 3, 0));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Spline, ParameterOutsideZeroToOne) {
	Spline s = l_path();
	ErrorCapture cap;
	const float bad[] = { 1.5f, -0.001f, NAN };
	for (float t : bad) {
		cap.clear();
		EXPECT_TRUE(s.interpolate(t) == Vector3()) << t;
		ASSERT_EQ(cap.count(), 1u) << t;
		EXPECT_EQ(cap.last(), "Condition ' p_t < 0 || p_t > 1 ' failed. returned: Vector3()");
		EXPECT_EQ(cap.reports()[0].file, "types/math/spline.cpp");
	}
}

TEST(Spline, ChangesAreSeenByTheNextSample) {
	Spline s = l_path();
	EXPECT_FLOAT_EQ(s.get_length(), 4.0f);

	EXPECT_EQ(s.add_point(Vector3(1, 3, 4)), 3);
	EXPECT_TRUE(s.offset_cache_dirty);
	EXPECT_FLOAT_EQ(s.get_length(), 8.0f);
	EXPECT_TRUE(vec_near(s.interpolate(0.75f), Vector3(1, 3, 2)));

	s.set_point(3, Vector3(1, 7, 0));
	EXPECT_TRUE(vec_near(s.interpolate(0.5f), Vector3(1, 3, 0)));
	EXPECT_FLOAT_EQ(s.get_length(), 8.0f);

	s.set_point_count(2);
	EXPECT_FLOAT_EQ(s.get_length(), 1.0f);
	EXPECT_TRUE(vec_near(s.interpolate(0.5f), Vector3(0.5f, 0, 0)));

	// New points are the origin.
	s.set_point_count(3);
	EXPECT_TRUE(s.get_point(2) == Vector3());
	EXPECT_FLOAT_EQ(s.get_length(), 2.0f);
	EXPECT_TRUE(vec_near(s.interpolate(0.75f), Vector3(0.5f, 0, 0)));
}

TEST(Spline, PointIndexChecks) {
	Spline s = l_path();
	float before = s.get_length();
	ErrorCapture cap;
	EXPECT_TRUE(s.get_point(-1) == Vector3());
	EXPECT_TRUE(s.get_point(3) == Vector3());
	s.set_point(3, Vector3(9, 9, 9));
	s.set_point(-1, Vector3(9, 9, 9));
	EXPECT_EQ(cap.messages(), std::vector<std::string>(4, "Index p_idx out of size (points.size())."));
	EXPECT_FALSE(s.offset_cache_dirty); // refused changes leave the table valid
	EXPECT_EQ(s.get_length(), before);
	EXPECT_TRUE(s.get_point(2) == Vector3(1, 3, 0));

	cap.clear();
	s.set_point_count(-1); // refused by the array
	EXPECT_EQ(s.get_point_count(), 3);
	EXPECT_EQ(cap.last(), "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER");
}

TEST(Spline, NoOrOnePointNeverReadsOutOfRange) {
	ErrorCapture cap;
	Spline empty;
	EXPECT_EQ(empty.get_length(), 0.0f);
	EXPECT_EQ(empty.offset_cache.size(), 0);
	for (float t : { 0.0f, 0.5f, 1.0f }) {
		EXPECT_TRUE(empty.interpolate(t) == Vector3()) << t;
	}

	Spline one;
	one.add_point(Vector3(4, 5, 6));
	EXPECT_EQ(one.get_length(), 0.0f);
	for (float t : { 0.0f, 0.3f, 1.0f }) {
		EXPECT_TRUE(one.interpolate(t) == Vector3(4, 5, 6)) << t;
	}
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Spline, RoundingBelowOneKeepsToTheLastPoint) {
	// With these points the single-precision table ends at 0.99999982, so
	// the largest float below 1 lies past the last entry: the path ends at
	// the last point.
	const Vector3 pts[] = {
		Vector3(-0.899999976f, 1.10000002f, 2.70000005f),
		Vector3(3.29999995f, 0.899999976f, 2.70000005f),
		Vector3(1.10000002f, 0.300000012f, 0.899999976f),
		Vector3(0.899999976f, 3.29999995f, 0.899999976f),
		Vector3(-0.200000003f, 0.200000003f, 0.899999976f),
		Vector3(-0.699999988f, 1.10000002f, 0.899999976f),
		Vector3(-2.70000005f, 0.200000003f, 2.70000005f),
		Vector3(0.129999995f, 0.699999988f, 2.70000005f),
		Vector3(0.699999988f, 0.699999988f, 3.29999995f),
		Vector3(-1.10000002f, 3.29999995f, 2.70000005f),
	};
	Spline s;
	for (const Vector3 &p : pts) {
		s.add_point(p);
	}
	s.get_length();
	float last = s.offset_cache.get(9);
	float t = std::nextafter(1.0f, 0.0f);
	ASSERT_LT(last, t);
	EXPECT_TRUE(s.interpolate(t) == pts[9]);
	// Just inside the last entry still interpolates the last segment.
	EXPECT_TRUE(vec_near(s.interpolate(s.offset_cache.get(8)), pts[8]));
}

TEST(Spline, CoincidentPointsHaveNoLength) {
	// No division by the zero length: the table stays 0 and every sample is
	// the one place where all points are.
	for (int n : { 2, 3, 5 }) {
		Spline s;
		for (int i = 0; i < n; i++) {
			s.add_point(Vector3(1, 1, 1));
		}
		EXPECT_EQ(s.get_length(), 0.0f);
		for (int i = 0; i < n; i++) {
			EXPECT_EQ(s.offset_cache.get(i), 0.0f);
		}
		for (float t : { 0.0f, 0.25f, 0.5f, 0.99f, 1.0f }) {
			EXPECT_TRUE(s.interpolate(t) == Vector3(1, 1, 1)) << n << " points, t = " << t;
		}
	}
}

TEST(Spline, RepeatedPointInsideThePath) {
	Spline s;
	s.add_point(Vector3(0, 0, 0));
	s.add_point(Vector3(1, 0, 0));
	s.add_point(Vector3(1, 0, 0));
	s.add_point(Vector3(2, 0, 0));
	EXPECT_FLOAT_EQ(s.get_length(), 2.0f);
	// t = 0.5 meets the zero-width segment between the repeated points.
	EXPECT_TRUE(s.interpolate(0.5f) == Vector3(1, 0, 0));
	EXPECT_TRUE(vec_near(s.interpolate(0.75f), Vector3(1.5f, 0, 0)));
}

TEST(Spline, CopiesAreIndependentValues) {
	Spline a = l_path();
	a.get_length();
	Spline b = a;
	b.set_point(2, Vector3(1, 1, 0));
	EXPECT_FLOAT_EQ(b.get_length(), 2.0f);
	EXPECT_FLOAT_EQ(a.get_length(), 4.0f);
	EXPECT_TRUE(a.get_point(2) == Vector3(1, 3, 0));
}

// A length table that cannot be made (no memory for it) leaves the path
// without length instead of writing through a missing block, and is made on
// the next call once memory is back.
TEST(Spline, LengthTableWithoutMemory) {
	Spline s = l_path();
	{
		ExhaustPool full;
		ErrorCapture cap;
		EXPECT_EQ(s.get_length(), 0.0f);
		EXPECT_TRUE(vec_near(s.interpolate(0.5f), Vector3(0, 0, 0)));
		EXPECT_TRUE(s.offset_cache_dirty);
		EXPECT_GE(cap.count(), 1u);
	}
	EXPECT_FLOAT_EQ(s.get_length(), 4.0f);
	EXPECT_TRUE(vec_near(s.interpolate(0.5f), Vector3(1, 1, 0)));
}

// A point count the memory cannot hold leaves the spline as it was.
TEST(Spline, PointCountWithoutMemoryKeepsThePoints) {
	Spline s = l_path();
	EXPECT_FLOAT_EQ(s.get_length(), 4.0f);
	ErrorCapture cap;
	{
		FailingPools pools;
		pools.refuse_growth_nth = 1;
		s.set_point_count(10);
		EXPECT_EQ(pools.refused(), 1);
	}
	EXPECT_EQ(cap.last(), "Condition ' Memory::resize_dynamic(mem,sizeof(Header)+p_size*sizeof(T)) ' failed. returned: ERR_OUT_OF_MEMORY");
	EXPECT_EQ(s.get_point_count(), 3);
	EXPECT_TRUE(vec_near(s.get_point(2), Vector3(1, 3, 0)));
	EXPECT_FLOAT_EQ(s.get_length(), 4.0f);
	s.set_point_count(10);
	EXPECT_EQ(s.get_point_count(), 10);
}

// A count past the bound is refused, the points kept; the bound is taken.
TEST(Spline, APointCountPastTheBoundIsRefused) {
	for (int count : { Spline::MAX_POINTS + 1, INT_MAX }) {
		ErrorCapture cap;
		Spline s = l_path();
		s.set_point_count(count);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_count > MAX_POINTS ' failed." }) << count;
		EXPECT_EQ(s.get_point_count(), 3);
		EXPECT_FLOAT_EQ(s.get_length(), 4.0f);
	}
	ErrorCapture cap;
	Spline s;
	s.set_point_count(Spline::MAX_POINTS);
	EXPECT_EQ(s.get_point_count(), Spline::MAX_POINTS);
	EXPECT_EQ(cap.count(), 0u);
}
