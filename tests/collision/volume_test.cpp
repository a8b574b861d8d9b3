/*
 * Checks what the volume classes share apart from collision geometry: kind numbers, type names,
 * concavity, the face walk and the centre. Sphere, pill, ellipsoid and plane objects live on the
 * stack and are queried mostly through const Volume pointers, so the answers come from each
 * class's own overrides. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "collision/ellipsoid_volume.h"
#include "collision/pill_volume.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "collision_test_util.h"

namespace {

TEST(Volume, KindValuesAndConstants) {
	// Compared with literal numbers, so inserting or reordering a kind fails here even though code
	// using the names would still compile.
	EXPECT_EQ(0, Volume::SPHERE);
	EXPECT_EQ(1, Volume::CONVEX_POLYGON);
	EXPECT_EQ(2, Volume::PLANE);
	EXPECT_EQ(3, Volume::TRIANGLE);
	EXPECT_EQ(4, Volume::PILL);
	EXPECT_EQ(5, Volume::ELLIPSOID);
	EXPECT_EQ(6, Volume::TRIANGLE_MESH);
	EXPECT_EQ(32, Volume::MAX_SUPPORTS);
	EXPECT_EQ(-1, Volume::SUPPORT_TYPE_CIRCLE);
}

struct KindRow {
	const char *type;
	int kind;
};

TEST(Volume, ConcreteKindsTypeNamesAndConcavity) {
	SphereVolume sphere(1);
	PillVolume pill(2, 0.5f);
	EllipsoidVolume ellipsoid(Vector3(1, 2, 3));
	PlaneVolume plane(Plane(0, 1, 0, 0));
	// Matched with rows by index: both lists and the loop bounds of 4 must change together.
	const Volume *volumes[] = { &sphere, &pill, &ellipsoid, &plane };
	const KindRow rows[] = {
		{ "SphereVolume", Volume::SPHERE },
		{ "PillVolume", Volume::PILL },
		{ "EllipsoidVolume", Volume::ELLIPSOID },
		{ "PlaneVolume", Volume::PLANE },
	};
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(rows[i].type);
		const Volume *v = volumes[i];
		EXPECT_EQ(rows[i].kind, v->get_volume_type());
		EXPECT_FALSE(v->is_concave());
		EXPECT_TRUE(v->get_type() == rows[i].type);
		EXPECT_TRUE(v->is_type(rows[i].type));
		EXPECT_TRUE(v->is_type("Volume"));
		EXPECT_TRUE(v->is_type("IAPI"));
		EXPECT_TRUE(v->is_type("IObj"));
		for (int j = 0; j < 4; j++) {
			if (j != i) {
				EXPECT_FALSE(v->is_type(rows[j].type)) << rows[j].type;
			}
		}
		EXPECT_EQ(-1, v->get_ID());
	}
}

class FaceCounter : public SignalTarget {
public:
	int calls = 0;
	void face(const Face3 &, const Vector3 &) { calls++; }
};

TEST(Volume, BaseFaceWalkCallsNothing) {
	FaceCounter counter;
	Method2<const Face3 &, const Vector3 &> callback(&counter, &FaceCounter::face);
	SphereVolume sphere(1);
	PlaneVolume plane(Plane(0, 1, 0, 0));
	Rect3 everything(Vector3(-100, -100, -100), Vector3(200, 200, 200));
	// The box surrounds the origin on every side, so a count of zero cannot be put down to shapes
	// lying outside it.
	sphere.intersect_AABB_with_faces(Matrix4(), everything, callback);
	plane.intersect_AABB_with_faces(Matrix4(), everything, callback);
	EXPECT_EQ(0, counter.calls);
}

TEST(Volume, CentreIsTheTranslationForTheClosedFormKinds) {
	Matrix4 m = rigid(Vector3(1, 2, 3), 0.7f, Vector3(4, -5, 6));
	SphereVolume sphere(1);
	PillVolume pill(2, 0.5f);
	EllipsoidVolume ellipsoid(Vector3(1, 2, 3));
	PlaneVolume plane(Plane(0, 1, 0, 0));
	const Volume *volumes[] = { &sphere, &pill, &ellipsoid, &plane };
	for (const Volume *v : volumes) {
		// The rotation in m must leave no trace: the expected centre is the last argument of
		// rigid() alone.
		EXPECT_EQ(Vector3(4, -5, 6), v->get_center(m));
	}
}

} // namespace
