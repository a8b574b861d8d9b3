/*
 * Checks how a VisualNode keeps its spatial object in step with itself: when the object is created
 * and removed, and which world box it is handed as the node moves, hides, or enters and leaves the
 * tree. Nodes go under the fixture's root, and the recording renderer's indexer keeps every box it
 * receives, so a test changes a node and then reads the last box back. Nothing is rasterised here.
 * The last tests cover the reflected properties, including what the extra material slot accepts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/spatial_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "scene/nodes/visual_node.h"
#include "support/draw_recorder.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using draw_recorder::translate;
using scene_env::text;

namespace {

// The smallest drawable: counts its draws.
class PlainVisual : public VisualNode {
public:
	int draws = 0;
	void draw(const SpatialRenderData &) override { draws++; }
	String get_type() const override { return "PlainVisual"; }
};

// Answers "IAPI" by name without being a reflective object, so that it gets
// a reference record but no conversion to an IAPI reference.
class NotAnIAPI : public IObj {
public:
	bool is_type(String p_type) const override { return p_type == "IAPI" || IObj::is_type(p_type); }
	Error serialize(Serializer *, unsigned int) const override { return OK; }
	Error deserialize(Deserializer *) override { return OK; }
	int get_ID() const override { return -1; }
};

// Compares with a tolerance because the boxes come out of float matrix products, where a rotation
// leaves small rounding errors.
void expect_box(const Rect3 &p_box, Vector3 p_pos, Vector3 p_size) {
	EXPECT_NEAR(p_box.pos.x, p_pos.x, 1e-4);
	EXPECT_NEAR(p_box.pos.y, p_pos.y, 1e-4);
	EXPECT_NEAR(p_box.pos.z, p_pos.z, 1e-4);
	EXPECT_NEAR(p_box.size.x, p_size.x, 1e-4);
	EXPECT_NEAR(p_box.size.y, p_size.y, 1e-4);
	EXPECT_NEAR(p_box.size.z, p_size.z, 1e-4);
}

// Exact on purpose: the zero box is a fixed value, position included, which sets it apart from an
// empty box that still sits at a node's translation.
bool is_zero_box(const Rect3 &p_box) {
	return p_box.pos == Vector3() && p_box.size == Vector3();
}

class VisualNodeTest : public RecordedSceneTest {
protected:

	// Wrapping the node in its first reference is what requests the spatial object, so a test must
	// set up the indexer before calling this. The default box is a cube centred on the origin,
	// with corners at 1 and -1.
	IRef<PlainVisual> visual(const Rect3 &p_box = Rect3(Vector3(-1, -1, -1), Vector3(2, 2, 2))) {
		IRef<PlainVisual> v(memnew(PlainVisual));
		v->set_AABB(p_box);
		return v;
	}
	RecordedSpatialObject *object() { return renderer->indexer.last(); }
};

} // namespace

TEST_F(VisualNodeTest, RotatedBoxGrowsToHoldItsCornersAndIgnoresTheFourthRow) {
	IRef<PlainVisual> v = visual();
	root->add_child(v);
	Matrix4 m;
	m.load_rotate(Vector3(0, 1, 0), (float)M_PI / 4);
	m.set_translation(Vector3(10, 20, 30));
	v->set_local_matrix(m);
	// A corner at (1, 1) in x and z lies sqrt(2), about 1.414, from the axis, and a 45 degree turn
	// brings it onto an axis. So x spans 8.586 to 11.414, while y, along the rotation axis, stays
	// 19 to 21.
	float half = std::sqrt(2.0f);
	expect_box(object()->aabb, Vector3(10 - half, 19, 30 - half), Vector3(2 * half, 2, 2 * half));

	// The fourth row takes no part: no division, no change.
	m.elements[3] = 5;
	// Elements are stored column by column, so elements[3] is the x factor of w. A perspective
	// division would use w = 5x + 1, which is 6 for the corners at x = 1, and would visibly
	// distort the box.
	v->set_local_matrix(m);
	expect_box(object()->aabb, Vector3(10 - half, 19, 30 - half), Vector3(2 * half, 2, 2 * half));

	// A mirroring matrix still gives sizes of 0 or more.
	Matrix4 mirror;
	mirror.load_scale(-2, 1, -1);
	v->set_local_matrix(mirror);
	// Scaling by -2 sends x = -1 to 2 and x = 1 to -2, so the ends swap and must be sorted again:
	// position -2, size 4.
	expect_box(object()->aabb, Vector3(-2, -1, -1), Vector3(4, 2, 2));
	EXPECT_EQ(v->get_local_AABB().pos, Vector3(-1, -1, -1));
}

TEST_F(VisualNodeTest, SpatialObjectComesWithTheFirstReferenceAndGoesWithTheNode) {
	// Held raw at first, to show that construction alone creates no spatial object.
	PlainVisual *raw = memnew(PlainVisual);
	EXPECT_EQ(renderer->indexer.created, 0);
	EXPECT_EQ(raw->get_spatial_object(), nullptr);
	{
		IRef<PlainVisual> v(raw);
		ASSERT_EQ(renderer->indexer.created, 1);
		RecordedSpatialObject *so = object();
		EXPECT_EQ(raw->get_spatial_object(), so);
		// Owned weakly: the owner is this node, and no box is handed yet.
		EXPECT_EQ(IRef<IAPI>(so->owner).ptr(), static_cast<IAPI *>(raw));
		EXPECT_TRUE(so->aabbs.empty());
		EXPECT_FALSE(so->visible_callback_set);
		// The draw callback reaches the node's draw.
		so->draw_callback.call(SpatialRenderData());
		EXPECT_EQ(raw->draws, 1);
	}
	// The inner scope held the only reference, so the node is gone and raw dangles from here on;
	// only the indexer's records may be read.
	EXPECT_EQ(renderer->indexer.removed, 1);
	EXPECT_TRUE(renderer->indexer.objects.empty());
}

TEST_F(VisualNodeTest, RefusedSpatialObjectLeavesAnUndrawnButUsableNode) {
	ErrorCapture errors;
	// Must be set before visual(), since the object is requested as soon as the node gets its
	// first reference.
	renderer->indexer.refuse = true;
	IRef<PlainVisual> v = visual();
	EXPECT_EQ(errors.messages(), std::vector<std::string>{ "Condition ' !so ' failed." });
	EXPECT_EQ(errors.reports()[0].file, "scene/nodes/visual_node.cpp");
	EXPECT_EQ(v->get_spatial_object(), nullptr);
	// Entering the tree, hiding and moving would each hand over a box. The error count still being
	// 1 afterwards shows that they cope with a null spatial object.
	root->add_child(v);
	v->set_visible(false);
	v->set_local_matrix(translate(1, 1, 1));
	EXPECT_EQ(v->get_global_matrix().get_translation(), Vector3(1, 1, 1));
	EXPECT_EQ(errors.count(), 1u);
	v = IRef<PlainVisual>();
	EXPECT_EQ(renderer->indexer.removed, 0);
}

TEST_F(VisualNodeTest, HiddenOrOutsideTheTreeHandsTheZeroBox) {
	IRef<PlainVisual> v = visual(Rect3(Vector3(0, 0, 0), Vector3(1, 2, 3)));
	v->set_local_matrix(translate(5, 0, 0));
	// Outside the tree: the zero box.
	ASSERT_FALSE(object()->aabbs.empty());
	EXPECT_TRUE(is_zero_box(object()->aabb));

	root->add_child(v);
	expect_box(object()->aabb, Vector3(5, 0, 0), Vector3(1, 2, 3));

	v->set_visible(false);
	EXPECT_TRUE(is_zero_box(object()->aabb));
	// Hiding changes only what the indexer is handed; the node's own box stays, so showing it
	// again can restore the old world box.
	EXPECT_EQ(v->get_local_AABB().size, Vector3(1, 2, 3));
	EXPECT_FALSE(v->get("visible").get_bool());
	v->set("visible", Variant(true));
	expect_box(object()->aabb, Vector3(5, 0, 0), Vector3(1, 2, 3));

	// Leaving hands the zero box, coming back under a moved parent the box
	// of the new place.
	root->take_child(v);
	EXPECT_TRUE(is_zero_box(object()->aabb));
	IRef<Node> parent(memnew(DummyNode));
	parent->set_local_matrix(translate(0, 10, 0));
	root->add_child(parent);
	parent->add_child(v);
	expect_box(object()->aabb, Vector3(5, 10, 0), Vector3(1, 2, 3));
}

TEST_F(VisualNodeTest, NodeWithoutABoxSitsAtItsTranslationWithSizeZero) {
	IRef<PlainVisual> v(memnew(PlainVisual));
	v->set_local_matrix(translate(3, 4, 5));
	root->add_child(v);
	// Unlike the zero box of a hidden node, the position is kept and only the size is zero.
	expect_box(object()->aabb, Vector3(3, 4, 5), Vector3(0, 0, 0));
	EXPECT_TRUE(object()->aabb.is_empty_area());
}

TEST_F(VisualNodeTest, MovingAnAncestorMovesEveryVisualNodeBelowIt) {
	IRef<Node> top(memnew(DummyNode)), middle(memnew(DummyNode));
	root->add_child(top);
	top->add_child(middle);
	IRef<PlainVisual> a = visual(), b = visual();
	top->add_child(a);
	middle->add_child(b);
	// last() would give only one of the two, so they are picked by creation order: a is
	// initialised before b.
	RecordedSpatialObject *oa = renderer->indexer.objects[0];
	RecordedSpatialObject *ob = renderer->indexer.objects[1];
	// a is a direct child of top and b sits one level deeper, so the change has to pass through
	// middle too. Both boxes start at z = -1 and end at -1 - 7 = -8.
	top->set_local_matrix(translate(0, 0, -7));
	expect_box(oa->aabb, Vector3(-1, -1, -8), Vector3(2, 2, 2));
	expect_box(ob->aabb, Vector3(-1, -1, -8), Vector3(2, 2, 2));
}

TEST_F(VisualNodeTest, PropertiesFollowTheNodesOwn) {
	IRef<PlainVisual> v = visual();
	List<IAPI::PropertyInfo> props;
	v->get_property_list(&props);
	std::vector<std::string> paths;
	for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
		paths.push_back(text(e->get().path));
	}
	ASSERT_GE(paths.size(), 2u);
	// Counted from the end, so the base class can gain properties without breaking this test.
	EXPECT_EQ(paths[paths.size() - 2], "visible");
	EXPECT_EQ(paths[paths.size() - 1], "extra_material");
	EXPECT_EQ(paths[0], "name");
	std::vector<IAPI::PropertyInfo> infos;
	for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
		infos.push_back(e->get());
	}
	EXPECT_EQ(infos.back().type, Variant::IOBJ);
	EXPECT_EQ(infos.back().usage_flags, (uint32_t)IAPI::USAGE_DEFAULT);
	EXPECT_EQ(infos[infos.size() - 2].type, Variant::BOOL);

	IAPI::PropertyHint hint = v->get_property_hint("extra_material");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(hint.hint), "Material");
	EXPECT_EQ(v->get_property_hint("visible").type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_TRUE(v->is_type("VisualNode"));
	EXPECT_TRUE(v->is_type("Node"));
	EXPECT_TRUE(v->is_type("IAPI_Layer"));
	EXPECT_TRUE(v->is_type("IObj"));
	EXPECT_FALSE(v->is_type("MeshNode"));
}

TEST_F(VisualNodeTest, ExtraMaterialTakesAnyIAPIAndClearsOnAnythingElse) {
	IRef<PlainVisual> v = visual();
	IRef<Material> m = renderer->create_material();
	v->set("extra_material", Variant(m));
	EXPECT_EQ(v->get_extra_material(), m);
	EXPECT_EQ(IRef<IAPI>(v->get("extra_material").get_IOBJ()), m);

	// Not a material, but an IAPI: kept.
	IRef<Node> other(memnew(DummyNode));
	v->set("extra_material", Variant(other));
	EXPECT_EQ(v->get_extra_material(), other);

	// Capturing starts only here, so the list holds just what the failed assignment reports.
	ErrorCapture errors;
	IRef<NotAnIAPI> impostor(memnew(NotAnIAPI));
	v->set("extra_material", Variant(impostor));
	EXPECT_EQ(errors.messages(), std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)" });
	// The slot held the DummyNode before, so a failed conversion clears it instead of keeping the
	// old value.
	EXPECT_TRUE(v->get_extra_material().is_null());
}
