#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "os/memory.h"
#include "support/error_capture.h"

namespace {

const char *const kFile = "collision/convex_polygon_volume.cpp";

void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

// The 12 triangles of the box [-1, 1]^3, wound clockwise seen from outside.
std::vector<Face3> box_triangles(bool p_reversed) {
	const Vector3 c[8] = {
		Vector3(-1, -1, -1), Vector3(1, -1, -1), Vector3(1, 1, -1), Vector3(-1, 1, -1),
		Vector3(-1, -1, 1), Vector3(1, -1, 1), Vector3(1, 1, 1), Vector3(-1, 1, 1)
	};
	// Quads listed counter-clockwise from outside; each is split and then
	// flipped to the clockwise winding below.
	const int quads[6][4] = {
		{ 4, 5, 6, 7 }, // +z
		{ 1, 0, 3, 2 }, // -z
		{ 5, 1, 2, 6 }, // +x
		{ 0, 4, 7, 3 }, // -x
		{ 7, 6, 2, 3 }, // +y
		{ 0, 1, 5, 4 }, // -y
	};
	std::vector<Face3> tris;
	for (int q = 0; q < 6; q++) {
		const int *i = quads[q];
		Face3 a(c[i[0]], c[i[2]], c[i[1]]);
		Face3 b(c[i[0]], c[i[3]], c[i[2]]);
		if (p_reversed) {
			a = Face3(a.vertex[0], a.vertex[2], a.vertex[1]);
			b = Face3(b.vertex[0], b.vertex[2], b.vertex[1]);
		}
		tris.push_back(a);
		tris.push_back(b);
	}
	return tris;
}

DVector<Face3> to_dvector(const std::vector<Face3> &p_faces) {
	DVector<Face3> dv;
	dv.resize((int)p_faces.size());
	for (size_t i = 0; i < p_faces.size(); i++) {
		dv.set((int)i, p_faces[i]);
	}
	return dv;
}

// Each face's stored order must wind clockwise seen from outside: the plane
// of its first three vertices points the way of the face plane.
void expect_clockwise_faces(const ConvexPolygonVolume &p_v) {
	for (int f = 0; f < p_v.get_face_count(); f++) {
		ASSERT_GE(p_v.get_face_index_count(f), 3);
		Vector3 p0 = p_v.get_vertex(p_v.get_face_index(f, 0));
		Vector3 p1 = p_v.get_vertex(p_v.get_face_index(f, 1));
		Vector3 p2 = p_v.get_vertex(p_v.get_face_index(f, 2));
		Vector3 n = Vector3::cross(p0 - p2, p0 - p1).get_normalized();
		EXPECT_GT(n.dot(p_v.get_face_plane(f).normal), 0.99f) << "face " << f;
	}
}

// Triangle corners are snapped to the 0.0001 grid, which moves negative
// coordinates one step towards zero: such boxes are compared to 0.0002.
const float kSnapEps = 0.0002f;

// The box of extents e spans [-e.y, e.y] x [-e.x, e.x] x [-e.z, e.z].
void expect_box(const ConvexPolygonVolume &p_v, const Vector3 &p_half, float p_eps = 1e-5f) {
	ASSERT_TRUE(p_v.is_valid());
	EXPECT_EQ(p_v.get_vertex_count(), 8);
	EXPECT_EQ(p_v.get_face_count(), 6);
	EXPECT_EQ(p_v.get_edge_count(), 12);
	Rect3 box = p_v.compute_AABB(Matrix4());
	expect_vec(box.pos, -p_half, p_eps);
	expect_vec(box.size, p_half * 2, p_eps);
	for (int f = 0; f < 6; f++) {
		EXPECT_EQ(p_v.get_face_index_count(f), 4);
	}
	expect_clockwise_faces(p_v);
}

} // namespace

TEST(ConvexPolygonVolume, UnitBoxHasOutwardUnitFacePlanes) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	expect_box(box, Vector3(1, 1, 1));
	const Vector3 normals[6] = { Vector3(0, 1, 0), Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Vector3(0, 0, -1) };
	for (int f = 0; f < 6; f++) {
		Plane p = box.get_face_plane(f);
		expect_vec(p.normal, normals[f]);
		EXPECT_NEAR(p.normal.length(), 1.0f, 1e-6f);
		EXPECT_NEAR(p.d, 1.0f, 1e-6f);
	}
	// Each edge joins two vertices that share two faces.
	for (int e = 0; e < 12; e++) {
		Vector3 a = box.get_vertex(box.get_edge_v1(e));
		Vector3 b = box.get_vertex(box.get_edge_v2(e));
		EXPECT_NEAR(a.distance_to(b), 2.0f, 1e-6f);
		expect_vec(box.get_edge_normal(e), (a - b).get_normalized());
	}
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, BoxConstructorSwapsXAndY) {
	ConvexPolygonVolume box(Vector3(1, 2, 3));
	expect_box(box, Vector3(2, 1, 3));
}

TEST(ConvexPolygonVolume, BoxVerticesAndFacesFollowThePlaneOrder) {
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	// Triples are intersected in i<j<k order: planes 0 (+y), 2 (+x), 4 (+z)
	// meet first.
	expect_vec(box.get_vertex(0), Vector3(1, 1, 1));
	expect_vec(box.get_vertex(1), Vector3(1, 1, -1));
	expect_vec(box.get_vertex(2), Vector3(-1, 1, 1));
	expect_vec(box.get_vertex(3), Vector3(-1, 1, -1));
	// Top face, clockwise from above, starting from the largest angle.
	std::vector<Vector3> top;
	for (int i = 0; i < 4; i++) {
		top.push_back(box.get_vertex(box.get_face_index(0, i)));
	}
	for (const Vector3 &v : top) {
		EXPECT_FLOAT_EQ(v.y, 1.0f);
	}
	// Edges come in vertex-pair order.
	for (int e = 1; e < 12; e++) {
		int a0 = box.get_edge_v1(e - 1), b0 = box.get_edge_v2(e - 1);
		int a1 = box.get_edge_v1(e), b1 = box.get_edge_v2(e);
		EXPECT_TRUE(a0 < a1 || (a0 == a1 && b0 < b1));
		EXPECT_LT(a1, b1);
	}
}

TEST(ConvexPolygonVolume, PrismFromSidePlanes) {
	ErrorCapture cap;
	ConvexPolygonVolume prism(4, 1.0f, 1.0f);
	ASSERT_TRUE(prism.is_valid());
	EXPECT_EQ(prism.get_vertex_count(), 8);
	EXPECT_EQ(prism.get_face_count(), 6);
	const Vector3 sides[4] = { Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(-1, 0, 0) };
	for (int f = 0; f < 4; f++) {
		expect_vec(prism.get_face_plane(f).normal, sides[f], 1e-5f);
		EXPECT_NEAR(prism.get_face_plane(f).d, 1.0f, 1e-5f);
	}
	expect_vec(prism.get_face_plane(4).normal, Vector3(0, 1, 0));
	expect_vec(prism.get_face_plane(5).normal, Vector3(0, -1, 0));
	expect_clockwise_faces(prism);
	EXPECT_EQ(cap.count(), 0u);

	ConvexPolygonVolume hexagon(6, 2.0f, 0.5f);
	ASSERT_TRUE(hexagon.is_valid());
	EXPECT_EQ(hexagon.get_vertex_count(), 12);
	EXPECT_EQ(hexagon.get_face_count(), 8);
	EXPECT_EQ(hexagon.get_edge_count(), 18);
	expect_clockwise_faces(hexagon);
}

TEST(ConvexPolygonVolume, PrismWithTwoSidesIsRefused) {
	ErrorCapture cap;
	ConvexPolygonVolume prism(2, 1.0f, 1.0f);
	EXPECT_FALSE(prism.is_valid());
	EXPECT_EQ(prism.get_vertex_count(), 0);
	EXPECT_EQ(prism.get_face_count(), 0);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' valid_vertices.size()==0 ' failed.");
	EXPECT_EQ(cap.reports()[0].file, kFile);
}

TEST(ConvexPolygonVolume, DuplicatePlanesGiveTwinFaces) {
	ErrorCapture cap;
	Plane planes[7] = {
		Plane(Vector3(0, 1, 0), 1), Plane(Vector3(0, -1, 0), 1), Plane(Vector3(1, 0, 0), 1),
		Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 0, 1), 1), Plane(Vector3(0, 0, -1), 1),
		Plane(Vector3(0, 1, 0), 1)
	};
	ConvexPolygonVolume v(planes, 7);
	ASSERT_TRUE(v.is_valid());
	EXPECT_EQ(v.get_vertex_count(), 8);
	EXPECT_EQ(v.get_face_count(), 7);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(v.get_face_index(6, i), v.get_face_index(0, i));
	}
	// Parallel twin planes make no edge of their own.
	EXPECT_EQ(v.get_edge_count(), 12);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, PlanesThatBoundNothingAreDropped) {
	ErrorCapture cap;
	Plane planes[7] = {
		Plane(Vector3(0, 1, 0), 1), Plane(Vector3(0, 0, 1), 5), Plane(Vector3(0, -1, 0), 1),
		Plane(Vector3(1, 0, 0), 1), Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 0, 1), 1),
		Plane(Vector3(0, 0, -1), 1)
	};
	ConvexPolygonVolume v(planes, 7);
	ASSERT_TRUE(v.is_valid());
	EXPECT_EQ(v.get_face_count(), 6);
	// Kept planes stay in input order.
	expect_vec(v.get_face_plane(0).normal, Vector3(0, 1, 0));
	expect_vec(v.get_face_plane(1).normal, Vector3(0, -1, 0));
	expect_vec(v.get_face_plane(4).normal, Vector3(0, 0, 1));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, CornerNearAPlaneIsSnappedOntoIt) {
	// The fourth plane passes 0.000005 inside the corner (1, 1, 1): the
	// corner survives, moved onto it.
	Vector3 n = Vector3(1, 1, 1).get_normalized();
	float d = n.dot(Vector3(1, 1, 1)) - 0.000005f;
	Plane planes[7] = {
		Plane(Vector3(0, 1, 0), 1), Plane(Vector3(0, -1, 0), 1), Plane(Vector3(1, 0, 0), 1),
		Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 0, 1), 1), Plane(Vector3(0, 0, -1), 1),
		Plane(n, d)
	};
	ErrorCapture cap;
	ConvexPolygonVolume v(planes, 7);
	ASSERT_TRUE(v.is_valid());
	EXPECT_EQ(v.get_vertex_count(), 8);
	Vector3 corner = v.get_vertex(0);
	EXPECT_LE(n.dot(corner) - d, 0.0f);
	EXPECT_NEAR(corner.x, 1.0f, 1e-4f);
	// The cutting plane carries the snapped corner, so it is kept as a face.
	EXPECT_EQ(v.get_face_count(), 7);
	EXPECT_EQ(v.get_face_index_count(6), 1);
}

TEST(ConvexPolygonVolume, OpenCornerHasNoEdges) {
	ErrorCapture cap;
	Plane planes[3] = { Plane(Vector3(1, 0, 0), 0), Plane(Vector3(0, 1, 0), 0), Plane(Vector3(0, 0, 1), 0) };
	ConvexPolygonVolume v(planes, 3);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' tmpedges.size() < 1 ' failed.");
	EXPECT_FALSE(v.is_valid());
	EXPECT_EQ(v.get_vertex_count(), 1);
	EXPECT_EQ(v.get_face_count(), 3);
	EXPECT_EQ(v.get_edge_count(), 0);
	// One-index faces are reported by the plane cache, never read past.
	cap.clear();
	Plane p = v.get_face_plane(0);
	ASSERT_EQ(cap.count(), 3u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, "Condition ' faces[i].index_count<3 ' failed. Continuing..:");
	}
	// The face keeps the plane it was built with.
	expect_vec(p.normal, Vector3(1, 0, 0));
	Vector3 pts[32];
	int count = -1;
	v.get_support(Vector3(1, 1, 1), Matrix4(), pts, count, 32);
	EXPECT_EQ(count, 1);
	expect_vec(pts[0], Vector3());
}

TEST(ConvexPolygonVolume, FromClosedConvexTrianglesUsesTheirPlanes) {
	ErrorCapture cap;
	std::vector<Face3> tris = box_triangles(false);
	DVector<Face3> dv = to_dvector(tris);
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_convex(dv));
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_closed(dv));
	ConvexPolygonVolume v(dv);
	expect_box(v, Vector3(1, 1, 1), kSnapEps);
	// The planes come in triangle order, one per pair of coplanar triangles.
	expect_vec(v.get_face_plane(0).normal, Vector3(0, 0, 1));
	expect_vec(v.get_face_plane(1).normal, Vector3(0, 0, -1));
	expect_vec(v.get_face_plane(2).normal, Vector3(1, 0, 0));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, ReversedOrOpenTrianglesGoThroughTheHull) {
	DVector<Face3> reversed = to_dvector(box_triangles(true));
	EXPECT_FALSE(ConvexPolygonVolume::is_geometry_convex(reversed));
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_closed(reversed));
	{
		ErrorCapture cap;
		ConvexPolygonVolume v(reversed);
		expect_box(v, Vector3(1, 1, 1), kSnapEps);
		// Coplanar point quadruples are reported once per triple that has
		// every point in one plane: none here, the box has 8 points.
		EXPECT_EQ(cap.count(), 0u);
	}

	std::vector<Face3> open = box_triangles(false);
	open.pop_back();
	DVector<Face3> open_dv = to_dvector(open);
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_convex(open_dv));
	EXPECT_FALSE(ConvexPolygonVolume::is_geometry_closed(open_dv));
	ConvexPolygonVolume v(open_dv);
	expect_box(v, Vector3(1, 1, 1), kSnapEps);

	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_convex(DVector<Face3>()));
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_closed(DVector<Face3>()));
}

TEST(ConvexPolygonVolume, TriangleCornersAreSnappedToTheGrid) {
	std::vector<Face3> tris = box_triangles(false);
	// Jitter below half the grid step disappears, so the set stays closed.
	for (Face3 &f : tris) {
		for (Vector3 &v : f.vertex) {
			v = v * 1.00003f;
		}
	}
	ErrorCapture cap;
	ConvexPolygonVolume v(to_dvector(tris));
	expect_box(v, Vector3(1, 1, 1), kSnapEps);
	// Snapped corners sit on the grid.
	for (int i = 0; i < v.get_vertex_count(); i++) {
		Vector3 p = v.get_vertex(i);
		EXPECT_NEAR(p.x * 10000.0f, std::round(p.x * 10000.0f), 1e-3f);
	}
}

TEST(ConvexPolygonVolume, FlatPointSetsReportEveryTriple) {
	ErrorCapture cap;
	ConvexPolygonVolume v(to_dvector(std::vector<Face3>{ Face3(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0)), Face3(Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 1)) }));
	EXPECT_FALSE(v.is_valid());
	std::vector<std::string> m = cap.messages();
	// Four points, four triples, all in one plane; then no hull plane.
	ASSERT_EQ(m.size(), 5u);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(m[i], "Condition ' over==0 && under==0 ' failed. Continuing..:");
	}
	EXPECT_EQ(m[4], "Condition ' valid_planes.size()==0 ' failed.");
}
