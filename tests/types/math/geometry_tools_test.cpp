#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/error_capture.h"
#include "types/math/geometry_test_util.h"
#include "types/math/geometry_tools.h"
#include "types/print_string.h"

namespace {

// Records what print_line prints while it exists.
class PrintCapture {
	PrintLineFunc previous;

public:
	static std::vector<std::string> lines;
	static void sink(String p_text) { lines.push_back(p_text.utf8().get_data()); }

	PrintCapture() {
		previous = _print_func;
		_print_func = sink;
		lines.clear();
	}
	~PrintCapture() { _print_func = previous; }
};
std::vector<std::string> PrintCapture::lines;

DVector<Face3> faces_of(const std::vector<Face3> &p_faces) {
	DVector<Face3> d;
	for (const Face3 &f : p_faces) {
		d.push_back(f);
	}
	return d;
}

std::vector<Face3> to_std(const DVector<Face3> &p_faces) {
	std::vector<Face3> r;
	for (int i = 0; i < p_faces.size(); i++) {
		r.push_back(p_faces.get(i));
	}
	return r;
}

// The twelve faces of a closed box, wound so that clockwise normals point out.
std::vector<Face3> box_mesh(const Vector3 &p_lo, const Vector3 &p_hi) {
	auto corner = [&](int i) {
		return Vector3((i & 1) ? p_hi.x : p_lo.x, (i & 2) ? p_hi.y : p_lo.y, (i & 4) ? p_hi.z : p_lo.z);
	};
	// Quads as corner indices, counter-clockwise seen from outside; the
	// triangles take them in the other order.
	static const int quads[6][4] = {
		{ 1, 3, 7, 5 }, // +x
		{ 0, 4, 6, 2 }, // -x
		{ 2, 6, 7, 3 }, // +y
		{ 0, 1, 5, 4 }, // -y
		{ 4, 5, 7, 6 }, // +z
		{ 0, 2, 3, 1 }, // -z
	};
	std::vector<Face3> faces;
	for (const auto &q : quads) {
		faces.push_back(Face3(corner(q[0]), corner(q[3]), corner(q[2])));
		faces.push_back(Face3(corner(q[2]), corner(q[1]), corner(q[0])));
	}
	return faces;
}

// A closed tetrahedron (every edge shared with opposite direction).
std::vector<Face3> tetrahedron(const Vector3 &p_at) {
	Vector3 p[4] = { p_at, p_at + Vector3(1, 0, 0), p_at + Vector3(0, 1, 0), p_at + Vector3(0, 0, 1) };
	return { Face3(p[0], p[1], p[2]), Face3(p[0], p[3], p[1]), Face3(p[1], p[3], p[2]), Face3(p[0], p[2], p[3]) };
}

bool same_face(const Face3 &p_a, const Face3 &p_b) {
	for (int i = 0; i < 3; i++) {
		if (!(p_a.vertex[i] == p_b.vertex[i])) {
			return false;
		}
	}
	return true;
}

// Checks that each face's clockwise normal points out of the solid given
// by p_inside: just behind the face centre is inside, just in front not.
template <class F>
void expect_outward(const std::vector<Face3> &p_faces, F p_inside) {
	for (const Face3 &f : p_faces) {
		Vector3 n = f.get_plane(CLOCKWISE).normal;
		Vector3 c = f.get_median_point();
		EXPECT_TRUE(p_inside(c - n * 0.001f)) << geo_test::str(f);
		EXPECT_FALSE(p_inside(c + n * 0.001f)) << geo_test::str(f);
	}
}

} // namespace

TEST(GeometryTools, WrapNothing) {
	PrintCapture print;
	ErrorCapture cap;
	DVector<Face3> shell = GeometryTools::wrap_geometry(DVector<Face3>());
	EXPECT_EQ(shell.size(), 0);
	EXPECT_EQ(cap.count(), 0u);
	// The grown all-zero box: one cell. Numbers are written as the text form
	// of values writes them (single-precision values widened, so a decimal
	// without an exact binary form shows six digits).
	EXPECT_EQ(PrintCapture::lines, (std::vector<std::string>{ "AABB Size: -0.010000, -0.010000, -0.010000:0.020000, 0.020000, 0.020000", "voxelsize: 0.020000, 0.020000, 0.020000" }));
}

TEST(GeometryTools, WrapOneTriangle) {
	// Its box grows to 2.98 x 0.02 x 2.98: a grid of 3 x 1 x 3 cells. The
	// triangle touches every cell but the far corner (2, 0, 2).
	Face3 tri(Vector3(0, 0, 0), Vector3(2.96f, 0, 0), Vector3(1.0f, 0, 2.96f));
	PrintCapture print;
	std::vector<Face3> shell = to_std(GeometryTools::wrap_geometry(faces_of({ tri })));
	ASSERT_EQ(PrintCapture::lines.size(), 2u);
	EXPECT_EQ(PrintCapture::lines[0], "AABB Size: -0.010000, -0.010000, -0.010000:2.980000, 0.020000, 2.980000");
	EXPECT_EQ(PrintCapture::lines[1], "voxelsize: 0.993333, 0.020000, 0.993333");

	// Top and bottom of 8 cells and the 12 sides around: 28 quads.
	EXPECT_EQ(shell.size(), 56u);
	const Vector3 origin(-0.01f, -0.01f, -0.01f);
	const Vector3 cell(2.98f / 3, 0.02f, 2.98f / 3);
	auto inside = [&](const Vector3 &p) {
		Vector3 q = p - origin;
		int i = (int)std::floor(q.x / cell.x), j = (int)std::floor(q.y / cell.y), k = (int)std::floor(q.z / cell.z);
		if (i < 0 || i > 2 || j != 0 || k < 0 || k > 2) {
			return false;
		}
		return !(i == 2 && k == 2);
	};
	expect_outward(shell, inside);
	// Every vertex lies on the cell lattice.
	for (const Face3 &f : shell) {
		for (const Vector3 &v : f.vertex) {
			Vector3 q = v - origin;
			EXPECT_NEAR(q.x / cell.x, std::round(q.x / cell.x), 1e-4) << geo_test::str(v);
			EXPECT_NEAR(q.y / cell.y, std::round(q.y / cell.y), 1e-4) << geo_test::str(v);
			EXPECT_NEAR(q.z / cell.z, std::round(q.z / cell.z), 1e-4) << geo_test::str(v);
		}
	}
	// The shell is closed: every edge is shared, so it is one piece.
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(shell));
	ASSERT_EQ(pieces.size(), 1);
	EXPECT_EQ(pieces.get(0).size(), 56);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(GeometryTools, WrapClosedBoxKeepsOnlyTheOuterSurface) {
	PrintCapture print;
	std::vector<Face3> shell = to_std(GeometryTools::wrap_geometry(faces_of(box_mesh(Vector3(0, 0, 0), Vector3(10, 10, 10)))));
	ASSERT_EQ(PrintCapture::lines.size(), 2u);
	EXPECT_EQ(PrintCapture::lines[0], "AABB Size: -0.010000, -0.010000, -0.010000:10.020000, 10.020000, 10.020000");
	EXPECT_EQ(PrintCapture::lines[1], "voxelsize: 0.910909, 0.910909, 0.910909"); // 11 cells per axis

	// Six sides of 11 x 11 quads, nothing from the enclosed cells.
	EXPECT_EQ(shell.size(), 6u * 11 * 11 * 2);
	for (const Face3 &f : shell) {
		bool on_outer_plane = false;
		for (int axis = 0; axis < 3; axis++) {
			for (float side : { -0.01f, 10.01f }) {
				bool all = true;
				for (const Vector3 &v : f.vertex) {
					float c = axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
					all = all && std::fabs(c - side) < 1e-4f;
				}
				on_outer_plane = on_outer_plane || all;
			}
		}
		EXPECT_TRUE(on_outer_plane) << geo_test::str(f);
	}
	expect_outward(shell, [](const Vector3 &p) {
		return p.x > -0.01f && p.x < 10.01f && p.y > -0.01f && p.y < 10.01f && p.z > -0.01f && p.z < 10.01f;
	});
}

TEST(GeometryTools, WrapLargeExtentIsCappedAtFiftyCells) {
	// 120 units along x: at most 50 cells there, about one per unit on y.
	Face3 tri(Vector3(0, 0, 0), Vector3(120, 0, 0), Vector3(0, 3, 0));
	PrintCapture print;
	std::vector<Face3> shell = to_std(GeometryTools::wrap_geometry(faces_of({ tri })));
	ASSERT_EQ(PrintCapture::lines.size(), 2u);
	EXPECT_EQ(PrintCapture::lines[1], "voxelsize: 2.400400, 0.755000, 0.020000"); // 120.02 / 50, 3.02 / 4
	EXPECT_GT(shell.size(), 0u);
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(shell));
	EXPECT_EQ(pieces.size(), 1); // still one closed shell
	EXPECT_EQ(cap.count(), 0u);
}

TEST(GeometryTools, SeparateTwoTetrahedra) {
	std::vector<Face3> a = tetrahedron(Vector3(0, 0, 0));
	std::vector<Face3> b = tetrahedron(Vector3(5, 0, 0));
	// Interleaved, the second one first.
	std::vector<Face3> soup = { b[0], a[0], b[1], a[1], a[2], b[2], a[3], b[3] };
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(soup));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(pieces.size(), 2);
	std::vector<Face3> first = to_std(pieces.get(0));
	std::vector<Face3> second = to_std(pieces.get(1));
	ASSERT_EQ(first.size(), 4u);
	ASSERT_EQ(second.size(), 4u);
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(same_face(first[i], b[i])) << i;
		EXPECT_TRUE(same_face(second[i], a[i])) << i;
	}
}

TEST(GeometryTools, SeparateOpenAndEmptyInputs) {
	ErrorCapture cap;
	EXPECT_EQ(GeometryTools::separate_objects(DVector<Face3>()).size(), 0);
	EXPECT_EQ(GeometryTools::separate_objects(faces_of({ Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)) })).size(), 0);
	// A tetrahedron missing a face: every face has an open edge.
	std::vector<Face3> t = tetrahedron(Vector3());
	t.pop_back();
	EXPECT_EQ(GeometryTools::separate_objects(faces_of(t)).size(), 0);
	// An open triangle beside a closed tetrahedron is left out quietly.
	std::vector<Face3> soup = tetrahedron(Vector3());
	soup.insert(soup.begin(), Face3(Vector3(9, 0, 0), Vector3(10, 0, 0), Vector3(9, 1, 0)));
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(soup));
	ASSERT_EQ(pieces.size(), 1);
	EXPECT_EQ(pieces.get(0).size(), 4);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(GeometryTools, SeparateDropsFacesWithOpenEdgesReachedFromClosedOnes) {
	// A square pyramid whose base is two triangles, with one base triangle
	// removed: the two sides along the hole and the other base triangle
	// have an open edge, the two remaining sides are closed.
	Vector3 apex(0.5f, 1, 0.5f);
	Vector3 b0(0, 0, 0), b1(1, 0, 0), b2(1, 0, 1), b3(0, 0, 1);
	std::vector<Face3> faces = {
		Face3(b0, apex, b1), // side over b0-b1 (open after the removal)
		Face3(b1, apex, b2), // side over b1-b2 (open)
		Face3(b2, apex, b3), // closed
		Face3(b3, apex, b0), // closed
		Face3(b0, b2, b3), // the remaining base triangle (open along b0-b2)
	};
	// The faces removed with the other base triangle would be (b0, b1, b2).
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(faces));
	ASSERT_EQ(pieces.size(), 1);
	std::vector<Face3> piece = to_std(pieces.get(0));
	ASSERT_EQ(piece.size(), 2u);
	EXPECT_TRUE(same_face(piece[0], faces[2]));
	EXPECT_TRUE(same_face(piece[1], faces[3]));
	// One index report for each open face that the walk visited.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(3, "Index p_faces[p_index].links[i].face out of size (len)."));
	EXPECT_EQ(cap.reports()[0].file, "types/math/geometry_tools.cpp");
}

TEST(GeometryTools, SeparateRefusesAnEdgeOfThreeFaces) {
	Vector3 a(0, 0, 0), b(1, 0, 0);
	std::vector<Face3> fin = {
		Face3(a, b, Vector3(0, 1, 0)),
		Face3(b, a, Vector3(0, -1, 0)),
		Face3(b, a, Vector3(0, 0, 1)),
	};
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(fin));
	EXPECT_EQ(pieces.size(), 0);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "already linked\n", "Condition ' error ' failed. returned: DVector< DVector< Face3 > >()" }));
}

TEST(GeometryTools, SeparateLongChainOfFaces) {
	// A long closed tube: one piece whose faces are reached through a long
	// chain of neighbours.
	std::vector<Face3> faces;
	const int segments = 60;
	for (int i = 0; i < segments; i++) {
		float x0 = (float)i, x1 = (float)(i + 1);
		Vector3 p[8];
		for (int c = 0; c < 8; c++) {
			p[c] = Vector3((c & 1) ? x1 : x0, (c & 2) ? 1.0f : 0.0f, (c & 4) ? 1.0f : 0.0f);
		}
		// The four long sides of segment i: +y, -y, +z, -z.
		faces.push_back(Face3(p[2], p[6], p[7]));
		faces.push_back(Face3(p[7], p[3], p[2]));
		faces.push_back(Face3(p[0], p[1], p[5]));
		faces.push_back(Face3(p[5], p[4], p[0]));
		faces.push_back(Face3(p[4], p[5], p[7]));
		faces.push_back(Face3(p[7], p[6], p[4]));
		faces.push_back(Face3(p[0], p[2], p[3]));
		faces.push_back(Face3(p[3], p[1], p[0]));
		if (i == 0) {
			faces.push_back(Face3(p[0], p[4], p[6]));
			faces.push_back(Face3(p[6], p[2], p[0]));
		}
		if (i == segments - 1) {
			faces.push_back(Face3(p[1], p[3], p[7]));
			faces.push_back(Face3(p[7], p[5], p[1]));
		}
	}
	ErrorCapture cap;
	DVector<DVector<Face3>> pieces = GeometryTools::separate_objects(faces_of(faces));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_EQ(pieces.size(), 1);
	EXPECT_EQ(pieces.get(0).size(), (int)faces.size());
}
