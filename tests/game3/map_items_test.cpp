/*
 * Checks how a level places, counts, notifies and drops item scenes. add_item files an item under
 * a key made from its cell, hangs the scene under the item parent and gives it its position, at
 * which point the scene collects the visual and collision nodes below it. Editor setters on the
 * level then notify the scenes, which read the level's state and show, hide or give a material to
 * the visual nodes. The recording classes log what reaches a node through its signals, so the
 * tests can assert order and count as well as values.
 */
#include "game3_test_support.h"

#include <memory>

#include "game3/map_item_scene.h"
#include "lua/lua_manager.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/visual_node.h"
#include "support/error_capture.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// Stand-ins for the drawable and colliding node classes: they answer to the
// class names the item scene collects by and record what they are told.
class RecordingNode : public Node {
	const char *kind;

public:
	std::vector<std::pair<std::string, Variant> > sets;

	void on_set(const String &p_path, const Variant &p_value) { sets.push_back(std::make_pair(str(p_path), p_value)); }
	bool is_type(String p_type) const override { return p_type == kind || Node::is_type(p_type); }

	// The newest visible entry wins, so the search runs backwards; a node never told anything
	// counts as visible. The i-- > 0 test stops after index 0 without wrapping the unsigned
	// counter: for size 2 it visits 1, then 0.
	bool visible() const {
		for (size_t i = sets.size(); i-- > 0;) {
			if (sets[i].first == "visible") {
				return sets[i].second.get_bool();
			}
		}
		return true;
	}
	IObjRef extra_material() const {
		for (size_t i = sets.size(); i-- > 0;) {
			if (sets[i].first == "extra_material") {
				return sets[i].second.get_IOBJ();
			}
		}
		return IObjRef();
	}

	explicit RecordingNode(const char *p_kind) :
			kind(p_kind) { set_signal.connect(this, &RecordingNode::on_set); }
};

// A real drawable node that draws nothing.
class QuietVisual : public VisualNode {
public:
	void draw(const SpatialRenderData &) override {}
};

// An item scene that records the properties set on it and the calls it gets.
class RecordingItem : public MapItemScene {
public:
	std::vector<std::pair<std::string, Variant> > sets;
	// A log shared by several items, so the order between them is kept. It is not owned and must
	// outlive the calls; null leaves calls unlogged.
	std::vector<std::string> *calls = nullptr;
	std::string tag;

	void on_set(const String &p_path, const Variant &p_value) { sets.push_back(std::make_pair(str(p_path), p_value)); }
	void on_call(const String &p_name, const List<Variant> &, Variant &) {
		if (calls) {
			calls->push_back(tag + ":" + str(p_name));
		}
	}
	RecordingItem() {
		set_signal.connect(this, &RecordingItem::on_set);
		method_call_signal.connect(this, &RecordingItem::on_call);
	}
};

// Answers calls through _call and counts unload in a Lua global, which global_int reads back. The
// "or 0" covers the first call, when the global is still nil.
const char *const gameplay_script = R"(
local G = _G
class("Gameplay")
function Gameplay:_call(name, ...)
	if name == "unload" then G.unloads = (G.unloads or 0) + 1 end
end
return Gameplay
)";

class MapItemsTest : public Game3Test {
protected:
	// The script file has to exist in the resource folder before a test sets it on a level, so the
	// folder is made first and released last.
	std::unique_ptr<ResourceDir> res;
	std::unique_ptr<LuaManager> manager;
	SceneMainLoop *loop = nullptr;
	IRef<SceneNode> tree;
	IRef<Node> parent;

	void SetUp() override {
		Game3Test::SetUp();
		res.reset(new ResourceDir);
		manager.reset(new LuaManager);
		lua_test::write_file(res->dir / "gameplay/gameplay.lua", gameplay_script);
		loop = memnew(SceneMainLoop);
		tree = IRef<SceneNode>(memnew(SceneNode));
		loop->set_scene_tree(tree);
		parent = IRef<Node>(memnew(DummyNode));
		parent->set_name("items");
		tree->add_child(parent);
	}
	void TearDown() override {
		// Goes back in the reverse order: the references to nodes are dropped before the loop that
		// was given the tree, and the Lua state is closed while the manager can still hand it out.
		parent = IRef<Node>();
		tree = IRef<SceneNode>();
		memdelete(loop);
		lua_close(manager->get_lua_state());
		manager.reset();
		res.reset();
		Game3Test::TearDown();
	}

	// A global that is nil or not a number reads as 0, so an unset counter looks like a count of
	// none. The pop leaves the stack as it was.
	int global_int(const char *p_name) {
		lua_State *L = manager->get_lua_state();
		lua_getglobal(L, p_name);
		int v = (int)lua_tointeger(L, -1);
		lua_pop(L, 1);
		return v;
	}

	static Item item_of(IRef<MapItemScene> p_scene, int p_points = 0, int p_orientation = 0) {
		Item it;
		it.node = p_scene;
		it.points = p_points;
		it.orientation = p_orientation;
		return it;
	}

	// An item scene holding a visual node with a collision node below it
	// and a collision node holding a visual node.
	struct Scene {
		IRef<MapItemScene> root;
		IRef<RecordingNode> vis1, col1, col2, vis2;
	};
	// Walking parent before child gives vis1, col1, col2, vis2. The visual list is thus vis1, vis2
	// and the collision list col1, col2, an order later tests depend on.
	static Scene make_scene() {
		Scene s;
		s.root = IRef<MapItemScene>(memnew(MapItemScene));
		s.vis1 = IRef<RecordingNode>(memnew(RecordingNode("VisualNode")));
		s.col1 = IRef<RecordingNode>(memnew(RecordingNode("CollisionNode")));
		s.col2 = IRef<RecordingNode>(memnew(RecordingNode("CollisionNode")));
		s.vis2 = IRef<RecordingNode>(memnew(RecordingNode("VisualNode")));
		s.root->add_child(IRef<Node>(s.vis1));
		s.vis1->add_child(IRef<Node>(s.col1));
		s.root->add_child(IRef<Node>(s.col2));
		s.col2->add_child(IRef<Node>(s.vis2));
		return s;
	}
};

std::vector<std::string> set_names(const std::vector<std::pair<std::string, Variant> > &p_sets) {
	std::vector<std::string> out;
	for (const auto &s : p_sets) {
		out.push_back(s.first);
	}
	return out;
}

} // namespace

TEST_F(MapItemsTest, PlacingAttachesPositionsAndCounts) {
	IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
	map->set_item_parent(parent);
	IRef<MapItemScene> scene(memnew(MapItemScene));
	Item it = item_of(scene, 7, 1);
	ErrorCapture cap;
	// The arguments are floor, column, row, but get_position below gives them back as x = column
	// 2, y = floor 1, z = row 3.
	map->add_item(1, 2, 3, it);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_TRUE(scene->get_parent() == parent);
	EXPECT_TRUE(scene->get_map() == map);
	EXPECT_TRUE(map->has_item(1, 2, 3));
	EXPECT_EQ(map->edit_get_total_used_points(), 7);
	Vector3 pos = scene->get_position();
	EXPECT_EQ(pos.x, 2);
	EXPECT_EQ(pos.y, 1);
	EXPECT_EQ(pos.z, 3);
	EXPECT_EQ(scene->get_orientation(), 1);
	// The matrix is in lengths rather than cells: 2 * 2 + 1 = 5, 1 * 2 = 2 and 3 * 2 + 1 = 7, from
	// a cell size and floor height of 2.
	Matrix4 m = scene->get_local_matrix();
	Vector3 o = m.get_translation();
	EXPECT_NEAR(o.x, 5, 1e-6);
	EXPECT_NEAR(o.y, 2, 1e-6);
	EXPECT_NEAR(o.z, 7, 1e-6);
	EXPECT_NEAR(m.get_x().z, -1, 1e-6);
	EXPECT_NEAR(m.get_z().x, 1, 1e-6);

	Item copy = map->get_item(1, 2, 3);
	EXPECT_TRUE(copy.node == scene);
	EXPECT_EQ(copy.points, 7);
	EXPECT_EQ(copy.orientation, 1);
	// Keys keep the low 8 bits of each coordinate.
	EXPECT_TRUE(map->has_item(257, 2, 3));
	// A miss gives a default item and no report, and removing from a vacant cell is silent too.
	Item none = map->get_item(0, 0, 0);
	EXPECT_TRUE(none.node.is_null());
	EXPECT_TRUE(none.content_pack.is_null());
	EXPECT_EQ(none.points, 0);
	EXPECT_EQ(none.orientation, 0);
	map->remove_item(0, 0, 0);
	EXPECT_EQ(cap.count(), 0u);

	// The item parent is in the tree: the world position is the global one.
	Matrix4 shift;
	shift.set_translation(Vector3(10, 0, 0));
	parent->set_local_matrix(shift);
	scene->set_ID(4242);
	Vector3 world = map->find_item_pos(4242);
	EXPECT_NEAR(world.x, 15, 1e-5);
	EXPECT_NEAR(world.y, 2, 1e-5);
	EXPECT_NEAR(world.z, 7, 1e-5);
	int f, c, r;
	map->find_item_type(4242, f, c, r);
	EXPECT_EQ(f, 1);
	EXPECT_EQ(c, 2);
	EXPECT_EQ(r, 3);
	// An unknown ID is an ordinary miss: the outputs become -1 with no report. ID -1 itself, tried
	// below, is refused with one.
	map->find_item_type(99, f, c, r);
	EXPECT_EQ(f, -1);
	EXPECT_EQ(c, -1);
	EXPECT_EQ(r, -1);
	Vector3 nowhere = map->find_item_pos(99);
	EXPECT_EQ(nowhere.x, 0);
	EXPECT_EQ(nowhere.y, 0);
	EXPECT_EQ(nowhere.z, 0);
	EXPECT_EQ(cap.count(), 0u);
	map->find_item_type(-1, f, c, r);
	EXPECT_EQ(cap.last(), "Condition ' p_id == -1 ' failed.");
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
	EXPECT_EQ(f, -1);
	map->find_item_pos(-1);
	EXPECT_EQ(cap.count(), 2u);
}

TEST_F(MapItemsTest, ReplacingAndRefusingItems) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_item_parent(parent);
	IRef<RecordingItem> old_scene(memnew(RecordingItem));
	IRef<MapItemScene> new_scene(memnew(MapItemScene));
	Item a = item_of(IRef<MapItemScene>(old_scene), 5);
	map->add_item(0, 1, 1, a);
	Item b = item_of(new_scene, 3);
	map->add_item(0, 1, 1, b);
	// The old scene was detached and its script emptied.
	EXPECT_TRUE(old_scene->get_parent().is_null());
	// Replacement sets the script to a string, where clearing the level sets it to nil.
	ASSERT_EQ(set_names(old_scene->sets), (std::vector<std::string>{ "script" }));
	EXPECT_EQ(old_scene->sets[0].second.get_type(), Variant::STRING);
	EXPECT_EQ(str(old_scene->sets[0].second.get_string()), "");
	EXPECT_EQ(map->edit_get_total_used_points(), 3);
	EXPECT_EQ(parent->get_child_count(), 1);

	// No scene: the cell is left empty even though it held an item.
	ErrorCapture cap;
	Item empty;
	empty.points = 9;
	// The old item is removed even though the call is refused for its missing scene, so the cell
	// ends up empty. The 9 points are not counted.
	map->add_item(0, 1, 1, empty);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !p_item.node ' failed." }));
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
	EXPECT_FALSE(map->has_item(0, 1, 1));
	EXPECT_EQ(map->edit_get_total_used_points(), 0);
	EXPECT_EQ(parent->get_child_count(), 0);

	// One scene at two positions: two entries, attached once (the node
	// refuses the second parent), and removing either detaches it.
	cap.clear();
	Item twice = item_of(new_scene, 1);
	map->add_item(0, 0, 0, twice);
	map->add_item(0, 2, 0, twice);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !p_child->get_parent().is_null() ' failed. returned: true" }));
	EXPECT_EQ(map->get_item_map()->size(), 2u);
	EXPECT_EQ(parent->get_child_count(), 1);
	// The points are counted per entry and not per scene, so the total is 1 + 1 = 2 with a single
	// child under the parent.
	EXPECT_EQ(map->edit_get_total_used_points(), 2);
	map->remove_item(0, 2, 0);
	// The scene is gone from the parent while its entry at 0, 0, 0 remains; an entry is no proof
	// that the scene is attached.
	EXPECT_EQ(parent->get_child_count(), 0);
	EXPECT_TRUE(map->has_item(0, 0, 0));
	EXPECT_EQ(map->edit_get_total_used_points(), 1);
}

TEST_F(MapItemsTest, Parameters) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_item_parent(parent);
	Variant names(Variant::STRING_ARRAY, 2);
	names.array_set_string(0, "speed");
	names.array_set_string(1, "colour");
	Variant values(Variant::VARIANT_ARRAY, 2);
	values.array_set(0, Variant(3));
	values.array_set(1, Variant(String("red")));
	Variant one(Variant::VARIANT_ARRAY, 1);
	one.array_set(0, Variant(1));

	// The names decide first: unless they are an array the parameters are skipped in silence.
	// After that come the type of the values and then the two sizes, and a failure in either sets
	// no property at all.
	struct Case {
		const char *label;
		Variant names;
		Variant values;
		std::vector<std::string> expected_sets;
		std::string report;
	} cases[] = {
		{ "both", names, values, { "speed", "colour" }, "" },
		{ "values nil", names, Variant(), {}, "Condition ' p_param_values.get_type() != Variant::VARIANT_ARRAY ' failed." },
		{ "count mismatch", names, one, {}, "Condition ' p_param_values.size() != p_param_names.size() ' failed." },
		{ "names nil", Variant(), values, {}, "" },
		{ "names not an array", Variant(5), values, {}, "" },
	};
	for (Case &k : cases) {
		IRef<RecordingItem> scene(memnew(RecordingItem));
		Item it = item_of(IRef<MapItemScene>(scene), 4);
		ErrorCapture cap;
		map->add_item(1, 1, 1, it, k.names, k.values);
		EXPECT_EQ(set_names(scene->sets), k.expected_sets) << k.label;
		EXPECT_EQ(cap.last(), k.report) << k.label;
		// Placed and counted either way; removal brings the total back.
		EXPECT_TRUE(map->has_item(1, 1, 1)) << k.label;
		EXPECT_TRUE(scene->get_parent() == parent) << k.label;
		EXPECT_EQ(map->edit_get_total_used_points(), 4) << k.label;
		map->remove_item(1, 1, 1);
		EXPECT_EQ(map->edit_get_total_used_points(), 0) << k.label;
	}
	IRef<RecordingItem> scene(memnew(RecordingItem));
	Item it = item_of(IRef<MapItemScene>(scene));
	map->add_item(0, 0, 0, it, names, values);
	ASSERT_EQ(scene->sets.size(), 2u);
	EXPECT_EQ(scene->sets[0].second.get_int(), 3);
	EXPECT_EQ(str(scene->sets[1].second.get_string()), "red");
}

TEST_F(MapItemsTest, NotifyWalksByKeyAndOnlyThreeSettersNotify) {
	IRef<Map> map(memnew(Map(2, 2, 4, 4, 4)));
	std::vector<std::string> calls;
	struct Place {
		int f, c, r;
		const char *tag;
	} places[] = { { 3, 0, 0, "f3" }, { 0, 1, 0, "c1" }, { 0, 0, 1, "r1" }, { 1, 0, 0, "f1" } };
	// Without an item parent nothing is told.
	std::vector<IRef<RecordingItem> > scenes;
	for (const Place &p : places) {
		IRef<RecordingItem> s(memnew(RecordingItem));
		s->calls = &calls;
		s->tag = p.tag;
		scenes.push_back(s);
	}
	{
		ErrorCapture cap;
		for (size_t i = 0; i < scenes.size(); i++) {
			Item it = item_of(IRef<MapItemScene>(scenes[i]));
			// The entry is kept even though there is nothing to attach the scene to, which is why
			// notify_items reaches it once a parent is set.
			map->add_item(places[i].f, places[i].c, places[i].r, it);
		}
		// Each placement reports the missing item parent.
		EXPECT_EQ(cap.count(), 4u);
		EXPECT_EQ(cap.last(), "Condition ' !shared ' failed. returned: __null");
	}
	map->notify_items();
	EXPECT_TRUE(calls.empty());

	map->set_item_parent(parent);
	map->notify_items();
	// The entries go by ascending key, floor + 256 * column + 65536 * row, and not by the order of
	// placing. Here the keys are 1, 3, 256 and 65536.
	EXPECT_EQ(calls, (std::vector<std::string>{ "f1:edit_mode_changed", "f3:edit_mode_changed", "c1:edit_mode_changed",
							 "r1:edit_mode_changed" }));

	// Bundles: an entered edit mode drops them once, but notifies each time.
	EXPECT_EQ(map->get_bundles()->resize(3), OK);
	calls.clear();
	map->set_edit_mode(true);
	EXPECT_EQ(map->get_bundles()->size(), 0);
	EXPECT_EQ(map->get_bundles()->resize(3), OK);
	map->set_edit_mode(true);
	// The mode was on already, so the bundles stay, but the 4 scenes are told again, which makes 8
	// calls.
	EXPECT_EQ(map->get_bundles()->size(), 3);
	EXPECT_EQ(calls.size(), 8u);

	calls.clear();
	map->edit_set_active_level(2);
	EXPECT_EQ(calls.size(), 4u);
	map->edit_set_floors_visible(1, 1);
	EXPECT_EQ(calls.size(), 8u);
	calls.clear();
	// The setters from here on store their value without telling the items. A new material reaches
	// the scenes at the next notifying call, so materials have to be set before it.
	map->edit_set_current_cell(0, 0, 0, 1, 1);
	map->edit_set_selection(0, 0, 0, 1, 1);
	map->edit_set_grid_color(Color(1, 1, 1, 1));
	map->edit_set_floor_materials(IRef<Material>(), IRef<Material>());
	map->edit_set_current_floor_material(IRef<Material>());
	map->edit_set_grid_visible(false);
	map->edit_set_path_visible(false);
	EXPECT_TRUE(calls.empty());
}

TEST_F(MapItemsTest, Skybox) {
	IRef<Map> map(memnew(Map(2, 2, 1, 4, 4)));
	IRef<SceneNode> sky(memnew(SceneNode));
	sky->set_name("sky");
	map->set_skybox(sky);
	EXPECT_TRUE(sky->get_parent() == tree);
	EXPECT_TRUE(map->get_skybox() == sky);
	// The same skybox again: detached, then attached again, without report.
	ErrorCapture cap;
	map->set_skybox(sky);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_TRUE(sky->get_parent() == tree);
	EXPECT_EQ(tree->get_child_count(), 2);
	map->set_skybox(IRef<SceneNode>());
	EXPECT_TRUE(sky->get_parent().is_null());
	EXPECT_TRUE(map->get_skybox().is_null());

	// Without a scene tree the reference is kept, attached nowhere.
	loop->set_scene_tree(IRef<SceneNode>());
	map->set_skybox(sky);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' tree.is_null() ' failed." }));
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
	EXPECT_TRUE(map->get_skybox() == sky);
	EXPECT_TRUE(sky->get_parent().is_null());
	loop->set_scene_tree(tree);
}

TEST_F(MapItemsTest, ClearDetachesEveryChildAndTheDestructorNothing) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_item_parent(parent);
	IRef<RecordingItem> a(memnew(RecordingItem));
	IRef<RecordingItem> b(memnew(RecordingItem));
	Item ia = item_of(IRef<MapItemScene>(a), 2);
	Item ib = item_of(IRef<MapItemScene>(b), 3);
	map->add_item(0, 0, 0, ia);
	map->add_item(1, 0, 0, ib);
	// A child the level never placed. Clearing takes the parent's children and not just the
	// level's own entries, so this one is detached and loses its script too.
	IRef<RecordingNode> stranger(memnew(RecordingNode("Node")));
	parent->add_child(IRef<Node>(stranger));
	map->set_next_level_id(12);
	IRef<SceneNode> sky(memnew(SceneNode));
	map->set_skybox(sky);

	map->clear();
	EXPECT_EQ(parent->get_child_count(), 0);
	EXPECT_TRUE(map->get_item_map()->empty());
	EXPECT_EQ(map->edit_get_total_used_points(), 0);
	for (auto *sets : { &a->sets, &b->sets, &stranger->sets }) {
		ASSERT_EQ(set_names(*sets), (std::vector<std::string>{ "script" }));
		EXPECT_EQ((*sets)[0].second.get_type(), Variant::NIL);
	}
	EXPECT_EQ(map->get_next_level_id(), 12);
	EXPECT_TRUE(map->get_skybox() == sky);

	// The destructor leaves the scenes where they are.
	Item again = item_of(IRef<MapItemScene>(a), 2);
	map->add_item(0, 0, 0, again);
	// Drops the last reference, since scenes hold their level weakly. The scene keeps its parent,
	// and its log still has the single entry from clear.
	map = IRef<Map>();
	EXPECT_TRUE(a->get_parent() == parent);
	EXPECT_EQ(a->sets.size(), 1u);
}

TEST_F(MapItemsTest, ItemScenesFollowTheEditorState) {
	IRef<Map> map(memnew(Map(2, 2, 10, 4, 4)));
	map->set_item_parent(parent);
	map->set_script("gameplay.lua");
	ASSERT_FALSE(map->get_game_iapi().is_null());
	IRef<Material> current = renderer->create_material();
	IRef<Material> below = renderer->create_material();
	IRef<Material> above = renderer->create_material();
	// These two calls notify nobody, so they come before the state changes that make the scenes
	// read the materials.
	map->edit_set_current_floor_material(current);
	map->edit_set_floor_materials(below, above);

	// With floor 5 active, 2 floors shown below and 1 above, the visible range is 3 to 6. Floors 3
	// and 4 get the below material, 5 the current one and 6 the above one; 2 and 7 are just out of
	// range, hidden and without material.
	struct Expect {
		int floor;
		bool visible;
		IRef<Material> material;
	} expects[] = { { 2, false, IRef<Material>() }, { 3, true, below }, { 4, true, below }, { 5, true, current },
		{ 6, true, above }, { 7, false, IRef<Material>() } };
	std::vector<Scene> scenes;
	std::vector<IRef<QuietVisual> > real;
	for (const Expect &e : expects) {
		Scene s = make_scene();
		// A real drawable node as well, below the colliding one.
		IRef<QuietVisual> v(memnew(QuietVisual));
		// Three levels down, so collecting must go on past both visual and collision nodes.
		s.col1->add_child(IRef<Node>(v));
		real.push_back(v);
		Item it = item_of(s.root);
		map->add_item(e.floor, 1, 1, it);
		scenes.push_back(s);
	}
	map->edit_set_active_level(5);
	map->edit_set_floors_visible(2, 1);
	// Nothing happens outside edit mode.
	for (const Scene &s : scenes) {
		EXPECT_TRUE(s.vis1->sets.empty());
	}
	map->set_edit_mode(true);
	for (size_t i = 0; i < scenes.size(); i++) {
		for (const IRef<RecordingNode> &v : { scenes[i].vis1, scenes[i].vis2 }) {
			EXPECT_EQ(v->visible(), expects[i].visible) << expects[i].floor;
			EXPECT_TRUE(v->extra_material() == IObjRef(expects[i].material)) << expects[i].floor;
			EXPECT_EQ(v->sets.size(), 2u);
		}
		EXPECT_TRUE(scenes[i].col1->sets.empty());
		EXPECT_EQ(real[i]->is_visible(), expects[i].visible) << expects[i].floor;
		EXPECT_TRUE(real[i]->get_extra_material() == expects[i].material) << expects[i].floor;
		EXPECT_TRUE(real[i]->is_inside_scene_tree());
	}
	// The same state again changes nothing.
	map->edit_set_active_level(5);
	EXPECT_EQ(scenes[0].vis1->sets.size(), 2u);
	// Leaving edit mode shows everything once, without material.
	map->set_edit_mode(false);
	map->set_edit_mode(false);
	for (const Scene &s : scenes) {
		// Two from entering and two from the first leaving; the second leaving adds none.
		EXPECT_EQ(s.vis2->sets.size(), 4u);
		EXPECT_TRUE(s.vis2->visible());
		EXPECT_TRUE(s.vis2->extra_material().is_null());
	}
	for (const IRef<QuietVisual> &v : real) {
		EXPECT_TRUE(v->is_visible());
		EXPECT_TRUE(v->get_extra_material().is_null());
	}

	map->clear();
	EXPECT_EQ(global_int("unloads"), 1);
	EXPECT_EQ(parent->get_child_count(), 0);
	for (const Scene &s : scenes) {
		EXPECT_FALSE(s.root->is_inside_scene_tree());
	}
}

TEST_F(MapItemsTest, CollectionOrderTeleportsAndDeadEntries) {
	Scene s = make_scene();
	IRef<MapItemScene> root = s.root;
	// Unplaced: collects nothing.
	EXPECT_EQ(root->get_position().x, -1);
	EXPECT_EQ(root->get_position().y, -1);
	EXPECT_EQ(root->get_orientation(), 0);
	// The node lists are filled by set_position with a valid floor, so before placing these calls
	// have nothing to act on.
	root->set_nodes_state(false);
	root->set_teleport_mode(true);
	EXPECT_TRUE(s.vis1->sets.empty());
	EXPECT_TRUE(s.col1->sets.empty());
	EXPECT_EQ(str(root->get_type()), "Quillmere::MapItemScene");
	EXPECT_TRUE(root->is_type("SceneNode"));
	EXPECT_TRUE(root->is_type("Node"));
	EXPECT_TRUE(root->is_type("IAPI_Layer"));

	root->set_position(0, 0, 0, 2);
	std::vector<std::string> order;
	// Each node's own log can't show which of two nodes was told first, so both taggers write to
	// one list.
	struct Tagger : public SignalTarget {
		std::vector<std::string> *order;
		std::string tag;
		void on_set(const String &p_path, const Variant &) {
			if (str(p_path) == "teleports") {
				order->push_back(tag);
			}
		}
	} t1, t2;
	t1.order = t2.order = &order;
	t1.tag = "col1";
	t2.tag = "col2";
	s.col1->set_signal.connect(&t1, &Tagger::on_set);
	s.col2->set_signal.connect(&t2, &Tagger::on_set);
	root->set_teleport_mode(true);
	// Parent before child, in index order.
	EXPECT_EQ(order, (std::vector<std::string>{ "col1", "col2" }));
	EXPECT_TRUE(s.col1->sets.back().second.get_bool());
	EXPECT_EQ(s.col1->sets.back().second.get_type(), Variant::BOOL);

	// Reflective calls.
	ErrorCapture cap;
	root->call("set_nodes_state", List<Variant>());
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' p_params.size() < 1 ' failed." }));
	EXPECT_EQ(cap.reports().back().file, "game3/map_item_scene.cpp");
	EXPECT_TRUE(s.vis1->sets.empty());
	IRef<Material> m = renderer->create_material();
	List<Variant> args;
	args.push_back(Variant(false));
	args.push_back(Variant(m));
	root->call("set_nodes_state", args);
	EXPECT_FALSE(s.vis1->visible());
	EXPECT_TRUE(s.vis1->extra_material() == IObjRef(m));

	// A dead first entry stops the walk there.
	cap.clear();
	size_t before = s.vis2->sets.size();
	// The lists don't keep nodes alive. Detaching vis1 and dropping the test's references to it
	// and to col1 destroys both, while their entries stay in the lists.
	s.root->remove_child(IRef<Node>(s.vis1));
	s.vis1 = IRef<RecordingNode>();
	// The collision node below it went with it.
	s.col1 = IRef<RecordingNode>();
	root->set_nodes_state(true);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !vis ' failed." }));
	// vis1 was the first entry, so the walk ended before reaching vis2.
	EXPECT_EQ(s.vis2->sets.size(), before);
	root->set_teleport_mode(false);
	EXPECT_EQ(cap.last(), "Condition ' !col ' failed.");
	// Placing again re-collects.
	cap.clear();
	// Collects anew, which replaces the dead entries: vis2 and col2 are what is left.
	root->set_position(0, 0, 0, 2);
	root->set_nodes_state(true);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_TRUE(s.vis2->visible());
	// set_position with floor -1 keeps the lists.
	root->set_position(-1, 5, 5, 1);
	root->set_teleport_mode(true);
	// Two entries from the first pass and one from col2 now; the call that met the dead col1 added
	// none.
	EXPECT_EQ(order.size(), 3u);
}

TEST_F(MapItemsTest, SceneHoldsItsLevelWeakly) {
	IRef<MapItemScene> scene(memnew(MapItemScene));
	EXPECT_TRUE(scene->get_map().is_null());
	{
		IRef<Map> map(memnew(Map(2, 2, 1, 2, 2)));
		map->set_item_parent(parent);
		Item it = item_of(scene);
		map->add_item(0, 0, 0, it);
		EXPECT_TRUE(scene->get_map() == map);
	}
	// The block held the last reference to the level, and the weak one in the scene reads as null
	// once it is gone.
	EXPECT_TRUE(scene->get_map().is_null());
	// Nothing to do without a level.
	scene->edit_mode_changed();
	scene->set_map(IRef<Map>());
	EXPECT_TRUE(scene->get_map().is_null());
}

TEST_F(MapItemsTest, EditModeCollectsNodesAddedLater) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_item_parent(parent);
	IRef<MapItemScene> scene(memnew(MapItemScene));
	Item it = item_of(scene);
	map->add_item(0, 0, 0, it);
	IRef<RecordingNode> late(memnew(RecordingNode("VisualNode")));
	// The scene was placed while it had no children, so its list is empty and this node is not in
	// it.
	scene->add_child(IRef<Node>(late));
	map->set_edit_mode(true);
	// Added after placement, outside edit mode: not collected yet.
	EXPECT_TRUE(late->sets.empty());
	// Configuring in edit mode collects again.
	scene->event_signal.call(Node::EVENT_CONFIGURE);
	map->edit_set_active_level(1);
	EXPECT_FALSE(late->sets.empty());
}
