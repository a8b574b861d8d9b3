#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/collision_test_util.h"
#include "collision/convex_polygon_volume.h"
#include "collision/ellipsoid_volume.h"
#include "collision/gjk_separator.h"
#include "collision/pill_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "support/error_capture.h"

namespace {

Matrix4 at(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

// Test double: a volume whose answers are scripted. Its support points come
// from a list in order, whatever the direction (the last one repeats), or,
// once the list is used up and a rule is set, from that rule.
class ScriptedVolume : public Volume {
public:
	Vector3 center;
	std::vector<Vector3> supports;
	mutable size_t next = 0;
	mutable int support_calls = 0;
	bool concave = false;
	mutable int concave_calls = 0;
	Vector3 (*rule)(const ScriptedVolume &, const Vector3 &) = nullptr;
	Vector3 rule_param;

	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	bool is_concave() const override {
		concave_calls++;
		return concave;
	}
	int get_volume_type() const override { return concave ? TRIANGLE_MESH : TRIANGLE; }
	void project_range(const Vector3 &p_axis, const Matrix4 &, float &r_min, float &r_max) const override {
		r_min = r_max = center.dot(p_axis);
	}
	void get_support(const Vector3 &p_direction, const Matrix4 &, Vector3 *p_points, int &r_count, int) const override {
		support_calls++;
		if (next >= supports.size() && rule) {
			p_points[0] = rule(*this, p_direction);
		} else if (!supports.empty()) {
			p_points[0] = supports[next < supports.size() ? next : supports.size() - 1];
			next++;
		}
		r_count = 1;
	}
	bool intersect_segment(const Matrix4 &, const Vector3 &, const Vector3 &, Vector3 &, Vector3 &) const override { return false; }
	Vector3 get_local_inertia(float) const override { return Vector3(); }
	Rect3 compute_AABB(const Matrix4 &) const override { return Rect3(); }
	Vector3 get_center(const Matrix4 &) const override { return center; }
};

} // namespace

TEST(GJKSeparator, NameAndHandledPairs) {
	GJK_Separator sep;
	EXPECT_EQ(sep.get_name(), "GJK_Separator");
	ScriptedVolume convex_a, convex_b, concave_a, concave_b;
	concave_a.concave = concave_b.concave = true;
	EXPECT_TRUE(sep.handles(convex_a, convex_b));
	EXPECT_FALSE(sep.handles(convex_a, concave_b));
	EXPECT_FALSE(sep.handles(concave_a, convex_b));
	// A is asked first; B is not asked once A is concave.
	convex_b.concave_calls = 0;
	EXPECT_FALSE(sep.handles(concave_a, convex_b));
	EXPECT_EQ(convex_b.concave_calls, 0);

	SphereVolume sphere(1.0f);
	PillVolume pill(2.0f, 0.5f);
	EllipsoidVolume ellipsoid(Vector3(1, 2, 3));
	EXPECT_TRUE(sep.handles(sphere, pill));
	EXPECT_TRUE(sep.handles(ellipsoid, ellipsoid));
}

TEST(GJKSeparator, UnitEllipsoids) {
	ScopedClock clock;
	GJK_Separator sep;
	EllipsoidVolume a(Vector3(1, 1, 1)), b(Vector3(1, 1, 1));

	// The first support difference is parallel to the centres' line: overlap
	// at once along +X, then depth 0.5 along -X.
	Vector3 direction;
	EXPECT_TRUE(XC_Solver(&a, Matrix4(), &b, at(1.5f, 0, 0)).collide(&direction));
	expect_vec(direction, Vector3(1, 0, 0));
	ContactRecorder rec;
	sep.separate(a, Matrix4(), b, at(1.5f, 0, 0), &rec);
	ASSERT_EQ(rec.contacts.size(), 1u);
	expect_vec(rec.contacts[0].point_A, Vector3(1, 0, 0));
	expect_vec(rec.contacts[0].point_B, Vector3(0.5f, 0, 0));

	ErrorCapture cap;
	ContactRecorder apart;
	EXPECT_FALSE(XC_Solver(&a, Matrix4(), &b, at(2.5f, 0, 0)).collide(nullptr));
	sep.separate(a, Matrix4(), b, at(2.5f, 0, 0), &apart);
	EXPECT_TRUE(apart.contacts.empty());
	EXPECT_EQ(cap.count(), 0u);
}

TEST(GJKSeparator, CoincidentCentresSearchAlongMinusX) {
	ScopedClock clock;
	EllipsoidVolume a(Vector3(1, 1, 1)), b(Vector3(1, 1, 1));
	Vector3 direction;
	EXPECT_TRUE(XC_Solver(&a, Matrix4(), &b, Matrix4()).collide(&direction));
	expect_vec(direction, Vector3(-1, 0, 0));
	ContactRecorder rec;
	GJK_Separator().separate(a, Matrix4(), b, Matrix4(), &rec);
	ASSERT_EQ(rec.contacts.size(), 1u);
	expect_vec(rec.contacts[0].point_A, Vector3(-1, 0, 0));
	expect_vec(rec.contacts[0].point_B, Vector3(1, 0, 0));
}

TEST(GJKSeparator, PortalRefinementFindsTheOverlapDirection) {
	ScopedClock clock;
	GJK_Separator sep;
	// Off-axis pairs go through discovery and refinement.
	SphereVolume sphere(1.0f);
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Vector3 direction;
	EXPECT_TRUE(XC_Solver(&box, Matrix4(), &sphere, at(0.3f, 1.8f, 0.2f)).collide(&direction));
	EXPECT_NEAR(direction.length(), 1.0f, 1e-5f);
	// The direction points from the origin of A - B towards its boundary;
	// here mostly up +Y (B is above A, so the origin lies near the top of
	// A - B).
	EXPECT_GT(direction.y, 0.5f);
	ContactRecorder rec;
	sep.separate(box, Matrix4(), sphere, at(0.3f, 1.8f, 0.2f), &rec);
	ASSERT_EQ(rec.contacts.size(), 1u);
	EXPECT_NEAR(rec.contacts[0].point_A.y, 1.0f, 1e-4f);
	EXPECT_NEAR(rec.contacts[0].point_B.y, 0.8f, 1e-3f);

	EXPECT_FALSE(XC_Solver(&box, Matrix4(), &sphere, at(1.8f, 1.8f, 0.2f)).collide(nullptr));
	ContactRecorder apart;
	sep.separate(box, Matrix4(), sphere, at(1.8f, 1.8f, 0.2f), &apart);
	EXPECT_TRUE(apart.contacts.empty());
}

TEST(GJKSeparator, TwoPlanesNeverCollide) {
	ScopedClock clock;
	PlaneVolume a(Plane(Vector3(0, 1, 0), 0)), b(Plane(Vector3(0, 1, 0), 0));
	ErrorCapture cap;
	ContactRecorder rec;
	EXPECT_FALSE(XC_Solver(&a, Matrix4(), &b, at(0, 1, 0)).collide(nullptr));
	GJK_Separator().separate(a, Matrix4(), b, at(0, 1, 0), &rec);
	EXPECT_TRUE(rec.contacts.empty());
	EXPECT_EQ(cap.count(), 0u);
}

TEST(GJKSeparator, NullReceiverRunsWithoutContacts) {
	ScopedClock clock;
	EllipsoidVolume a(Vector3(1, 1, 1)), b(Vector3(1, 1, 1));
	ErrorCapture cap;
	GJK_Separator().separate(a, Matrix4(), b, at(1.5f, 0, 0), nullptr);
	EXPECT_EQ(cap.count(), 0u);
}

// The two degenerate-portal reports, driven by scripted supports. B is a
// point at the origin, so every support of A - B is A's scripted point.
// Both rely on products of the smallest subnormal float rounding to zero.
TEST(GJKSeparator, DegenerateFirstPortalReportsNoOverlap) {
	ScopedClock clock;
	const float tiny = std::numeric_limits<float>::denorm_min();
	ScriptedVolume a, b;
	a.center = Vector3(0, 0.25f, 0);
	// P1 is off the line through P0; P2 lies beyond it along the first
	// normal by a subnormal step, so (P1 - P0) x (P2 - P0) underflows.
	a.supports = { Vector3(0.25f, -0.25f, 0), Vector3(0.25f, -0.25f, tiny) };
	b.supports = { Vector3() };
	ErrorCapture cap;
	Vector3 direction(7, 7, 7);
	EXPECT_FALSE(XC_Solver(&a, Matrix4(), &b, Matrix4()).collide(&direction));
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' n==Vector3() ' failed. returned: false");
	EXPECT_EQ(cap.reports()[0].file, "collision/gjk_separator.cpp");
	// Nothing is written in that case.
	expect_vec(direction, Vector3(7, 7, 7));
}

TEST(GJKSeparator, DegeneratePortalReportsOverlapWithoutDirection) {
	ScopedClock clock;
	const float tiny = std::numeric_limits<float>::denorm_min();
	ScriptedVolume a, b;
	a.center = Vector3(0, 0, 1);
	// A portal whose three corners differ by less than the cross product
	// can represent.
	a.supports = { Vector3(1, 0, -1), Vector3(1, -tiny, -1), Vector3(0.5f, 0, -1.5f) };
	b.supports = { Vector3() };
	ErrorCapture cap;
	Vector3 direction(7, 7, 7);
	EXPECT_TRUE(XC_Solver(&a, Matrix4(), &b, Matrix4()).collide(&direction));
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' n==Vector3() ' failed. returned: true");
	expect_vec(direction, Vector3(7, 7, 7));

	// Through the separator the direction stays zero: no contact.
	a.next = 0;
	cap.clear();
	ContactRecorder rec;
	GJK_Separator().separate(a, Matrix4(), b, Matrix4(), &rec);
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_TRUE(rec.contacts.empty());
}

namespace {

// Keeps the portal discovery turning: with P0 and P1 fixed (P1 in
// rule_param), each new point replaces P2 and turns the search direction
// only a tenth of the way towards its limit, so the discovery never ends
// by itself.
Vector3 keep_discovering(const ScriptedVolume &p_volume, const Vector3 &p_n) {
	Vector3 p0 = p_volume.center;
	Vector3 p1 = p_volume.rule_param;
	Vector3 u = (p1 - p0).get_normalized();
	Vector3 m = Vector3::cross(p0, p1).get_normalized();
	Vector3 target = (p_n * 9.0f + m).get_normalized();
	Vector3 w = Vector3::cross(target, u);
	float wn = w.dot(p_n);
	float length = wn > 0 ? 2 * std::fabs(p0.dot(p_n)) / wn + 1 : 1;
	return p0 + w * length;
}

} // namespace

TEST(GJKSeparator, EndlessDiscoveryIsCapped) {
	ScopedClock clock;
	ScriptedVolume a, b;
	a.center = Vector3(0, 1, 0);
	Vector3 p1(1, -1, 0), p2(-1, -1, 1);
	a.supports = { p1, p2 };
	a.rule = keep_discovering;
	a.rule_param = p1;
	b.supports = { Vector3() };
	ErrorCapture cap;
	EXPECT_FALSE(XC_Solver(&a, Matrix4(), &b, Matrix4()).collide(nullptr));
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' iterations>=MAX_PORTAL_ITERATIONS ' failed. returned: false");
	EXPECT_EQ(cap.reports()[0].file, "collision/gjk_separator.cpp");
	EXPECT_EQ(a.support_calls, 2 + XC_Solver::MAX_PORTAL_ITERATIONS);
}

// A volume placed at a non-number keeps the refinement from ever meeting
// its exit tests; the cap ends it.
TEST(GJKSeparator, NonNumberPoseCannotHang) {
	ScopedClock clock;
	SphereVolume a(1.0f), b(1.0f);
	Matrix4 broken;
	broken.set_translation(Vector3(NAN, 0, 0));
	ErrorCapture cap;
	EXPECT_FALSE(XC_Solver(&a, broken, &b, Matrix4()).collide(nullptr));
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' iterations>=MAX_PORTAL_ITERATIONS ' failed. returned: hit");
	cap.clear();
	ContactRecorder rec;
	GJK_Separator().separate(a, broken, b, Matrix4(), &rec);
	EXPECT_TRUE(rec.contacts.empty());
	EXPECT_EQ(cap.count(), 1u);
}
