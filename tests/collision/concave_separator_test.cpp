/*
 * Feeds ConcaveSeparator small meshes paired with spheres, pills, boxes and ellipsoids and checks
 * the contacts it hands to a ContactRecorder. Contacts are made triangle by triangle, so the poses
 * are chosen with care for which triangles a volume can reach. Many tests run with the mesh as
 * first and as second argument, since point_A belongs to the first volume and point_B to the
 * second. ErrorCapture separates a silent empty result from a reported one. Ellipsoids are
 * compared with a reference that calls the portal separator on each triangle directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collision/collision_test_util.h"
#include "collision/concave_separator.h"
#include "collision/convex_polygon_volume.h"
#include "collision/ellipsoid_volume.h"
#include "collision/gjk_separator.h"
#include "collision/pill_volume.h"
#include "collision/plane_separator.h"
#include "collision/plane_volume.h"
#include "collision/sphere_separator.h"
#include "collision/sphere_volume.h"
#include "collision/triangle_mesh_volume.h"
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

DVector<Face3> face_list(const std::vector<Face3> &p_faces) {
	DVector<Face3> out;
	for (const Face3 &f : p_faces) {
		out.push_back(f);
	}
	return out;
}

// The square [-5,5] x [-5,5] at y = 0 as two triangles wound so that their
// normals point up; the first covers x + z <= 0.
TriangleMeshVolume *new_floor() {
	Vector3 a(-5, 0, -5), b(5, 0, -5), c(-5, 0, 5), d(5, 0, 5);
	// The winding is clockwise seen from above, which is what makes these normals point up;
	// swapping two corners would turn the floor over and change the one-sided results below. The
	// caller owns the mesh.
	return new TriangleMeshVolume(face_list({ Face3(a, b, c), Face3(b, d, c) }));
}

// V0 (0,0,0), V1 (1,0,0), V2 (0,0,1), normal +y.
TriangleMeshVolume *new_corner() {
	return new TriangleMeshVolume(face_list({ Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)) }));
}

// Contact normal: from point_B to point_A.
Vector3 normal_of(const VolumeContact &p_c) {
	// Needs two distinct points. For a mesh point at height 0 and a volume point at -0.1 it gives
	// +y, the way out of the floor for the volume.
	return (p_c.point_A - p_c.point_B).get_normalized();
}

// ------------------------------------------------------- dispatch

TEST(ConcaveSeparator, NameAndPairsItTakes) {
	ConcaveSeparator sep;
	EXPECT_TRUE(sep.get_name() == "ConcaveSeparator");
	std::unique_ptr<TriangleMeshVolume> mesh(new_floor());
	SphereVolume sphere(1);
	PlaneVolume plane(Plane(0, 1, 0, 0));
	EXPECT_TRUE(sep.handles(*mesh, sphere));
	EXPECT_TRUE(sep.handles(sphere, *mesh));
	EXPECT_TRUE(sep.handles(*mesh, *mesh));
	// One concave volume is enough for a yes, so this separator also claims plane and mesh pairs.
	// The next test pins who really gets them.
	EXPECT_TRUE(sep.handles(plane, *mesh));
	EXPECT_FALSE(sep.handles(sphere, sphere));
	EXPECT_FALSE(sep.handles(plane, sphere));
}

TEST(ConcaveSeparator, APlaneAndAMeshGoToThePlaneSeparator) {
	PlaneSeparator plane_sep;
	SphereSeparator sphere_sep;
	ConcaveSeparator concave_sep;
	VolumeSeparatorManager manager;
	manager.register_volume_separator(&sphere_sep);
	manager.register_volume_separator(&plane_sep);
	// Both this separator and the plane one accept a plane with a mesh. With the registration
	// order used here, the lookup must return the plane separator for either argument order.
	manager.register_volume_separator(&concave_sep);
	std::unique_ptr<TriangleMeshVolume> mesh(new_floor());
	PlaneVolume plane(Plane(0, 1, 0, 0));
	SphereVolume sphere(1);
	EXPECT_EQ(&plane_sep, manager.find_separator(plane, *mesh));
	EXPECT_EQ(&plane_sep, manager.find_separator(*mesh, plane));
	EXPECT_EQ(&concave_sep, manager.find_separator(sphere, *mesh));
	EXPECT_EQ(&concave_sep, manager.find_separator(*mesh, *mesh));
}

TEST(ConcaveSeparator, TwoMeshesGiveNothingAndNoMessage) {
	ConcaveSeparator sep;
	std::unique_ptr<TriangleMeshVolume> a(new_floor()), b(new_floor());
	ContactRecorder rec;
	ErrorCapture cap;
	// The floors are only 0.01 apart, so the empty result does not come from distance. This pair
	// is accepted and silently gives nothing, unlike two convex volumes, which are reported.
	sep.separate(*a, Matrix4(), *b, at(0, 0.01f, 0), &rec);
	EXPECT_EQ(0u, rec.contacts.size());
	EXPECT_EQ(0u, cap.count());
}

TEST(ConcaveSeparator, TwoConvexVolumesAreRefused) {
	ConcaveSeparator sep;
	SphereVolume a(1), b(1);
	ContactRecorder rec;
	ErrorCapture cap;
	sep.separate(a, Matrix4(), b, at(0.5f, 0, 0), &rec);
	EXPECT_EQ(0u, rec.contacts.size());
	ASSERT_EQ(1u, cap.count());
	// The message quotes the condition's source text, so rewording that condition in the separator
	// means changing this string too.
	EXPECT_EQ("Condition ' !p_A.is_concave() && !p_B.is_concave() ' failed.", cap.last());
	EXPECT_EQ("collision/concave_separator.cpp", cap.reports()[0].file);
}

TEST(ConcaveSeparator, NoHandlerNoCrash) {
	ConcaveSeparator sep;
	std::unique_ptr<TriangleMeshVolume> mesh(new_floor());
	SphereVolume sphere(1);
	ErrorCapture cap;
	// The same pose gives a contact in the sphere table below, so the path that would deliver one
	// does run here, with no handler to receive it.
	sep.separate(*mesh, Matrix4(), sphere, at(0.3f, 0.9f, -2), nullptr);
	EXPECT_EQ(0u, cap.count());
}

// ------------------------------------------------------------- sphere

struct SphereRow {
	const char *name;
	Vector3 centre;
	float radius;
	int contacts;
	Vector3 mesh_point;
	Vector3 sphere_point;
};

// Runs each row in both argument orders and expects the same points, with only their A and B roles
// exchanged. The two expected points matter only in rows with a contact.
void run_sphere_rows(TriangleMeshVolume &p_mesh, const Matrix4 &p_mesh_transform, const SphereRow *p_rows, int p_count) {
	for (int i = 0; i < p_count; i++) {
		const SphereRow &r = p_rows[i];
		SCOPED_TRACE(r.name);
		SphereVolume sphere(r.radius);
		for (int swapped = 0; swapped < 2; swapped++) {
			SCOPED_TRACE(swapped ? "mesh second" : "mesh first");
			ConcaveSeparator sep;
			ContactRecorder rec;
			ErrorCapture cap;
			if (swapped) {
				sep.separate(sphere, at(r.centre.x, r.centre.y, r.centre.z), p_mesh, p_mesh_transform, &rec);
			} else {
				sep.separate(p_mesh, p_mesh_transform, sphere, at(r.centre.x, r.centre.y, r.centre.z), &rec);
			}
			EXPECT_EQ(0u, cap.count());
			// Must stop the helper on a mismatch, because contacts[0] is read next.
			ASSERT_EQ((size_t)r.contacts, rec.contacts.size());
			if (r.contacts) {
				EXPECT_TRUE(rec.valid[0]);
				const Vector3 &mesh_point = swapped ? rec.contacts[0].point_B : rec.contacts[0].point_A;
				const Vector3 &sphere_point = swapped ? rec.contacts[0].point_A : rec.contacts[0].point_B;
				expect_vec(mesh_point, r.mesh_point);
				expect_vec(sphere_point, r.sphere_point);
			}
		}
	}
}

TEST(ConcaveSeparator, SphereOnAFloor) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	// The sphere point is the centre moved one radius against the floor's normal: 0.9 - 1 = -0.1.
	// With the centre at -0.5 it is still moved down, to -1.5, so the contact pushes the sphere
	// back up through the floor. At (0.3, -2) the diagonal is 1.7 / sqrt(2) = 1.2 away, beyond the
	// radius, so the second triangle adds no contact.
	const SphereRow rows[] = {
		{ "sinking slightly", Vector3(0.3f, 0.9f, -2), 1, 1, Vector3(0.3f, 0, -2), Vector3(0.3f, -0.1f, -2) },
		{ "centre on the back side", Vector3(0.3f, -0.5f, -2), 1, 1, Vector3(0.3f, 0, -2), Vector3(0.3f, -1.5f, -2) },
		{ "just clear", Vector3(0.3f, 1.01f, -2), 1, 0, Vector3(), Vector3() },
		{ "far below", Vector3(0.3f, -3, -2), 1, 0, Vector3(), Vector3() },
		{ "beside the floor", Vector3(7, 0, 0), 1, 0, Vector3(), Vector3() },
	};
	run_sphere_rows(*floor, Matrix4(), rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(ConcaveSeparator, SphereAgainstATurnedMesh) {
	// The floor stood up as a wall at x = 2 facing +x.
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	// A quarter turn of -90 degrees about z takes the floor's +y normal to +x. The sphere point is
	// then at x = 2.8 - 1 = 1.8, behind the wall.
	Matrix4 m = rigid(Vector3(0, 0, 1), -3.14159265f / 2, Vector3(2, 0, 0));
	const SphereRow rows[] = {
		{ "touching the wall", Vector3(2.8f, 0.3f, -2), 1, 1, Vector3(2, 0.3f, -2), Vector3(1.8f, 0.3f, -2) },
	};
	run_sphere_rows(*floor, m, rows, 1);
}

TEST(ConcaveSeparator, SphereNearEdgesAndCorners) {
	std::unique_ptr<TriangleMeshVolume> corner(new_corner());
	// In the contact rows the sphere point is the centre moved one radius towards the mesh point.
	// In the row that gives nothing, the centre is sqrt(0.25 * 0.25 + 0.45 * 0.45) = 0.515 from
	// V1, just over the radius of 0.5.
	const SphereRow rows[] = {
		// Beyond the V1V2 edge and 0.18 from it, but within reach of the
		// V0V1 line, which is looked at first: the contact is on V0V1.
		{ "first qualifying edge", Vector3(0.8f, 0, 0.45f), 0.5f, 1, Vector3(0.8f, 0, 0), Vector3(0.8f, 0, -0.05f) },
		// The V0V1 line qualifies, but the centre is past V1 and both ends
		// are out of reach; the V1V2 edge that would touch is not looked at.
		{ "first edge only, even when it gives nothing", Vector3(1.25f, 0, 0.45f), 0.5f, 0, Vector3(), Vector3() },
		{ "past a corner", Vector3(1.2f, 0, -0.1f), 0.5f, 1, Vector3(1, 0, 0), Vector3(1.2f, 0, -0.1f) - Vector3(0.2f, 0, -0.1f).get_normalized() * 0.5f },
		{ "over an edge", Vector3(0.5f, 0.2f, -0.1f), 0.5f, 1, Vector3(0.5f, 0, 0), Vector3(0.5f, 0.2f, -0.1f) - Vector3(0, 0.2f, -0.1f).get_normalized() * 0.5f },
		{ "out of reach of every edge", Vector3(2, 0, 2), 0.5f, 0, Vector3(), Vector3() },
	};
	run_sphere_rows(*corner, Matrix4(), rows, sizeof(rows) / sizeof(rows[0]));
}

TEST(ConcaveSeparator, ATriangleWithoutAreaGivesNoSphereContact) {
	// Three points on a line: no plane, no side. Before, every sphere near
	// it got a contact whose two points coincided.
	TriangleMeshVolume sliver(face_list({ Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)) }));
	SphereVolume sphere(0.5f);
	ConcaveSeparator sep;
	ContactRecorder rec;
	sep.separate(sliver, Matrix4(), sphere, at(1, 0.2f, 0), &rec);
	EXPECT_EQ(0u, rec.contacts.size());
}

TEST(ConcaveSeparator, SphereOnASharedEdgeGetsOneContactPerTriangle) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	SphereVolume sphere(1);
	ConcaveSeparator sep;
	ContactRecorder rec;
	// Over the diagonal x + z = 0 shared by both triangles.
	sep.separate(*floor, Matrix4(), sphere, at(1, 0.9f, -1), &rec);
	// The centre projects onto the diagonal, which belongs to both triangles. Each triangle is
	// handled by itself and equal contacts are not merged.
	ASSERT_EQ(2u, rec.contacts.size());
	for (const VolumeContact &c : rec.contacts) {
		expect_vec(c.point_A, Vector3(1, 0, -1));
		expect_vec(c.point_B, Vector3(1, -0.1f, -1));
	}
}

// --------------------------------------------------------------- pill

struct ShapeRow {
	const char *name;
	float height; // of the shape's centre
	bool contacts;
};

TEST(ConcaveSeparator, PillStandingOnAFloor) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	PillVolume pill(2, 0.5f); // spans 1.5 below and above its centre
	// The pill's middle decides the side: on the plane it still collides, slightly below it no
	// longer does. At height 1.5 the lowest point is exactly at 0, and touching without overlap
	// gives nothing.
	const ShapeRow rows[] = {
		{ "bottom below, middle above", 1.4f, true },
		{ "middle on the plane", 0, true },
		{ "middle sunk below", -0.1f, false },
		{ "wholly above", 1.6f, false },
		{ "just touching from above", 1.5f, false },
	};
	for (const ShapeRow &r : rows) {
		SCOPED_TRACE(r.name);
		for (int swapped = 0; swapped < 2; swapped++) {
			ConcaveSeparator sep;
			ContactRecorder rec;
			ErrorCapture cap;
			Matrix4 pt = at(0.3f, r.height, -2);
			if (swapped) {
				sep.separate(pill, pt, *floor, Matrix4(), &rec);
			} else {
				sep.separate(*floor, Matrix4(), pill, pt, &rec);
			}
			EXPECT_EQ(0u, cap.count());
			// Only the presence of contacts is fixed here, not their number; the loop then
			// requires each one to sit at the pill's lowest point.
			EXPECT_EQ(r.contacts, !rec.contacts.empty());
			for (const VolumeContact &c : rec.contacts) {
				Vector3 mesh_point = swapped ? c.point_B : c.point_A;
				Vector3 pill_point = swapped ? c.point_A : c.point_B;
				EXPECT_NEAR(0, mesh_point.y, 1e-5);
				EXPECT_NEAR(r.height - 1.5f, pill_point.y, 1e-5);
				expect_vec(pill_point, Vector3(0.3f, r.height - 1.5f, -2));
			}
		}
	}
}

TEST(ConcaveSeparator, TiltedPillTouchesWithItsLowCap) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	PillVolume pill(2, 0.5f);
	// Tilted 60 degrees about z: the half axis is (-0.866, 0.5, 0), so the
	// lower cap centre sits 0.5 below the centre and its lowest point 0.05
	// below the floor.
	Matrix4 m = rigid(Vector3(0, 0, 1), 3.14159265f / 3, Vector3(0, 0.95f, -2));
	ConcaveSeparator sep;
	ContactRecorder rec;
	sep.separate(*floor, Matrix4(), pill, m, &rec);
	ASSERT_FALSE(rec.contacts.empty());
	for (const VolumeContact &c : rec.contacts) {
		EXPECT_NEAR(0, c.point_A.y, 1e-4);
		EXPECT_NEAR(-0.05f, c.point_B.y, 1e-4);
		// The two points are only 0.05 apart, so an error of 1e-5 in them turns the normal by
		// about 2e-4. That is why the tolerance is wider than for the points.
		expect_vec(normal_of(c), Vector3(0, 1, 0), 1e-3f);
	}
}

TEST(ConcaveSeparator, PillWithoutAnyUsableAxisIsReported) {
	// So wide that every overlap is deeper than the starting depth: no axis
	// ever becomes the best one.
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	// A radius of 1e16 exceeds the starting best depth of 1e15, which an overlap has to undercut
	// to be chosen.
	PillVolume pill(2, 1e16f);
	ConcaveSeparator sep;
	ContactRecorder rec;
	ErrorCapture cap;
	sep.separate(*floor, Matrix4(), pill, Matrix4(), &rec);
	EXPECT_EQ(0u, rec.contacts.size());
	// One message for each of the floor's two triangles: a failed triangle does not stop the walk
	// over the others.
	EXPECT_EQ(std::vector<std::string>(2, "Condition ' best_depth==1e15 ' failed."), cap.messages());
	EXPECT_EQ("collision/concave_separator.cpp", cap.reports()[0].file);
}

TEST(ConcaveSeparator, AnUnconfiguredMeshReportsThroughItsWalk) {
	// Default-constructed and never given faces. The error comes from the mesh's own walk, and the
	// separator adds none of its own.
	TriangleMeshVolume mesh;
	SphereVolume sphere(1);
	ConcaveSeparator sep;
	ContactRecorder rec;
	ErrorCapture cap;
	sep.separate(sphere, Matrix4(), mesh, Matrix4(), &rec);
	EXPECT_EQ(0u, rec.contacts.size());
	EXPECT_EQ(std::vector<std::string>{ "Condition ' !configured ' failed." }, cap.messages());
	EXPECT_EQ("collision/triangle_mesh_volume.cpp", cap.reports()[0].file);
}

// ------------------------------------------------------- convex polygon

TEST(ConcaveSeparator, BoxLyingOnAFloor) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	// The arguments are half extents, so the box reaches 0.5 from its centre each way.
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	// As with the pill, the middle may lie on the plane but not below it, and resting exactly on
	// the floor is no contact.
	const ShapeRow rows[] = {
		{ "sunk 0.1", 0.4f, true },
		{ "middle on the plane", 0, true },
		{ "wholly above", 0.6f, false },
		{ "resting exactly on it", 0.5f, false },
		{ "middle below", -0.05f, false },
	};
	for (const ShapeRow &r : rows) {
		SCOPED_TRACE(r.name);
		for (int swapped = 0; swapped < 2; swapped++) {
			ConcaveSeparator sep;
			ContactRecorder rec;
			ErrorCapture cap;
			Matrix4 bt = at(0.3f, r.height, -2);
			if (swapped) {
				sep.separate(box, bt, *floor, Matrix4(), &rec);
			} else {
				sep.separate(*floor, Matrix4(), box, bt, &rec);
			}
			EXPECT_EQ(0u, cap.count());
			if (!r.contacts) {
				EXPECT_EQ(0u, rec.contacts.size());
				continue;
			}
			// The bottom face's four corners, each paired with its foot on
			// the floor.
			ASSERT_EQ(4u, rec.contacts.size());
			// The box covers x from -0.2 to 0.8 and z from -2.5 to -1.5, so x + z is at most -0.7
			// and it stays over the first triangle. The second triangle's bounds also contain this
			// area, yet it must add nothing, or there would be more than four contacts.
			for (const VolumeContact &c : rec.contacts) {
				Vector3 mesh_point = swapped ? c.point_B : c.point_A;
				Vector3 box_point = swapped ? c.point_A : c.point_B;
				EXPECT_NEAR(0, mesh_point.y, 1e-5);
				EXPECT_NEAR(r.height - 0.5f, box_point.y, 1e-5);
				EXPECT_NEAR(0.5f, std::fabs(box_point.x - 0.3f), 1e-5);
				EXPECT_NEAR(0.5f, std::fabs(box_point.z + 2), 1e-5);
			}
		}
	}
}

TEST(ConcaveSeparator, BoxBesideASmallTriangleIsSeparatedByAFaceAxis) {
	// The triangle's plane cuts the box and the boxes overlap, but a side of
	// the box, turned 45 degrees, faces the triangle from 0.35 away.
	std::unique_ptr<TriangleMeshVolume> corner(new_corner());
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	Matrix4 m = rigid(Vector3(0, 1, 0), 3.14159265f / 4, Vector3(-0.6f, 0.4f, -0.6f));
	// Makes sure the box's bounds reach past x = 0, so the empty result below comes from a
	// separating axis and not from the bounds missing the triangle.
	ASSERT_GT(box.compute_AABB(m).pos.x + box.compute_AABB(m).size.x, 0);
	ConcaveSeparator sep;
	ContactRecorder rec;
	sep.separate(*corner, Matrix4(), box, m, &rec);
	EXPECT_EQ(0u, rec.contacts.size());
	// Moved 0.4 towards it along the diagonal, it touches.
	m.set_translation(Vector3(-0.3f, 0.4f, -0.3f));
	// The centre is now 0.3 * sqrt(2) = 0.424 from V0 along the diagonal, less than the half width
	// of 0.5. The recorder can be reused because the first call left it empty.
	sep.separate(*corner, Matrix4(), box, m, &rec);
	EXPECT_FALSE(rec.contacts.empty());
}

TEST(ConcaveSeparator, BoxCornerOnATriangleTakesTheFaceAxis) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	ConvexPolygonVolume box(Vector3(0.5f, 0.5f, 0.5f));
	// Stood on a corner (the diagonal (1,1,1) turned upright); the lowest
	// vertex dips 0.02 below the floor.
	Matrix4 m;
	// The angle between (1, 1, 1) and +y is atan(sqrt(2)), and the axis is their cross product, so
	// this turn stands the diagonal upright.
	m.load_rotate(Vector3(-1, 0, 1).get_normalized(), std::atan(std::sqrt(2.0f)));
	// Finds the two lowest vertex heights while the box is still at the origin; the lowest one
	// then sets how far to lift it.
	float low = 1e9f, second = 1e9f;
	for (int i = 0; i < box.get_vertex_count(); i++) {
		Vector3 v;
		m.transform_copy(box.get_vertex(i), v);
		if (v.y < low) {
			second = low;
			low = v.y;
		} else if (v.y < second) {
			second = v.y;
		}
	}
	// Only one vertex may dip below the floor. The lowest is at -0.866 and the next at -0.289, a
	// gap of 0.577, so a dip of 0.02 leaves the others well above.
	ASSERT_GT(second - low, 0.5f);
	// Subtracting low brings the lowest vertex to height 0, and the further -0.02 sinks it by that
	// much.
	m.set_translation(Vector3(0.3f, -0.02f - low, -2));
	ConcaveSeparator sep;
	ContactRecorder rec;
	sep.separate(*floor, Matrix4(), box, m, &rec);
	ASSERT_EQ(1u, rec.contacts.size());
	EXPECT_NEAR(0, rec.contacts[0].point_A.y, 1e-4);
	EXPECT_NEAR(-0.02f, rec.contacts[0].point_B.y, 1e-4);
	expect_vec(normal_of(rec.contacts[0]), Vector3(0, 1, 0), 1e-3f);
}

// ------------------------------------------------------------- generic

// Delivers what the portal separator makes of each delivered triangle as a
// triangle volume under the identity.
class PortalReference : public SignalTarget {
public:
	// Borrowed; it must be set, along with the transform and the order, before the mesh walk calls
	// face.
	const Volume *other = nullptr;
	Matrix4 other_transform;
	bool swapped = false;
	ContactRecorder rec;
	// The walk is given the mesh's transform and delivers triangles already in world space, which
	// is why the triangle volume goes under the identity.
	void face(const Face3 &p_face, const Vector3 &) {
		TriangleVolume t;
		t.set_face(p_face);
		GJK_Separator gjk;
		// Keeps the argument order of the call being checked. Exchanging the volumes would
		// exchange point_A and point_B and break the bytewise comparison.
		if (swapped) {
			gjk.separate(*other, other_transform, t, Matrix4(), &rec);
		} else {
			gjk.separate(t, Matrix4(), *other, other_transform, &rec);
		}
	}
};

TEST(ConcaveSeparator, EllipsoidGoesThroughTheTriangleVolumeAndThePortalSeparator) {
	std::vector<Face3> faces;
	RandomPoses rnd(11);
	for (int i = 0; i < 60; i++) {
		Vector3 c = rnd.vector(3);
		// Corners lie within 1.5 of a random centre on each axis, giving a loose cloud of
		// triangles with all kinds of facing.
		faces.push_back(Face3(c + rnd.vector(1.5f), c + rnd.vector(1.5f), c + rnd.vector(1.5f)));
	}
	TriangleMeshVolume mesh(face_list(faces));
	Matrix4 mesh_transform = rigid(Vector3(1, 1, 0), 0.5f, Vector3(0.5f, -0.2f, 0.1f));
	EllipsoidVolume ellipsoid(Vector3(1, 0.5f, 0.8f));
	int total = 0;
	for (int q = 0; q < 20; q++) {
		Matrix4 et = rnd.pose(3);
		for (int swapped = 0; swapped < 2; swapped++) {
			SCOPED_TRACE(q);
			ConcaveSeparator sep;
			ContactRecorder rec;
			if (swapped) {
				sep.separate(ellipsoid, et, mesh, mesh_transform, &rec);
			} else {
				sep.separate(mesh, mesh_transform, ellipsoid, et, &rec);
			}
			PortalReference ref;
			ref.other = &ellipsoid;
			ref.other_transform = et;
			ref.swapped = swapped;
			// Walks the same mesh with the ellipsoid's bounds, so the reference sees its triangles
			// in walk order. The comparison below goes index by index and depends on that order as
			// well as on the set.
			mesh.intersect_AABB_with_faces(mesh_transform, ellipsoid.compute_AABB(et), Method2<const Face3 &, const Vector3 &>(&ref, &PortalReference::face));
			ASSERT_EQ(ref.rec.contacts.size(), rec.contacts.size());
			for (size_t i = 0; i < rec.contacts.size(); i++) {
				// Bytewise, so the separator has to make the very same portal calls; a result that
				// is merely close fails.
				EXPECT_EQ(0, memcmp(&ref.rec.contacts[i], &rec.contacts[i], sizeof(VolumeContact)));
			}
			total += (int)rec.contacts.size();
		}
	}
	// Guards against the comparison passing on empty lists alone.
	EXPECT_GT(total, 10);
}

TEST(ConcaveSeparator, EllipsoidRestingOnAFloor) {
	std::unique_ptr<TriangleMeshVolume> floor(new_floor());
	EllipsoidVolume ellipsoid(Vector3(1, 0.5f, 1));
	ConcaveSeparator sep;
	ContactRecorder rec;
	// The half height is 0.5, so the lowest point is at 0.45 - 0.5 = -0.05. At (-1, -2) the
	// diagonal is 3 / sqrt(2) = 2.1 away, out of reach for a horizontal half extent of 1, so only
	// the first triangle is touched.
	sep.separate(*floor, Matrix4(), ellipsoid, at(-1, 0.45f, -2), &rec);
	ASSERT_FALSE(rec.contacts.empty());
	for (const VolumeContact &c : rec.contacts) {
		EXPECT_NEAR(0, c.point_A.y, 1e-3);
		EXPECT_NEAR(-0.05f, c.point_B.y, 1e-3);
	}
}

} // namespace
