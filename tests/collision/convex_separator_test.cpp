#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/box_box_poses.h"
#include "collision/collision_test_util.h"
#include "collision/contact_solver.h"
#include "collision/convex_polygon_volume.h"
#include "collision/convex_separator.h"
#include "collision/sphere_volume.h"
#include "support/error_capture.h"

namespace {

Matrix4 at(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

} // namespace

TEST(ConvexSeparator, NameAndHandledPairs) {
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	SphereVolume sphere(1.0f);
	EXPECT_EQ(sep.get_name(), "ConvexSeparator");
	EXPECT_TRUE(sep.handles(box, box));
	EXPECT_FALSE(sep.handles(box, sphere));
	EXPECT_FALSE(sep.handles(sphere, box));
}

TEST(ConvexSeparator, StackedBoxes) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));

	// Offset, number of contacts, depth of each (point_A - point_B along y).
	struct Row {
		float offset;
		size_t contacts;
		float depth;
	};
	const Row rows[] = {
		{ 1.9f, 4, 0.1f },
		{ 2.0f, 4, 0.0f },
		{ 2.1f, 0, 0.0f },
	};
	for (const Row &row : rows) {
		ErrorCapture cap;
		ContactRecorder rec;
		sep.separate(box, Matrix4(), box, at(0, row.offset, 0), &rec);
		EXPECT_EQ(cap.count(), 0u) << row.offset;
		ASSERT_EQ(rec.contacts.size(), row.contacts) << row.offset;
		for (const VolumeContact &c : rec.contacts) {
			// The four top corners of A, each over the point of B's bottom
			// face below it.
			EXPECT_NEAR(c.point_A.y, 1.0f, 1e-6f);
			EXPECT_NEAR(std::fabs(c.point_A.x), 1.0f, 1e-6f);
			EXPECT_NEAR(std::fabs(c.point_A.z), 1.0f, 1e-6f);
			EXPECT_NEAR(c.point_A.y - c.point_B.y, row.depth, 1e-6f);
			EXPECT_EQ(c.point_A.x, c.point_B.x);
			EXPECT_EQ(c.point_A.z, c.point_B.z);
			EXPECT_TRUE(rec.valid[&c - &rec.contacts[0]]);
		}
	}
	// Touching: both points of every contact coincide.
	ContactRecorder touching;
	sep.separate(box, Matrix4(), box, at(0, 2, 0), &touching);
	for (const VolumeContact &c : touching.contacts) {
		EXPECT_TRUE(c.point_A == c.point_B);
	}
}

TEST(ConvexSeparator, FirstOfEquallyDeepAxesWins) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	// Equally deep along Y and Z: A's first face (+Y) decides, so the
	// contacts are pushed apart along Y only.
	ContactRecorder rec;
	sep.separate(box, Matrix4(), box, at(0, 1.9f, 1.9f), &rec);
	ASSERT_FALSE(rec.contacts.empty());
	for (const VolumeContact &c : rec.contacts) {
		EXPECT_NEAR(c.point_A.y - c.point_B.y, 0.1f, 1e-5f);
		EXPECT_EQ(c.point_A.z, c.point_B.z);
		// Only the part of A's top face under B's bottom face.
		EXPECT_GE(c.point_A.z, 0.9f - 1e-5f);
	}
}

TEST(ConvexSeparator, CrossedEdgesSeparateOnlyOnTheirCrossAxis) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	const float root2 = std::sqrt(2.0f);
	// A stands on an edge along Z, B hangs from an edge along X above it;
	// no face axis separates them, only Z x X.
	Matrix4 a = rigid(Vector3(0, 0, 1), 0.78539816f, Vector3());
	ContactRecorder apart;
	sep.separate(box, a, box, rigid(Vector3(1, 0, 0), 0.78539816f, Vector3(0, 2 * root2 + 0.1f, 0)), &apart);
	EXPECT_TRUE(apart.contacts.empty());

	// Pushed together by 0.1: one edge-edge contact, depth 0.1 along Y.
	ContactRecorder crossing;
	sep.separate(box, a, box, rigid(Vector3(1, 0, 0), 0.78539816f, Vector3(0, 2 * root2 - 0.1f, 0)), &crossing);
	ASSERT_EQ(crossing.contacts.size(), 1u);
	const VolumeContact &c = crossing.contacts[0];
	EXPECT_NEAR(c.point_A.x, 0.0f, 1e-4f);
	EXPECT_NEAR(c.point_A.y, root2, 1e-4f);
	EXPECT_NEAR(c.point_A.z, 0.0f, 1e-4f);
	EXPECT_NEAR(c.point_A.y - c.point_B.y, 0.1f, 1e-4f);
}

TEST(ConvexSeparator, VolumeWithoutGeometryIsReported) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume empty(0, 0, 0.0f);
	ErrorCapture cap;
	ContactRecorder rec;
	sep.separate(empty, Matrix4(), empty, Matrix4(), &rec);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' best_depth==1e15 ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "collision/convex_separator.cpp");
	EXPECT_TRUE(rec.contacts.empty());
}

TEST(ConvexSeparator, RotatedPrismOnBox) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	ConvexPolygonVolume prism(6, 0.5f, 0.25f);
	// The hexagonal prism's bottom cap sinks 0.05 into the box's top face
	// while turned about Y: six contacts, one per cap corner.
	ContactRecorder rec;
	sep.separate(prism, rigid(Vector3(0, 1, 0), 0.3f, Vector3(0.1f, 1.2f, -0.2f)), box, Matrix4(), &rec);
	ASSERT_EQ(rec.contacts.size(), 6u);
	for (const VolumeContact &c : rec.contacts) {
		EXPECT_NEAR(c.point_A.y, 0.95f, 1e-5f);
		EXPECT_NEAR(c.point_B.y, 1.0f, 1e-5f);
	}
}

namespace {

// Every face of A, every face of B (negated), every pair of edges, each
// projected through project_range: the plain test the separator's shortcuts
// (vertices transformed once, repeated edge lines tried once) must match
// contact for contact.
class PlainConvexSeparator : public VolumeSeparator {
public:
	String get_name() const override { return "plain"; }
	bool handles(const Volume &, const Volume &) const override { return true; }
	void separate(const Volume &p_A, const Matrix4 &p_ta, const Volume &p_B, const Matrix4 &p_tb, VolumeContactHandler *p_handler) const override {
		const ConvexPolygonVolume &A = static_cast<const ConvexPolygonVolume &>(p_A);
		const ConvexPolygonVolume &B = static_cast<const ConvexPolygonVolume &>(p_B);
		float best_depth = 1e15f;
		Vector3 best_axis;
		auto test = [&](const Vector3 &p_axis) {
			float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
			A.project_range(p_axis, p_ta, a0, a1);
			B.project_range(p_axis, p_tb, b0, b1);
			return test_projection(p_axis, best_depth, best_axis, a0, a1, b0, b1);
		};
		for (int i = 0; i < A.get_face_count(); i++) {
			Vector3 axis = A.get_face_plane(i).normal;
			p_ta.transform_no_translation(axis);
			if (!test(axis)) {
				return;
			}
		}
		for (int i = 0; i < B.get_face_count(); i++) {
			Vector3 axis = B.get_face_plane(i).normal;
			p_tb.transform_no_translation(axis);
			if (!test(-axis)) {
				return;
			}
		}
		for (int i = 0; i < A.get_edge_count(); i++) {
			for (int k = 0; k < B.get_edge_count(); k++) {
				Vector3 e = A.get_edge_normal(i), f = B.get_edge_normal(k);
				p_ta.transform_no_translation(e);
				p_tb.transform_no_translation(f);
				Vector3 axis = Vector3::cross(e, f);
				if ((double)axis.squared_length() < 0.0001) {
					continue;
				}
				axis.normalize();
				if (!test(axis)) {
					return;
				}
			}
		}
		Vector3 pa[32], pb[32];
		int ca = 0, cb = 0;
		A.get_support(-best_axis, p_ta, pa, ca, 32);
		B.get_support(best_axis, p_tb, pb, cb, 32);
		ContactSolver::solve(pa, ca, pb, cb, p_handler);
	}
};

} // namespace

TEST(ConvexSeparator, ShortcutsGiveThePlainResult) {
	ScopedClock clock;
	RandomPoses poses(5);
	ConvexSeparator sep;
	PlainConvexSeparator plain;
	ConvexPolygonVolume box(Vector3(0.6f, 0.9f, 0.4f));
	ConvexPolygonVolume prism(5, 0.7f, 0.5f);
	const ConvexPolygonVolume *shapes[2] = { &box, &prism };
	int with_contacts = 0;
	for (int i = 0; i < 400; i++) {
		const ConvexPolygonVolume &a = *shapes[i & 1];
		const ConvexPolygonVolume &b = *shapes[(i >> 1) & 1];
		Matrix4 ta = poses.pose(0.3f), tb = poses.pose(1.3f);
		ContactRecorder got, want;
		sep.separate(a, ta, b, tb, &got);
		plain.separate(a, ta, b, tb, &want);
		ASSERT_EQ(got.contacts.size(), want.contacts.size()) << i;
		for (size_t c = 0; c < got.contacts.size(); c++) {
			EXPECT_TRUE(got.contacts[c].point_A == want.contacts[c].point_A) << i;
			EXPECT_TRUE(got.contacts[c].point_B == want.contacts[c].point_B) << i;
		}
		with_contacts += !got.contacts.empty();
	}
	EXPECT_GT(with_contacts, 50);
	EXPECT_LT(with_contacts, 350);
}

namespace {

Matrix4 pose(const float *p_pose) {
	Matrix4 m;
	m.load_rotate(Vector3(p_pose[0], p_pose[1], p_pose[2]), p_pose[3]);
	m.set_translation(Vector3(p_pose[4], p_pose[5], p_pose[6]));
	return m;
}

} // namespace

// Box against box keeps its contacts: the same number, each point within
// 1e-5 of the recorded one (hence the same depth and normal), in order.
TEST(ConvexSeparator, BoxBoxContactsAsRecorded) {
	ScopedClock clock;
	ConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	int index = 0;
	for (const BoxBoxPose &p : BOX_BOX_POSES) {
		ContactRecorder rec;
		sep.separate(box, pose(p.a), box, pose(p.b), &rec);
		ASSERT_EQ((size_t)p.count, rec.contacts.size()) << "pose " << index;
		for (int i = 0; i < p.count; i++) {
			const float *c = p.contacts[i];
			EXPECT_TRUE(rec.valid[i]) << "pose " << index;
			const Vector3 &a = rec.contacts[i].point_A;
			const Vector3 &b = rec.contacts[i].point_B;
			const float got[6] = { a.x, a.y, a.z, b.x, b.y, b.z };
			for (int k = 0; k < 6; k++) {
				EXPECT_NEAR(c[k], got[k], 1e-5f) << "pose " << index << " contact " << i;
			}
		}
		index++;
	}
}

namespace {

// The contacts of the separator as it stands against those of the corners'
// projections (the general walk over every vertex): as many, each point
// within 1e-5, the same valid flags. False when the counts differ.
bool expect_corners_contacts(const ConvexPolygonVolume &p_a, const Matrix4 &p_ta, const ConvexPolygonVolume &p_b, const Matrix4 &p_tb, const std::string &p_label, ContactRecorder &r_got) {
	ConvexSeparator sep;
	ConvexSeparator corners(false);
	ContactRecorder want;
	sep.separate(p_a, p_ta, p_b, p_tb, &r_got);
	corners.separate(p_a, p_ta, p_b, p_tb, &want);
	EXPECT_EQ(want.contacts.size(), r_got.contacts.size()) << p_label;
	if (want.contacts.size() != r_got.contacts.size()) {
		return false;
	}
	for (size_t k = 0; k < r_got.contacts.size(); k++) {
		EXPECT_TRUE(vec_near(want.contacts[k].point_A, r_got.contacts[k].point_A, 1e-5)) << p_label << " contact " << k;
		EXPECT_TRUE(vec_near(want.contacts[k].point_B, r_got.contacts[k].point_B, 1e-5)) << p_label << " contact " << k;
		EXPECT_EQ(want.valid[k], r_got.valid[k]) << p_label << " contact " << k;
	}
	return true;
}

} // namespace

// Two boxes are worked out from their rotations (rigid poses) or projected
// through their centres and half edges (others); the contacts are those of
// the corners' projections to within 1e-5, as many, on random poses (rigid,
// and stretched along the axes of one box), on the recorded ones and on
// boxes resting face to face.
TEST(ConvexSeparator, BoxProjectionMatchesTheCorners) {
	ScopedClock clock;
	RandomPoses poses(11);
	ConvexPolygonVolume cube(Vector3(0.5f, 0.5f, 0.5f));
	ConvexPolygonVolume slab(Vector3(0.2f, 1.1f, 0.7f));
	const ConvexPolygonVolume *shapes[2] = { &cube, &slab };
	struct Case {
		const ConvexPolygonVolume *a, *b;
		Matrix4 ta, tb;
	};
	std::vector<Case> cases;
	for (int i = 0; i < 600; i++) {
		Case c{ shapes[i & 1], shapes[(i >> 1) & 1], poses.pose(0.3f), poses.pose(1.3f) };
		if (i % 3 == 2) {
			Matrix4 stretch;
			stretch.load_scale(Vector3(poses.uniform(0.5f, 2), poses.uniform(0.5f, 2), poses.uniform(0.5f, 2)));
			c.tb = c.tb * stretch;
		}
		cases.push_back(c);
	}
	for (const BoxBoxPose &p : BOX_BOX_POSES) {
		cases.push_back(Case{ &cube, &cube, pose(p.a), pose(p.b) });
	}
	for (int i = 0; i < 50; i++) {
		// B resting on A, turned a little about each axis.
		Matrix4 tb = rigid(poses.unit(), poses.uniform(-0.05f, 0.05f), Vector3(poses.uniform(-0.3f, 0.3f), 0.98f, poses.uniform(-0.3f, 0.3f)));
		cases.push_back(Case{ &cube, &cube, Matrix4(), tb });
	}
	int with_contacts = 0;
	for (size_t i = 0; i < cases.size(); i++) {
		const Case &c = cases[i];
		ContactRecorder got;
		ASSERT_TRUE(expect_corners_contacts(*c.a, c.ta, *c.b, c.tb, "case " + std::to_string(i), got));
		with_contacts += !got.contacts.empty();
	}
	EXPECT_GT(with_contacts, 200);
}

// Each way two boxes meet, with the contacts its rule gives: face on face
// (four corners of the overlap; touching included, a gap none), edge across
// edge (one), corner on face (one), parallel and nearly parallel edges
// (whose cross products are no axes), mirrored and stretched poses (not
// rigid); in each, as many contacts as the corners' walk and at the same
// points.
TEST(ConvexSeparator, BoxContactKindsMatchTheCorners) {
	ScopedClock clock;
	ConvexPolygonVolume cube(Vector3(0.5f, 0.5f, 0.5f));
	ConvexPolygonVolume slab(Vector3(0.2f, 1.1f, 0.7f));
	const float root2 = std::sqrt(2.0f);
	const float root3 = std::sqrt(3.0f);
	// Turns the corner (1, 1, 1) straight down.
	const Vector3 corner_down_axis(1, 0, -1);
	const float corner_down_angle = std::acos(-1 / root3);
	Matrix4 mirrored = rigid(Vector3(0, 1, 0), 0.4f, Vector3(0.1f, 0.95f, 0));
	Matrix4 flip;
	flip.load_scale(Vector3(-1, 1, 1));
	mirrored = mirrored * flip;
	Matrix4 stretched = rigid(Vector3(0, 1, 0), 0.4f, Vector3(0.1f, 0.15f, 0));
	Matrix4 stretch;
	stretch.load_scale(Vector3(1.5f, 1, 1));
	stretched = stretched * stretch;
	struct Row {
		const char *name;
		const ConvexPolygonVolume *a;
		Matrix4 ta;
		const ConvexPolygonVolume *b;
		Matrix4 tb;
		int contacts; // -1: as many as the corners give, -2: that and some
	};
	const Row rows[] = {
		{ "face on face", &cube, Matrix4(), &cube, at(0.2f, 0.95f, -0.1f), 4 },
		{ "face on face, touching", &cube, Matrix4(), &cube, at(0, 1, 0), 4 },
		{ "face on face, apart", &cube, Matrix4(), &cube, at(0, 1.001f, 0), 0 },
		{ "face on face, moved both", &cube, at(3, -2, 1), &cube, at(3.1f, -2.05f, 0.02f), 4 },
		{ "face on face, turned about the normal", &cube, Matrix4(), &cube, rigid(Vector3(0, 1, 0), 0.78539816f, Vector3(0, 0.95f, 0)), 8 },
		{ "nearly parallel edges, no axis", &cube, Matrix4(), &cube, rigid(Vector3(0, 1, 0), 0.004f, Vector3(0.3f, 0.97f, 0.2f)), 4 },
		{ "nearly parallel edges, an axis", &cube, Matrix4(), &cube, rigid(Vector3(0, 1, 0), 0.02f, Vector3(0.3f, 0.97f, 0.2f)), 4 },
		{ "edge across edge", &cube, rigid(Vector3(0, 0, 1), 0.78539816f, Vector3()), &cube, rigid(Vector3(1, 0, 0), 0.78539816f, Vector3(0, root2 - 0.05f, 0)), 1 },
		{ "edge across edge, apart", &cube, rigid(Vector3(0, 0, 1), 0.78539816f, Vector3()), &cube, rigid(Vector3(1, 0, 0), 0.78539816f, Vector3(0, root2 + 0.05f, 0)), 0 },
		{ "edge on face", &slab, Matrix4(), &cube, rigid(Vector3(0, 0, 1), 0.78539816f, Vector3(0.1f, 0.2f + 0.5f * root2 - 0.03f, 0)), 2 },
		{ "corner on face", &cube, Matrix4(), &cube, rigid(corner_down_axis, corner_down_angle, Vector3(0.1f, 0.5f + 0.5f * root3 - 0.02f, 0.05f)), 1 },
		{ "face on corner", &cube, rigid(corner_down_axis, corner_down_angle, Vector3(0.1f, 0.5f + 0.5f * root3 - 0.02f, 0.05f)), &cube, Matrix4(), 1 },
		{ "mirrored", &cube, Matrix4(), &cube, mirrored, -2 },
		{ "stretched", &slab, Matrix4(), &cube, stretched, -2 },
	};
	for (const Row &row : rows) {
		ContactRecorder got;
		if (!expect_corners_contacts(*row.a, row.ta, *row.b, row.tb, row.name, got)) {
			continue;
		}
		if (row.contacts >= 0) {
			EXPECT_EQ((size_t)row.contacts, got.contacts.size()) << row.name;
		} else if (row.contacts == -2) {
			EXPECT_FALSE(got.contacts.empty()) << row.name;
		}
	}
}

namespace {

// As many contacts at the same points (within 1e-4), maybe in another order.
void expect_same_contact_points(const ContactRecorder &p_want, const ContactRecorder &p_got, const std::string &p_label) {
	ASSERT_EQ(p_want.contacts.size(), p_got.contacts.size()) << p_label;
	for (const VolumeContact &c : p_got.contacts) {
		bool found = false;
		for (const VolumeContact &w : p_want.contacts) {
			found = found || (vec_near(c.point_A, w.point_A, 1e-4) && vec_near(c.point_B, w.point_B, 1e-4));
		}
		EXPECT_TRUE(found) << p_label << ": " << c.point_A.x << " " << c.point_A.y << " " << c.point_A.z << " / " << c.point_B.x << " " << c.point_B.y << " " << c.point_B.z;
	}
}

} // namespace

// A mirroring pose of a box reverses the winding of its faces. A cube is
// its own mirror image, so in a mirrored pose it meets another box exactly
// as in the same pose unmirrored: the same contacts at the same points,
// whichever of the two is mirrored and whether the pose is rigid or
// stretched.
TEST(ConvexSeparator, MirroredBoxMeetsAsItsMirrorImage) {
	ScopedClock clock;
	ConvexPolygonVolume cube(Vector3(0.5f, 0.5f, 0.5f));
	ConvexPolygonVolume slab(Vector3(0.2f, 1.1f, 0.7f));
	const float root3 = std::sqrt(3.0f);
	Matrix4 flip_x, flip_z;
	flip_x.load_scale(Vector3(-1, 1, 1));
	flip_z.load_scale(Vector3(1, 1, -1));
	Matrix4 stretch;
	stretch.load_scale(Vector3(1.5f, 1, 1));
	struct Row {
		const char *name;
		Matrix4 pose; // of the cube that gets mirrored
		const ConvexPolygonVolume *other;
		Matrix4 other_pose;
		size_t contacts;
	} rows[] = {
		{ "face on face", rigid(Vector3(0, 1, 0), 0.4f, Vector3(0.1f, 0.95f, 0)), &cube, Matrix4(), 8 },
		{ "face on face, slab", at(0.05f, 0.65f, 0.1f), &slab, Matrix4(), 4 },
		{ "corner on face", rigid(Vector3(1, 0, -1), std::acos(-1 / root3), Vector3(0.1f, 0.5f + 0.5f * root3 - 0.02f, 0.05f)), &cube, Matrix4(), 1 },
		{ "stretched, face on face", rigid(Vector3(0, 1, 0), 0.4f, Vector3(0.1f, 0.15f, 0)) * stretch, &slab, Matrix4(), 0 },
	};
	for (const Row &row : rows) {
		for (const Matrix4 *flip : { &flip_x, &flip_z }) {
			const Matrix4 mirrored = row.pose * *flip;
			for (bool mirrored_first : { false, true }) {
				ConvexSeparator sep;
				ContactRecorder plain, got;
				if (mirrored_first) {
					sep.separate(cube, row.pose, *row.other, row.other_pose, &plain);
					sep.separate(cube, mirrored, *row.other, row.other_pose, &got);
				} else {
					sep.separate(*row.other, row.other_pose, cube, row.pose, &plain);
					sep.separate(*row.other, row.other_pose, cube, mirrored, &got);
				}
				const std::string label = std::string(row.name) + (flip == &flip_x ? ", x" : ", z") + (mirrored_first ? ", mirrored first" : ", mirrored second");
				if (row.contacts) {
					EXPECT_EQ(row.contacts, plain.contacts.size()) << label;
				} else {
					EXPECT_FALSE(plain.contacts.empty()) << label;
				}
				expect_same_contact_points(plain, got, label);
			}
		}
	}
}

// A cube stretched by its pose is the box of the stretched size: it meets
// another box where and as that box does, whichever axis is stretched and
// however the pose turns it.
TEST(ConvexSeparator, StretchedBoxMeetsAsTheBoxOfItsSize) {
	ScopedClock clock;
	ConvexPolygonVolume cube(Vector3(0.5f, 0.5f, 0.5f));
	ConvexPolygonVolume slab(Vector3(0.2f, 1.1f, 0.7f));
	struct Row {
		const char *name;
		Vector3 scale;
		Matrix4 pose;
		Matrix4 other_pose;
	} rows[] = {
		{ "long on x, resting", Vector3(3, 1, 1), at(0.3f, 0.65f, 0), Matrix4() },
		{ "tall, resting", Vector3(1, 2.5f, 1), at(0.1f, 1.4f, 0.2f), Matrix4() },
		{ "flat, turned, resting", Vector3(1.5f, 0.4f, 1), rigid(Vector3(0, 1, 0), 0.4f, Vector3(0.1f, 0.38f, 0)), Matrix4() },
		{ "long, side by side", Vector3(4, 1, 1), at(0, 0, 0), at(0.3f, 0, 0.9f) },
		{ "long, tilted on an edge", Vector3(3, 1, 1), rigid(Vector3(1, 0, 0), 0.6f, Vector3(0, 0.85f, 0)), Matrix4() },
	};
	for (const Row &row : rows) {
		Matrix4 stretch;
		stretch.load_scale(row.scale);
		const Vector3 half(0.5f * row.scale.x, 0.5f * row.scale.y, 0.5f * row.scale.z);
		// The constructor takes the Y extent first.
		ConvexPolygonVolume sized(Vector3(half.y, half.x, half.z));
		ASSERT_NE(sized.get_box_shape(), nullptr);
		ASSERT_TRUE(vec_near(sized.get_box_shape()->half, half, 1e-6)) << row.name;
		for (bool stretched_first : { false, true }) {
			ConvexSeparator sep;
			ContactRecorder want, got;
			if (stretched_first) {
				sep.separate(sized, row.pose, slab, row.other_pose, &want);
				sep.separate(cube, row.pose * stretch, slab, row.other_pose, &got);
			} else {
				sep.separate(slab, row.other_pose, sized, row.pose, &want);
				sep.separate(slab, row.other_pose, cube, row.pose * stretch, &got);
			}
			const std::string label = std::string(row.name) + (stretched_first ? ", stretched first" : ", stretched second");
			EXPECT_FALSE(want.contacts.empty()) << label;
			expect_same_contact_points(want, got, label);
		}
	}
}

// Only a box about its origin is taken for one, and a moved corner makes it
// a general polyhedron again.
TEST(ConvexPolygonVolume, BoxShape) {
	ConvexPolygonVolume box(Vector3(0.5f, 0.25f, 2));
	const ConvexPolygonVolume::BoxShape *shape = box.get_box_shape();
	ASSERT_NE(shape, nullptr);
	// The constructor's X and Y extents bound Y and X.
	EXPECT_EQ(Vector3(0.25f, 0.5f, 2), shape->half);
	EXPECT_EQ(3, shape->face_axis_count);
	EXPECT_EQ(3, shape->line_count);

	ConvexPolygonVolume prism(5, 0.5f, 0.5f);
	EXPECT_EQ(prism.get_box_shape(), nullptr);
	// Off its origin a box is a general polyhedron.
	ConvexPolygonVolume shifted(Vector3(0.5f, 0.5f, 0.5f));
	for (int i = 0; i < 8; i++) {
		shifted.set_vertex(i, shifted.get_vertex(i) + Vector3(0.1f, 0, 0));
	}
	EXPECT_EQ(shifted.get_box_shape(), nullptr);

	Vector3 v = box.get_vertex(0);
	box.set_vertex(0, v * 1.5f);
	EXPECT_EQ(box.get_box_shape(), nullptr);
	box.set_vertex(0, v);
	EXPECT_NE(box.get_box_shape(), nullptr);
}
