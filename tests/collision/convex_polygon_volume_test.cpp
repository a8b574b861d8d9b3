/*
 * Checks the convex polygon volume from construction through its geometric queries to its stored
 * form. Shapes are built from box extents, prism sides, planes, triangles or raw counts, and the
 * tests then read back vertices, faces, edges and face planes. The raw storage form only sets
 * sizes, so vertices and indices must be set before a query means anything. Face planes are
 * cached: changing a vertex makes them stale, while changing a face index does not. An
 * ErrorCapture is used to match the exact text and number of the reports, so rewording a condition
 * in the volume breaks these tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision_test_util.h"
#include "collision/convex_polygon_volume.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/iapi/persist_test_support.h"
#include "types/iapi/test_owner.h"

namespace {

// Compared with the file name carried by the reports, so it has to follow the source if that
// moves.
const char *const kFile = "collision/convex_polygon_volume.cpp";

// Compares each component on its own. A tolerance of 0 asks for equal values, which the tests of
// the plane cache and of the stored copy use.
void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

// The 12 triangles of the box [-1, 1]^3, wound clockwise seen from outside.
std::vector<Face3> box_triangles(bool p_reversed) {
	// Corners 0 to 3 lie at z = -1 and 4 to 7 at z = 1, each ring in the same order, so corner i +
	// 4 is straight above corner i.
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
	// Triangles 2q and 2q + 1 lie on quad q, so the quad order fixes the order of the planes that
	// a test can expect from these triangles.
	for (int q = 0; q < 6; q++) {
		const int *i = quads[q];
		// Both halves share the diagonal from the first to the third corner. Quad 4, 5, 6, 7
		// becomes the triangles 4, 6, 5 and 4, 7, 6, which are clockwise from outside.
		Face3 a(c[i[0]], c[i[2]], c[i[1]]);
		Face3 b(c[i[0]], c[i[3]], c[i[2]]);
		// Exchanging the last two corners turns the normal inward but keeps the same edges, so the
		// set stays closed.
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
	EXPECT_EQ(dv.resize((int)p_faces.size()), OK);
	for (size_t i = 0; i < p_faces.size(); i++) {
		dv.set((int)i, p_faces[i]);
	}
	return dv;
}

// Each face's stored order must wind clockwise seen from outside: the plane
// of its first three vertices points the way of the face plane.
void expect_clockwise_faces(const ConvexPolygonVolume &p_v) {
	for (int f = 0; f < p_v.get_face_count(); f++) {
		// An assertion in a helper leaves the helper only, not the test. Here it keeps the reads
		// below inside the face.
		ASSERT_GE(p_v.get_face_index_count(f), 3);
		Vector3 p0 = p_v.get_vertex(p_v.get_face_index(f, 0));
		Vector3 p1 = p_v.get_vertex(p_v.get_face_index(f, 1));
		Vector3 p2 = p_v.get_vertex(p_v.get_face_index(f, 2));
		// This order of the cross product points outward for clockwise corners. For (-1, -1), (-1,
		// 1), (1, 1) in a plane of constant z it is (-2, -2, 0) x (0, -2, 0) = (0, 0, 4), towards
		// +Z.
		Vector3 n = Vector3::cross(p0 - p2, p0 - p1).get_normalized();
		EXPECT_GT(n.dot(p_v.get_face_plane(f).normal), 0.99f) << "face " << f;
	}
}

// Triangle corners are snapped to the 0.0001 grid, which moves negative
// coordinates one step towards zero: such boxes are compared to 0.0002.
const float kSnapEps = 0.0002f;

// The box of extents e spans [-e.y, e.y] x [-e.x, e.x] x [-e.z, e.z].
void expect_box(const ConvexPolygonVolume &p_v, const Vector3 &p_half, float p_eps = 1e-5f) {
	// p_half is the half size along the real axes, not the argument of the box constructor, which
	// exchanges x and y. The test of that exchange passes (1, 2, 3) to the constructor and (2, 1,
	// 3) here.
	ASSERT_TRUE(p_v.is_valid());
	EXPECT_EQ(p_v.get_vertex_count(), 8);
	EXPECT_EQ(p_v.get_face_count(), 6);
	EXPECT_EQ(p_v.get_edge_count(), 12);
	Rect3 box = p_v.compute_AABB(Matrix4());
	expect_vec(box.pos, -p_half, p_eps);
	expect_vec(box.size, p_half * 2, p_eps);
	// Four indices a face show that the two triangles of a side have been joined into one quad,
	// when the box came from triangles.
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
	// The faces come in the order +y, -y, +x, -x, +z, -z. The tests that use face 0 as the top
	// face depend on this.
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
		// Neighbouring corners of this box are 2 apart and a face diagonal is about 2.83 long, so
		// the length alone tells a true edge from a diagonal.
		EXPECT_NEAR(a.distance_to(b), 2.0f, 1e-6f);
		// The edge normal is the unit direction from the second vertex to the first. The sign
		// matters to the later tests that change edge ends.
		expect_vec(box.get_edge_normal(e), (a - b).get_normalized());
	}
	EXPECT_EQ(cap.count(), 0u);
}

// The extents (1, 2, 3) make a box of half size 2 along x, 1 along y and 3 along z.
TEST(ConvexPolygonVolume, BoxConstructorSwapsXAndY) {
	ConvexPolygonVolume box(Vector3(1, 2, 3));
	expect_box(box, Vector3(2, 1, 3));
}

TEST(ConvexPolygonVolume, BoxVerticesAndFacesFollowThePlaneOrder) {
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	// Triples are intersected in i<j<k order: planes 0 (+y), 2 (+x), 4 (+z)
	// meet first.
	expect_vec(box.get_vertex(0), Vector3(1, 1, 1));
	// The triple 0, 2, 5 gives this corner. Then 0, 3, 4 and 0, 3, 5 give the next two; triples
	// holding an opposite pair such as 0 and 1 meet nowhere and add no vertex.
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
		// Strictly rising pairs with the smaller vertex first also prove that no edge is listed
		// twice.
		EXPECT_TRUE(a0 < a1 || (a0 == a1 && b0 < b1));
		EXPECT_LT(a1, b1);
	}
}

// The side planes come first, turning from +Z towards +X by a full circle divided by the number of
// sides, and the top and bottom planes follow. With 4 sides the caps are therefore faces 4 and 5.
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
	// Six sides give two rings of 6 vertices, 6 + 2 faces, and 6 edges in each ring plus 6 upright
	// ones, 18 in total.
	EXPECT_EQ(hexagon.get_vertex_count(), 12);
	EXPECT_EQ(hexagon.get_face_count(), 8);
	EXPECT_EQ(hexagon.get_edge_count(), 18);
	expect_clockwise_faces(hexagon);
}

// Two sides face +Z and -Z and the caps face +Y and -Y. These four normals lie in one plane, so no
// three planes meet in a point and there is no vertex to build from.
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

// Counts past the bounds give no shape at once, with a report: the work of
// the planes' corners grows with the fourth power of their count, and the
// storage with the counts.
TEST(ConvexPolygonVolume, CountsPastTheBoundsGiveNoShape) {
	ErrorCapture cap;
	ConvexPolygonVolume prism(2000, 3.0f, 4.0f);
	EXPECT_EQ(prism.get_face_count(), 0);
	// One plane past the bound. The planes are copies of each other, since the count alone has to
	// cause the refusal.
	std::vector<Plane> planes(ConvexPolygonVolume::MAX_PLANES + 1, Plane(Vector3(0, 1, 0), 1));
	ConvexPolygonVolume many(planes.data(), (int)planes.size());
	EXPECT_EQ(many.get_face_count(), 0);
	// Each count is within the bound by itself, but four halves add up to twice the bound, so the
	// sum has to be checked.
	std::vector<int> indices(4, ConvexPolygonVolume::MAX_FACE_INDICES / 2);
	ConvexPolygonVolume storage(4, indices.data(), 6, 4);
	EXPECT_EQ(storage.get_face_count(), 0);
	std::vector<int> three(4, 3);
	// Here the faces and edges are within bounds and the vertex count alone is one too high.
	ConvexPolygonVolume vertices(4, three.data(), 6, ConvexPolygonVolume::MAX_VERTICES + 1);
	EXPECT_EQ(vertices.get_vertex_count(), 0);
	// One report for each of the four refused shapes, counted before the next one is built.
	EXPECT_EQ(cap.count(), 4u);
	// At the bound the prism is made.
	ConvexPolygonVolume widest(ConvexPolygonVolume::MAX_SIDES, 3.0f, 4.0f);
	EXPECT_GT(widest.get_face_count(), 0);
}

// Plane 6 repeats plane 0. The triples through it meet in the same four corners, which are merged,
// so the vertex count stays 8, but the plane still gets a face of its own with the same indices in
// the same order.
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

// Plane 1 (z up to 5) lies outside plane 5 (z up to 1), so no corner of the shape touches it and
// it gets no face.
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
	// The input planes 0, 2, 3, 4, 5 and 6 become the faces 0 to 5, so face 4 is input plane 5. A
	// face number is not always the index of the plane given.
	expect_vec(v.get_face_plane(4).normal, Vector3(0, 0, 1));
	EXPECT_EQ(cap.count(), 0u);
}

// The corner lies 0.000005 outside the cutting plane, within the tolerance, so it is moved instead
// of being cut off. Without that, this plane would remove the corner and its vertex.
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
	// After the move the corner must lie on the plane or on its inner side.
	EXPECT_LE(n.dot(corner) - d, 0.0f);
	EXPECT_NEAR(corner.x, 1.0f, 1e-4f);
	// The cutting plane carries the snapped corner, so it is kept as a face.
	EXPECT_EQ(v.get_face_count(), 7);
	// One corner touches the plane, so the face has one index. A face can therefore hold fewer
	// than three indices, and code that walks faces has to allow for it.
	EXPECT_EQ(v.get_face_index_count(6), 1);
}

// Three planes through the origin share a single point. An edge needs two vertices on two common
// planes, so there is none, and the volume is not valid although it keeps its vertex and three
// faces.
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
	// The first read of a plane fills the cache for the whole volume, so asking for face 0 brings
	// a report for each of the three short faces.
	Plane p = v.get_face_plane(0);
	ASSERT_EQ(cap.count(), 3u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, "Condition ' faces[i].index_count<3 ' failed. Continuing..:");
	}
	// The face keeps the plane it was built with.
	expect_vec(p.normal, Vector3(1, 0, 0));
	Vector3 pts[32];
	// The start value of -1 shows that the call really sets the count. The support answers from
	// the vertices, even on a volume that is not valid.
	int count = -1;
	v.get_support(Vector3(1, 1, 1), Matrix4(), pts, count, 32);
	EXPECT_EQ(count, 1);
	expect_vec(pts[0], Vector3());
}

// Closed and convex triangles take the direct way: their own planes are used, with coplanar
// neighbours merged, and no hull is generated.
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

// Either failed test sends the triangles to the hull builder, which uses their corners and not
// their winding. Reversed triangles are closed but have inward planes; with one triangle missing
// the planes are fine but the surface is open.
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
	// Drops the second triangle of the -y side. Its corners still appear in other triangles, so
	// the hull is built from the same 8 points and gives the whole box.
	open.pop_back();
	DVector<Face3> open_dv = to_dvector(open);
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_convex(open_dv));
	EXPECT_FALSE(ConvexPolygonVolume::is_geometry_closed(open_dv));
	ConvexPolygonVolume v(open_dv);
	expect_box(v, Vector3(1, 1, 1), kSnapEps);

	// With no triangles there is nothing to break either rule, so an empty set passes both.
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_convex(DVector<Face3>()));
	EXPECT_TRUE(ConvexPolygonVolume::is_geometry_closed(DVector<Face3>()));
}

// A coordinate of 1 becomes 1.00003, which is 0.00003 off the grid and below half a step of
// 0.00005, so it snaps back to where it was.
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
		// A value on the grid times 10000 is a whole number; the tolerance covers float rounding.
		EXPECT_NEAR(p.x * 10000.0f, std::round(p.x * 10000.0f), 1e-3f);
	}
}

// The two triangles have six corners but four different points, all with y = 0. Each triple of
// them spans a plane with no point above or below, so it is reported and skipped, and the last
// report says that no plane remained.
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

// ---------------------------------------------------------------------------
// Caches

TEST(ConvexPolygonVolume, VertexChangesRefreshThePlanesFaceIndexChangesDoNot) {
	ErrorCapture cap;
	// Reading the plane here fills the cache, so the read after set_vertex proves that the cache
	// was marked stale.
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Plane top = box.get_face_plane(0);
	expect_vec(top.normal, Vector3(0, 1, 0));

	// Lifting one top corner tilts the top face: the plane is the
	// unrenormalised average of its two fan triangles.
	int corner = box.get_face_index(0, 0);
	Vector3 v = box.get_vertex(corner);
	box.set_vertex(corner, v + Vector3(0, 1, 0));
	Plane tilted = box.get_face_plane(0);
	// The corners are read again after the move. The lifted corner is p0, the hub of the fan, and
	// belongs to both triangles, so both normals change.
	Vector3 p0 = box.get_vertex(box.get_face_index(0, 0));
	Vector3 p1 = box.get_vertex(box.get_face_index(0, 1));
	Vector3 p2 = box.get_vertex(box.get_face_index(0, 2));
	Vector3 p3 = box.get_vertex(box.get_face_index(0, 3));
	Vector3 n1 = Vector3::cross(p0 - p2, p0 - p1).get_normalized();
	Vector3 n2 = Vector3::cross(p0 - p3, p0 - p2).get_normalized();
	expect_vec(tilted.normal, (n1 + n2) / 2.0f);
	// p0 lies on both triangle planes, so each distance is its normal times p0, and the face takes
	// the mean of the two as it does for the normals.
	EXPECT_NEAR(tilted.d, (n1.dot(p0) + n2.dot(p0)) / 2.0f, 1e-5f);
	// The mean of two different unit vectors is shorter than 1. This fails if the averaged normal
	// is scaled back to unit length.
	EXPECT_LT(tilted.normal.length(), 0.999f);
	// The edges at the corner follow too.
	for (int e = 0; e < box.get_edge_count(); e++) {
		Vector3 a = box.get_vertex(box.get_edge_v1(e));
		Vector3 b = box.get_vertex(box.get_edge_v2(e));
		expect_vec(box.get_edge_normal(e), (a - b).get_normalized());
	}

	// Pointing a face index elsewhere leaves the cached plane as it was.
	ConvexPolygonVolume other(Vector3(1, 1, 1));
	Plane before = other.get_face_plane(0);
	// Face 0 now starts at a corner of the bottom face. The plane read before this line is in the
	// cache and must come back exactly as it was.
	other.set_face_index(0, 0, other.get_face_index(1, 0));
	Plane after = other.get_face_plane(0);
	expect_vec(after.normal, before.normal, 0);
	EXPECT_EQ(after.d, before.d);
	// Until a vertex changes.
	other.set_vertex(7, other.get_vertex(7));
	// With one bottom corner among its four, the rebuilt face is tilted and its normal cannot
	// equal the old one.
	EXPECT_FALSE(other.get_face_plane(0).normal == before.normal);
	EXPECT_EQ(cap.count(), 0u);
}

// An edge setter works out the normal of its edge from the new ends at once. The second check uses
// vertex 7, set just before, so both setters must build on the current ends.
TEST(ConvexPolygonVolume, EdgeSettersRecomputeOneEdge) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	box.set_edge_v1(0, 7);
	Vector3 want = (box.get_vertex(7) - box.get_vertex(box.get_edge_v2(0))).get_normalized();
	expect_vec(box.get_edge_normal(0), want);
	box.set_edge_v2(0, 6);
	EXPECT_EQ(box.get_edge_v2(0), 6);
	expect_vec(box.get_edge_normal(0), (box.get_vertex(7) - box.get_vertex(6)).get_normalized());
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, BadIndicesAreReportedOnEveryUse) {
	int counts[4] = { 3, 3, 3, 3 };
	// The arguments are the face count, the indices per face, the edge count and the vertex count.
	// Valid are faces 0 to 3 with indices 0 to 2, edges 0 to 2 and vertices 0 to 2; the calls
	// below step just past these ranges or below zero.
	ConvexPolygonVolume v(4, counts, 3, 3);
	ASSERT_TRUE(v.is_valid());
	v.set_vertex(0, Vector3(0, 0, 0));
	v.set_vertex(1, Vector3(1, 0, 0));
	v.set_vertex(2, Vector3(0, 0, 1));

	ErrorCapture cap;
	// Out-of-range indices can only reach the arrays through the raw
	// storage's setters, which refuse them; the stored data stays in range.
	v.set_face_index(0, 2, 3);
	EXPECT_EQ(cap.last(), "Index p_vertex out of size (vertex_count).");
	v.set_face_index(4, 0, 0);
	EXPECT_EQ(cap.last(), "Index p_which out of size (face_count).");
	v.set_face_index(0, 3, 0);
	EXPECT_EQ(cap.last(), "Index p_index out of size (faces[p_which].index_count).");
	v.set_edge_v1(0, -1);
	EXPECT_EQ(cap.last(), "Index p_vertex out of size (vertex_count).");
	v.set_edge_v2(3, 0);
	EXPECT_EQ(cap.last(), "Index p_which out of size (edge_count).");
	// A refused read returns a neutral value along with the report: a zero vector or plane, or -1
	// for an index or a count.
	EXPECT_EQ(v.get_vertex(3), Vector3());
	EXPECT_EQ(cap.last(), "Index p_which out of size (vertex_count).");
	v.set_vertex(-1, Vector3());
	EXPECT_EQ(cap.last(), "Index p_which out of size (vertex_count).");
	EXPECT_EQ(v.get_face_index(0, 3), -1);
	EXPECT_EQ(cap.last(), "Index p_index out of size (faces[p_which].index_count).");
	EXPECT_EQ(v.get_face_index(9, 0), -1);
	EXPECT_EQ(v.get_face_index_count(-1), -1);
	EXPECT_EQ(cap.last(), "Index p_which out of size (face_count).");
	EXPECT_EQ(v.get_edge_v1(3), -1);
	EXPECT_EQ(v.get_edge_v2(3), -1);
	EXPECT_EQ(cap.last(), "Index p_which out of size (edge_count).");
	Plane zero = v.get_face_plane(4);
	EXPECT_EQ(zero.normal, Vector3());
	EXPECT_EQ(zero.d, 0.0f);
	EXPECT_EQ(cap.last(), "Index p_which out of size (face_count).");
	// The edge normal checks its index too.
	EXPECT_EQ(v.get_edge_normal(3), Vector3());
	EXPECT_EQ(cap.last(), "Index p_which out of size (edge_count).");
	EXPECT_EQ(v.get_edge_normal(-1), Vector3());
	EXPECT_EQ(cap.last(), "Index p_which out of size (edge_count).");
}

// Face 0 has no index and face 1 has one, so neither spans a plane. Both are reported and passed
// over, and the triangle after them must still get its plane.
TEST(ConvexPolygonVolume, ShortFacesNeverReadTheirIndices) {
	// Faces of 0 and 1 indices from the raw storage.
	int counts[3] = { 0, 1, 3 };
	ConvexPolygonVolume v(3, counts, 3, 3);
	ASSERT_TRUE(v.is_valid());
	v.set_vertex(0, Vector3(0, 0, 0));
	v.set_vertex(1, Vector3(0, 0, 1));
	v.set_vertex(2, Vector3(1, 0, 0));
	v.set_face_index(2, 0, 0);
	v.set_face_index(2, 1, 1);
	v.set_face_index(2, 2, 2);
	// Capturing starts after the setup, so the two reports counted below come from the plane read
	// alone.
	ErrorCapture cap;
	Plane p = v.get_face_plane(2);
	std::vector<std::string> m = cap.messages();
	ASSERT_EQ(m.size(), 2u);
	EXPECT_EQ(m[0], "Condition ' faces[i].index_count<3 ' failed. Continuing..:");
	EXPECT_EQ(m[1], "Condition ' faces[i].index_count<3 ' failed. Continuing..:");
	// For the corners (0, 0, 0), (0, 0, 1) and (1, 0, 0) the cross product (-1, 0, 0) x (0, 0, -1)
	// gives (0, -1, 0).
	expect_vec(p.normal, Vector3(0, -1, 0));
	// Supports and segments walk the short faces safely.
	Vector3 pts[32];
	int count = 0;
	v.get_support(Vector3(0, -1, 0), Matrix4(), pts, count, 32);
	EXPECT_EQ(count, 3);
	Vector3 point, normal;
	// The result is not checked: the call only has to get past the short faces and return.
	v.intersect_segment(Matrix4(), Vector3(0.2f, 1, 0.2f), Vector3(0.2f, -1, 0.2f), point, normal);
}

// ---------------------------------------------------------------------------
// Queries

TEST(ConvexPolygonVolume, SupportFeatures) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Vector3 pts[32];
	int count = 0;

	struct Row {
		Vector3 direction;
		int max;
		int count;
	};
	// h and t give directions of length 1: two halves or three thirds add up to 1.
	const float h = std::sqrt(0.5f);
	const float t = std::sqrt(1.0f / 3.0f);
	const Row rows[] = {
		{ Vector3(0, 1, 0), 32, 4 }, // the top face
		{ Vector3(h, h, 0), 32, 2 }, // an edge
		{ Vector3(t, t, t), 32, 1 }, // a corner
		{ Vector3(0, 1, 0), 2, 2 }, // the top face, cut to two points
		{ Vector3(0, 1, 0), 1, 1 }, // one point only
	};
	for (const Row &row : rows) {
		// Reset for each row, so a call that leaves the count alone cannot pass with the value
		// from the row before.
		count = -1;
		box.get_support(row.direction, Matrix4(), pts, count, row.max);
		ASSERT_EQ(count, row.count);
		float extreme = -1e9f;
		for (int v = 0; v < box.get_vertex_count(); v++) {
			// The farthest reach is found by trying each vertex, independently of the search
			// inside the volume.
			extreme = std::max(extreme, box.get_vertex(v).dot(row.direction));
		}
		for (int i = 0; i < count; i++) {
			// Every returned point is extreme along the direction.
			EXPECT_NEAR(pts[i].dot(row.direction), extreme, 1e-5f);
		}
	}

	// The face comes in face order, so the polygon winds clockwise.
	box.get_support(Vector3(0, 1, 0), Matrix4(), pts, count, 32);
	for (int i = 0; i < 4; i++) {
		// The contact solver reads the winding from the point order, so the support has to keep
		// the order of the face.
		expect_vec(pts[i], box.get_vertex(box.get_face_index(0, i)));
	}
	// Cut to two points: the first two of that order.
	Vector3 two[2];
	box.get_support(Vector3(0, 1, 0), Matrix4(), two, count, 2);
	expect_vec(two[0], pts[0]);
	expect_vec(two[1], pts[1]);
	// A corner: the first of the tied vertices along +Y is vertex 0.
	Vector3 one;
	box.get_support(Vector3(0, 1, 0), Matrix4(), &one, count, 1);
	expect_vec(one, box.get_vertex(0));
	// The edge: the two corners at x = y = 1.
	box.get_support(Vector3(h, h, 0), Matrix4(), pts, count, 32);
	EXPECT_NEAR(pts[0].x, 1, 1e-6f);
	EXPECT_NEAR(pts[1].x, 1, 1e-6f);
	EXPECT_NEAR(pts[0].y, 1, 1e-6f);
	// The edge runs from z = -1 to z = 1 and either end may come first, so the sum is checked.
	EXPECT_NEAR(pts[0].z + pts[1].z, 0, 1e-6f);

	// No room: nothing written.
	count = 99;
	box.get_support(Vector3(0, 1, 0), Matrix4(), pts, count, 0);
	// With no room the call returns before it touches the count, so a caller must not read the
	// count as zero.
	EXPECT_EQ(count, 99);
	EXPECT_EQ(cap.count(), 0u);

	// Through a transform: direction into local space, points back out.
	Matrix4 m = rigid(Vector3(0, 0, 1), 1.5707963f, Vector3(5, 0, 0));
	// The box is turned a quarter about Z and moved by 5 along x, so its side towards +X lies at x
	// = 5 + 1 = 6. A direction left in world space would pick another side.
	box.get_support(Vector3(1, 0, 0), m, pts, count, 32);
	ASSERT_EQ(count, 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(pts[i].x, 6.0f, 1e-5f);
	}

	ConvexPolygonVolume empty(0, 0, 0.0f);
	empty.get_support(Vector3(0, 1, 0), Matrix4(), pts, count, 32);
	// The count is set to 0 here, unlike the call with no room, and the lack of a vertex is
	// reported.
	EXPECT_EQ(count, 0);
	EXPECT_EQ(cap.last(), "Condition ' vert_support_idx==-1 ' failed.");
}

// A segment that starts inside counts as a hit at its own start with a zero normal, so a caller
// must not take a hit as proof of a unit normal. The last row points at the box but ends at y = 2,
// before the top at y = 1.
TEST(ConvexPolygonVolume, SegmentHits) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	struct Row {
		Vector3 from, to;
		bool hit;
		Vector3 point, normal;
	};
	const Row rows[] = {
		{ Vector3(0, 5, 0), Vector3(0, -5, 0), true, Vector3(0, 1, 0), Vector3(0, 1, 0) },
		{ Vector3(5, 5, 0), Vector3(5, -5, 0), false, Vector3(), Vector3() },
		{ Vector3(0, 0, 0), Vector3(0, 5, 0), true, Vector3(0, 0, 0), Vector3(0, 0, 0) },
		{ Vector3(-4, 0.5f, 0.5f), Vector3(4, 0.5f, 0.5f), true, Vector3(-1, 0.5f, 0.5f), Vector3(-1, 0, 0) },
		{ Vector3(0, 5, 0), Vector3(0, 2, 0), false, Vector3(), Vector3() },
	};
	for (const Row &row : rows) {
		// The start values of 9 match no expected result, so a hit that leaves its outputs
		// unwritten fails.
		Vector3 point(9, 9, 9), normal(9, 9, 9);
		bool hit = box.intersect_segment(Matrix4(), row.from, row.to, point, normal);
		EXPECT_EQ(hit, row.hit);
		if (row.hit) {
			expect_vec(point, row.point);
			expect_vec(normal, row.normal);
		}
	}
	// A moved and turned box.
	Matrix4 m = rigid(Vector3(0, 1, 0), 0.78539816f, Vector3(10, 0, 0));
	Vector3 point, normal;
	ASSERT_TRUE(box.intersect_segment(m, Vector3(0, 0, 0), Vector3(20, 0, 0), point, normal));
	// Turned by 45 degrees about Y, the box points an upright edge at the segment, at a distance
	// of the square root of 2, so the hit is near x = 8.586.
	EXPECT_NEAR(point.x, 10 - std::sqrt(2.0f), 1e-4f);
	EXPECT_NEAR(normal.length(), 1.0f, 1e-5f);
	// The segment meets two sides at their common edge and either may win. Both normals have a
	// negative x, so the sign is checked and not the exact vector.
	EXPECT_LT(normal.x, 0.0f);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, BoxCentreAndInertia) {
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Matrix4 m = rigid(Vector3(1, 0, 0), 0.5f, Vector3(3, 4, 5));
	expect_vec(box.get_center(m), Vector3(3, 4, 5));
	Plane planes[6] = {
		Plane(Vector3(0, 1, 0), 3), Plane(Vector3(0, -1, 0), 1), Plane(Vector3(1, 0, 0), 1),
		Plane(Vector3(-1, 0, 0), 1), Plane(Vector3(0, 0, 1), 1), Plane(Vector3(0, 0, -1), 1)
	};
	ConvexPolygonVolume tall(planes, 6);
	// The box reaches from y = -1 to y = 3, so its centre is at y = 1. The transform is the next
	// step: the offset (0, 1, 0) is turned by 0.5 about x before the move is added.
	expect_vec(tall.get_center(Matrix4()), Vector3(0, 1, 0));
	expect_vec(tall.get_center(m), Vector3(3, 4 + std::cos(0.5f), 5 + std::sin(0.5f)));

	ConvexPolygonVolume empty(0, 0, 0.0f);
	// Without vertices the centre falls back to the origin of the transform, and the bounds are an
	// empty box.
	expect_vec(empty.get_center(m), Vector3(3, 4, 5));
	EXPECT_EQ(empty.compute_AABB(m), Rect3());
	float min = 7, max = 8;
	empty.project_range(Vector3(1, 0, 0), m, min, max);
	// An empty volume leaves both limits as they were, so a caller has to give them a value first.
	EXPECT_EQ(min, 7.0f);
	EXPECT_EQ(max, 8.0f);

	// About 1/12, the factor in the inertia of a solid box: mass / 12 times the sum of the squares
	// of the two other sizes. For sizes of 2 that is 4 + 4 = 8.
	const float k = 0.0833333f;
	expect_vec(box.get_local_inertia(1.0f), Vector3(8 * k, 8 * k, 8 * k));
	ConvexPolygonVolume wide(Vector3(1, 2, 3));
	// Size (4, 2, 6).
	expect_vec(wide.get_local_inertia(2.0f), Vector3((4 + 36) * k * 2, (16 + 36) * k * 2, (16 + 4) * k * 2), 1e-4f);

	box.project_range(Vector3(0, 1, 0), m, min, max);
	Rect3 aabb = box.compute_AABB(m);
	// The extent along Y must match the Y range of the bounds under the same transform, which ties
	// the two methods together.
	EXPECT_NEAR(min, aabb.pos.y, 1e-5f);
	EXPECT_NEAR(max, aabb.pos.y + aabb.size.y, 1e-5f);
}

// ---------------------------------------------------------------------------
// Object model

TEST(ConvexPolygonVolume, TypeAndCalls) {
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	EXPECT_EQ(box.get_type(), "ConvexPolygonVolume");
	EXPECT_TRUE(box.is_type("ConvexPolygonVolume"));
	EXPECT_TRUE(box.is_type("Volume"));
	EXPECT_TRUE(box.is_type("IAPI"));
	EXPECT_FALSE(box.is_type("SphereVolume"));
	EXPECT_EQ(box.get_volume_type(), (int)Volume::CONVEX_POLYGON);
	EXPECT_FALSE(box.is_concave());
	List<Variant> args;
	Variant presave = box.call("needs_presave", args);
	EXPECT_EQ(presave.get_type(), Variant::BOOL);
	EXPECT_TRUE(presave.get_bool());
	// An unknown method name gives an empty value.
	EXPECT_EQ(box.call("other", args).get_type(), Variant::NIL);
}

TEST(ConvexPolygonVolume, PropertyListOrderAndUsage) {
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	List<IAPI::PropertyInfo> list;
	box.get_property_list(&list);
	std::vector<IAPI::PropertyInfo> props;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		props.push_back(e->get());
	}
	// Four heads, a plane and an index list for each of 6 faces, 12 edges and 8 vertices. Face f
	// starts at 4 + 2f, edge e is at 16 + e and vertex v at 28 + v.
	ASSERT_EQ(props.size(), 4u + 12u + 12u + 8u);
	const char *heads[4] = { "face_count", "vertex_count", "edge_count", "face_indices" };
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(props[i].path == heads[i]) << i;
		// The four heads are needed to size the storage, so they are creation parameters and come
		// ahead of the elements.
		EXPECT_EQ(props[i].usage_flags, (Uint32)IAPI::USAGE_CREATION_PARAM);
		EXPECT_EQ(props[i].type, i == 3 ? Variant::INT_ARRAY : Variant::INT);
	}
	EXPECT_TRUE(props[4].path == "faces/0/plane");
	EXPECT_EQ(props[4].type, Variant::PLANE);
	// The plane is shown for editing but follows from the vertices, so it does not carry the flags
	// of the index list beside it.
	EXPECT_EQ(props[4].usage_flags, (Uint32)IAPI::USAGE_EDITING);
	EXPECT_TRUE(props[5].path == "faces/0/indices");
	EXPECT_EQ(props[5].type, Variant::INT_ARRAY);
	EXPECT_EQ(props[5].usage_flags, 7u);
	EXPECT_TRUE(props[15].path == "faces/5/indices");
	EXPECT_TRUE(props[16].path == "edges/0");
	EXPECT_TRUE(props[27].path == "edges/11");
	EXPECT_EQ(props[27].usage_flags, 7u);
	EXPECT_TRUE(props[28].path == "verts/0");
	EXPECT_EQ(props[28].type, Variant::VECTOR3);
	EXPECT_TRUE(props[35].path == "verts/7");
	EXPECT_EQ(props[35].usage_flags, 7u);
}

TEST(ConvexPolygonVolume, GetByPath) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	EXPECT_EQ(box.get("face_count").get_int(), 6);
	EXPECT_EQ(box.get("edge_count").get_int(), 12);
	EXPECT_EQ(box.get("vertex_count").get_int(), 8);
	Variant fi = box.get("face_indices");
	ASSERT_EQ(fi.get_type(), Variant::INT_ARRAY);
	ASSERT_EQ(fi.size(), 6);
	// face_indices holds the number of indices of each face, not the indices themselves; those are
	// under faces/N/indices.
	EXPECT_EQ(fi.array_get_int(3), 4);

	Plane p = box.get("faces/2/plane").get_plane();
	Plane q = box.get_face_plane(2);
	EXPECT_EQ(p.normal, q.normal);
	EXPECT_EQ(p.d, q.d);
	Variant idx = box.get("faces/1/indices");
	ASSERT_EQ(idx.size(), 4);
	EXPECT_EQ(idx.array_get_int(2), box.get_face_index(1, 2));
	Variant edge = box.get("edges/11");
	ASSERT_EQ(edge.size(), 2);
	EXPECT_EQ(edge.array_get_int(0), box.get_edge_v1(11));
	EXPECT_EQ(edge.array_get_int(1), box.get_edge_v2(11));
	EXPECT_EQ(box.get("verts/5").get_vector3(), box.get_vertex(5));
	// Reading needs an index after the name. Writing differs: there the bare name means vertex 0.
	EXPECT_EQ(box.get("verts").get_type(), Variant::NIL);
	EXPECT_EQ(box.get("faces/1/other").get_type(), Variant::NIL);
	EXPECT_EQ(box.get("nothing").get_type(), Variant::NIL);
	// A volume without faces has no index list at all.
	ConvexPolygonVolume empty(0, 0, 0.0f);
	EXPECT_EQ(empty.get("face_indices").get_type(), Variant::NIL);
	EXPECT_EQ(empty.get("face_count").get_int(), 0);
	EXPECT_EQ(cap.count(), 0u);

	struct Row {
		const char *path;
		const char *message;
	};
	const Row rows[] = {
		{ "faces/9/plane", "Index index out of size (get_face_count())." },
		{ "faces/-1/indices", "Index index out of size (get_face_count())." },
		{ "edges/12", "Index index out of size (get_edge_count())." },
		{ "verts/8", "Index index out of size (get_vertex_count())." },
	};
	for (const Row &row : rows) {
		cap.clear();
		// An index out of range gives one report and an empty value, while a name that is not
		// known gives an empty value without a report.
		EXPECT_EQ(box.get(row.path).get_type(), Variant::NIL) << row.path;
		ASSERT_EQ(cap.count(), 1u) << row.path;
		EXPECT_EQ(cap.last(), row.message);
		EXPECT_EQ(cap.reports()[0].file, kFile);
	}
}

// Every listed path, at one- and two-digit indices, reads the element it
// names; other spellings of an index are read by slices as before.
TEST(ConvexPolygonVolume, ListedPathsReachTheirElementsAtEveryIndex) {
	// Twelve elements reach the two-digit indices 10 and 11, where reading a single digit would
	// pick element 1.
	const int n = 12;
	std::vector<int> counts(n, 3);
	ConvexPolygonVolume v(n, counts.data(), n, n);
	for (int i = 0; i < n; i++) {
		// The points climb a helix, so no two are equal and a path that reaches the wrong vertex
		// shows.
		v.set_vertex(i, Vector3(std::cos(0.5f * i), std::sin(0.5f * i), 0.25f * i));
	}
	for (int i = 0; i < n; i++) {
		v.set_face_index(i, 0, i);
		// The offsets 1, 5 and 7 keep the entries of one element different, so both a wrong
		// element and a wrong position within it are noticed.
		v.set_face_index(i, 1, (i + 1) % n);
		v.set_face_index(i, 2, (i + 5) % n);
		v.set_edge_v1(i, i);
		v.set_edge_v2(i, (i + 7) % n);
	}
	ErrorCapture cap;
	List<IAPI::PropertyInfo> list;
	v.get_property_list(&list);
	std::vector<std::string> paths;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		paths.push_back(e->get().path.ascii().get_data());
	}
	// Checks the size before the fixed positions below are read.
	ASSERT_EQ(paths.size(), 4u + 2u * n + n + n);
	EXPECT_EQ(paths[4 + 2 * 10], "faces/10/plane");
	EXPECT_EQ(paths[4 + 2 * 11 + 1], "faces/11/indices");
	EXPECT_EQ(paths[4 + 2 * n + 11], "edges/11");
	EXPECT_EQ(paths.back(), "verts/11");
	for (int i = 0; i < n; i++) {
		String index = String::num(i);
		Plane p = v.get(String("faces/") + index + "/plane").get_plane();
		EXPECT_EQ(p.normal, v.get_face_plane(i).normal) << i;
		EXPECT_EQ(p.d, v.get_face_plane(i).d) << i;
		Variant f = v.get(String("faces/") + index + "/indices");
		ASSERT_EQ(f.size(), 3) << i;
		EXPECT_EQ(f.array_get_int(2), (i + 5) % n) << i;
		Variant e = v.get(String("edges/") + index);
		ASSERT_EQ(e.size(), 2) << i;
		EXPECT_EQ(e.array_get_int(0), i);
		EXPECT_EQ(e.array_get_int(1), (i + 7) % n);
		EXPECT_EQ(v.get(String("verts/") + index).get_vector3(), v.get_vertex(i)) << i;
	}
	// These spellings show how lenient the parsing is: leading zeros and a plus sign are accepted,
	// a further slice after the index is ignored, and 1x1 is read as 11. Edge 3 ends at (3 + 7) %
	// 12 = 10.
	EXPECT_EQ(v.get("verts/011").get_vector3(), v.get_vertex(11));
	EXPECT_EQ(v.get("verts/10/x").get_vector3(), v.get_vertex(10));
	EXPECT_EQ(v.get("verts/1x1").get_vector3(), v.get_vertex(11));
	EXPECT_EQ(v.get("edges/+3").array_get_int(1), 10);
	EXPECT_EQ(v.get("faces/010/indices").array_get_int(0), 10);
	EXPECT_EQ(v.get("faces/10/indices/x").array_get_int(0), 10);
	EXPECT_EQ(v.get("faces/10/plane/x").get_type(), Variant::PLANE);
	// An empty slice after the face index names no property, so there is no value, but the index
	// is good and nothing is reported.
	EXPECT_EQ(v.get("faces/10/").get_type(), Variant::NIL);
	EXPECT_EQ(cap.count(), 0u);
	// The list goes from one past the end to the largest 32-bit int and then a number that does
	// not fit one. Each must be refused with one report and not wrap round to a valid index.
	const char *refused[] = { "verts/12", "edges/2147483647", "faces/12/plane", "faces/99999999999/indices" };
	for (const char *path : refused) {
		cap.clear();
		EXPECT_EQ(v.get(path).get_type(), Variant::NIL) << path;
		EXPECT_EQ(cap.count(), 1u) << path;
	}
}

namespace {

// Wraps a list of ints as an INT_ARRAY value, the form in which index lists and edge ends are set
// by path.
Variant int_array(std::initializer_list<int> p_values) {
	DVector<int> a;
	EXPECT_EQ(a.resize((int)p_values.size()), OK);
	int i = 0;
	for (int v : p_values) {
		a.set(i++, v);
	}
	Variant v;
	v.set_int_array(a);
	return v;
}

} // namespace

// A box's support looks only at the faces and edges met at the support
// corner; after a face index changes, it sees the faces as they are now.
TEST(ConvexPolygonVolume, BoxSupportFollowsAFaceIndexChange) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Vector3 pts[32];
	int count = 0;
	// Asking once before the change makes sure that anything remembered for the box exists and
	// would show if it went stale.
	box.get_support(Vector3(0, 1, 0), Matrix4(), pts, count, 32);
	ASSERT_EQ(count, 4);
	// The top face no longer holds vertex 0 (the first of the top corners):
	// it gets a bottom corner instead.
	int slot = -1;
	// Finds where face 0 stores vertex 0, because the position in the face depends on the sorting
	// of its corners.
	for (int i = 0; i < box.get_face_index_count(0); i++) {
		if (box.get_face_index(0, i) == 0) {
			slot = i;
		}
	}
	ASSERT_GE(slot, 0);
	ASSERT_EQ(box.get_vertex(0).y, 1.0f);
	int bottom = -1;
	// Stops at the first vertex below the middle; the loop condition ends the search as soon as
	// bottom is no longer negative.
	for (int v = 0; v < box.get_vertex_count() && bottom < 0; v++) {
		bottom = box.get_vertex(v).y < 0 ? v : -1;
	}
	box.set_face_index(0, slot, bottom);
	// The volume still counts as a box after the change, so the support below runs with the box
	// data present.
	ASSERT_NE(box.get_box_shape(), nullptr);
	// Vertex 0 is still the support along +Y; no face at it faces up, so a
	// top edge at it is the support.
	box.get_support(Vector3(0, 1, 0), Matrix4(), pts, count, 32);
	ASSERT_EQ(count, 2);
	EXPECT_EQ(pts[0].y, 1.0f);
	EXPECT_EQ(pts[1].y, 1.0f);
	// The support edge must contain vertex 0, the vertex from which the search started.
	EXPECT_TRUE(pts[0] == box.get_vertex(0) || pts[1] == box.get_vertex(0));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ConvexPolygonVolume, SetByPath) {
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	// Fills the plane cache before the indices change, which the check of an unchanged normal
	// below needs.
	Plane before = box.get_face_plane(0);

	box.set("faces/0/indices", int_array({ 3, 2, 1, 0 }));
	EXPECT_EQ(box.get_face_index(0, 0), 3);
	EXPECT_EQ(box.get_face_index(0, 3), 0);
	// No cache flag: the plane stays.
	EXPECT_EQ(box.get_face_plane(0).normal, before.normal);
	EXPECT_EQ(cap.count(), 0u);

	// An entry naming no vertex is reported and skipped; the others go in.
	box.set("faces/0/indices", int_array({ 4, 8, 6, 7 }));
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Index p_vertex out of size (vertex_count).");
	EXPECT_EQ(box.get_face_index(0, 0), 4);
	// Entry 1 was to become 8, which names no vertex. It keeps the 2 from the list set before,
	// while its neighbours change.
	EXPECT_EQ(box.get_face_index(0, 1), 2);
	EXPECT_EQ(box.get_face_index(0, 2), 6);

	box.set("edges/0", int_array({ 5, 6 }));
	EXPECT_EQ(box.get_edge_v1(0), 5);
	EXPECT_EQ(box.get_edge_v2(0), 6);
	expect_vec(box.get_edge_normal(0), (box.get_vertex(5) - box.get_vertex(6)).get_normalized());

	box.set("verts/7", Variant(Vector3(2, 2, 2)));
	EXPECT_EQ(box.get_vertex(7), Vector3(2, 2, 2));
	// "verts" without a slash is vertex 0.
	box.set("verts", Variant(Vector3(3, 3, 3)));
	EXPECT_EQ(box.get_vertex(0), Vector3(3, 3, 3));
	// Other face paths are ignored.
	box.set("faces/0/plane", Variant(Plane(Vector3(1, 0, 0), 7)));
	// A plane set by path has no effect, since it follows from the vertices.
	EXPECT_NE(box.get_face_plane(0).d, 7.0f);

	struct Row {
		const char *path;
		Variant value;
		const char *message;
	};
	const Row rows[] = {
		{ "faces/6/indices", int_array({ 0, 1, 2, 3 }), "Index index out of size (get_face_count())." },
		{ "faces/0/indices", Variant(3), "Condition ' p_value.get_type()!=Variant::INT_ARRAY ' failed." },
		{ "faces/0/indices", int_array({ 0, 1, 2 }), "Condition ' p_value.size()!=get_face_index_count(index) ' failed." },
		{ "edges/12", int_array({ 0, 1 }), "Index index out of size (get_edge_count())." },
		{ "edges/0", Variant(Vector3()), "Condition ' p_value.get_type()!=Variant::INT_ARRAY ' failed." },
		{ "edges/0", int_array({ 0, 1, 2 }), "Condition ' p_value.size()!=2 ' failed." },
		{ "edges/0", int_array({ 0, 9 }), "Index p_vertex out of size (vertex_count)." },
		{ "verts/8", Variant(Vector3()), "Index index out of size (get_vertex_count())." },
	};
	// The rows share one volume, so an accepted part of a row stays: in the row with the ends 0
	// and 9, the second end is refused on its own after the sizes have passed.
	for (const Row &row : rows) {
		cap.clear();
		box.set(row.path, row.value);
		ASSERT_GE(cap.count(), 1u) << row.path;
		// Looks at the first report, since a refused value may bring more than one.
		EXPECT_EQ(cap.messages()[0], row.message) << row.path;
	}
}

namespace {

// Builds the four creation parameters of a volume. The index counts come as a Variant so that a
// test can also pass a value of the wrong type.
Table<String, Variant> box_params(int p_faces, Variant p_indices, int p_vertices, int p_edges) {
	Table<String, Variant> t;
	t.set("face_count", Variant(p_faces));
	t.set("face_indices", p_indices);
	t.set("vertex_count", Variant(p_vertices));
	t.set("edge_count", Variant(p_edges));
	return t;
}

} // namespace

TEST(ConvexPolygonVolume, CreationFromStoredProperties) {
	// Declared first and so destroyed last, after the reference to the made volume.
	std::unique_ptr<TestOwner> owner(new TestOwner);
	ErrorCapture cap;
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	Table<String, Variant> params;
	const char *names[4] = { "face_count", "face_indices", "vertex_count", "edge_count" };
	for (const char *name : names) {
		params.set(name, box.get(name));
	}
	// Creation only sizes the storage from the four counts; vertices, indices and edge ends are
	// still to be set.
	IRef<IAPI> made = ConvexPolygonVolume::_iapi_default_instance_func("ConvexPolygonVolume", params);
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(cap.count(), 0u);
	// The stream sets the rest through set(); the copy then matches.
	List<IAPI::PropertyInfo> list;
	box.get_property_list(&list);
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		// Skips the counts, which creation has used already, and takes the entries that belong to
		// stored data.
		if (!(e->get().usage_flags & IAPI::USAGE_CREATION_PARAM) && (e->get().usage_flags & IAPI::USAGE_DATABASE)) {
			made->set(e->get().path, box.get(e->get().path));
		}
	}
	EXPECT_EQ(cap.count(), 0u);
	const ConvexPolygonVolume *copy = static_cast<const ConvexPolygonVolume *>(made.ptr());
	for (int f = 0; f < 6; f++) {
		Plane a = copy->get_face_plane(f), b = box.get_face_plane(f);
		// No tolerance: stored vertices and indices must lead to the same planes as the source
		// has.
		expect_vec(a.normal, b.normal, 0);
		EXPECT_EQ(a.d, b.d);
	}
	Vector3 pa[32], pb[32];
	int ca = 0, cb = 0;
	// A slanted direction, so the two volumes have to agree on the support and on the order of its
	// points.
	copy->get_support(Vector3(0.3f, 0.9f, 0.1f), Matrix4(), pa, ca, 32);
	box.get_support(Vector3(0.3f, 0.9f, 0.1f), Matrix4(), pb, cb, 32);
	ASSERT_EQ(ca, cb);
	for (int i = 0; i < ca; i++) {
		EXPECT_EQ(pa[i], pb[i]);
	}
}

// The counts are creation parameters, one number each: every face, edge
// and vertex they make must come with an entry of the property stream, as
// in every stream a volume writes, or the stream is refused whole.
TEST(ConvexPolygonVolume, StreamsPayForTheElementsTheirCountsMake) {
	std::unique_ptr<TestOwner> owner(new TestOwner);
	ConvexPolygonVolume box(Vector3(1, 1, 1));
	// The box's own stream, less the entries named.
	auto stream = [&](std::vector<std::string> p_left_out) {
		// Writes the type name, then pairs of path and value, then an empty string that ends the
		// list. Leaving out a path drops both halves of its pair, so the rest still reads
		// correctly.
		return persist_test::written([&](Serializer *s) {
			List<IAPI::PropertyInfo> list;
			box.get_property_list(&list);
			s->add_string("ConvexPolygonVolume");
			for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
				std::string path = e->get().path.ascii().get_data();
				if ((e->get().usage_flags & IAPI::USAGE_SERIALIZE) && std::find(p_left_out.begin(), p_left_out.end(), path) == p_left_out.end()) {
					s->add_string(e->get().path);
					s->add_variant(box.get(e->get().path));
				}
			}
			s->add_string(String());
		});
	};
	// With nothing left out the bytes must equal what the volume writes itself. This shows that
	// the cases below fail for the entry or count they change, not for a fault in the hand-made
	// stream.
	EXPECT_EQ(stream({}), persist_test::written([&](Serializer *s) { box.serialize(s); }));

	const char *const FACES = "Condition ' stream_entries.faces<face_count ' failed. returned: ERR_INVALID_DATA";
	const char *const EDGES = "Condition ' stream_entries.edges<edge_count ' failed. returned: ERR_INVALID_DATA";
	const char *const VERTICES = "Condition ' stream_entries.vertices<vertex_count ' failed. returned: ERR_INVALID_DATA";
	struct Case {
		const char *name;
		Table<String, Variant> params;
		std::vector<std::string> left_out;
		const char *report; // null: taken
	} cases[] = {
		{ "as stored", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 12), {}, nullptr },
		{ "vertices beyond the entries", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 65536, 12), {}, VERTICES },
		{ "one vertex beyond", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 9, 12), {}, VERTICES },
		{ "a vertex entry left out", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 12), { "verts/7" }, VERTICES },
		{ "edges beyond the entries", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 196608), {}, EDGES },
		{ "an edge entry left out", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 12), { "edges/0" }, EDGES },
		{ "a face beyond the entries", box_params(7, int_array({ 4, 4, 4, 4, 4, 4, 4 }), 8, 12), {}, FACES },
		{ "a face entry left out", box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 12), { "faces/5/indices" }, FACES },
	};
	for (const Case &k : cases) {
		ErrorCapture cap;
		IRef<IAPI> made = ConvexPolygonVolume::_iapi_default_instance_func("ConvexPolygonVolume", k.params);
		// Creation accepts these counts, as it cannot see the entries yet. The comparison with the
		// number of entries happens in deserialize.
		ASSERT_FALSE(made.is_null()) << k.name;
		persist_test::Bytes bytes = stream(k.left_out);
		DeserializerBuffer in(bytes.data(), (int)bytes.size());
		Error err = made->deserialize(&in);
		if (!k.report) {
			EXPECT_EQ(err, OK) << k.name;
			EXPECT_EQ(cap.count(), 0u) << k.name;
			// Vertex 6 shows that the values were taken over and not just counted.
			EXPECT_EQ(made->get("verts/6").get_vector3(), box.get_vertex(6)) << k.name;
		} else {
			EXPECT_EQ(err, ERR_INVALID_DATA) << k.name;
			ASSERT_GE(cap.count(), 1u) << k.name;
			EXPECT_EQ(cap.last(), k.report) << k.name;
		}
	}
}

// A refusal has to return a null reference with a report. The first table leaves out one parameter
// at a time; the second has all four but a wrong type, a size out of bounds or too few elements.
TEST(ConvexPolygonVolume, CreationRefusals) {
	std::unique_ptr<TestOwner> owner(new TestOwner);
	ErrorCapture cap;
	struct Row {
		const char *missing;
		const char *message;
	};
	const Row rows[] = {
		{ "face_count", "Condition ' !p_params.has(\"face_count\") ' failed. returned: IRef<IAPI>()" },
		{ "face_indices", "Condition ' !p_params.has(\"face_indices\") ' failed. returned: IRef<IAPI>()" },
		{ "vertex_count", "Condition ' !p_params.has(\"vertex_count\") ' failed. returned: IRef<IAPI>()" },
		{ "edge_count", "Condition ' !p_params.has(\"edge_count\") ' failed. returned: IRef<IAPI>()" },
	};
	for (const Row &row : rows) {
		Table<String, Variant> full = box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 12);
		Table<String, Variant> t;
		const char *names[4] = { "face_count", "face_indices", "vertex_count", "edge_count" };
		for (const char *name : names) {
			// Copies the full set except for the missing name, so the one report can only concern
			// that name.
			if (strcmp(name, row.missing) != 0) {
				t.set(name, full.get(name));
			}
		}
		cap.clear();
		EXPECT_TRUE(ConvexPolygonVolume::_iapi_default_instance_func("ConvexPolygonVolume", t).is_null());
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.last(), row.message);
		EXPECT_EQ(cap.reports()[0].file, kFile);
	}

	struct Bad {
		Table<String, Variant> params;
		const char *message;
	};
	const Bad bad[] = {
		{ box_params(6, Variant(4), 8, 12), "Condition ' p_params.get(\"face_indices\").get_type()!=Variant::INT_ARRAY ' failed. returned: IRef<IAPI>()" },
		// Fewer index counts than faces, or a negative count: refused
		// before anything is allocated or read.
		{ box_params(6, int_array({ 4, 4, 4 }), 8, 12), "Condition ' face_count>indices.size() ' failed. returned: IRef<IAPI>()" },
		{ box_params(3, int_array({ 4, -4, 4 }), 8, 12), "Condition ' indices[i]<0 ' failed. returned: IRef<IAPI>()" },
		// Sizes beyond the bounds of a stored shape.
		{ box_params(ConvexPolygonVolume::MAX_FACES + 1, Variant(Variant::INT_ARRAY, ConvexPolygonVolume::MAX_FACES + 1), 8, 12),
				"Condition ' face_count>MAX_FACES ' failed. returned: IRef<IAPI>()" },
		{ box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, ConvexPolygonVolume::MAX_EDGES + 1),
				"Condition ' edge_count>MAX_EDGES ' failed. returned: IRef<IAPI>()" },
		{ box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), ConvexPolygonVolume::MAX_VERTICES + 1, 12),
				"Condition ' vertex_count>MAX_VERTICES ' failed. returned: IRef<IAPI>()" },
		{ box_params(6, int_array({ 4, 4, 4, 4, 4, 0x015B0004 }), 8, 12),
				"Condition ' face_index_total>MAX_FACE_INDICES ' failed. returned: IRef<IAPI>()" },
		{ box_params(3, int_array({ ConvexPolygonVolume::MAX_FACE_INDICES, ConvexPolygonVolume::MAX_FACE_INDICES, 1 }), 8, 12),
				"Condition ' face_index_total>MAX_FACE_INDICES ' failed. returned: IRef<IAPI>()" },
		// Too few of anything: the raw storage stays empty, so not valid.
		{ box_params(2, int_array({ 4, 4 }), 8, 12), "Condition ' p_face_count<3 ' failed." },
		{ box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 8, 2), "Condition ' p_edge_count<3 ' failed." },
		{ box_params(6, int_array({ 4, 4, 4, 4, 4, 4 }), 2, 12), "Condition ' p_vertex_count<3 ' failed." },
	};
	// Where several parameters could be refused, the first report is the one compared, so the
	// order of the checks in the factory matters.
	for (const Bad &b : bad) {
		cap.clear();
		EXPECT_TRUE(ConvexPolygonVolume::_iapi_default_instance_func("ConvexPolygonVolume", b.params).is_null());
		ASSERT_GE(cap.count(), 1u) << b.message;
		EXPECT_EQ(cap.messages()[0], b.message);
		// Counts below 3 pass the checks of the factory and are refused by the storage
		// constructor. The factory then finds the volume not valid and adds its own report, which
		// comes last.
		if (std::string(b.message).find("_count<3") != std::string::npos) {
			EXPECT_EQ(cap.last(), "Invalid Convex volume");
		}
	}
}
