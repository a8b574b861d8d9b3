/*
 * Checks a triangle mesh collision volume against results worked out by hand or by slower direct
 * methods: how it builds its shared vertices and box tree, how it answers box, segment, support,
 * projection and inertia queries, and how its geometry passes through a property. Helpers turn
 * face lists into the container the volume takes and turn its stored arrays back into plain
 * vectors. Building reorders faces into the tree's leaf order, so comparisons either start from
 * the stored order or ignore order. A volume may be unconfigured, configured without a tree, or
 * configured with one, and the tests tell these states apart by root index, untouched outputs and
 * captured error messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "collision/collision_test_util.h"
#include "collision/triangle_mesh_volume.h"
#include "support/error_capture.h"
#include "types/iapi/test_owner.h"

namespace {

typedef TriangleMeshVolume::Node Node;
typedef TriangleMeshVolume::Triangle Triangle;

// The tolerance is absolute and applies to each component separately, so callers with larger
// coordinates or longer chains of arithmetic pass a wider one.
void expect_vec(const Vector3 &p_got, const Vector3 &p_want, float p_eps = 1e-5f) {
	EXPECT_NEAR(p_got.x, p_want.x, p_eps);
	EXPECT_NEAR(p_got.y, p_want.y, p_eps);
	EXPECT_NEAR(p_got.z, p_want.z, p_eps);
}

DVector<Face3> face_list(const std::vector<Face3> &p_faces) {
	DVector<Face3> out;
	for (const Face3 &f : p_faces) {
		out.push_back(f);
	}
	return out;
}

template <class T>
std::vector<T> to_vector(const DVector<T> &p_array) {
	// Copies element by element, so the result stays valid when the volume's own array is changed
	// or rebuilt later.
	std::vector<T> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(p_array.get(i));
	}
	return out;
}

// Clockwise from above (normal +y), in the plane y = p_y, over [x, x+s]x[z, z+s].
Face3 up_face(float p_x, float p_z, float p_s, float p_y = 0) {
	// The right angle sits at (x, z) and the long side runs from (x+s, z) to (x, z+s). The corner
	// (x+s, z+s) of the square is therefore inside the face's box but outside the face, which the
	// segment test uses.
	return Face3(Vector3(p_x, p_y, p_z), Vector3(p_x + p_s, p_y, p_z), Vector3(p_x, p_y, p_z + p_s));
}

// A grid of n x n squares, two triangles each, sharing their corners.
std::vector<Face3> grid(int p_n, float p_cell = 1) {
	std::vector<Face3> faces;
	for (int i = 0; i < p_n; i++) {
		for (int j = 0; j < p_n; j++) {
			// Neighbouring squares compute a common corner with the same expression, (i + 1) *
			// p_cell, so the floats are identical and exact vertex sharing can work. A grid of n
			// squares a side has (n+1) * (n+1) distinct corners.
			Vector3 a(i * p_cell, 0, j * p_cell), b((i + 1) * p_cell, 0, j * p_cell);
			Vector3 c(i * p_cell, 0, (j + 1) * p_cell), d((i + 1) * p_cell, 0, (j + 1) * p_cell);
			faces.push_back(Face3(a, b, c));
			// The order b, d, c keeps the winding of a, b, c, so both halves of the square face
			// +y.
			faces.push_back(Face3(b, d, c));
		}
	}
	return faces;
}

// Small triangles scattered over a much larger space, so their boxes overlap little and corners
// are not shared. The caller keeps the returned list as the truth to compare the volume with.
std::vector<Face3> random_soup(int p_count, unsigned p_seed) {
	RandomPoses rnd(p_seed);
	std::vector<Face3> faces;
	for (int i = 0; i < p_count; i++) {
		Vector3 c = rnd.vector(20);
		faces.push_back(Face3(c + rnd.vector(1), c + rnd.vector(1), c + rnd.vector(1)));
	}
	return faces;
}

// The faces of the volume as stored, in triangle order.
std::vector<Face3> stored_faces(const TriangleMeshVolume &p_mesh) {
	// Resolves each index triple through the shared vertices. Element t of the result is triangle
	// t, so the triangle field of a leaf can subscript it directly.
	std::vector<Vector3> v = to_vector(p_mesh.get_vertices());
	std::vector<Face3> out;
	for (const Triangle &t : to_vector(p_mesh.get_triangles())) {
		out.push_back(Face3(v[t.indices[0]], v[t.indices[1]], v[t.indices[2]]));
	}
	return out;
}

// Corners are compared in order, so the same triangle listed from another starting corner counts
// as different.
bool same_face(const Face3 &p_a, const Face3 &p_b) {
	return p_a.vertex[0] == p_b.vertex[0] && p_a.vertex[1] == p_b.vertex[1] && p_a.vertex[2] == p_b.vertex[2];
}

// Prints coordinates as hexadecimal floats, which lose no bits, so equal keys mean the same
// numbers. Negative and positive zero give different keys although they compare equal. Nine floats
// take at most about 16 characters each, well within the buffer.
std::string face_key(const Face3 &p_f) {
	char buf[256];
	snprintf(buf, sizeof(buf), "%a %a %a|%a %a %a|%a %a %a", p_f.vertex[0].x, p_f.vertex[0].y, p_f.vertex[0].z,
			p_f.vertex[1].x, p_f.vertex[1].y, p_f.vertex[1].z, p_f.vertex[2].x, p_f.vertex[2].y, p_f.vertex[2].z);
	return buf;
}

// A multiset keeps count of repeated faces: five copies of one face give five equal keys, and a
// plain set would hide a lost copy.
std::multiset<std::string> face_keys(const std::vector<Face3> &p_faces) {
	std::multiset<std::string> out;
	for (const Face3 &f : p_faces) {
		out.insert(face_key(f));
	}
	return out;
}

// The comparisons convert to 0 or 1, so axis 1 gives (0, 1, 0).
Vector3 axis_of(int p_axis) {
	return Vector3(p_axis == 0, p_axis == 1, p_axis == 2);
}

// Checks the tree's shape against its definition and returns the number of
// leaves below p_node; p_seen marks the triangles met.
int check_subtree(const std::vector<Node> &p_nodes, const std::vector<Face3> &p_faces, int p_node, std::vector<int> &p_seen) {
	const Node &n = p_nodes[p_node];
	if (n.left == -1 && n.right == -1) {
		EXPECT_GE(n.triangle, 0);
		EXPECT_LT(n.triangle, (int)p_faces.size());
		// Counted rather than flagged, so a triangle reached from two leaves shows up as 2 when
		// the caller compares the counts with a list of ones.
		p_seen[n.triangle]++;
		const Face3 &f = p_faces[n.triangle];
		Vector3 lo = f.vertex[0], hi = f.vertex[0];
		for (int i = 1; i < 3; i++) {
			lo.min(f.vertex[i]);
			hi.max(f.vertex[i]);
		}
		// The low corner is a plain minimum of vertex coordinates and must match exactly. The high
		// corner is recovered as pos + size, where size is a rounded difference, so it gets a
		// tolerance.
		EXPECT_EQ(lo, n.aabb.pos);
		expect_vec(n.aabb.pos + n.aabb.size, hi, 1e-4f);
		return 1;
	}
	EXPECT_EQ(-1, n.triangle);
	// Children come before their parent.
	EXPECT_LT(n.left, p_node);
	// Since a child's index is smaller than its parent's, a tree that passes cannot contain a
	// cycle.
	EXPECT_LT(n.right, p_node);
	int l = check_subtree(p_nodes, p_faces, n.left, p_seen);
	int r = check_subtree(p_nodes, p_faces, n.right, p_seen);
	// The left half holds floor(n/2) faces.
	EXPECT_EQ((l + r) / 2, l);

	// Along the longest axis of this node's box, no left centroid lies
	// beyond a right one.
	int axis = n.aabb.get_longest_axis_index();
	Vector3 a = axis_of(axis);
	// Widens r_lo and r_hi to cover the centroids of the leaves below p_i. It is a std::function
	// because the lambda calls itself through the captured name, which a plain auto variable would
	// not allow.
	std::function<void(int, float &, float &)> range = [&](int p_i, float &r_lo, float &r_hi) {
		const Node &k = p_nodes[p_i];
		if (k.left == -1) {
			// The dot product with a unit axis picks out the centroid's coordinate on that axis.
			float c = a.dot(p_faces[k.triangle].get_median_point());
			r_lo = std::min(r_lo, c);
			r_hi = std::max(r_hi, c);
			return;
		}
		range(k.left, r_lo, r_hi);
		range(k.right, r_lo, r_hi);
	};
	// The ranges start inverted, so the first leaf visited replaces both ends.
	float llo = 1e30f, lhi = -1e30f, rlo = 1e30f, rhi = -1e30f;
	range(n.left, llo, lhi);
	range(n.right, rlo, rhi);
	// Equality is allowed because faces with the same centroid coordinate may be divided between
	// the halves, as happens with identical faces.
	EXPECT_LE(lhi, rlo);

	// The box encloses both children.
	for (int c : { n.left, n.right }) {
		const Rect3 &cb = p_nodes[c].aabb;
		// The box is grown slightly before the containment check, because rounding in pos + size
		// may leave a child's far side a hair outside its parent's.
		Rect3 grown = n.aabb;
		grown.grow_by(1e-4f);
		EXPECT_TRUE(grown.contains(cb));
	}
	return l + r;
}

// ---------------------------------------------------------------- building

TEST(TriangleMeshVolume, KindAndNames) {
	TriangleMeshVolume mesh;
	EXPECT_EQ(6, mesh.get_volume_type());
	EXPECT_TRUE(mesh.is_concave());
	EXPECT_TRUE(mesh.get_type() == "TriangleMeshVolume");
	for (const char *name : { "TriangleMeshVolume", "Volume", "IAPI", "IObj" }) {
		EXPECT_TRUE(mesh.is_type(name)) << name;
	}
	EXPECT_FALSE(mesh.is_type("TriangleVolume"));
	// Being configured and having a root are separate states: an empty face list later gives a
	// configured volume whose root is still -1.
	EXPECT_FALSE(mesh.is_configured());
	EXPECT_EQ(-1, mesh.get_root_index());
}

// A tree over n faces has 2n - 1 nodes with the root last. For n = 1 the single leaf is itself the
// root, at index 0.
TEST(TriangleMeshVolume, OneFaceIsOneLeaf) {
	Face3 f(Vector3(1, 2, 3), Vector3(4, 0, 3), Vector3(1, 2, 7));
	TriangleMeshVolume mesh(face_list({ f }));
	EXPECT_TRUE(mesh.is_configured());
	EXPECT_EQ(0, mesh.get_root_index());
	std::vector<Node> nodes = to_vector(mesh.get_aabb_tree());
	ASSERT_EQ(1u, nodes.size());
	EXPECT_EQ(-1, nodes[0].left);
	EXPECT_EQ(-1, nodes[0].right);
	EXPECT_EQ(0, nodes[0].triangle);
	// The smallest coordinates are (1, 0, 3) and the largest (4, 2, 7), which gives the size (3,
	// 2, 4). Neither point is a corner of the triangle, so the box must be formed axis by axis.
	EXPECT_EQ(Vector3(1, 0, 3), nodes[0].aabb.pos);
	EXPECT_EQ(Vector3(3, 2, 4), nodes[0].aabb.size);
	std::vector<Triangle> tris = to_vector(mesh.get_triangles());
	ASSERT_EQ(1u, tris.size());
	expect_vec(tris[0].normal, f.get_plane(CLOCKWISE).normal);
}

TEST(TriangleMeshVolume, TwoFacesGiveTwoLeavesAndARoot) {
	// The longest axis is x; the face further along x comes first in the list.
	Face3 far = up_face(10, 0, 1);
	Face3 near = up_face(0, 0, 1);
	TriangleMeshVolume mesh(face_list({ far, near }));
	EXPECT_EQ(2, mesh.get_root_index());
	std::vector<Node> nodes = to_vector(mesh.get_aabb_tree());
	ASSERT_EQ(3u, nodes.size());
	std::vector<Face3> faces = stored_faces(mesh);
	// Faces are divided before leaves are numbered, so leaf 0 holds the near face although it came
	// second in the list. The far face takes leaf 1, and the parent follows as node 2.
	EXPECT_TRUE(same_face(near, faces[nodes[0].triangle]));
	EXPECT_TRUE(same_face(far, faces[nodes[1].triangle]));
	EXPECT_EQ(0, nodes[2].left);
	EXPECT_EQ(1, nodes[2].right);
	EXPECT_EQ(-1, nodes[2].triangle);
	EXPECT_EQ(Vector3(0, 0, 0), nodes[2].aabb.pos);
	EXPECT_EQ(Vector3(11, 0, 1), nodes[2].aabb.size);
}

TEST(TriangleMeshVolume, ThreeFacesPutOneLeftAndTwoRight) {
	// The centroids lie at about x = 4.33, 0.33 and 2.33. The left side gets floor(3 / 2) = 1
	// face, the one starting at x = 0, and the right side gets a parent with two leaves, making 2
	// * 3 - 1 = 5 nodes.
	TriangleMeshVolume mesh(face_list({ up_face(4, 0, 1), up_face(0, 0, 1), up_face(2, 0, 1) }));
	std::vector<Node> nodes = to_vector(mesh.get_aabb_tree());
	ASSERT_EQ(5u, nodes.size());
	EXPECT_EQ(4, mesh.get_root_index());
	const Node &root = nodes[4];
	const Node &left = nodes[root.left];
	ASSERT_NE(-1, left.triangle);
	EXPECT_EQ(Vector3(0, 0, 0), stored_faces(mesh)[left.triangle].vertex[0]);
	EXPECT_EQ(-1, nodes[root.right].triangle);
}

TEST(TriangleMeshVolume, TreeShapeOnSoupsAndGrids) {
	struct Case {
		const char *name;
		std::vector<Face3> faces;
	};
	// The sizes cover even and odd counts at several depths. In the last case the centroids all
	// tie, so only dividing by count, not by position, can give the expected shape.
	const Case cases[] = {
		{ "soup of 7", random_soup(7, 1) },
		{ "soup of 100", random_soup(100, 2) },
		{ "soup of 1000", random_soup(1000, 3) },
		{ "grid 9x9", grid(9) },
		{ "same face 5 times", std::vector<Face3>(5, up_face(0, 0, 1)) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TriangleMeshVolume mesh(face_list(c.faces));
		std::vector<Node> nodes = to_vector(mesh.get_aabb_tree());
		int n = (int)c.faces.size();
		// One hundred faces, for example, need 199 nodes with the root at 198. The assertion stops
		// the test before the recursive check would index a tree of the wrong size.
		ASSERT_EQ((size_t)(2 * n - 1), nodes.size());
		EXPECT_EQ(2 * n - 2, mesh.get_root_index());
		std::vector<Face3> faces = stored_faces(mesh);
		ASSERT_EQ((size_t)n, faces.size());
		// Every input face is stored once.
		EXPECT_EQ(face_keys(c.faces), face_keys(faces));
		std::vector<int> seen(n, 0);
		EXPECT_EQ(n, check_subtree(nodes, faces, mesh.get_root_index(), seen));
		EXPECT_EQ(std::vector<int>(n, 1), seen);
		// Leaves in node order are the triangles in order.
		int next = 0;
		for (const Node &k : nodes) {
			if (k.left == -1) {
				EXPECT_EQ(next++, k.triangle);
			}
		}
	}
}

// What a search from index 0 upward makes of the faces in stored order.
void naive_dedup(const std::vector<Face3> &p_faces, std::vector<Vector3> &r_vertices, std::vector<std::array<int, 3>> &r_indices) {
	// The plain float comparison sets the sharing rule: -0 matches +0, and NaN matches nothing.
	// r_vertices keeps growing across faces, and the first copy of a position is the one whose
	// bits are kept.
	for (const Face3 &f : p_faces) {
		std::array<int, 3> idx;
		for (int k = 0; k < 3; k++) {
			int found = -1;
			for (size_t i = 0; i < r_vertices.size(); i++) {
				if (r_vertices[i].x == f.vertex[k].x && r_vertices[i].y == f.vertex[k].y && r_vertices[i].z == f.vertex[k].z) {
					found = (int)i;
					break;
				}
			}
			if (found == -1) {
				// A new vertex takes the current size as its index, so vertices are numbered by
				// first appearance.
				found = (int)r_vertices.size();
				r_vertices.push_back(f.vertex[k]);
			}
			idx[k] = found;
		}
		r_indices.push_back(idx);
	}
}

TEST(TriangleMeshVolume, VertexSharingMatchesTheFirstMatchSearch) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// These faces hold 8 distinct corners: (0,0,0), (1,0,0), (0,0,1) and (0,1,0), two NaN corners
	// that stay apart, (5,5,5) once for its two uses, and its neighbour at z = 5.000001, which is
	// a different float.
	std::vector<Face3> odd = {
		Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)),
		// -0 equals +0: the same corner.
		Face3(Vector3(-0.0f, 0, -0.0f), Vector3(1, 0, 0), Vector3(0, 1, 0)),
		// A NaN corner equals nothing, not even itself.
		Face3(Vector3(nan, 0, 0), Vector3(nan, 0, 0), Vector3(0, 1, 0)),
		Face3(Vector3(5, 5, 5), Vector3(5, 5, 5), Vector3(5, 5, 5.000001f)),
	};
	struct Case {
		const char *name;
		std::vector<Face3> faces;
		int vertices; // -1: not checked
	};
	// The expected counts follow from sharing: a square's two faces keep 4 of 6 corners, a 20 x 20
	// grid keeps 21 * 21 = 441 of 2400, and 300 unrelated faces keep their full 900.
	const Case cases[] = {
		{ "square", { Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)), Face3(Vector3(1, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1)) }, 4 },
		{ "grid 20x20", grid(20, 0.1f), 21 * 21 },
		{ "soup", random_soup(300, 4), 900 },
		{ "special values", odd, 8 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TriangleMeshVolume mesh(face_list(c.faces));
		std::vector<Vector3> got = to_vector(mesh.get_vertices());
		if (c.vertices >= 0) {
			EXPECT_EQ((size_t)c.vertices, got.size());
		}
		// Re-derive the sharing from the stored faces with a linear search.
		std::vector<Face3> faces = stored_faces(mesh);
		std::vector<Vector3> want;
		std::vector<std::array<int, 3>> want_idx;
		// Indices depend on the order in which faces are added, so the search has to run over the
		// stored order, not the order of the input list.
		naive_dedup(faces, want, want_idx);
		ASSERT_EQ(want.size(), got.size());
		for (size_t i = 0; i < want.size(); i++) {
			// Compares bytes, since == would reject a matching NaN and would accept -0 where +0
			// was kept.
			EXPECT_EQ(0, memcmp(&want[i], &got[i], sizeof(Vector3))) << i;
		}
		std::vector<Triangle> tris = to_vector(mesh.get_triangles());
		for (size_t t = 0; t < tris.size(); t++) {
			for (int k = 0; k < 3; k++) {
				EXPECT_EQ(want_idx[t][k], tris[t].indices[k]);
			}
		}
	}
}

TEST(TriangleMeshVolume, AddTriangleAndSplitFacesAppend) {
	ErrorCapture cap;
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1) }));
	// The result 1 is the position of the appended face, after the one from the constructor.
	EXPECT_EQ(1, mesh.add_triangle(up_face(1, 0, 1)));
	EXPECT_EQ(5, mesh.get_vertices().size()); // the shared corner (1, 0, 0) once
	int root = mesh.split_faces(face_list({ up_face(3, 0, 1), up_face(5, 0, 1) }));
	// One leaf comes from the constructor, one from add_triangle, then two leaves and their parent
	// from split_faces. That is five nodes, and the newest parent is last, at index 4.
	EXPECT_EQ(4, root);
	EXPECT_EQ(5, mesh.get_aabb_tree().size());
	EXPECT_EQ(-1, mesh.split_faces(DVector<Face3>()));
	EXPECT_EQ(std::vector<std::string>{ "Condition ' p_faces.size()==0 ' failed. returned: -1" }, cap.messages());
	EXPECT_EQ("collision/triangle_mesh_volume.cpp", cap.reports()[0].file);
}

// The constructor accepts an empty list without a report. Setting the property to a value that
// holds no whole face ends in the same state but does report.
TEST(TriangleMeshVolume, EmptyFaceListIsConfiguredWithoutATree) {
	ErrorCapture cap;
	TriangleMeshVolume mesh{ DVector<Face3>() };
	EXPECT_TRUE(mesh.is_configured());
	EXPECT_EQ(-1, mesh.get_root_index());
	EXPECT_EQ(0u, cap.count());
}

// ------------------------------------------------------------- refusals

struct RefusalRow {
	const char *query;
	// Messages expected in order, first from a volume that was never given geometry, then from one
	// that is configured but has no root. An empty list means the query answers without a report.
	std::vector<std::string> unconfigured;
	std::vector<std::string> without_tree;
};

// Runs one query and checks it left its outputs alone.
void run_query(const TriangleMeshVolume &p_mesh, const std::string &p_query) {
	// Outputs are preset to values that no result here would have, so finding them unchanged shows
	// that a refused query wrote nothing.
	Vector3 sentinel(9, 9, 9);
	if (p_query == "intersect_AABB_with_faces") {
		struct Counter : SignalTarget {
			int calls = 0;
			void face(const Face3 &, const Vector3 &) { calls++; }
		} counter;
		// The box is far larger than needed, so zero calls can only come from the refusal and not
		// from a miss.
		p_mesh.intersect_AABB_with_faces(Matrix4(), Rect3(Vector3(-100, -100, -100), Vector3(200, 200, 200)), Method2<const Face3 &, const Vector3 &>(&counter, &Counter::face));
		EXPECT_EQ(0, counter.calls);
	} else if (p_query == "intersect_segment") {
		Vector3 p = sentinel, n = sentinel;
		EXPECT_FALSE(p_mesh.intersect_segment(Matrix4(), Vector3(0, 10, 0), Vector3(0, -10, 0), p, n));
		EXPECT_EQ(sentinel, p);
		EXPECT_EQ(sentinel, n);
	} else if (p_query == "get_support") {
		Vector3 out[4] = { sentinel, sentinel, sentinel, sentinel };
		int count = 7;
		p_mesh.get_support(Vector3(0, 1, 0), Matrix4(), out, count, 4);
		EXPECT_EQ(7, count);
		EXPECT_EQ(sentinel, out[0]);
	} else if (p_query == "project_range") {
		float lo = 9, hi = 9;
		p_mesh.project_range(Vector3(0, 1, 0), Matrix4(), lo, hi);
		EXPECT_EQ(9, lo);
		EXPECT_EQ(9, hi);
	} else if (p_query == "compute_AABB") {
		Rect3 box = p_mesh.compute_AABB(rigid(Vector3(0, 1, 0), 1, Vector3(3, 4, 5)));
		EXPECT_EQ(Rect3(), box);
	} else if (p_query == "get_local_inertia") {
		EXPECT_EQ(Vector3(), p_mesh.get_local_inertia(2));
	} else if (p_query == "get_center") {
		// The centre is the origin of the transform, which needs no geometry, so this query
		// answers in both states.
		EXPECT_EQ(Vector3(3, 4, 5), p_mesh.get_center(rigid(Vector3(0, 1, 0), 1, Vector3(3, 4, 5))));
	} else {
		// An unknown name fails, so a misspelt table row cannot pass by doing nothing.
		ADD_FAILURE() << p_query;
	}
}

TEST(TriangleMeshVolume, QueriesRefuseWithoutGeometry) {
	const RefusalRow rows[] = {
		{ "intersect_AABB_with_faces", { "Condition ' !configured ' failed." }, { "Condition ' root_idx==-1 ' failed." } },
		{ "intersect_segment", { "Condition ' !configured ' failed. returned: false" }, { "Condition ' root_idx==-1 ' failed. returned: false" } },
		{ "get_support", { "Condition ' !configured ' failed." }, { "Condition ' root_idx==-1 ' failed." } },
		// The tree is asked about first here.
		{ "project_range", { "Condition ' root_idx==-1 ' failed." }, { "Condition ' root_idx==-1 ' failed." } },
		{ "compute_AABB", { "Condition ' !configured ' failed. returned: AABB()" }, { "Condition ' aabb_tree.size()==0 ' failed. returned: AABB()" } },
		// Configured: the inertia asks for the box, which refuses.
		{ "get_local_inertia", { "Condition ' !configured ' failed. returned: Vector3()" }, { "Condition ' aabb_tree.size()==0 ' failed. returned: AABB()" } },
		{ "get_center", {}, {} },
	};

	TriangleMeshVolume unconfigured;
	TriangleMeshVolume without_tree;
	{
		ErrorCapture cap;
		// Eight numbers are one short of a face, so the setter ends up with an empty face list.
		// This marks the volume as configured yet leaves it without a tree, the second state the
		// table needs.
		Variant eight(Variant::REAL_ARRAY, 8);
		without_tree.set("triangles", eight);
		EXPECT_EQ(std::vector<std::string>{ "Condition ' p_faces.size()==0 ' failed. returned: -1" }, cap.messages());
	}
	EXPECT_TRUE(without_tree.is_configured());
	EXPECT_EQ(-1, without_tree.get_root_index());

	for (const RefusalRow &r : rows) {
		SCOPED_TRACE(r.query);
		{
			ErrorCapture cap;
			run_query(unconfigured, r.query);
			// The whole list is compared, so an extra message fails as well as a missing or
			// altered one.
			EXPECT_EQ(r.unconfigured, cap.messages());
			for (const ErrorCapture::Report &rep : cap.reports()) {
				EXPECT_EQ("collision/triangle_mesh_volume.cpp", rep.file);
			}
		}
		{
			ErrorCapture cap;
			run_query(without_tree, r.query);
			EXPECT_EQ(r.without_tree, cap.messages());
		}
	}
}

// ------------------------------------------------------------- box query

struct Delivered : SignalTarget {
	// faces[i] and normals[i] come from the same call, and their order is the order of delivery.
	std::vector<Face3> faces;
	std::vector<Vector3> normals;
	void face(const Face3 &p_face, const Vector3 &p_normal) {
		faces.push_back(p_face);
		normals.push_back(p_normal);
	}
	// The callback is bound to this object's address, so the object has to outlive the query it is
	// passed to.
	Method2<const Face3 &, const Vector3 &> method() { return Method2<const Face3 &, const Vector3 &>(this, &Delivered::face); }
};

TEST(TriangleMeshVolume, BoxQueryDeliversWorldFacesAndRotatedNormals) {
	std::vector<Face3> faces = random_soup(200, 5);
	TriangleMeshVolume mesh(face_list(faces));
	Matrix4 m = rigid(Vector3(1, -2, 0.5f), 0.9f, Vector3(3, -1, 7));
	std::vector<Face3> world;
	for (const Face3 &f : stored_faces(mesh)) {
		Face3 w;
		for (int i = 0; i < 3; i++) {
			// Uses the same transform call on the same stored vertices as the expected results, so
			// delivered faces can be matched exactly.
			m.transform_copy(f.vertex[i], w.vertex[i]);
		}
		world.push_back(w);
	}
	std::vector<Triangle> tris = to_vector(mesh.get_triangles());

	RandomPoses rnd(6);
	for (int q = 0; q < 50; q++) {
		Vector3 centre;
		m.transform_copy(rnd.vector(20), centre);
		// Despite its name, centre is the low corner of the box, which extends from there by the
		// random size. Transforming the point by m places the box among the moved faces.
		Rect3 box(centre, Vector3(rnd.uniform(0.5f, 6), rnd.uniform(0.5f, 6), rnd.uniform(0.5f, 6)));
		Delivered got;
		mesh.intersect_AABB_with_faces(m, box, got.method());

		// Nothing that truly touches the box is missed, and each world face
		// comes with its stored normal rotated into the world.
		std::set<std::string> keys;
		for (size_t i = 0; i < got.faces.size(); i++) {
			keys.insert(face_key(got.faces[i]));
		}
		for (size_t t = 0; t < world.size(); t++) {
			// The check runs one way only: a face that touches the box must be delivered, while
			// extra faces are allowed, because the tree is tested by boxes and not by exact
			// triangles.
			bool touches = world[t].intersects_aabb(box);
			if (touches) {
				EXPECT_TRUE(keys.count(face_key(world[t]))) << "query " << q << " triangle " << t;
			}
		}
		for (size_t i = 0; i < got.faces.size(); i++) {
			size_t t = 0;
			while (t < world.size() && !same_face(world[t], got.faces[i])) {
				t++;
			}
			// Running off the end would mean that a delivered face belongs to no stored triangle.
			// Otherwise t identifies the triangle whose normal is expected.
			ASSERT_LT(t, world.size());
			Vector3 n = tris[t].normal;
			// A normal is a direction, so only the rotation applies; adding the mesh's position
			// would bend it.
			m.transform_no_translation(n);
			EXPECT_EQ(n, got.normals[i]);
		}
	}
}

TEST(TriangleMeshVolume, BoxQueryUsesTheLocalBoxOfTheEightCorners) {
	// One triangle at the local origin; the mesh is turned 45 degrees about
	// y and moved. A world box that covers the triangle's world place finds
	// it; the same box moved clear of every corner's reach does not.
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1) }));
	Matrix4 m = rigid(Vector3(0, 1, 0), 3.14159265f / 4, Vector3(10, 0, 0));
	Delivered hit;
	mesh.intersect_AABB_with_faces(m, Rect3(Vector3(9.5f, -0.5f, -0.5f), Vector3(1, 1, 1)), hit.method());
	EXPECT_EQ(1u, hit.faces.size());
	Delivered miss;
	// Seen from the mesh's origin this box spans x from -10 to -9 and z from -0.5 to 0.5. Turned
	// by 45 degrees, its local x range is about -7.4 to -6.0, clear of the leaf's [0, 1].
	mesh.intersect_AABB_with_faces(m, Rect3(Vector3(0, -0.5f, -0.5f), Vector3(1, 1, 1)), miss.method());
	EXPECT_EQ(0u, miss.faces.size());
}

TEST(TriangleMeshVolume, TouchingBoxesDeliver) {
	// Leaf box [0,1] x [0,0] x [0,1].
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1) }));
	struct Row {
		const char *name;
		Rect3 box;
		size_t calls;
	};
	// Bounds are inclusive on both sides. The leaf box has no thickness in y, so a strict
	// comparison would lose the flat box and the one resting on the plane, while a gap of 0.001 is
	// already a miss.
	const Row rows[] = {
		{ "touching the +x side", Rect3(Vector3(1, -1, 0), Vector3(1, 2, 1)), 1 },
		{ "touching the -x side", Rect3(Vector3(-1, -1, 0), Vector3(1, 2, 1)), 1 },
		{ "touching from above", Rect3(Vector3(0, 0, 0), Vector3(1, 1, 1)), 1 },
		{ "a flat box on the plane", Rect3(Vector3(0.2f, 0, 0.2f), Vector3(0, 0, 0)), 1 },
		{ "just clear of +x", Rect3(Vector3(1.001f, -1, 0), Vector3(1, 2, 1)), 0 },
		{ "just clear above", Rect3(Vector3(0, 0.001f, 0), Vector3(1, 1, 1)), 0 },
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.name);
		Delivered got;
		mesh.intersect_AABB_with_faces(Matrix4(), r.box, got.method());
		EXPECT_EQ(r.calls, got.faces.size());
	}
}

TEST(TriangleMeshVolume, BoxQueryGoesInTreeOrder) {
	// A row of faces along x, given in shuffled order: they arrive sorted.
	std::vector<Face3> faces;
	const int order[] = { 5, 2, 7, 0, 3, 6, 1, 4 };
	for (int i : order) {
		// Faces are one unit wide and start two units apart, so their centroids differ and the
		// sorted order has no ties.
		faces.push_back(up_face(i * 2.0f, 0, 1));
	}
	TriangleMeshVolume mesh(face_list(faces));
	Delivered got;
	mesh.intersect_AABB_with_faces(Matrix4(), Rect3(Vector3(-1, -1, -1), Vector3(100, 2, 3)), got.method());
	ASSERT_EQ(8u, got.faces.size());
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(i * 2.0f, got.faces[i].vertex[0].x);
	}
	EXPECT_EQ(Vector3(0, 1, 0), got.normals[0]);
}

// Tries to replace the mesh's geometry from inside a box query. The query holds the arrays locked
// while it walks the tree, so each attempt is expected to be refused with a report.
class Rebuilder : public SignalTarget {
public:
	TriangleMeshVolume *mesh = nullptr;
	int calls = 0;
	void face(const Face3 &, const Vector3 &) {
		calls++;
		// Nine numbers make one whole face, so the value itself is acceptable and only the lock
		// can stop the change.
		Variant v(Variant::REAL_ARRAY, 9);
		mesh->set("triangles", v);
	}
};

TEST(TriangleMeshVolume, ACallbackCannotRebuildTheMeshUnderTheWalk) {
	TriangleMeshVolume mesh(face_list(grid(3)));
	Rebuilder r;
	r.mesh = &mesh;
	ErrorCapture cap;
	mesh.intersect_AABB_with_faces(Matrix4(), Rect3(Vector3(-1, -1, -1), Vector3(5, 2, 5)), Method2<const Face3 &, const Vector3 &>(&r, &Rebuilder::face));
	// A 3 x 3 grid has 18 faces: the walk reaches them all, each call causes one report, and the
	// mesh keeps its 18 triangles.
	EXPECT_EQ(18, r.calls);
	ASSERT_EQ(18u, cap.count());
	EXPECT_EQ("Condition ' vertices.is_locked() || triangles.is_locked() || aabb_tree.is_locked() ' failed.", cap.last());
	EXPECT_EQ(18, mesh.get_triangles().size());
}

// ------------------------------------------------------------- segments

struct SegmentRow {
	const char *name;
	Vector3 from, to;
	bool hit;
	// Compared only when a hit is expected.
	Vector3 point;
};

TEST(TriangleMeshVolume, SegmentHitsAndMisses) {
	// V0 (0,0,0), V1 (1,0,0), V2 (0,0,1): normal +y.
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1) }));
	// The far end of the segment counts and the near end does not, so ending on the face hits and
	// starting on it misses. The slanted segment crosses y = 0 halfway, at (0.2, 0, 0.2). The
	// point (0.75, 0.75) is inside the leaf's box but beyond the long side, since 0.75 + 0.75
	// exceeds 1.
	const SegmentRow rows[] = {
		{ "down through", Vector3(0.25f, 1, 0.25f), Vector3(0.25f, -1, 0.25f), true, Vector3(0.25f, 0, 0.25f) },
		{ "up through the back", Vector3(0.25f, -1, 0.25f), Vector3(0.25f, 1, 0.25f), true, Vector3(0.25f, 0, 0.25f) },
		{ "ends exactly on it", Vector3(0.25f, 1, 0.25f), Vector3(0.25f, 0, 0.25f), true, Vector3(0.25f, 0, 0.25f) },
		{ "starts on it", Vector3(0.25f, 0, 0.25f), Vector3(0.25f, -1, 0.25f), false, Vector3() },
		{ "stops short", Vector3(0.25f, 1, 0.25f), Vector3(0.25f, 0.01f, 0.25f), false, Vector3() },
		{ "in its plane", Vector3(-1, 0, 0.25f), Vector3(2, 0, 0.25f), false, Vector3() },
		{ "beside it", Vector3(0.75f, 1, 0.75f), Vector3(0.75f, -1, 0.75f), false, Vector3() },
		{ "slanted", Vector3(0, 1, 0), Vector3(0.4f, -1, 0.4f), true, Vector3(0.2f, 0, 0.2f) },
	};
	for (const SegmentRow &r : rows) {
		SCOPED_TRACE(r.name);
		Vector3 point(9, 9, 9), normal(9, 9, 9);
		bool hit = mesh.intersect_segment(Matrix4(), r.from, r.to, point, normal);
		ASSERT_EQ(r.hit, hit);
		if (hit) {
			expect_vec(point, r.point);
			EXPECT_EQ(Vector3(0, 1, 0), normal); // the stored normal, from either side
		} else {
			// A miss leaves the caller's point as it was.
			EXPECT_EQ(Vector3(9, 9, 9), point);
		}
	}
}

// Both segments are one unit long and point straight down, so the starting height equals the
// fraction t at which the face is met. The cut-off lies somewhere between the two heights used.
TEST(TriangleMeshVolume, SegmentNearStartIsNotAHit) {
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1) }));
	Vector3 p, n;
	// t = 0.000005 of the way: too close to the start.
	EXPECT_FALSE(mesh.intersect_segment(Matrix4(), Vector3(0.25f, 0.000005f, 0.25f), Vector3(0.25f, -0.999995f, 0.25f), p, n));
	// t = 0.001: counts.
	EXPECT_TRUE(mesh.intersect_segment(Matrix4(), Vector3(0.25f, 0.001f, 0.25f), Vector3(0.25f, -0.999f, 0.25f), p, n));
}

TEST(TriangleMeshVolume, TheNearestOfTwoTrianglesWins) {
	// Two stacked triangles; the tree visits the lower one first.
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1, 3), up_face(0, 0, 1, 0) }));
	Vector3 p, n;
	// From above, the nearer face at y = 3 is visited second and has to replace the hit already
	// found at y = 0.
	ASSERT_TRUE(mesh.intersect_segment(Matrix4(), Vector3(0.2f, 5, 0.2f), Vector3(0.2f, -5, 0.2f), p, n));
	expect_vec(p, Vector3(0.2f, 3, 0.2f));
	// From below, the nearer face is found first, and the later hit at y = 3 must not replace it.
	ASSERT_TRUE(mesh.intersect_segment(Matrix4(), Vector3(0.2f, -5, 0.2f), Vector3(0.2f, 5, 0.2f), p, n));
	expect_vec(p, Vector3(0.2f, 0, 0.2f));
}

TEST(TriangleMeshVolume, SegmentInWorldSpace) {
	TriangleMeshVolume mesh(face_list(grid(4)));
	// Turned upside down about x and lifted: the floor's normal points down.
	Matrix4 m = rigid(Vector3(1, 0, 0), 3.14159265f, Vector3(0, 2, 0));
	Vector3 p, n;
	// Half a turn about x sends local z to -z, so the grid covers world z from -4 to 0. World z =
	// -2.6 is local z = 2.6, inside it, whereas z = 2.5 in the last check falls off the grid.
	ASSERT_TRUE(mesh.intersect_segment(m, Vector3(1.3f, 5, -2.6f), Vector3(1.3f, -5, -2.6f), p, n));
	expect_vec(p, Vector3(1.3f, 2, -2.6f));
	expect_vec(n, Vector3(0, -1, 0));
	EXPECT_FALSE(mesh.intersect_segment(m, Vector3(1.5f, 5, 2.5f), Vector3(1.5f, -5, 2.5f), p, n));
}

TEST(TriangleMeshVolume, SegmentAgainstBruteForce) {
	std::vector<Face3> faces = random_soup(300, 7);
	TriangleMeshVolume mesh(face_list(faces));
	RandomPoses rnd(8);
	int hits = 0;
	for (int q = 0; q < 200; q++) {
		// Aimed at a face's middle, and past it half the time.
		Vector3 from = rnd.vector(25);
		Vector3 target = faces[q % faces.size()].get_median_point() + rnd.vector(0.3f);
		// A factor below 1 ends the segment short of the target and a factor above 1 carries it
		// beyond, so both hits and misses occur.
		Vector3 to = from + (target - from) * rnd.uniform(0.5f, 1.5f);
		float best = 1e30f;
		Vector3 best_point;
		for (const Face3 &f : faces) {
			Face3 g = f;
			Vector3 at;
			if (g.intersects_segment(from, to, &at)) {
				float d = (at - from).squared_length();
				// Squared distances order the hits just as distances would. If best keeps its
				// starting value, no face was hit.
				if (d < best) {
					best = d;
					best_point = at;
				}
			}
		}
		Vector3 p, n;
		bool hit = mesh.intersect_segment(Matrix4(), from, to, p, n);
		EXPECT_EQ(best < 1e30f, hit) << q;
		if (hit && best < 1e30f) {
			hits++;
			// The tolerance is wider because the coordinates reach into the tens and the two sides
			// may compute the point differently.
			expect_vec(p, best_point, 1e-3f);
		}
	}
	// Guards against a run in which the two methods agree only because nearly everything misses.
	EXPECT_GT(hits, 50);
}

// ------------------------------------------------- support, range, box

Rect3 TriangleVolumeBox(const Face3 &p_face, const Matrix4 &p_m) {
	Vector3 v;
	p_m.transform_copy(p_face.vertex[0], v);
	// Starting from a zero-size box at the first moved corner keeps the world origin out of the
	// result. Moving the vertices before boxing them gives the tightest box, for comparison with a
	// moved root box.
	Rect3 box(v, Vector3());
	for (int i = 1; i < 3; i++) {
		p_m.transform_copy(p_face.vertex[i], v);
		box.expand_to(v);
	}
	return box;
}

TEST(TriangleMeshVolume, SupportIsTheFirstFurthestVertex) {
	TriangleMeshVolume mesh(face_list(grid(2)));
	std::vector<Vector3> v = to_vector(mesh.get_vertices());
	Matrix4 m = rigid(Vector3(0, 0, 1), 0.3f, Vector3(1, 2, 3));
	const Vector3 dirs[] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0.2f, 0.5f), Vector3(0, 0, -1) };
	for (const Vector3 &d : dirs) {
		int best = -1;
		float best_dot = 0;
		for (size_t i = 0; i < v.size(); i++) {
			Vector3 w;
			m.transform_copy(v[i], w);
			// The strict comparison keeps the lowest index on a tie. With direction (0, 0, -1) the
			// three grid vertices at local z = 0 tie, because turning about z leaves their heights
			// equal.
			if (best == -1 || w.dot(d) > best_dot) {
				best = (int)i;
				best_dot = w.dot(d);
			}
		}
		Vector3 out[3];
		int count = 0;
		mesh.get_support(d, m, out, count, 3);
		// One point is returned although there is room for three.
		ASSERT_EQ(1, count);
		Vector3 want;
		m.transform_copy(v[best], want);
		EXPECT_EQ(want, out[0]);
	}
}

TEST(TriangleMeshVolume, ProjectionOverAllVertices) {
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 1), up_face(5, 5, 2, 3) }));
	float lo = 0, hi = 0;
	mesh.project_range(Vector3(0, 1, 0), Matrix4(), lo, hi);
	EXPECT_EQ(0, lo);
	EXPECT_EQ(3, hi);
	// A zero angle leaves only the shift, so local x from 0 to 7 becomes 10 to 17. lo and hi still
	// hold 0 and 3 from the first call, which shows that the range is overwritten and not
	// extended.
	mesh.project_range(Vector3(1, 0, 0), rigid(Vector3(0, 1, 0), 0, Vector3(10, 0, 0)), lo, hi);
	EXPECT_EQ(10, lo);
	EXPECT_EQ(17, hi);
}

TEST(TriangleMeshVolume, BoxIsTheRotatedRootBox) {
	// Root box [0,1] x [0,1] x [0,0] of the triangle (0,0,0) (0,1,0) (1,0,0).
	TriangleMeshVolume mesh(face_list({ Face3(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)) }));
	Rect3 plain = mesh.compute_AABB(Matrix4());
	EXPECT_EQ(Vector3(0, 0, 0), plain.pos);
	EXPECT_EQ(Vector3(1, 1, 0), plain.size);
	// Turned 45 degrees about z: the box's corner (1,1) reaches y = sqrt 2,
	// though no vertex rises above sqrt(2)/2.
	Matrix4 m = rigid(Vector3(0, 0, 1), 3.14159265f / 4, Vector3(0, 0, 5));
	Rect3 turned = mesh.compute_AABB(m);
	Rect3 corners(Vector3(0, 0, 0), Vector3(1, 1, 0));
	m.transform_aabb(corners);
	expect_vec(turned.pos, corners.pos);
	expect_vec(turned.size, corners.size);
	EXPECT_NEAR(1.4142135f, turned.size.x, 1e-5);
	EXPECT_NEAR(1.4142135f, turned.size.y, 1e-5);
	// The vertices alone span only 1.2 on x and 0.7 on y (or the reverse).
	Rect3 vertex_box = TriangleVolumeBox(Face3(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)), m);
	// The turned vertices land near (0, 0), (-0.707, 0.707) and (0.707, 0.707), a box of area
	// about 1. The turned root box has sides of about 1.414 and area 2, so the margin of 0.5 holds
	// and shows which box is used.
	EXPECT_LT(vertex_box.size.x * vertex_box.size.y, turned.size.x * turned.size.y - 0.5f);
}

TEST(TriangleMeshVolume, InertiaOfTheRootBox) {
	TriangleMeshVolume mesh(face_list({ up_face(0, 0, 2), Face3(Vector3(0, 0, 0), Vector3(0, 3, 0), Vector3(1, 0, 0)) }));
	// Box size (2, 3, 2).
	Vector3 i = mesh.get_local_inertia(6);
	const float k = 0.0833333f;
	// The solid box formula takes a twelfth of the mass times the squares of the two other sides:
	// about 6.5 for x and z, and 4 for y.
	EXPECT_FLOAT_EQ(6 * k * (9 + 4), i.x);
	EXPECT_FLOAT_EQ(6 * k * (4 + 4), i.y);
	EXPECT_FLOAT_EQ(6 * k * (4 + 9), i.z);
	EXPECT_EQ(Vector3(1, 2, 3), mesh.get_center(rigid(Vector3(1, 1, 0), 2, Vector3(1, 2, 3))));
}

// --------------------------------------------------------- the property

std::vector<double> reals_of(const Variant &p_v) {
	std::vector<double> out;
	for (int i = 0; i < p_v.size(); i++) {
		out.push_back(p_v.array_get_real(i));
	}
	return out;
}

// The value type reports an error for a length of zero, so p_values should not be empty where a
// test counts messages.
Variant reals(const std::vector<double> &p_values) {
	Variant v(Variant::REAL_ARRAY, (int)p_values.size());
	for (size_t i = 0; i < p_values.size(); i++) {
		v.array_set_real((int)i, p_values[i]);
	}
	return v;
}

std::vector<Face3> faces_of(const std::vector<double> &p_reals) {
	std::vector<Face3> out;
	// Adding 9 to k, instead of subtracting it from the unsigned size, avoids wrapping on short
	// input. A list of 20 numbers gives two faces and the last two are dropped.
	for (size_t k = 0; k + 9 <= p_reals.size(); k += 9) {
		const double *r = &p_reals[k];
		out.push_back(Face3(Vector3(r[0], r[1], r[2]), Vector3(r[3], r[4], r[5]), Vector3(r[6], r[7], r[8])));
	}
	return out;
}

TEST(TriangleMeshVolume, PropertyList) {
	TriangleMeshVolume mesh;
	List<IAPI::PropertyInfo> list;
	mesh.get_property_list(&list);
	// Only the triangles are published. Shared vertices, indices and the tree are rebuilt from
	// them when the property is set.
	ASSERT_EQ(1, list.size());
	const IAPI::PropertyInfo &p = list.front()->get();
	EXPECT_EQ(Variant::REAL_ARRAY, p.type);
	EXPECT_TRUE(p.path == "triangles");
	EXPECT_EQ(7u, p.usage_flags);
}

TEST(TriangleMeshVolume, SquareStoresFourVerticesAndGivesEighteenReals) {
	std::vector<Face3> square = { Face3(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)), Face3(Vector3(1, 0, 0), Vector3(1, 0, 1), Vector3(0, 0, 1)) };
	TriangleMeshVolume mesh(face_list(square));
	EXPECT_EQ(4, mesh.get_vertices().size());
	Variant v = mesh.get("triangles");
	ASSERT_EQ(Variant::REAL_ARRAY, v.get_type());
	std::vector<double> r = reals_of(v);
	// The property writes out the corners of each face in full, 2 * 9 numbers, even though only
	// four vertices are stored.
	ASSERT_EQ(18u, r.size());
	EXPECT_EQ(face_keys(square), face_keys(faces_of(r)));
}

TEST(TriangleMeshVolume, PropertyGivesLeafOrder) {
	std::vector<Face3> faces = { up_face(6, 0, 1), up_face(0, 0, 1), up_face(3, 0, 1) };
	TriangleMeshVolume mesh(face_list(faces));
	std::vector<Face3> back = faces_of(reals_of(mesh.get("triangles")));
	ASSERT_EQ(3u, back.size());
	// Leaves run along x, so the faces starting at 0, 3 and 6 come back first, second and third,
	// whatever their places in the input.
	EXPECT_TRUE(same_face(faces[1], back[0]));
	EXPECT_TRUE(same_face(faces[2], back[1]));
	EXPECT_TRUE(same_face(faces[0], back[2]));
}

TEST(TriangleMeshVolume, SetRebuildsAndIgnoresTrailingReals) {
	ErrorCapture cap;
	TriangleMeshVolume mesh(face_list(grid(3)));
	std::vector<double> r = { 0, 0, 0, 1, 0, 0, 0, 0, 1, /* second */ 5, 5, 5, 6, 5, 5, 5, 5, 6, /* stray */ 7, 7 };
	mesh.set("triangles", reals(r));
	EXPECT_TRUE(mesh.is_configured());
	EXPECT_EQ(2, mesh.get_triangles().size());
	EXPECT_EQ(3, mesh.get_aabb_tree().size());
	// The two new faces share no corner, so six vertices remain, and nothing of the earlier grid
	// is left over.
	EXPECT_EQ(6, mesh.get_vertices().size());
	std::vector<double> back = reals_of(mesh.get("triangles"));
	// The numbers are small integers, which floats hold exactly, and the faces are already in leaf
	// order, so the result can be compared number for number.
	EXPECT_EQ(std::vector<double>(r.begin(), r.begin() + 18), back);
	// Other names change nothing and read as nil.
	mesh.set("vertices", reals(r));
	EXPECT_EQ(2, mesh.get_triangles().size());
	EXPECT_EQ(Variant::NIL, mesh.get("vertices").get_type());
	EXPECT_EQ(0u, cap.count());
}

TEST(TriangleMeshVolume, PropertyWithoutTrianglesIsNil) {
	TriangleMeshVolume unconfigured;
	{
		ErrorCapture cap;
		EXPECT_EQ(Variant::NIL, unconfigured.get("triangles").get_type());
		EXPECT_EQ(0u, cap.count());
	}
	// Unlike the unconfigured volume, which reads as nil silently, a configured volume without
	// triangles goes as far as asking for an array of length zero, and that request is what gets
	// reported.
	TriangleMeshVolume empty{ DVector<Face3>() };
	ErrorCapture cap;
	EXPECT_EQ(Variant::NIL, empty.get("triangles").get_type());
	// The value type refuses an empty array.
	EXPECT_EQ(std::vector<std::string>{ "Condition ' p_len <= 0 ' failed." }, cap.messages());
}

// A value of the wrong type does not preserve the earlier mesh: its vertices and tree are gone
// afterwards, while the volume still counts as configured.
TEST(TriangleMeshVolume, ANonArrayValueLeavesAConfiguredVolumeWithoutATree) {
	TriangleMeshVolume mesh(face_list(grid(2)));
	ErrorCapture cap;
	mesh.set("triangles", Variant(3.0));
	EXPECT_TRUE(mesh.is_configured());
	EXPECT_EQ(-1, mesh.get_root_index());
	EXPECT_EQ(0, mesh.get_vertices().size());
	EXPECT_EQ(std::vector<std::string>{ "Condition ' p_faces.size()==0 ' failed. returned: -1" }, cap.messages());
}

TEST(TriangleMeshVolume, FactoryAndRoundTrip) {
	// Declared first so that it is destroyed last, after the references created below have been
	// released.
	std::unique_ptr<TestOwner> owner(new TestOwner);
	ErrorCapture cap;
	TriangleMeshVolume source(face_list(random_soup(40, 9)));
	IRef<IAPI> made = TriangleMeshVolume::_iapi_default_instance_func("TriangleMeshVolume", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	IRef<TriangleMeshVolume> copy = made;
	ASSERT_FALSE(copy.is_null());
	EXPECT_FALSE(copy->is_configured());
	copy->set("triangles", source.get("triangles"));
	EXPECT_TRUE(copy->is_configured());
	// Keys compare exact coordinates, so this shows that the trip through the property changed no
	// number. Order is ignored because the copy sorts its faces again while building.
	EXPECT_EQ(face_keys(stored_faces(source)), face_keys(stored_faces(*copy.ptr())));
	EXPECT_EQ(source.compute_AABB(Matrix4()), copy->compute_AABB(Matrix4()));
	EXPECT_EQ(0u, cap.count());
}

} // namespace
