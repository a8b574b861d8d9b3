/*
 * Tests what PrimitiveListNode and SplineNode draw and how their properties convert and refuse
 * values. Nodes register with the recording renderer's indexer, and a render pass leaves a list of
 * draw calls that the asserts read in order. The bounding box matters to drawing, because a
 * primitive list whose box is empty is skipped by the pass. The last test creates both node types
 * through their registry factories.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/primitive_list_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/spline_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using draw_recorder::property_paths;
using draw_recorder::translate;
using scene_env::text;

namespace {

// Builds the REAL_ARRAY variant that the spline_points property takes, three numbers to a point.
// The callers pass at least one number, since a variant holds no empty array.
Variant reals(const std::vector<double> &p_values) {
	Variant v(Variant::REAL_ARRAY, (int)p_values.size());
	for (size_t i = 0; i < p_values.size(); i++) {
		v.array_set_real((int)i, p_values[i]);
	}
	return v;
}

class DrawnNodeTest : public RecordedSceneTest {
protected:
	// One render pass of the indexer, its calls only.
	std::vector<DrawCall> pass() {
		renderer->calls.clear();
		renderer->indexer.render();
		return renderer->calls;
	}
};

typedef PrimitiveListNode::Primitive Primitive;

// A primitive stores four vertices, so no more than that are copied, but points takes the full
// length of the list.
Primitive primitive(std::vector<Vector3> p_vertices) {
	Primitive p;
	p.points = (int)p_vertices.size();
	for (size_t i = 0; i < p_vertices.size() && i < 4; i++) {
		p.vertices[i] = p_vertices[i];
	}
	return p;
}

} // namespace

TEST_F(DrawnNodeTest, PrimitiveListBoxStartsAtTheFirstVertexWithItAsSize) {
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	EXPECT_EQ(list->get_local_AABB().size, Vector3());
	// The first vertex is used as both position and size, and the vertices then widen that box. In
	// the third case y starts as 2 to 2 + 2 = 4 and is widened down to 0, giving a height of 4
	// although the highest vertex is at 2; x runs from -3 to -1, giving 2.
	struct Case {
		std::vector<Vector3> vertices;
		Vector3 pos, size;
	} cases[] = {
		{ { Vector3(1, 2, 3) }, Vector3(1, 2, 3), Vector3(1, 2, 3) },
		{ { Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 1) }, Vector3(0, 0, 0), Vector3(1, 1, 1) },
		{ { Vector3(-1, 2, 0), Vector3(-3, 0, 0) }, Vector3(-3, 0, 0), Vector3(2, 4, 0) },
	};
	for (const Case &c : cases) {
		// The node is reused, so the last case's primitive must go before the next box is
		// measured.
		list->clear_primitive_list();
		list->add_primitive(primitive(c.vertices));
		EXPECT_EQ(list->get_local_AABB().pos, c.pos) << c.vertices.size();
		EXPECT_EQ(list->get_local_AABB().size, c.size) << c.vertices.size();
	}
	// A count above four reads only the four stored vertices.
	list->clear_primitive_list();
	Primitive many = primitive({ Vector3(1, 1, 1), Vector3(2, 2, 2), Vector3(0, 0, 0), Vector3(3, 1, 1) });
	// Trusting this count would read past the four stored vertices. The start box runs from (1, 1,
	// 1) to (2, 2, 2), and the other vertices widen it to (0, 0, 0) and (3, 2, 2).
	many.points = 9;
	list->add_primitive(many);
	EXPECT_EQ(list->get_local_AABB().pos, Vector3(0, 0, 0));
	EXPECT_EQ(list->get_local_AABB().size, Vector3(3, 2, 2));
	list->clear_primitive_list();
	EXPECT_EQ(list->get_local_AABB().pos, Vector3());
	EXPECT_EQ(list->get_local_AABB().size, Vector3());
	EXPECT_EQ(list->get_primitive_count(), 0);
}

TEST_F(DrawnNodeTest, FlatQuadIsNotDrawnUntilItHasHeight) {
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	root->add_child(list);
	list->add_primitive(primitive({ Vector3(-1, 0, -1), Vector3(1, 0, -1), Vector3(1, 0, 1), Vector3(-1, 0, 1) }));
	// All four vertices have y = 0, so the box has no height and counts as empty.
	EXPECT_TRUE(renderer->indexer.last()->aabb.is_empty_area());
	EXPECT_TRUE(pass().empty());

	list->clear_primitive_list();
	// The quad is just as flat at y = 1, but its first vertex also serves as the starting size, so
	// the box runs from y = 1 to 2 and is no longer empty.
	list->add_primitive(primitive({ Vector3(-1, 1, -1), Vector3(1, 1, -1), Vector3(1, 1, 1), Vector3(-1, 1, 1) }));
	EXPECT_FALSE(renderer->indexer.last()->aabb.is_empty_area());
	// Adding a primitive draws nothing by itself; drawing waits for the next pass.
	EXPECT_EQ(renderer->of(DrawCall::PRIMITIVE).size(), 0u);
	std::vector<DrawCall> calls = pass();
	// World matrix, material, then the quad.
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[2].points, 4);
}

TEST_F(DrawnNodeTest, PrimitiveListDrawsInOrderWithTexturesOnlyWhereSet) {
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	root->add_child(list);
	list->set_local_matrix(translate(0, 0, -4));
	IRef<Material> material = renderer->create_material();
	list->set_material(material);
	IRef<Texture> texture = renderer->create_texture();

	Primitive textured = primitive({ Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(0, 1, 0) });
	textured.texture = texture;
	for (int i = 0; i < 8; i++) {
		// Each entry gets its own value, so a shifted or swapped uv would show: entry 5 must read
		// 0.625.
		textured.uvs[i] = 0.125f * i;
	}
	textured.use_colors = true;
	textured.colors[1] = Color(1, 2, 3, 4);
	// Has no texture and no colors but does have normals, the reverse of the first record, so data
	// carried over from one primitive to the next would be noticed.
	Primitive plain = primitive({ Vector3(2, 2, 2), Vector3(3, 3, 3) });
	plain.use_normals = true;
	plain.normals[0] = Vector3(0, 1, 0);
	list->add_primitive(textured);
	list->add_primitive(plain);
	// Copies: changing the record afterwards changes neither.
	textured.vertices[0] = Vector3(9, 9, 9);

	std::vector<DrawCall> calls = pass();
	// Matrix and material are set once for the whole list, then come texture and primitive for the
	// first record and a primitive alone for the second, which has no texture to change to.
	ASSERT_EQ(calls.size(), 5u);
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);
	EXPECT_EQ(calls[0].mode, Renderer::MATRIX_WORLD);
	EXPECT_EQ(calls[0].matrix, translate(0, 0, -4));
	EXPECT_EQ(calls[1].kind, DrawCall::SET_MATERIAL);
	EXPECT_EQ(calls[1].resource, material);
	EXPECT_EQ(calls[2].kind, DrawCall::CHANGE_TEXTURE);
	EXPECT_EQ(calls[2].resource, texture);
	EXPECT_EQ(calls[3].kind, DrawCall::PRIMITIVE);
	EXPECT_EQ(calls[3].points, 3);
	EXPECT_EQ(calls[3].vertices[0], Vector3(0, 0, 0));
	// The uvs go along with the texture: the second record has none and is drawn without them.
	EXPECT_TRUE(calls[3].has_uvs);
	EXPECT_FLOAT_EQ(calls[3].uvs[5], 0.625f);
	EXPECT_TRUE(calls[3].has_colors);
	EXPECT_EQ(calls[3].colors[1].a, 4);
	EXPECT_FALSE(calls[3].has_normals);
	EXPECT_FALSE(calls[3].has_binormals);
	EXPECT_EQ(calls[4].kind, DrawCall::PRIMITIVE);
	EXPECT_EQ(calls[4].points, 2);
	EXPECT_FALSE(calls[4].has_uvs);
	EXPECT_FALSE(calls[4].has_colors);
	EXPECT_TRUE(calls[4].has_normals);
	EXPECT_EQ(calls[4].normals[0], Vector3(0, 1, 0));

	// Without a material the null reference is passed.
	list->set_material(IRef<Material>());
	calls = pass();
	EXPECT_TRUE(calls[1].resource.is_null());
}

TEST_F(DrawnNodeTest, PrimitiveListMaterialPropertyRefusesOtherTypes) {
	IRef<PrimitiveListNode> list(memnew(PrimitiveListNode));
	std::vector<std::string> paths = property_paths(list.ptr());
	// Guards the end() - 3 below, which needs at least three entries.
	ASSERT_GE(paths.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(paths.end() - 3, paths.end()), (std::vector<std::string>{ "visible", "extra_material", "material" }));
	EXPECT_EQ(text(list->get_property_hint("material").hint), "Material");

	IRef<Material> material = renderer->create_material();
	list->set("material", Variant(material));
	EXPECT_EQ(list->get_material(), material);
	ErrorCapture errors;
	// A texture is an object of the wrong type: the failed cast is reported and the old material
	// stays. Nil, further down, is a valid value and clears it.
	list->set("material", Variant(renderer->create_texture()));
	EXPECT_EQ(errors.messages(), std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)" });
	EXPECT_EQ(list->get_material(), material);
	EXPECT_EQ(IRef<Material>(list->get("material").get_IOBJ()), material);
	list->set("material", Variant());
	EXPECT_TRUE(list->get_material().is_null());
	EXPECT_TRUE(list->is_type("PrimitiveListNode"));
	EXPECT_TRUE(list->is_type("VisualNode"));
}

TEST_F(DrawnNodeTest, SplinePointsRoundTripAsRealTriples) {
	IRef<SplineNode> spline(memnew(SplineNode));
	// Variants hold no empty arrays: no points read as nil.
	EXPECT_EQ(spline->get("spline_points").get_type(), Variant::NIL);
	EXPECT_FALSE(spline->get("display").get_bool());
	Color c = spline->get("display_color").get_color();
	EXPECT_EQ(std::vector<int>({ c.r, c.g, c.b, c.a }), std::vector<int>({ 0, 0, 255, 255 }));
	EXPECT_EQ(spline->get("spline_pulls").get_type(), Variant::NIL);

	// Seven numbers make two whole points; the leftover 7 is dropped, so six come back.
	spline->set("spline_points", reals({ 1, 2, 3, 4, 5, 6, 7 }));
	EXPECT_EQ(spline->get_spline().get_point_count(), 2);
	Variant back = spline->get("spline_points");
	ASSERT_EQ(back.size(), 6);
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(back.array_get_real(i), i + 1);
	}

	// Captures from here to the count at the end, which shows that the wrong array type is the one
	// case reported; short arrays, nil and spline_pulls pass without an error.
	ErrorCapture errors;
	// Six integers would be enough for two points, but the element type is checked, so the
	// existing points stay.
	spline->set("spline_points", Variant(Variant::INT_ARRAY, 6));
	EXPECT_EQ(errors.messages(), std::vector<std::string>{ "Condition ' p_value.get_type() != Variant::REAL_ARRAY ' failed." });
	EXPECT_EQ(errors.reports()[0].file, "scene/nodes/spline_node.cpp");
	EXPECT_EQ(spline->get_spline().get_point_count(), 2);
	// This property is listed, yet setting it changes no points and it still reads as nil.
	spline->set("spline_pulls", reals({ 1, 2, 3 }));
	EXPECT_EQ(spline->get_spline().get_point_count(), 2);
	EXPECT_EQ(spline->get("spline_pulls").get_type(), Variant::NIL);
	// Too short for even one point, but still a valid array, so it replaces the two old points
	// with none.
	spline->set("spline_points", reals({ 1, 2 }));
	EXPECT_EQ(spline->get_spline().get_point_count(), 0);
	spline->set("spline_points", reals({ 1, 2, 3 }));
	spline->set("spline_points", Variant());
	EXPECT_EQ(spline->get_spline().get_point_count(), 0);
	EXPECT_EQ(errors.count(), 1u);

	std::vector<std::string> paths = property_paths(spline.ptr());
	EXPECT_EQ(std::vector<std::string>(paths.end() - 4, paths.end()), (std::vector<std::string>{ "display", "display_color", "spline_points", "spline_pulls" }));
	EXPECT_TRUE(spline->is_type("SplineNode"));
	EXPECT_FALSE(spline->is_type("VisualNode"));
}

TEST_F(DrawnNodeTest, SplineSharesPointsUntilEitherSideWrites) {
	IRef<SplineNode> a(memnew(SplineNode)), b(memnew(SplineNode));
	a->set("spline_points", reals({ 0, 0, 0, 1, 1, 1 }));
	// After this both nodes hold equal points. Writing through b's get_spline() changes b's own
	// spline and must leave a's points as they were.
	b->set_spline(a->get_spline());
	EXPECT_EQ(b->get_spline().get_point(1), Vector3(1, 1, 1));
	b->get_spline().set_point(1, Vector3(5, 5, 5));
	EXPECT_EQ(a->get_spline().get_point(1), Vector3(1, 1, 1));
	EXPECT_EQ(b->get_spline().get_point(1), Vector3(5, 5, 5));
}

TEST_F(DrawnNodeTest, SplineDisplayDrawsItsControlPolygonOncePerPass) {
	IRef<SplineNode> spline(memnew(SplineNode));
	// Not in the tree: drawn all the same, under its own matrix.
	spline->set_local_matrix(translate(1, 2, 3));
	spline->set("spline_points", reals({ 0, 0, 0, 1, 0, 0, 1, 1, 0 }));
	// Having points is not enough; nothing is drawn until display is on.
	EXPECT_TRUE(pass().empty());

	spline->set_display(true);
	// A second switch-on, by property after the method, must not connect the drawing twice; that
	// would double the three calls below.
	spline->set("display", Variant(true));
	std::vector<DrawCall> calls = pass();
	// One matrix and two lines: n points give n - 1 segments, each drawn as its own two-point
	// primitive.
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);
	EXPECT_EQ(calls[0].mode, Renderer::MATRIX_WORLD);
	EXPECT_EQ(calls[0].matrix, translate(1, 2, 3));
	for (int i = 0; i < 2; i++) {
		const DrawCall &line = calls[1 + i];
		EXPECT_EQ(line.points, 2);
		EXPECT_EQ(line.vertices[0], spline->get_spline().get_point(i));
		EXPECT_EQ(line.vertices[1], spline->get_spline().get_point(i + 1));
		EXPECT_TRUE(line.has_colors);
		EXPECT_EQ(std::vector<int>({ line.colors[1].r, line.colors[1].g, line.colors[1].b, line.colors[1].a }), std::vector<int>({ 0, 0, 255, 255 }));
		EXPECT_FALSE(line.has_normals || line.has_binormals || line.has_uvs);
	}

	// One point: the matrix only.
	spline->set("spline_points", reals({ 4, 4, 4 }));
	calls = pass();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].kind, DrawCall::SET_MATRIX);

	spline->set("display", Variant(false));
	EXPECT_TRUE(pass().empty());
	// Switching off a display that is already off must do no harm, and switching it on afterwards
	// must connect it again. The one call then seen is the matrix, as the spline still has a
	// single point.
	spline->set_display(false);
	EXPECT_TRUE(pass().empty());
	spline->set_display(true);
	EXPECT_EQ(pass().size(), 1u);
	// Going with the node drops the connection.
	spline = IRef<SplineNode>();
	EXPECT_TRUE(pass().empty());
}

TEST_F(DrawnNodeTest, RegistryFactoriesMakeDefaultNodes) {
	struct Case {
		IAPI_Persist::InstanceFunc factory;
		const char *type;
	} cases[] = {
		{ SplineNode::_iapi_default_instance_func, "SplineNode" },
		{ PrimitiveListNode::_iapi_default_instance_func, "PrimitiveListNode" },
	};
	for (const Case &c : cases) {
		// The factory is called directly with the type name and an empty property table, so the
		// result is a node with its defaults.
		IRef<IAPI> made = c.factory(c.type, Table<String, Variant>());
		// Stops here on null, as the next check goes through the pointer.
		ASSERT_FALSE(made.is_null()) << c.type;
		EXPECT_EQ(text(made->get_type()), c.type);
	}
}
