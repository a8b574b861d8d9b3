/*
 * Runs the mesh node's editing tools by name and inspects what they leave behind: collision child
 * nodes, or rewritten surfaces in the node's mesh. Helpers build point lists for closed shapes,
 * turn them into surfaces and flatten surface arrays into vectors that compare in one step. The
 * fixture registers a small holder class under the collision node's type name, so the volumes the
 * tools produce can be read back from the children. Two further classes stand in for a surface and
 * a mesh whose stated lengths and indices need not match their data. The tools return nothing, so
 * the tests judge them by the mesh, the children and the captured errors.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "collision/triangle_mesh_volume.h"
#include "render/material.h"
#include "render/surface_tool.h"
#include "scene/nodes/mesh_node.h"
#include "scene/nodes/scene_node.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/scene_env.h"
#include "support/test_renderer.h"

using scene_env::text;

namespace {

// Stands in for the engine's collision node in the type registry: keeps
// the volume and the display flag it is given.
class VolumeHolder : public Node {
	void _set(const String &p_path, const Variant &p_value) {
		if (p_path == "volume") {
			volume = IRef<IAPI>(p_value.get_IOBJ());
		} else if (p_path == "display") {
			display = p_value.get_bool();
		}
	}

public:
	IRef<IAPI> volume;
	bool display = false;
	// Property writes reach _set through this signal, so code that made the node by type name can
	// fill it without knowing this class.
	VolumeHolder() { set_signal.connect(this, &VolumeHolder::_set); }
	// Factory handed to the type registry; it ignores the name and the arguments and returns a
	// fresh, empty holder.
	static IRef<IAPI> make(const String &, const Table<String, Variant> &) { return IRef<IAPI>(memnew(VolumeHolder)); }
};

typedef std::vector<Vector3> Points;

// The twelve triangles of a box, wound clockwise seen from outside.
void add_box(Points &r_points, Vector3 p_min, Vector3 p_max) {
	const Vector3 c[8] = {
		Vector3(p_min.x, p_min.y, p_min.z), Vector3(p_max.x, p_min.y, p_min.z), Vector3(p_max.x, p_max.y, p_min.z), Vector3(p_min.x, p_max.y, p_min.z),
		Vector3(p_min.x, p_min.y, p_max.z), Vector3(p_max.x, p_min.y, p_max.z), Vector3(p_max.x, p_max.y, p_max.z), Vector3(p_min.x, p_max.y, p_max.z)
	};
	// Corners 0 to 3 lie on the low z face and 4 to 7 on the high one in the same order, so i and
	// i + 4 share an edge. The quads need no consistent winding, since the triangles are turned
	// one by one below.
	const int quads[6][4] = { { 0, 1, 2, 3 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 }, { 3, 2, 6, 7 }, { 0, 3, 7, 4 }, { 1, 2, 6, 5 } };
	const Vector3 center = (p_min + p_max) * 0.5f;
	for (const auto &q : quads) {
		const int tris[2][3] = { { q[0], q[1], q[2] }, { q[0], q[2], q[3] } };
		for (const auto &t : tris) {
			Vector3 a = c[t[0]], b = c[t[1]], d = c[t[2]];
			// This is the normal of a clockwise triangle, and a - center points outwards. On the
			// unit box, the low z face's first triangle gives n = (0, 0, -1) and a dot product of
			// 0.5, so it stays; the high z face gives the same n but -0.5, so two corners are
			// swapped.
			const Vector3 n = Vector3::cross(a - d, a - b);
			if (n.dot(a - center) < 0) {
				std::swap(b, d);
			}
			// The points carry no indices: neighbouring triangles are connected only by having
			// equal positions.
			r_points.push_back(a);
			r_points.push_back(b);
			r_points.push_back(d);
		}
	}
}

// Same winding test as in add_box, but against a direction the caller gives, because in a concave
// shape the direction from a centre point is no reliable guide to the outside.
void add_oriented(Points &r_points, Vector3 p_a, Vector3 p_b, Vector3 p_c, const Vector3 &p_outward) {
	if (Vector3::cross(p_a - p_c, p_a - p_b).dot(p_outward) < 0) {
		std::swap(p_b, p_c);
	}
	r_points.push_back(p_a);
	r_points.push_back(p_b);
	r_points.push_back(p_c);
}

// An L-shaped block one unit high: one closed, concave piece.
void add_l_prism(Points &r_points) {
	// Corners of the L as (x, z) pairs in order round the outline; the inner corner is (1, 1).
	const float l[6][2] = { { 0, 0 }, { 2, 0 }, { 2, 1 }, { 1, 1 }, { 1, 2 }, { 0, 2 } };
	auto inside = [](float x, float z) { return (x > 0 && x < 2 && z > 0 && z < 1) || (x > 0 && x < 1 && z > 0 && z < 2); };
	for (int y = 0; y < 2; y++) {
		const Vector3 n(0, y ? 1.0f : -1.0f, 0);
		// Fans the cap out from corner 0, which sees the whole L, so the four triangles stay
		// inside it: their areas 1, 0.5, 0.5 and 1 add up to the L's 3.
		for (int t = 1; t < 5; t++) {
			add_oriented(r_points, Vector3(l[0][0], (float)y, l[0][1]), Vector3(l[t][0], (float)y, l[t][1]), Vector3(l[t + 1][0], (float)y, l[t + 1][1]), n);
		}
	}
	for (int i = 0; i < 6; i++) {
		const float *a = l[i];
		const float *b = l[(i + 1) % 6];
		// Perpendicular to the edge and as long as it; add_oriented needs only its direction. The
		// edge from (0, 0) to (2, 0) gives (0, 0, -2).
		Vector3 n(b[1] - a[1], 0, a[0] - b[0]);
		const float mx = (a[0] + b[0]) / 2, mz = (a[1] + b[1]) / 2;
		// Steps from the edge's middle along n and turns n round if that lands in the L. For the
		// edge above, the probe (1, -0.02) is outside, so n stays.
		if (inside(mx + 0.01f * n.x, mz + 0.01f * n.z)) {
			n = -n;
		}
		const Vector3 a0(a[0], 0, a[1]), b0(b[0], 0, b[1]), a1(a[0], 1, a[1]), b1(b[0], 1, b[1]);
		add_oriented(r_points, a0, b0, b1, n);
		add_oriented(r_points, a0, b1, a1, n);
	}
}

IRef<Surface> surface_of(const Points &p_points, int p_format = Surface::FORMAT_ARRAY_VERTEX) {
	SurfaceTool tool;
	tool.create(Surface::PRIMITIVE_TRIANGLES, p_format);
	for (size_t i = 0; i < p_points.size(); i++) {
		// The attributes are set before add_vertex, which closes the vertex with them. They are
		// supplied whatever p_format says; the format decides which arrays the surface has.
		tool.add_normal(Vector3(0, 0, 1));
		// The cast wraps the red value from the 27th point on: i = 26 gives 260, stored as 4.
		tool.add_color(Color((Uint8)(i * 10), 20, 200, 255));
		tool.add_uv(0, Vector3(0.5f, 0.25f, 0));
		tool.add_vertex(p_points[i]);
	}
	return tool.commit();
}

// Flattens an array value component by component, so a vertex or normal takes three entries and a
// uv two.
std::vector<double> reals(const Variant &p_array) {
	std::vector<double> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(p_array.array_get_real(i));
	}
	return out;
}

std::vector<int> ints(const Variant &p_array) {
	std::vector<int> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(p_array.array_get_int(i));
	}
	return out;
}

class MeshNodeToolsTest : public GLTest {
protected:
	TestRenderer *renderer = nullptr;
	IRef<SceneNode> scene;
	IRef<MeshNode> node;
	IRef<Mesh> mesh;

	void SetUp() override {
		GLTest::SetUp();
		ASSERT_TRUE(gl_context::open());
		renderer = memnew(TestRenderer);
		// Has to precede the collision tools, which create their nodes through this type name;
		// child() relies on getting a VolumeHolder back.
		persist->register_type("CollisionNode", VolumeHolder::make, false, IAPI::MethodInfo(), "");
		scene = memnew(SceneNode);
		node = memnew(MeshNode);
		node->set_name("Rock");
		scene->add_child(node);
		mesh = renderer->create_mesh();
		node->set_mesh(mesh);
	}
	void TearDown() override {
		// The mesh and the nodes that refer to it are released while the renderer that created it
		// still exists.
		mesh.clear();
		node.clear();
		scene.clear();
		memdelete(renderer);
		GLTest::TearDown();
	}
	void call(const char *p_name) {
		List<Variant> args;
		// A surplus argument goes along with each call, so the tools are also shown to accept one,
		// and to return nil.
		args.push_back(Variant("ignored"));
		EXPECT_TRUE(node->call(p_name, args).is_nil());
	}
	std::vector<std::string> child_names() const {
		std::vector<std::string> names;
		for (int i = 0; i < node->get_child_count(); i++) {
			names.push_back(text(node->get_child_by_index(i)->get_name()));
		}
		return names;
	}
	IRef<VolumeHolder> child(int p_index) const { return IRef<VolumeHolder>(node->get_child_by_index(p_index)); }
};

} // namespace

TEST_F(MeshNodeToolsTest, CollisionNodesPerConnectedGroup) {
	Points boxes;
	add_box(boxes, Vector3(0, 0, 0), Vector3(1, 1, 1));
	add_box(boxes, Vector3(5, 0, 0), Vector3(6, 1, 1));
	mesh->add_surface(surface_of(boxes));
	// The new children take over this owner. The concave test sets none and expects null.
	node->set_owner(scene);
	call("make_collision_nodes");
	ASSERT_EQ(child_names(), (std::vector<std::string>{ "Rock_col_0", "Rock_col_1" }));
	for (int i = 0; i < 2; i++) {
		EXPECT_TRUE(child(i)->volume->is_type("ConvexPolygonVolume")) << i;
		EXPECT_EQ(child(i)->get_owner(), scene);
		EXPECT_EQ(child(i)->get_local_matrix(), Matrix4());
	}
	// A second run adds two more nodes instead of replacing the first two. The names are taken by
	// then, so child 2 gets one that starts with Rock_col_0 but differs from it.
	call("make_collision_nodes");
	EXPECT_EQ(node->get_child_count(), 4);
	EXPECT_EQ(text(child(2)->get_name()).substr(0, 10), "Rock_col_0");
	EXPECT_NE(text(child(2)->get_name()), "Rock_col_0");
}

TEST_F(MeshNodeToolsTest, ConcaveGroupGetsATriangleMesh) {
	Points l_shape;
	add_l_prism(l_shape);
	mesh->add_surface(surface_of(l_shape));
	call("make_collision_nodes");
	ASSERT_EQ(child_names(), (std::vector<std::string>{ "Rock_col_0" }));
	EXPECT_TRUE(child(0)->volume->is_type("TriangleMeshVolume"));
	EXPECT_TRUE(child(0)->get_owner().is_null());

	// Adds a single node for the mesh next to the existing one, under a name of its own and with
	// its display flag on.
	call("force_make_trimesh_node");
	ASSERT_EQ(node->get_child_count(), 2);
	EXPECT_EQ(text(child(1)->get_name()), "Rock_trimesh_col");
	EXPECT_TRUE(child(1)->display);
	EXPECT_TRUE(child(1)->volume->is_type("TriangleMeshVolume"));
}

TEST_F(MeshNodeToolsTest, ApplyGlobalMatrixBakesTheTransform) {
	Points tri = { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0) };
	mesh->add_surface(surface_of(tri, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL));
	IRef<Mesh> lod = renderer->create_mesh();
	lod->add_surface(surface_of(tri));
	// A second mesh at level 1 shows that the tool bakes into level 0 and leaves the other levels'
	// vertices alone.
	node->set_mesh(lod, 1);
	Matrix4 m;
	m.load_translate(1, 2, 3);
	// The scale acts on the points before the translation: (1, 0, 0) becomes (2, 0, 0) and then
	// (3, 2, 3), the second vertex expected below.
	m.scale(2, 1, 1);
	node->set_local_matrix(m);
	call("apply_global_matrix");
	EXPECT_EQ(reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX)), (std::vector<double>{ 1, 2, 3, 3, 2, 3, 1, 3, 3 }));
	EXPECT_EQ(reals(mesh->get_surface(0)->get_array(Surface::ARRAY_NORMAL)), (std::vector<double>{ 0, 0, 1, 0, 0, 1, 0, 0, 1 }));
	// With the transform in the vertices the node's matrix must go back to identity, or the mesh
	// would be moved twice. The second bake below also starts from this.
	EXPECT_TRUE(node->get_global_matrix().is_identity());
	EXPECT_EQ(node->get_local_AABB().pos, Vector3(1, 2, 3));
	EXPECT_EQ(reals(lod->get_surface(0)->get_array(Surface::ARRAY_VERTEX)), (std::vector<double>{ 0, 0, 0, 1, 0, 0, 0, 1, 0 }));

	// Normals go through the 3x3 part and are normalised again.
	Matrix4 turn;
	turn.load_rotate(Vector3(1, 0, 0), (float)M_PI / 2);
	turn.scale(3, 3, 3);
	node->set_local_matrix(turn);
	call("apply_global_matrix");
	std::vector<double> n = reals(mesh->get_surface(0)->get_array(Surface::ARRAY_NORMAL));
	EXPECT_NEAR(n[0], 0, 1e-6);
	// A quarter turn about x takes (0, 0, 1) to (0, -1, 0); the scale makes its length 3 and
	// normalising brings it back to 1.
	EXPECT_NEAR(n[1], -1, 1e-6);
	EXPECT_NEAR(n[2], 0, 1e-6);
}

TEST_F(MeshNodeToolsTest, FlipFacesTwiceRestoresTheMesh) {
	Points two = { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(2, 1, 0), Vector3(9, 9, 9) };
	mesh->add_surface(surface_of(two, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL));
	// An indexed quad.
	SurfaceTool indexed;
	indexed.create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX);
	for (const Vector3 &p : { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0) }) {
		indexed.add_vertex(p);
	}
	// Merges equal vertices, so the flip has to work on the index array here and not on the
	// points.
	indexed.index();
	mesh->add_surface(indexed.commit());
	// A line surface stays as it is.
	SurfaceTool lines;
	lines.create(Surface::PRIMITIVE_LINES, Surface::FORMAT_ARRAY_VERTEX);
	lines.add_vertex(Vector3(0, 0, 0));
	lines.add_vertex(Vector3(1, 2, 3));
	mesh->add_surface(lines.commit());

	// Copies taken before the first flip. Comparing after two flips alone would also pass if the
	// tool did nothing, so the state after one flip is checked as well.
	const std::vector<double> v0 = reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX));
	const std::vector<double> n0 = reals(mesh->get_surface(0)->get_array(Surface::ARRAY_NORMAL));
	const std::vector<int> i1 = ints(mesh->get_surface(1)->get_array(Surface::ARRAY_INDEX));
	const std::vector<double> l2 = reals(mesh->get_surface(2)->get_array(Surface::ARRAY_VERTEX));
	call("flip_faces");
	std::vector<double> flipped = reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX));
	// The first two corners of the triangle change places and the third stays, which reverses the
	// winding.
	EXPECT_EQ(std::vector<double>(flipped.begin(), flipped.begin() + 9), (std::vector<double>{ 1, 0, 0, 0, 0, 0, 0, 1, 0 }));
	// The seventh point is no whole triangle.
	EXPECT_EQ(std::vector<double>(flipped.end() - 3, flipped.end()), (std::vector<double>{ 9, 9, 9 }));
	// In the indexed surface the same exchange happens among the indices, at 0 and 1 and again at
	// 3 and 4.
	std::vector<int> swapped = ints(mesh->get_surface(1)->get_array(Surface::ARRAY_INDEX));
	ASSERT_EQ(swapped.size(), 6u);
	EXPECT_EQ(swapped[0], i1[1]);
	EXPECT_EQ(swapped[1], i1[0]);
	EXPECT_EQ(swapped[3], i1[4]);
	EXPECT_EQ(reals(mesh->get_surface(2)->get_array(Surface::ARRAY_VERTEX)), l2);
	call("flip_faces");
	EXPECT_EQ(reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX)), v0);
	EXPECT_EQ(reals(mesh->get_surface(0)->get_array(Surface::ARRAY_NORMAL)), n0);
	EXPECT_EQ(ints(mesh->get_surface(1)->get_array(Surface::ARRAY_INDEX)), i1);
}

TEST_F(MeshNodeToolsTest, MergeAndCopySurfaces) {
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_COLOR | Surface::FORMAT_ARRAY_TEX_UV_0;
	SurfaceTool indexed;
	indexed.create(Surface::PRIMITIVE_TRIANGLES, format);
	const Vector3 quad[6] = { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0) };
	for (const Vector3 &p : quad) {
		indexed.add_color(Color(200, 100, 50, 255));
		indexed.add_normal(Vector3(0, 0, 1));
		indexed.add_uv(0, Vector3(p.x, p.y, 0));
		indexed.add_vertex(p);
	}
	indexed.index();
	IRef<Surface> surface = indexed.commit();
	// The quad's two repeated corners collapse: four vertices remain, addressed by six indices.
	ASSERT_EQ(surface->get_array_len(), 4);
	ASSERT_EQ(surface->get_index_array_len(), 6);
	IRef<Material> material = renderer->create_material();
	surface->set_material(material);
	const int packed_color = surface->get_array(Surface::ARRAY_COLOR).array_get_int(0);
	mesh->add_surface(surface);

	call("merge_surfaces");
	ASSERT_EQ(mesh->get_surface_count(), 1);
	IRef<Surface> merged = mesh->get_surface(0);
	// The merge expands the indices again, so the six corners come back in drawing order and the
	// index flag is gone from the format.
	EXPECT_EQ(merged->get_array_len(), 6);
	EXPECT_FALSE(merged->get_format() & Surface::FORMAT_ARRAY_INDEX);
	EXPECT_EQ(merged->get_format(), format);
	EXPECT_EQ(merged->get_material(), material);
	std::vector<double> points = reals(merged->get_array(Surface::ARRAY_VERTEX));
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(points[i * 3], quad[i].x) << i;
		EXPECT_EQ(points[i * 3 + 1], quad[i].y) << i;
	}
	// Colours come through unchanged.
	EXPECT_EQ(ints(merged->get_array(Surface::ARRAY_COLOR)), std::vector<int>(6, packed_color));
	// A uv takes two entries, so entry 4 is the u of the third vertex, quad[2].x = 1.
	EXPECT_EQ(reals(merged->get_array(Surface::ARRAY_TEX_UV_0))[4], 1.0);

	call("add_new_surface");
	EXPECT_EQ(mesh->get_surface_count(), 2);
	// The second call copies the first copy, so surfaces 2 and 3 must both match surface 1 in
	// content while being objects of their own.
	call("copy_last_surface");
	call("copy_last_surface");
	ASSERT_EQ(mesh->get_surface_count(), 4);
	for (int s = 2; s < 4; s++) {
		IRef<Surface> copy = mesh->get_surface(s);
		EXPECT_NE(copy, mesh->get_surface(1));
		EXPECT_EQ(reals(copy->get_array(Surface::ARRAY_VERTEX)), reals(mesh->get_surface(1)->get_array(Surface::ARRAY_VERTEX)));
		EXPECT_EQ(ints(copy->get_array(Surface::ARRAY_COLOR)), ints(mesh->get_surface(1)->get_array(Surface::ARRAY_COLOR)));
		EXPECT_EQ(copy->get_material(), material);
	}

	// A surface of another format: merging leaves the mesh as it is, silently.
	mesh->add_surface(surface_of({ Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0) }));
	// The mesh now has five surfaces. Neither call may change that count or report an error, so
	// add_new_surface gives way to mixed formats just as the merge does.
	ErrorCapture errors;
	call("merge_surfaces");
	call("add_new_surface");
	EXPECT_EQ(mesh->get_surface_count(), 5);
	EXPECT_EQ(errors.count(), 0u);
}

namespace {

// A surface that states a length of its own (a script's states any) over
// the arrays of a real one.
class ClaimingSurface : public Surface {
public:
	IRef<Surface> real;
	// Returned as the array length whatever the real surface holds; the arrays themselves still
	// come from real.
	int claimed = 0;
	// While nil, the surface passes as unindexed; once set, it supplies the index array, its
	// length and the format's index flag.
	Variant indices;

	void set(String p_path, const Variant &p_value) override { real->set(p_path, p_value); }
	Variant get(String p_path) const override { return real->get(p_path); }
	void get_property_list(List<PropertyInfo> *p_list) const override { real->get_property_list(p_list); }
	void set_material(IRef<Material> p_material) override { real->set_material(p_material); }
	IRef<Material> get_material() const override { return real->get_material(); }
	void set_array(ArrayType p_type, const Variant &p_array) override { real->set_array(p_type, p_array); }
	Variant get_array(ArrayType p_type) const override { return p_type == ARRAY_INDEX ? indices : real->get_array(p_type); }
	int get_array_len() const override { return claimed; }
	int get_index_array_len() const override { return indices.size(); }
	int get_format() const override { return real->get_format() | (indices.is_nil() ? 0 : FORMAT_ARRAY_INDEX); }
	int get_flags() const override { return real->get_flags(); }
	void get_custom_array_format_flags(unsigned char *r_formats) const override { real->get_custom_array_format_flags(r_formats); }
	PrimitiveType get_primitive_type() const override { return real->get_primitive_type(); }
	bool has_alpha() const override { return real->has_alpha(); }
	void create(PrimitiveType, int, int, int, int, const unsigned char *) override {}
	Rect3 get_AABB() const override { return real->get_AABB(); }
};

// A mesh that holds surfaces of any class, as a script's does.
class HoldingMesh : public Mesh {
public:
	std::vector<IRef<Surface> > slots;

	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_surface_count(int p_count) override { slots.resize((size_t)p_count); }
	int get_surface_count() const override { return (int)slots.size(); }
	void add_surface(IRef<Surface> p_surface) override { slots.push_back(p_surface); }
	// Indices are not checked, so callers must stay below the count.
	void set_surface(int p_index, IRef<Surface> p_surface) override { slots[(size_t)p_index] = p_surface; }
	IRef<Surface> get_surface(int p_index) const override { return slots[(size_t)p_index]; }
};

} // namespace

// A merge walks a surface's stated length within the vertices it holds,
// and an index whose components lie past int's range reads as one outside
// the arrays (reported), never wrapping onto another vertex.
TEST_F(MeshNodeToolsTest, MergeReadsStatedLengthsAndFarIndicesWithinTheArrays) {
	const int format = Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL | Surface::FORMAT_ARRAY_TEX_UV_0;
	IRef<HoldingMesh> held(memnew(HoldingMesh));
	mesh = held;
	node->set_mesh(mesh);
	IRef<ClaimingSurface> claiming(memnew(ClaimingSurface));
	// The coordinates run from 1 to 9, so the last one of a merge of n vertices is n * 3, which
	// the loop checks.
	claiming->real = surface_of({ Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9) }, format);
	for (int claimed : { INT_MAX, 3, 2, -1, INT_MIN }) {
		// The merge puts its result in place of the claiming surface, so each round empties the
		// mesh and adds that surface again.
		mesh->set_surface_count(0);
		claiming->claimed = claimed;
		mesh->add_surface(claiming);
		call("merge_surfaces");
		ASSERT_EQ(mesh->get_surface_count(), 1) << claimed;
		// Claims of INT_MAX, 3 and 2 give 3, 3 and 2 vertices; the two negative ones give an empty
		// surface. Two vertices are kept although they make no whole triangle.
		const int merged = MAX(0, MIN(claimed, 3));
		EXPECT_EQ(mesh->get_surface(0)->get_array_len(), merged) << claimed;
		if (merged > 0) {
			EXPECT_EQ(reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX))[merged * 3 - 1], merged * 3.0) << claimed;
		}
	}

	mesh->set_surface_count(0);
	claiming->claimed = 3;
	// Vertex 715827882 would have its third coordinate at entry 715827882 * 3 + 2 = 2147483648,
	// one past INT_MAX, and 1073741824 * 2 already reaches that number for a uv.
	const int indices[] = { 0, 715827882, 1, INT_MAX, 2, -1, 1073741824, 2, 1 };
	claiming->indices = Variant(Variant::INT_ARRAY, 9);
	for (int i = 0; i < 9; i++) {
		claiming->indices.array_set_int(i, indices[i]);
	}
	mesh->add_surface(claiming);
	ErrorCapture errors;
	call("merge_surfaces");
	ASSERT_EQ(mesh->get_surface_count(), 1);
	std::vector<double> points = reals(mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX));
	ASSERT_EQ(points.size(), 27u);
	// The x of vertices 0, 1 and 2 is 1, 4 and 7; an index outside the arrays yields 0.
	const double expected_x[] = { 1, 0, 4, 0, 7, 0, 0, 7, 4 };
	for (int k = 0; k < 9; k++) {
		EXPECT_EQ(points[(size_t)k * 3], expected_x[k]) << k;
	}
	// Each of the four outside indices reads its uv (2), normal (3) and
	// vertex (3) outside the arrays, each read reported.
	EXPECT_EQ(errors.count(), 4u * 8u);
}

// A flat closed piece (a triangle and its back) is convex but gives no
// valid convex volume: it is skipped and its number stays taken.
TEST_F(MeshNodeToolsTest, InvalidConvexGroupLeavesAGap) {
	Points parts;
	add_box(parts, Vector3(0, 0, 0), Vector3(1, 1, 1));
	// Placed away from both boxes, so it forms a group of its own, the second in surface order,
	// and would have had number 1.
	const Points flat = { Vector3(20, 0, 0), Vector3(21, 0, 0), Vector3(20, 1, 0), Vector3(20, 0, 0), Vector3(20, 1, 0), Vector3(21, 0, 0) };
	parts.insert(parts.end(), flat.begin(), flat.end());
	add_box(parts, Vector3(5, 0, 0), Vector3(6, 1, 1));
	mesh->add_surface(surface_of(parts));
	call("make_collision_nodes");
	EXPECT_EQ(child_names(), (std::vector<std::string>{ "Rock_col_0", "Rock_col_2" }));
}
