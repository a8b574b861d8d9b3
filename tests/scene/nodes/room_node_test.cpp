/*
 * Checks how a room node collects triangles from the visual nodes below it, turns them into a
 * shell and draws that shell. Fixed triangles go in through a small visual node class. Calling
 * find_visibility_data shows the raw gathering, while generate_visibility, called by name, runs
 * the whole path to the kept faces and the local box. Expected values are either worked out by
 * hand or made by running wrap_geometry on the same gathered faces. Drawing is judged by the calls
 * that the recording renderer collects, so its list is cleared just before each draw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/room_node.h"
#include "scene/nodes/scene_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "types/math/geometry_tools.h"

using draw_recorder::translate;
using scene_env::text;

namespace {

// A visual node that shows fixed triangles, as a mesh node would.
class TriangleVisual : public VisualNode {
public:
	DVector<Face3> faces;
	void draw(const SpatialRenderData &) override {}
	DVector<Face3> get_visible_geometry() const override { return faces; }
};

// Says it is a visual node without being one.
class FakeVisual : public DummyNode {
public:
	// Only the test by type name is fooled. The C++ cast to VisualNode still fails, which is the
	// mismatch the impostor test needs.
	bool is_type(String p_type) const override { return p_type == "VisualNode" || DummyNode::is_type(p_type); }
};

DVector<Face3> one_triangle(Vector3 p_a, Vector3 p_b, Vector3 p_c) {
	DVector<Face3> faces;
	Face3 f;
	f.vertex[0] = p_a;
	f.vertex[1] = p_b;
	f.vertex[2] = p_c;
	faces.push_back(f);
	return faces;
}

std::vector<Face3> faces_of(const DVector<Face3> &p_faces) {
	std::vector<Face3> out;
	for (int i = 0; i < p_faces.size(); i++) {
		out.push_back(p_faces.get(i));
	}
	return out;
}

class RoomNodeTest : public RecordedSceneTest {
protected:
	IRef<TriangleVisual> triangle(Vector3 p_a, Vector3 p_b, Vector3 p_c) {
		IRef<TriangleVisual> v(memnew(TriangleVisual));
		v->faces = one_triangle(p_a, p_b, p_c);
		return v;
	}
	// Goes through the dispatch by method name with an empty argument list, so that path is
	// exercised along with the generation itself.
	void generate(IRef<RoomNode> p_room) { p_room->call("generate_visibility", List<Variant>()); }
};

} // namespace

TEST_F(RoomNodeTest, GatheredTrianglesAreInTheRoomsCoordinates) {
	IRef<RoomNode> room(memnew(RoomNode));
	root->add_child(room);
	// The room stands at x = 5 while the triangle is given in world coordinates, so each x must
	// drop by 5: vertex (1, 0, 0) becomes (-4, 0, 0) and (0, 1, 0) becomes (-5, 1, 0).
	room->set_local_matrix(translate(5, 0, 0));
	IRef<Node> holder(memnew(DummyNode));
	room->add_child(holder);
	// The child sits at the world origin, under a non-visual node.
	holder->set_global_matrix(Matrix4());
	holder->add_child(triangle(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)));

	DVector<Face3> gathered;
	room->find_visibility_data(room, gathered);
	std::vector<Face3> faces = faces_of(gathered);
	ASSERT_EQ(faces.size(), 1u);
	EXPECT_EQ(faces[0].vertex[0], Vector3(-4, 0, 0));
	EXPECT_EQ(faces[0].vertex[1], Vector3(-5, 1, 0));
	EXPECT_EQ(faces[0].vertex[2], Vector3(-5, 0, 1));
}

TEST_F(RoomNodeTest, GenerationKeepsTheShellAndItsBoxAndDrawsItAsLines) {
	IRef<RoomNode> room(memnew(RoomNode));
	root->add_child(room);
	room->add_child(triangle(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 2, 1)));
	// A room below the room gives nothing itself, but its children are
	// gathered.
	IRef<RoomNode> inner(memnew(RoomNode));
	room->add_child(inner);
	inner->add_child(triangle(Vector3(0, 0, 3), Vector3(1, 0, 3), Vector3(0, 1, 3)));

	DVector<Face3> gathered;
	room->find_visibility_data(room, gathered);
	EXPECT_EQ(gathered.size(), 2);
	// Wrapping the gathered faces here gives the expected shell. An empty one would let the loops
	// below pass without comparing anything, hence the assertion that follows.
	std::vector<Face3> shell = faces_of(GeometryTools::wrap_geometry(gathered));
	ASSERT_FALSE(shell.empty());

	generate(room);
	std::vector<Face3> kept = faces_of(room->get_visibility_faces());
	ASSERT_EQ(kept.size(), shell.size());
	// Both corners start at a real vertex, not at zero, so the origin cannot slip into the
	// expected box. The min and max calls in the loop change them in place.
	Vector3 lo = shell[0].vertex[0], hi = lo;
	for (size_t i = 0; i < shell.size(); i++) {
		for (int k = 0; k < 3; k++) {
			EXPECT_EQ(kept[i].vertex[k], shell[i].vertex[k]);
			lo.min(shell[i].vertex[k]);
			hi.max(shell[i].vertex[k]);
		}
	}
	EXPECT_EQ(room->get_local_AABB().pos, lo);
	EXPECT_EQ(room->get_local_AABB().size, hi - lo);

	// Moving the room makes its world matrix differ from the identity. The line vertices are still
	// compared with the unmoved shell, because the offset belongs in the matrix call alone.
	room->set_local_matrix(translate(0, 0, -10));
	renderer->calls.clear();
	room->draw(SpatialRenderData());
	const std::vector<DrawCall> &calls = renderer->calls;
	// One matrix call and one material call come first, then three lines for each face. A shell of
	// 4 faces would give 2 + 12 = 14 calls.
	ASSERT_EQ(calls.size(), 2 + 3 * shell.size());
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);
	EXPECT_EQ(calls[0].mode, Renderer::MATRIX_WORLD);
	EXPECT_EQ(calls[0].matrix, translate(0, 0, -10));
	EXPECT_EQ(calls[1].kind, DrawCall::SET_MATERIAL);
	EXPECT_EQ(calls[1].resource, renderer->get_default_material());
	for (size_t i = 0; i < shell.size(); i++) {
		for (int k = 0; k < 3; k++) {
			// Edge k of face i sits at 2 + 3i + k, so edge 2 of face 1 is call 7. Its far end
			// wraps from vertex 2 back to vertex 0 through (k + 1) % 3.
			const DrawCall &line = calls[2 + i * 3 + k];
			EXPECT_EQ(line.points, 2);
			EXPECT_EQ(line.vertices[0], shell[i].vertex[k]);
			EXPECT_EQ(line.vertices[1], shell[i].vertex[(k + 1) % 3]);
			EXPECT_FALSE(line.has_normals || line.has_binormals || line.has_colors || line.has_uvs);
		}
	}

	// A second generation replaces rather than adds.
	size_t before = kept.size();
	generate(room);
	EXPECT_EQ((size_t)room->get_visibility_faces().size(), before);
}

TEST_F(RoomNodeTest, EmptyResultEmptiesTheFacesButKeepsTheBox) {
	IRef<RoomNode> room(memnew(RoomNode));
	root->add_child(room);
	// The third vertex is raised to z = 1, so the triangle has an extent of 1 along each axis and
	// does not lie flat in a coordinate plane.
	IRef<TriangleVisual> child = triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 1));
	room->add_child(child);
	generate(room);
	Rect3 box = room->get_local_AABB();
	ASSERT_FALSE(box.is_empty_area());
	room->take_child(child);
	generate(room);
	EXPECT_EQ(room->get_visibility_faces().size(), 0);
	EXPECT_EQ(room->get_local_AABB().pos, box.pos);
	EXPECT_EQ(room->get_local_AABB().size, box.size);
	renderer->calls.clear();
	room->draw(SpatialRenderData());
	// With no faces, not even the matrix and material calls are made.
	EXPECT_TRUE(renderer->calls.empty());

	// Anything else than its one method does nothing.
	room->call("generate", List<Variant>());
	EXPECT_EQ(room->get_local_AABB().pos, box.pos);
}

TEST_F(RoomNodeTest, ImpostorSubtreeIsSkippedAndTheRestGathered) {
	IRef<RoomNode> room(memnew(RoomNode));
	IRef<Node> fake(memnew(FakeVisual));
	room->add_child(fake);
	fake->add_child(triangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)));
	// This triangle lies at z = 7 and the one under the impostor at z = 0, so the z of the single
	// gathered face tells which of the two was taken.
	room->add_child(triangle(Vector3(0, 0, 7), Vector3(1, 0, 7), Vector3(0, 1, 7)));
	ErrorCapture errors;
	DVector<Face3> gathered;
	room->find_visibility_data(room, gathered);
	// The failed cast gives the first report and the room's null check on its result the second.
	// Gathering then goes on with the next child.
	EXPECT_EQ(errors.messages(), (std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)", "Condition ' vnode.is_null() ' failed." }));
	EXPECT_EQ(errors.reports()[1].file, "scene/nodes/room_node.cpp");
	std::vector<Face3> faces = faces_of(gathered);
	ASSERT_EQ(faces.size(), 1u);
	EXPECT_EQ(faces[0].vertex[0].z, 7);
}

TEST_F(RoomNodeTest, ReflectsOneMethodAndNoProperties) {
	IRef<RoomNode> room(memnew(RoomNode));
	List<IAPI::MethodInfo> methods;
	room->get_method_list(&methods);
	std::vector<std::string> names;
	for (const List<IAPI::MethodInfo>::Iterator *e = methods.begin(); e; e = e->next()) {
		names.push_back(text(e->get().name));
	}
	EXPECT_EQ(names, std::vector<std::string>{ "generate_visibility" });
	List<IAPI::PropertyInfo> props;
	room->get_property_list(&props);
	std::vector<std::string> paths;
	for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
		paths.push_back(text(e->get().path));
	}
	// A property added by the room after the inherited ones would take this last place.
	EXPECT_EQ(paths.back(), "extra_material");
	EXPECT_TRUE(room->is_type("RoomNode"));
	EXPECT_TRUE(room->is_type("VisualNode"));
	EXPECT_EQ(text(room->get_type()), "RoomNode");
}
