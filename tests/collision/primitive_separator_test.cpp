#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collision/collision_test_util.h"
#include "collision/convex_pill_separator.h"
#include "collision/convex_polygon_volume.h"
#include "collision/ellipsoid_volume.h"
#include "collision/pill_pill_separator.h"
#include "collision/pill_volume.h"
#include "collision/plane_separator.h"
#include "collision/plane_volume.h"
#include "collision/sphere_convex_separator.h"
#include "collision/sphere_separator.h"
#include "collision/sphere_volume.h"
#include "support/error_capture.h"

namespace {

void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

Matrix4 at(float p_x, float p_y, float p_z) {
	Matrix4 m;
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

// A frame whose local Y is world X (a pill lying along X).
Matrix4 lying_along_x(const Vector3 &p_origin) {
	return rigid(Vector3(0, 0, 1), -1.5707963f, p_origin);
}

struct Kinds {
	SphereVolume sphere{ 1.0f };
	ConvexPolygonVolume convex{ Vector3(1, 1, 1) };
	PlaneVolume plane{ Plane(Vector3(0, 1, 0), 0) };
	PillVolume pill{ 2.0f, 0.5f };
	EllipsoidVolume ellipsoid{ Vector3(1, 2, 3) };

	const Volume &get(char p_kind) const {
		switch (p_kind) {
			case 'S':
				return sphere;
			case 'C':
				return convex;
			case 'P':
				return plane;
			case 'L':
				return pill;
			default:
				return ellipsoid;
		}
	}
};

} // namespace

TEST(PrimitiveSeparators, NamesAndHandledPairs) {
	Kinds k;
	SphereSeparator sphere;
	PillPillSeparator pill_pill;
	PlaneSeparator plane;
	SphereConvexSeparator sphere_convex;
	PillConvexSeparator pill_convex;
	EXPECT_EQ(sphere.get_name(), "SphereSeparator");
	EXPECT_EQ(pill_pill.get_name(), "PillPillSeparator");
	EXPECT_EQ(plane.get_name(), "PlaneSeparator");
	EXPECT_EQ(sphere_convex.get_name(), "SphereConvexSeparator");
	EXPECT_EQ(pill_convex.get_name(), "PillConvexSeparator");

	// Kinds: S sphere, C convex, P plane, L pill, E ellipsoid. Every ordered
	// pair that a separator takes; all others are refused.
	struct Row {
		const VolumeSeparator *separator;
		std::vector<std::string> taken;
	};
	const Row rows[] = {
		{ &sphere, { "SS" } },
		{ &pill_pill, { "LL" } },
		{ &plane, { "PS", "SP", "PC", "CP", "PL", "LP", "PE", "EP" } },
		{ &sphere_convex, { "SC", "CS" } },
		{ &pill_convex, { "LC", "CL" } },
	};
	const char kinds[] = "SCPLE";
	for (const Row &row : rows) {
		for (int a = 0; a < 5; a++) {
			for (int b = 0; b < 5; b++) {
				std::string pair = { kinds[a], kinds[b] };
				bool want = std::find(row.taken.begin(), row.taken.end(), pair) != row.taken.end();
				EXPECT_EQ(row.separator->handles(k.get(kinds[a]), k.get(kinds[b])), want) << row.separator->get_name().ascii().get_data() << " " << pair;
			}
		}
	}
}

TEST(PrimitiveSeparators, SphereSphere) {
	ScopedClock clock;
	SphereSeparator sep;
	SphereVolume a(1.0f), b(1.0f);
	ContactRecorder rec;
	sep.separate(a, at(2, 0, 0), b, at(3.5f, 0, 0), &rec);
	ASSERT_EQ(rec.contacts.size(), 1u);
	expect_vec(rec.contacts[0].point_A, Vector3(3, 0, 0));
	expect_vec(rec.contacts[0].point_B, Vector3(2.5f, 0, 0));
	EXPECT_TRUE(rec.valid[0]);
	EXPECT_NEAR(rec.contacts[0].point_A.distance_to(rec.contacts[0].point_B), 0.5f, 1e-6f);

	ContactRecorder apart;
	sep.separate(a, at(2, 0, 0), b, at(4.5f, 0, 0), &apart);
	EXPECT_TRUE(apart.contacts.empty());

	// Touching spheres still make a contact.
	ContactRecorder touching;
	sep.separate(a, at(0, 0, 0), b, at(0, 2, 0), &touching);
	ASSERT_EQ(touching.contacts.size(), 1u);
	expect_vec(touching.contacts[0].point_A, touching.contacts[0].point_B);
}

TEST(PrimitiveSeparators, StrayKindsAreReported) {
	ScopedClock clock;
	Kinds k;
	ErrorCapture cap;
	ContactRecorder rec;
	SphereSeparator().separate(k.sphere, Matrix4(), k.convex, Matrix4(), &rec);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' p_A.get_volume_type()!=Volume::SPHERE || p_B.get_volume_type()!=Volume::SPHERE ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "collision/sphere_separator.cpp");
	cap.clear();
	PlaneSeparator().separate(k.plane, Matrix4(), k.plane, Matrix4(), &rec);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !(( p_A.get_volume_type()==Volume::PLANE || p_B.get_volume_type()==Volume::PLANE ) && p_A.get_volume_type()!=p_B.get_volume_type()) ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "collision/plane_separator.cpp");
	EXPECT_TRUE(rec.contacts.empty());
}

TEST(PrimitiveSeparators, PillPillContactFromTheCapsuleRoutine) {
	ScopedClock clock;
	PillPillSeparator sep;
	PillVolume a(2.0f, 0.5f), b(2.0f, 0.5f);
	ContactRecorder rec;
	// Parallel pills overlapping from y = 0 to y = 1: contact position
	// (0.4, 0.5, 0), normal (-1, 0, 0), depth 0.2.
	sep.separate(a, Matrix4(), b, at(0.8f, 1, 0), &rec);
	ASSERT_EQ(rec.contacts.size(), 1u);
	expect_vec(rec.contacts[0].point_A, Vector3(0.5f, 0.5f, 0));
	expect_vec(rec.contacts[0].point_B, Vector3(0.3f, 0.5f, 0));

	ContactRecorder apart;
	sep.separate(a, Matrix4(), b, at(1.1f, 0, 0), &apart);
	EXPECT_TRUE(apart.contacts.empty());
}

TEST(PrimitiveSeparators, SphereOnPlane) {
	PlaneSeparator sep;
	PlaneVolume plane(Plane(Vector3(0, 1, 0), 0));
	SphereVolume sphere(1.0f);

	ContactRecorder touching;
	sep.separate(plane, Matrix4(), sphere, at(0, 1, 0), &touching);
	ASSERT_EQ(touching.contacts.size(), 1u);
	expect_vec(touching.contacts[0].point_A, Vector3());
	expect_vec(touching.contacts[0].point_B, Vector3());

	// Plane as A: {plane point, sphere point}; as B the other way round.
	ContactRecorder sunk;
	sep.separate(plane, Matrix4(), sphere, at(0, 0.9f, 0), &sunk);
	ASSERT_EQ(sunk.contacts.size(), 1u);
	expect_vec(sunk.contacts[0].point_A, Vector3(0, 0, 0));
	expect_vec(sunk.contacts[0].point_B, Vector3(0, -0.1f, 0));
	ContactRecorder swapped;
	sep.separate(sphere, at(0, 0.9f, 0), plane, Matrix4(), &swapped);
	ASSERT_EQ(swapped.contacts.size(), 1u);
	expect_vec(swapped.contacts[0].point_A, Vector3(0, -0.1f, 0));
	expect_vec(swapped.contacts[0].point_B, Vector3(0, 0, 0));

	ContactRecorder above;
	sep.separate(plane, Matrix4(), sphere, at(0, 1.1f, 0), &above);
	EXPECT_TRUE(above.contacts.empty());

	// The plane's own transform places it: a plane lifted to y = 2.
	ContactRecorder lifted;
	sep.separate(plane, at(0, 2, 0), sphere, at(0, 2.5f, 0), &lifted);
	ASSERT_EQ(lifted.contacts.size(), 1u);
	expect_vec(lifted.contacts[0].point_A, Vector3(0, 2, 0));
	expect_vec(lifted.contacts[0].point_B, Vector3(0, 1.5f, 0));
}

TEST(PrimitiveSeparators, BoxOnPlaneGivesOneContactPerSunkenVertex) {
	PlaneSeparator sep;
	PlaneVolume plane(Plane(Vector3(0, 1, 0), 0));
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	ContactRecorder rec;
	sep.separate(plane, Matrix4(), box, at(0, 0.95f, 0), &rec);
	ASSERT_EQ(rec.contacts.size(), 4u);
	for (const VolumeContact &c : rec.contacts) {
		EXPECT_NEAR(c.point_A.y, 0.0f, 1e-6f);
		EXPECT_NEAR(c.point_B.y, -0.05f, 1e-6f);
		EXPECT_NEAR(std::fabs(c.point_B.x), 1.0f, 1e-6f);
		EXPECT_NEAR(std::fabs(c.point_B.z), 1.0f, 1e-6f);
	}
	// Tilted so that one bottom edge is lower: only its two vertices.
	ContactRecorder tilted;
	sep.separate(box, rigid(Vector3(0, 0, 1), 0.1f, Vector3(0, 1.0f, 0)), plane, Matrix4(), &tilted);
	ASSERT_EQ(tilted.contacts.size(), 2u);
	for (const VolumeContact &c : tilted.contacts) {
		EXPECT_LT(c.point_A.y, 0.0f);
		EXPECT_NEAR(c.point_B.y, 0.0f, 1e-6f);
	}
}

TEST(PrimitiveSeparators, SphereConvexAxesAndRoles) {
	ScopedClock clock;
	SphereConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	SphereVolume sphere(1.0f);

	// A face: the contact joins the face to the sphere's deepest point,
	// point_A on whichever volume came first.
	ContactRecorder face_convex_first;
	sep.separate(box, Matrix4(), sphere, at(0, 1.5f, 0), &face_convex_first);
	ASSERT_EQ(face_convex_first.contacts.size(), 1u);
	expect_vec(face_convex_first.contacts[0].point_A, Vector3(0, 1, 0));
	expect_vec(face_convex_first.contacts[0].point_B, Vector3(0, 0.5f, 0));
	ContactRecorder face_sphere_first;
	sep.separate(sphere, at(0, 1.5f, 0), box, Matrix4(), &face_sphere_first);
	ASSERT_EQ(face_sphere_first.contacts.size(), 1u);
	expect_vec(face_sphere_first.contacts[0].point_A, Vector3(0, 0.5f, 0));
	expect_vec(face_sphere_first.contacts[0].point_B, Vector3(0, 1, 0));

	ContactRecorder apart;
	sep.separate(box, Matrix4(), sphere, at(0, 2.5f, 0), &apart);
	EXPECT_TRUE(apart.contacts.empty());

	// An edge: the nearest point of the edge and the sphere's point towards
	// it.
	SphereVolume small(0.5f);
	ContactRecorder edge;
	sep.separate(box, Matrix4(), small, at(1.3f, 1.3f, 0), &edge);
	ASSERT_EQ(edge.contacts.size(), 1u);
	float s = 0.5f / std::sqrt(2.0f);
	expect_vec(edge.contacts[0].point_A, Vector3(1, 1, 0), 1e-4f);
	expect_vec(edge.contacts[0].point_B, Vector3(1.3f - s, 1.3f - s, 0), 1e-4f);
	// Beyond the edge: separated by the edge axis although the face axes
	// overlap.
	ContactRecorder edge_apart;
	sep.separate(box, Matrix4(), small, at(1.4f, 1.4f, 0), &edge_apart);
	EXPECT_TRUE(edge_apart.contacts.empty());

	// A corner.
	SphereVolume corner_sphere(0.6f);
	ContactRecorder corner;
	sep.separate(corner_sphere, at(1.3f, 1.3f, 1.3f), box, Matrix4(), &corner);
	ASSERT_EQ(corner.contacts.size(), 1u);
	float c = 0.6f / std::sqrt(3.0f);
	expect_vec(corner.contacts[0].point_A, Vector3(1.3f - c, 1.3f - c, 1.3f - c), 1e-4f);
	expect_vec(corner.contacts[0].point_B, Vector3(1, 1, 1), 1e-4f);
}

TEST(PrimitiveSeparators, PillConvexLyingAndStanding) {
	ScopedClock clock;
	PillConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	PillVolume pill(2.0f, 0.5f);

	// Lying flat on the top face: the pill's side line against the face.
	ContactRecorder lying;
	sep.separate(pill, lying_along_x(Vector3(0, 1.4f, 0)), box, Matrix4(), &lying);
	ASSERT_EQ(lying.contacts.size(), 2u);
	for (const VolumeContact &c : lying.contacts) {
		EXPECT_NEAR(c.point_A.y, 0.9f, 1e-5f);
		EXPECT_NEAR(c.point_B.y, 1.0f, 1e-5f);
		EXPECT_NEAR(std::fabs(c.point_A.x), 1.0f, 1e-5f);
	}

	// Standing on the face, convex first.
	ContactRecorder standing;
	sep.separate(box, Matrix4(), pill, at(0.2f, 2.4f, 0.1f), &standing);
	ASSERT_EQ(standing.contacts.size(), 1u);
	expect_vec(standing.contacts[0].point_A, Vector3(0.2f, 1, 0.1f));
	expect_vec(standing.contacts[0].point_B, Vector3(0.2f, 0.9f, 0.1f));

	ContactRecorder apart;
	sep.separate(box, Matrix4(), pill, at(0, 2.6f, 0), &apart);
	EXPECT_TRUE(apart.contacts.empty());

	// Across a box edge (turned a little about Y so that the side line is
	// not parallel to the edge): separated or touching along an axis from
	// the edge towards a hemisphere centre, which face axes cannot tell.
	Matrix4 turn = rigid(Vector3(0, 1, 0), 0.2f, Vector3());
	Matrix4 over = lying_along_x(Vector3());
	ContactRecorder over_edge;
	sep.separate(pill, at(0, 1.45f, 1.45f) * turn * over, box, Matrix4(), &over_edge);
	EXPECT_TRUE(over_edge.contacts.empty());
	ContactRecorder on_edge;
	sep.separate(pill, at(0, 1.3f, 1.3f) * turn * over, box, Matrix4(), &on_edge);
	ASSERT_EQ(on_edge.contacts.size(), 1u);
	// From the pill's surface to the box edge at y = z = 1.
	EXPECT_NEAR(on_edge.contacts[0].point_B.y, 1.0f, 1e-4f);
	EXPECT_NEAR(on_edge.contacts[0].point_B.z, 1.0f, 1e-4f);
	EXPECT_LT(on_edge.contacts[0].point_A.y, 1.0f);
}

TEST(PrimitiveSeparators, PillClearOfABoxCornerHasNoContact) {
	ScopedClock clock;
	PillConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	PillVolume pill(4.0f, 0.5f);
	// A long pill lying across the corner (1, 1, 1): its axis runs along
	// (1, -1, 0), perpendicular to the corner's diagonal, at a distance of
	// radius + gap from the corner. Only the axis from the corner to the
	// pill's side separates them; face, edge and hemisphere axes all
	// overlap.
	const Vector3 diagonal = Vector3(1, 1, 1).get_normalized();
	const Vector3 along = Vector3(1, -1, 0).get_normalized();
	// The frame's Y axis is the pill's axis.
	Matrix4 frame;
	frame.set(along.y, -along.x, 0, 0, along.x, along.y, along.z, 0, 0, 0, 1, 0, 0, 0, 0, 1);
	for (float gap : { 0.05f, -0.05f }) {
		frame.set_translation(Vector3(1, 1, 1) + diagonal * (0.5f + gap));
		ContactRecorder rec;
		sep.separate(pill, frame, box, Matrix4(), &rec);
		if (gap > 0) {
			EXPECT_TRUE(rec.contacts.empty());
		} else {
			// Sunk by 0.05: the pill's side against the corner.
			ASSERT_EQ(rec.contacts.size(), 1u);
			expect_vec(rec.contacts[0].point_B, Vector3(1, 1, 1), 1e-4f);
			EXPECT_NEAR(rec.contacts[0].point_A.distance_to(rec.contacts[0].point_B), 0.05f, 1e-4f);
		}
	}
}

TEST(PrimitiveSeparators, PillAcrossARidgeSeparatesOnTheCrossAxis) {
	ScopedClock clock;
	PillConvexSeparator sep;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	PillVolume pill(4.0f, 0.5f);
	const float root2 = std::sqrt(2.0f);
	// The box stands on an edge, its top ridge along Z at y = sqrt(2); a
	// long pill lies across the ridge along X. Only the cross product of
	// ridge and pill axis (Y) can separate them.
	Matrix4 ridge = rigid(Vector3(0, 0, 1), 0.78539816f, Vector3());
	for (float gap : { 0.05f, -0.05f }) {
		ContactRecorder rec;
		sep.separate(box, ridge, pill, lying_along_x(Vector3(0, root2 + 0.5f + gap, 0)), &rec);
		if (gap > 0) {
			EXPECT_TRUE(rec.contacts.empty());
		} else {
			ASSERT_EQ(rec.contacts.size(), 1u);
			expect_vec(rec.contacts[0].point_A, Vector3(0, root2, 0), 1e-4f);
			expect_vec(rec.contacts[0].point_B, Vector3(0, root2 - 0.05f, 0), 1e-4f);
		}
	}
}

TEST(PrimitiveSeparators, ConvexWithoutGeometryIsReported) {
	ScopedClock clock;
	ConvexPolygonVolume empty(0, 0, 0.0f);
	SphereVolume sphere(1.0f);
	PillVolume pill(2.0f, 0.5f);
	ErrorCapture cap;
	ContactRecorder rec;
	SphereConvexSeparator().separate(sphere, Matrix4(), empty, Matrix4(), &rec);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' best_depth==1e15 ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "collision/sphere_convex_separator.cpp");
	cap.clear();
	PillConvexSeparator().separate(empty, Matrix4(), pill, Matrix4(), &rec);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' best_depth==1e15 ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "collision/convex_pill_separator.cpp");
	EXPECT_TRUE(rec.contacts.empty());
}
