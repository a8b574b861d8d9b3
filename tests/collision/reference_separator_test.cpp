#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <memory>

#include "collision/collision_test_util.h"
#include "collision/convex_pill_separator.h"
#include "collision/convex_polygon_volume.h"
#include "collision/convex_separator.h"
#include "collision/gjk_separator.h"
#include "collision/pill_pill_separator.h"
#include "collision/pill_volume.h"
#include "collision/sphere_convex_separator.h"
#include "collision/sphere_separator.h"
#include "collision/sphere_volume.h"
#include "support/error_capture.h"

// Separators against an independent implementation (Bullet's GJK with the
// EPA penetration solver) on random poses: whether the pair overlaps, how
// deep, and along which normal. Poses within a small band around touching
// are not judged.

namespace {

btTransform to_bt(const Matrix4 &p_m) {
	const float *e = p_m.elements;
	btMatrix3x3 basis(e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]);
	return btTransform(basis, btVector3(e[12], e[13], e[14]));
}

struct Reference {
	bool has_result;
	float distance; // negative when overlapping
	Vector3 normal; // from B towards A
};

Reference reference(const btConvexShape *p_a, const Matrix4 &p_ta, const btConvexShape *p_b, const Matrix4 &p_tb) {
	btVoronoiSimplexSolver simplex;
	btGjkEpaPenetrationDepthSolver epa;
	btGjkPairDetector gjk(p_a, p_b, &simplex, &epa);
	btDiscreteCollisionDetectorInterface::ClosestPointInput input;
	input.m_transformA = to_bt(p_ta);
	input.m_transformB = to_bt(p_tb);
	btPointCollector out;
	gjk.getClosestPoints(input, out, nullptr);
	Reference r;
	r.has_result = out.m_hasResult;
	r.distance = out.m_distance;
	r.normal = Vector3(out.m_normalOnBInWorld.x(), out.m_normalOnBInWorld.y(), out.m_normalOnBInWorld.z());
	return r;
}

// The deepest contact: its depth and its normal from B towards A.
struct Measured {
	size_t contacts;
	float depth;
	Vector3 normal;
};

Measured measure(const ContactRecorder &p_rec) {
	Measured m = { p_rec.contacts.size(), 0, Vector3() };
	for (const VolumeContact &c : p_rec.contacts) {
		float d = c.point_A.distance_to(c.point_B);
		if (d >= m.depth) {
			m.depth = d;
			m.normal = (c.point_B - c.point_A).get_normalized();
		}
	}
	return m;
}

// A volume that remembers the direction of its last many-point support
// request. The separating-axis separators ask one volume for its support
// along the axis of least penetration, pointing towards the other volume,
// so this exposes the axis they chose whatever contacts follow from it.
template <class V>
class Recording : public V {
public:
	mutable Vector3 direction;
	mutable bool asked = false;
	mutable int count = 0;

	template <class... Args>
	explicit Recording(Args... p_args) :
			V(p_args...) {}

	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override {
		if (p_max == Volume::MAX_SUPPORTS) {
			direction = p_direction;
			asked = true;
		}
		V::get_support(p_direction, p_transform, p_points, r_count, p_max);
		if (p_max == Volume::MAX_SUPPORTS) {
			count = r_count;
		}
	}
};

// The reference rounds its boxes by a collision margin unless told not to;
// these are sharp.
struct SharpBox : btBoxShape {
	explicit SharpBox(const Vector3 &p_half) :
			btBoxShape(btVector3(p_half.x, p_half.y, p_half.z)) {
		setMargin(0);
	}
};

// Runs a separator and the reference on one pose and compares.
struct Judge {
	int overlapping = 0;
	int separated = 0;
	// Overlaps left without contact because a pill's side line lay beside
	// the polyhedron's face that the clip uses (see the test below).
	int clip_gaps = 0;
	const int *side_line_count = nullptr;

	// p_axis_from: the volume whose support direction gives the chosen axis
	// (0 none: compare the deepest contact instead; 1 A; 2 B), and its
	// recorded direction. p_exact_axes: whether the separator's candidate
	// axes include the least-penetration one, so that depth and normal must
	// match, not only bound.
	void check(const VolumeSeparator &p_sep, const Volume &p_a, const btConvexShape *p_bt_a, const Matrix4 &p_ta,
			const Volume &p_b, const btConvexShape *p_bt_b, const Matrix4 &p_tb, bool p_compare_depth, int p_case,
			int p_axis_from = 0, const Vector3 *p_recorded = nullptr, bool p_exact_axes = true) {
		Reference ref = reference(p_bt_a, p_ta, p_bt_b, p_tb);
		ASSERT_TRUE(ref.has_result);
		if (std::fabs(ref.distance) < 0.02f) {
			return;
		}
		ContactRecorder rec;
		p_sep.separate(p_a, p_ta, p_b, p_tb, &rec);
		Measured m = measure(rec);
		if (ref.distance > 0) {
			separated++;
			EXPECT_EQ(m.contacts, 0u) << "case " << p_case << ": apart by " << ref.distance;
			return;
		}
		overlapping++;
		if (m.contacts == 0 && side_line_count && *side_line_count == 2) {
			clip_gaps++;
			return;
		}
		ASSERT_GT(m.contacts, 0u) << "case " << p_case << ": overlap " << -ref.distance;
		if (!p_compare_depth) {
			return;
		}
		float depth = -ref.distance;
		float got_depth = m.depth;
		Vector3 got_normal = m.normal;
		if (p_axis_from) {
			// The overlap of the two projections on the chosen axis, and the
			// axis turned to point from B towards A.
			Vector3 axis = p_recorded->get_normalized();
			float min_a = 0, max_a = 0, min_b = 0, max_b = 0;
			p_a.project_range(axis, p_ta, min_a, max_a);
			p_b.project_range(axis, p_tb, min_b, max_b);
			got_depth = std::min(max_a - min_b, max_b - min_a);
			got_normal = p_axis_from == 2 ? axis : -axis;
		}
		// The reference's penetration solver approximates curved shapes by
		// polytopes: a little slack for spheres and capsules.
		float slack = 0.003f + 0.01f * depth;
		// No axis can show less overlap than the least penetration.
		EXPECT_GE(got_depth, depth - slack) << "case " << p_case;
		if (!p_exact_axes) {
			return;
		}
		EXPECT_NEAR(got_depth, depth, slack) << "case " << p_case;
		if (depth > 0.05f) {
			EXPECT_GT(got_normal.dot(ref.normal), 0.99f) << "case " << p_case;
		}
	}

	void expect_both_seen() {
		EXPECT_GT(overlapping, 20);
		EXPECT_GT(separated, 20);
	}
};

const int kCases = 300;

} // namespace

TEST(ReferenceSeparators, BoxBox) {
	ScopedClock clock;
	ErrorCapture cap;
	RandomPoses poses(11);
	ConvexSeparator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		Vector3 ha(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		Vector3 hb(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		// The box constructor takes the X and Y half sizes swapped.
		ConvexPolygonVolume a(Vector3(ha.y, ha.x, ha.z));
		Recording<ConvexPolygonVolume> b(Vector3(hb.y, hb.x, hb.z));
		SharpBox bt_a(ha), bt_b(hb);
		judge.check(sep, a, &bt_a, poses.pose(0.5f), b, &bt_b, poses.pose(1.6f), true, i, 2, &b.direction);
	}
	judge.expect_both_seen();
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ReferenceSeparators, SphereBoxBothOrders) {
	ScopedClock clock;
	ErrorCapture cap;
	RandomPoses poses(12);
	SphereConvexSeparator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		Vector3 h(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		float r = poses.uniform(0.2f, 1.0f);
		ConvexPolygonVolume box(Vector3(h.y, h.x, h.z));
		Recording<SphereVolume> sphere(r);
		SharpBox bt_box(h);
		btSphereShape bt_sphere(r);
		Matrix4 tb = poses.pose(0.5f), ts = poses.pose(1.8f);
		if (i % 2) {
			judge.check(sep, box, &bt_box, tb, sphere, &bt_sphere, ts, true, i, 2, &sphere.direction);
		} else {
			judge.check(sep, sphere, &bt_sphere, ts, box, &bt_box, tb, true, i, 1, &sphere.direction);
		}
	}
	judge.expect_both_seen();
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ReferenceSeparators, SphereSphere) {
	ScopedClock clock;
	RandomPoses poses(13);
	SphereSeparator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		SphereVolume a(poses.uniform(0.2f, 1.0f)), b(poses.uniform(0.2f, 1.0f));
		btSphereShape bt_a(a.get_radius()), bt_b(b.get_radius());
		judge.check(sep, a, &bt_a, poses.pose(0.5f), b, &bt_b, poses.pose(1.2f), true, i);
	}
	judge.expect_both_seen();
}

TEST(ReferenceSeparators, CapsuleCapsule) {
	ScopedClock clock;
	RandomPoses poses(14);
	PillPillSeparator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		PillVolume a(poses.uniform(0.2f, 2.0f), poses.uniform(0.2f, 0.8f));
		PillVolume b(poses.uniform(0.2f, 2.0f), poses.uniform(0.2f, 0.8f));
		btCapsuleShape bt_a(a.get_radius(), a.get_height()), bt_b(b.get_radius(), b.get_height());
		judge.check(sep, a, &bt_a, poses.pose(0.5f), b, &bt_b, poses.pose(1.6f), true, i);
	}
	judge.expect_both_seen();
}

// A pill lying square to the chosen axis offers its side line, which the
// contact solver clips against the polyhedron's face; when the line lies
// beside that face nothing is left. Such rare poses are counted, not failed.
TEST(ReferenceSeparators, CapsuleBoxBothOrders) {
	ScopedClock clock;
	ErrorCapture cap;
	RandomPoses poses(15);
	PillConvexSeparator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		Vector3 h(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		ConvexPolygonVolume box(Vector3(h.y, h.x, h.z));
		Recording<PillVolume> pill(poses.uniform(0.2f, 2.0f), poses.uniform(0.2f, 0.8f));
		judge.side_line_count = &pill.count;
		SharpBox bt_box(h);
		btCapsuleShape bt_pill(pill.get_radius(), pill.get_height());
		Matrix4 tb = poses.pose(0.5f), tp = poses.pose(2.0f);
		if (i % 2) {
			judge.check(sep, box, &bt_box, tb, pill, &bt_pill, tp, true, i, 2, &pill.direction);
		} else {
			judge.check(sep, pill, &bt_pill, tp, box, &bt_box, tb, true, i, 1, &pill.direction);
		}
	}
	judge.expect_both_seen();
	EXPECT_LE(judge.clip_gaps * 100, judge.overlapping);
	EXPECT_EQ(cap.count(), 0u);
}

// The portal separator finds an overlap direction, not the least one, so
// only whether the pair overlaps is compared.
TEST(ReferenceSeparators, PortalOverlapForSpherePillAndBoxes) {
	ScopedClock clock;
	RandomPoses poses(16);
	GJK_Separator sep;
	Judge judge;
	for (int i = 0; i < kCases; i++) {
		SphereVolume sphere(poses.uniform(0.2f, 1.0f));
		PillVolume pill(poses.uniform(0.2f, 2.0f), poses.uniform(0.2f, 0.8f));
		btSphereShape bt_sphere(sphere.get_radius());
		btCapsuleShape bt_pill(pill.get_radius(), pill.get_height());
		judge.check(sep, sphere, &bt_sphere, poses.pose(0.5f), pill, &bt_pill, poses.pose(1.8f), false, i);

		Vector3 ha(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		Vector3 hb(poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f), poses.uniform(0.3f, 1.2f));
		ConvexPolygonVolume a(Vector3(ha.y, ha.x, ha.z)), b(Vector3(hb.y, hb.x, hb.z));
		SharpBox bt_a(ha), bt_b(hb);
		judge.check(sep, a, &bt_a, poses.pose(0.5f), b, &bt_b, poses.pose(1.6f), false, i);
	}
	judge.expect_both_seen();
}
