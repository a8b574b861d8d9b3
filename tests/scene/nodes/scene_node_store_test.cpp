/*
 * Tests scenes against an SQL object store: which nodes a scene owns and writes, how a load
 * rebuilds them, and how instances, shared resources and bad streams are handled. The fixture
 * opens a database in a temporary directory and registers the engine types and three test types
 * with persist. Most tests build a tree with make and attach, save it and load it back by the ID
 * that saving gave. Scripts and meshes write to one log through static pointers that the fixture
 * sets and clears, so the order of calls can be compared as text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "main/main.h"
#include "scene/nodes/camera_node.h"
#include "scene/nodes/collision_node.h"
#include "scene/nodes/dummy_node.h"
#include "scene_test_script.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "support/sql_object_store.h"
#include "support/temp_dir.h"

using scene_env::text;

namespace {

// A resource that asks to be stored on its own before the scene, and may
// refer to another through "other".
class TestMesh : public IAPI {
public:
	String label;
	IRef<IAPI> other;
	// Static because meshes made by the factory during a load also have to log, and a test has no
	// chance to set a pointer on those. It is null outside the fixture, hence the check in call.
	inline static std::vector<std::string> *log = nullptr;

	String get_type() const override { return "TestMesh"; }
	bool is_type(String p_type) const override { return p_type == "TestMesh" || IAPI::is_type(p_type); }
	void set(String p_path, const Variant &p_value) override {
		if (p_path == "label") {
			label = p_value.get_string();
		} else if (p_path == "other") {
			other = IRef<IAPI>(p_value.get_IOBJ());
		}
	}
	Variant get(String p_path) const override {
		if (p_path == "label") {
			return Variant(label);
		}
		if (p_path == "other") {
			return Variant(other);
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		p_list->push_back(PropertyInfo(Variant::STRING, "label"));
		// Being of object type, this entry is what leads the presave walk from one mesh to the
		// next.
		p_list->push_back(PropertyInfo(Variant::IOBJ, "other"));
	}
	// Answering true to needs_presave marks the mesh for storing on its own. Each call is logged
	// with the label, so the log shows which mesh was asked and when.
	Variant call(String p_method, const List<Variant> &) override {
		if (log) {
			log->push_back(text(label) + " " + text(p_method));
		}
		return p_method == "needs_presave" ? Variant(true) : Variant();
	}
	static IRef<IAPI> _iapi_default_instance_func(const String &, const Table<String, Variant> &) { return IRef<IAPI>(memnew(TestMesh)); }
};

// A node that refers to a mesh.
class MeshHolder : public Node {
public:
	IRef<IAPI> mesh;
	String get_type() const override { return "MeshHolder"; }
	bool is_type(String p_type) const override { return p_type == "MeshHolder" || Node::is_type(p_type); }
	void _set(const String &p_path, const Variant &p_value) {
		if (p_path == "mesh") {
			mesh = IRef<IAPI>(p_value.get_IOBJ());
		}
	}
	// For other paths r_value is left alone, so an answer given by another handler on the same
	// signal stays.
	void _get(const String &p_path, Variant &r_value) {
		if (p_path == "mesh") {
			r_value = Variant(mesh);
		}
	}
	void _list(List<IAPI::PropertyInfo> *p_list) { p_list->push_back(IAPI::PropertyInfo(Variant::IOBJ, "mesh")); }
	MeshHolder() {
		set_signal.connect(this, &MeshHolder::_set);
		get_signal.connect(this, &MeshHolder::_get);
		get_property_list_signal.connect(this, &MeshHolder::_list);
	}
	static IRef<IAPI> _iapi_default_instance_func(const String &, const Table<String, Variant> &) { return IRef<IAPI>(memnew(MeshHolder)); }
};

template <class T>
IRef<T> make(const char *p_name) {
	IRef<T> n(memnew(T));
	n->set_name(p_name);
	return n;
}

// Adds p_child under p_parent, owned by p_owner.
void attach(const IRef<Node> &p_parent, const IRef<Node> &p_child, const IRef<SceneNode> &p_owner) {
	p_parent->add_child(p_child);
	// The owner is set only once the child is in the tree. With a null owner the node stays in the
	// tree unowned, and the scene does not list it as one of its own.
	if (!p_owner.is_null()) {
		p_child->set_owner(p_owner);
	}
}

std::vector<std::string> paths(const List<SceneNode::FChildData> &p_list) {
	std::vector<std::string> out;
	for (const List<SceneNode::FChildData>::Iterator *e = p_list.begin(); e; e = e->next()) {
		out.push_back(text(e->get().path));
	}
	return out;
}

Matrix4 moved(float p_x, float p_y, float p_z) {
	Matrix4 m;
	// The rotation makes the matrix differ from the identity in more than its translation, so a
	// round trip that lost the basis would show.
	m.rotate_y(0.5f);
	m.set_translation(Vector3(p_x, p_y, p_z));
	return m;
}

class SceneStoreTest : public SceneEnvTest {
protected:
	// Declared before objects, so that the directory outlasts the database file opened in it.
	TempDir dir;
	std::unique_ptr<SqlObjectStore> objects;
	// Borrowed from objects and valid only until TearDown resets that.
	IAPI_DB_SQL *store = nullptr;
	std::vector<std::string> log;

	void SetUp() override {
		SceneEnvTest::SetUp();
		objects.reset(new SqlObjectStore(dir / "objects.db"));
		store = objects->store;
		persist->set_db(store);
		Main::register_engine_types();
		// A load makes objects from their stored type names, so the test types need registering as
		// well as the engine's.
		persist->register_type("TestScript", TestScript::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
		persist->register_type("TestMesh", TestMesh::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
		persist->register_type("MeshHolder", MeshHolder::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
		TestScript::factory_log = &log;
		TestMesh::log = &log;
	}

	void TearDown() override {
		// These pointers are static and the log belongs to the fixture, so they are cleared before
		// it goes.
		TestScript::factory_log = nullptr;
		TestMesh::log = nullptr;
		persist->set_db(nullptr);
		objects.reset();
		SceneEnvTest::TearDown();
	}

	// A stored scene: root "Stored" with an owned "Crate", an owned
	// "Crate/Lid" and a script.
	int store_scene() {
		// The tree built here is released on return and the caller gets only the ID, so tests
		// reach the scene through the store.
		IRef<SceneNode> root = make<SceneNode>("Stored");
		attach(root, make<DummyNode>("Crate"), root);
		attach(root->get_node("Crate"), make<DummyNode>("Lid"), root);
		IRef<TestScript> s(memnew(TestScript));
		s->log = &log;
		root->set_script(s);
		EXPECT_EQ(persist->save(root, "scenes/stored"), OK);
		return root->get_ID();
	}
};

} // namespace

TEST_F(SceneStoreTest, OwnedNodesInDepthFirstOrderSkippingNestedScenes) {
	IRef<SceneNode> root = make<SceneNode>("Root");
	attach(root, make<DummyNode>("A"), root);
	// B has no owner and is not listed itself, but the walk still passes through it and finds C,
	// hence "B/C".
	attach(root, make<DummyNode>("B"), IRef<SceneNode>());
	attach(root->get_node("B"), make<DummyNode>("C"), root);
	IRef<SceneNode> nested = make<SceneNode>("Sub");
	attach(root, nested, root);
	attach(nested, make<DummyNode>("Inner"), nested);
	// Inner belongs to the nested scene and is left out. Deep lies below it but belongs to the
	// root, so it is listed with its full path.
	attach(nested->get_node("Inner"), make<DummyNode>("Deep"), root);

	List<SceneNode::FChildData> list;
	SceneNode::get_owned_childs(root, root, "", &list);
	EXPECT_EQ(paths(list), (std::vector<std::string>{ "A", "B/C", "Sub", "Sub/Inner/Deep" }));
	EXPECT_TRUE(IRef<Node>(list.begin()->get().node) == root->get_node("A"));
	// The listed paths also work as property names behind the "_childs_/" prefix, and a path that
	// leads nowhere reads as an empty reference.
	EXPECT_TRUE(root->get("_childs_/B/C").get_IOBJ() == root->get_node("B/C"));
	EXPECT_TRUE(root->get("_childs_/Nothing").get_IOBJ().is_null());
}

TEST_F(SceneStoreTest, WritingOwnedNodeEntries) {
	IRef<SceneNode> root = make<SceneNode>("Root");
	ErrorCapture cap;
	// The part before the last slash names the parent. There is no node X, so Y is not added
	// anywhere.
	root->set("_childs_/X/Y", Variant(IRef<Node>(make<DummyNode>("Y"))));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' parent_node.is_null() ' failed." });
	EXPECT_EQ(root->get_child_count(), 0);

	cap.clear();
	// The last part of the path does not rename the node: written as "Y", it keeps its own name
	// and is found as "Z".
	root->set("_childs_/Y", Variant(IRef<Node>(make<DummyNode>("Z"))));
	EXPECT_EQ(cap.count(), 0u);
	IRef<Node> z = root->get_node("Z");
	ASSERT_FALSE(z.is_null());
	EXPECT_TRUE(z->get_owner() == root);

	root->set("_childs_/Z/W", Variant(IRef<Node>(make<DummyNode>("W"))));
	EXPECT_TRUE(root->get_node("Z/W")->get_owner() == root);

	// An integer holds no object, so the node reference made from it is null.
	root->set("_childs_/Q", Variant(5));
	EXPECT_EQ(cap.last(), "Condition ' node.is_null() ' failed.");

	// A node already in another tree is refused and keeps its owner.
	IRef<SceneNode> other = make<SceneNode>("Other");
	IRef<Node> taken = make<DummyNode>("Taken");
	attach(other, taken, other);
	cap.clear();
	root->set("_childs_/Taken", Variant(taken));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !p_child->get_parent().is_null() ' failed. returned: true" });
	// The owner may change only after the node has been added. Otherwise a refused node would
	// belong to a scene whose tree it is not in.
	EXPECT_TRUE(taken->get_owner() == other);
	EXPECT_TRUE(taken->get_parent() == other);
}

TEST_F(SceneStoreTest, RoundTripRestoresTheTreeAndSetsTheScriptLast) {
	IRef<SceneNode> root = make<SceneNode>("Level");
	IRef<DummyNode> a = make<DummyNode>("A");
	attach(root, a, root);
	a->set_local_matrix(moved(1, 2, 3));
	a->set_process_flags(Node::MODE_FLAG_GAME | Node::CALLBACK_FLAG_POST);
	IRef<CameraNode> cam = make<CameraNode>("Cam");
	attach(a, cam, root);
	cam->set_local_matrix(moved(-4, 5, 6));
	IRef<DummyNode> marker = make<DummyNode>("Marker");
	attach(root, marker, root);
	// Marker covers the other matrix mode, so after loading its global matrix is compared, where A
	// and Cam compare the local one.
	marker->set_matrix_mode(Node::MATRIX_MODE_GLOBAL);
	marker->set_global_matrix(moved(7, 8, 9));
	IRef<CollisionNode> floor = make<CollisionNode>("Floor");
	attach(root, floor, root);
	floor->set("flags", Variant(5));
	IRef<TestScript> s(memnew(TestScript));
	s->log = &log;
	root->set_script(s);
	ASSERT_EQ(persist->save(root, "scenes/level"), OK);
	int id = root->get_ID();
	ASSERT_GE(id, 0);

	// Drops the lines written while the scene was built, so the log below holds only what the load
	// did.
	log.clear();
	IRef<SceneNode> loaded(persist->load(id));
	ASSERT_FALSE(loaded.is_null());
	EXPECT_EQ(text(loaded->get_name()), "Level");
	// A, Marker and Floor are the direct children, and Cam is below A. The script's construct line
	// must show the same 3.
	ASSERT_EQ(loaded->get_child_count(), 3);
	IRef<Node> la = loaded->get_node("A");
	IRef<Node> lcam = loaded->get_node("A/Cam");
	IRef<Node> lfloor = loaded->get_node("Floor");
	ASSERT_FALSE(la.is_null());
	ASSERT_FALSE(lcam.is_null());
	ASSERT_FALSE(lfloor.is_null());
	EXPECT_EQ(text(la->get_type()), "DummyNode");
	EXPECT_EQ(text(lcam->get_type()), "CameraNode");
	EXPECT_TRUE(la->get_local_matrix() == moved(1, 2, 3));
	EXPECT_EQ(la->get_process_flags(), (unsigned int)(Node::MODE_FLAG_GAME | Node::CALLBACK_FLAG_POST));
	EXPECT_TRUE(lcam->get_local_matrix() == moved(-4, 5, 6));
	IRef<Node> lmarker = loaded->get_node("Marker");
	ASSERT_FALSE(lmarker.is_null());
	EXPECT_EQ(lmarker->get_matrix_mode(), Node::MATRIX_MODE_GLOBAL);
	EXPECT_TRUE(lmarker->get_global_matrix() == moved(7, 8, 9));
	EXPECT_EQ(lfloor->get("flags").get_int(), 5);
	for (const IRef<Node> &n : { la, lcam, lfloor }) {
		EXPECT_TRUE(n->get_owner() == loaded);
	}
	// The script came after the whole tree.
	ASSERT_FALSE(loaded->get_script_instance().is_null());
	std::string n = std::to_string(TestScriptInstance::made);
	// Then the script's own stored properties.
	EXPECT_EQ(log, (std::vector<std::string>{ n + " construct children=3", n + " set speed=1" }));
}

TEST_F(SceneStoreTest, InstanceOwnsTheStoredNodesAndIsStoredByReference) {
	int id = store_scene();
	Table<String, Variant> params;
	params.set("instance_from", Variant(id));
	int made_before = TestScriptInstance::made;
	IRef<SceneNode> inst(persist->instance_type("SceneNode", params));
	ASSERT_FALSE(inst.is_null());
	EXPECT_TRUE(inst->is_scene_instance());
	// The instance is not the stored object itself, so it has no ID of its own, and the stored ID
	// is reported only as its source.
	EXPECT_EQ(inst->get_ID(), -1);
	EXPECT_EQ(inst->get_instanced_from_ID(), id);
	EXPECT_EQ(inst->get("instance_from").get_int(), id);
	EXPECT_TRUE(inst->get_node("Crate/Lid")->get_owner() == inst);
	// The stored scene's script is not set on an instance.
	EXPECT_TRUE(inst->get_script().is_null());
	// An unchanged count shows that no script instance was made at all, not that one was made and
	// dropped again.
	EXPECT_EQ(TestScriptInstance::made, made_before);

	List<IAPI::PropertyInfo> list;
	inst->get_property_list(&list);
	std::vector<std::string> tail;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		// Searching backwards from position 0 can match only at the very start, so the result is 0
		// exactly when the path has the prefix.
		EXPECT_NE(text(e->get().path).rfind("_childs_/", 0), 0u);
	}
	EXPECT_EQ(text(list[list.size() - 2].path), "instance_from");
	EXPECT_EQ(text(list[list.size() - 1].path), "script");

	// A scene that holds the instance stores it by reference and gets back
	// the stored nodes through it.
	IRef<SceneNode> outer = make<SceneNode>("Outer");
	// The new name belongs to the instance and not to the stored scene. Finding "Placed" after the
	// load shows that the outer scene keeps it next to the reference.
	inst->set_name("Placed");
	attach(outer, inst, outer);
	ASSERT_EQ(persist->save(outer, "scenes/outer"), OK);
	IRef<SceneNode> back(persist->load(outer->get_ID()));
	ASSERT_FALSE(back.is_null());
	IRef<SceneNode> placed(back->get_node("Placed"));
	ASSERT_FALSE(placed.is_null());
	EXPECT_TRUE(placed->is_scene_instance());
	EXPECT_EQ(placed->get_instanced_from_ID(), id);
	// The inner nodes are made anew from the referenced scene, so they belong to the instance and
	// not to the outer scene, which owns just the instance.
	EXPECT_TRUE(placed->get_node("Crate/Lid")->get_owner() == placed);
	EXPECT_TRUE(placed->get_owner() == back);
}

TEST_F(SceneStoreTest, InstancingFromABadIDGivesNothing) {
	Table<String, Variant> params;
	params.set("instance_from", Variant(999));
	ErrorCapture cap;
	// The factory is called directly and not through persist->instance_type, so the last report is
	// the factory's own.
	IRef<IAPI> made = SceneNode::_iapi_default_instance_func("SceneNode", params);
	EXPECT_TRUE(made.is_null());
	EXPECT_EQ(cap.last(), "Condition ' ref.is_null() ' failed. returned: IRef<IAPI>()");
	EXPECT_EQ(cap.reports().back().file, "scene/nodes/scene_node.cpp");
}

TEST_F(SceneStoreTest, SceneThatInstancesItselfLoadsWithTheReEnteredCopyEmpty) {
	int id = store_scene();
	IRef<SceneNode> stored(persist->load(id));
	ASSERT_FALSE(stored.is_null());
	Table<String, Variant> params;
	params.set("instance_from", Variant(id));
	IRef<SceneNode> inst(persist->instance_type("SceneNode", params));
	ASSERT_FALSE(inst.is_null());
	inst->set_name("Again");
	attach(stored, inst, stored);
	ASSERT_EQ(persist->save(stored, ""), OK);
	// The ID has to stay the same. Under a new one the instance inside would refer to a different
	// object than the scene that holds it, and the load would not re-enter itself.
	ASSERT_EQ(stored->get_ID(), id);
	stored = IRef<SceneNode>();
	inst = IRef<SceneNode>();

	// Loaded: the scene's own nodes and script, and its instance of itself,
	// which re-enters the scene being loaded, cut with its report and left
	// empty.
	const std::string cut = "Condition ' ref.is_null() ' failed. returned: IRef<IAPI>()";
	ErrorCapture cap;
	IRef<SceneNode> loaded(persist->load(id));
	ASSERT_FALSE(loaded.is_null());
	std::vector<std::string> messages = cap.messages();
	EXPECT_NE(std::find(messages.begin(), messages.end(), cut), messages.end());
	// Unbounded nesting would add reports at each level, so a small total shows that the load
	// stopped soon after the cut.
	EXPECT_LT(cap.count(), 10u);
	EXPECT_TRUE(loaded->get_node("Crate/Lid")->get_owner() == loaded);
	EXPECT_TRUE(loaded->get_node("Again").is_null());
	EXPECT_FALSE(loaded->get_script_instance().is_null());

	// Instanced: the stored nodes, the inner copy cut the same way.
	cap.clear();
	IRef<SceneNode> placed(persist->instance_type("SceneNode", params));
	ASSERT_FALSE(placed.is_null());
	// Here the cut must be the very first report, while the load above only needs it somewhere in
	// the list.
	EXPECT_EQ(cap.messages().front(), cut);
	EXPECT_LT(cap.count(), 10u);
	EXPECT_TRUE(placed->is_scene_instance());
	EXPECT_TRUE(placed->get_node("Crate/Lid")->get_owner() == placed);
	EXPECT_TRUE(placed->get_node("Again").is_null());

	// And loaded again, as often as wanted.
	cap.clear();
	// A load that left its scene marked as being loaded would make this one fail, so the repeat
	// shows that the state is cleared after a cut.
	EXPECT_FALSE(IRef<SceneNode>(persist->load(id)).is_null());
	EXPECT_LT(cap.count(), 10u);
}

TEST_F(SceneStoreTest, PresaveStoresMarkedResourcesUnderThePropertyPath) {
	IRef<SceneNode> root = make<SceneNode>("Room");
	IRef<MeshHolder> first = make<MeshHolder>("First");
	IRef<MeshHolder> second = make<MeshHolder>("Second");
	attach(root, first, root);
	attach(root, second, root);
	IRef<TestMesh> m1(memnew(TestMesh));
	m1->label = "m1";
	IRef<TestMesh> m2(memnew(TestMesh));
	m2->label = "m2";
	// The two refer to each other: the walk must end.
	m1->other = m2;
	first->mesh = m1;
	// Second leads to m2 again after the walk from First has already dealt with it, and the log
	// must show m2 only once.
	second->mesh = m2;

	ErrorCapture cap;
	// The walk reaches m1 through First and goes on to m2 before it asks m1 anything. A resource
	// is thus handled after those it refers to.
	root->presave_owned_shared_data("res/room");
	// m2 is reached through m1 first and stored under m1's path + "/other".
	EXPECT_EQ(log, (std::vector<std::string>{ "m2 needs_presave", "m2 make_local_files", "m1 needs_presave", "m1 make_local_files" }));
	ASSERT_NE(m1->get_ID(), -1);
	ASSERT_NE(m2->get_ID(), -1);
	// The path is made of the given base and the property name, with a slash in front. The name of
	// the node, First, is not part of it, which is why two holders can ask for the same path.
	EXPECT_EQ(text(store->get_path(m1->get_ID())), "/res/room/mesh");
	EXPECT_EQ(text(store->get_path(m2->get_ID())), "/res/room/mesh/other");

	// A second pass stores them again under their paths, without walking
	// into them.
	log.clear();
	// A different base path is given on purpose: meshes that already have an ID must stay where
	// they are.
	root->presave_owned_shared_data("elsewhere");
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(text(store->get_path(m1->get_ID())), "/res/room/mesh");

	// Two unrelated meshes under the same property ask for the same path:
	// the store gives the second a free variant and both load back.
	IRef<SceneNode> hall = make<SceneNode>("Hall");
	IRef<MeshHolder> h1 = make<MeshHolder>("H1");
	IRef<MeshHolder> h2 = make<MeshHolder>("H2");
	attach(hall, h1, hall);
	attach(hall, h2, hall);
	IRef<TestMesh> a(memnew(TestMesh));
	a->label = "a";
	IRef<TestMesh> b(memnew(TestMesh));
	b->label = "b";
	h1->mesh = a;
	h2->mesh = b;
	hall->presave_owned_shared_data("hall");
	EXPECT_EQ(text(store->get_path(a->get_ID())), "/hall/mesh");
	EXPECT_EQ(text(store->get_path(b->get_ID())), "/hall/mesh-2");
	ASSERT_EQ(persist->save(hall, "hall"), OK);
	IRef<SceneNode> back(persist->load(hall->get_ID()));
	ASSERT_FALSE(back.is_null());
	IRef<MeshHolder> b1(back->get_node("H1"));
	IRef<MeshHolder> b2(back->get_node("H2"));
	ASSERT_FALSE(b1.is_null());
	ASSERT_FALSE(b2.is_null());
	// The labels tell the two meshes apart. Had the second overwritten the first, both holders
	// would load the same label.
	EXPECT_EQ(text(IRef<TestMesh>(b1->mesh)->label), "a");
	EXPECT_EQ(text(IRef<TestMesh>(b2->mesh)->label), "b");

	// An entry that refers to nothing is reported and passed over.
	IRef<MeshHolder> empty = make<MeshHolder>("Empty");
	attach(hall, empty, hall);
	cap.clear();
	// The node's mesh is null, so its one object entry is skipped with a report and the loop over
	// the properties goes on. A null node, tried below, ends the call with a different report.
	hall->save_node_shared_data("hall", WeakRef<IAPI>(empty.ptr()));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' iapi.is_null() ' failed. Continuing..:" });
	cap.clear();
	hall->save_node_shared_data("hall", WeakRef<IAPI>());
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_node.is_null() ' failed." });
}

TEST_F(SceneStoreTest, StoredObjectsWithHugeCountsAreRefusedWithinTheBound) {
	struct Case {
		const char *file;
		const char *report;
	} cases[] = {
		{ "variant-inline-particle-descriptors.bin", "Condition ' p_number>MAX_DESCRIPTORS ' failed." },
		{ "variant-inline-skeleton-bones.bin", "Condition ' p_count>MAX_BONES ' failed." },
		// Within the bound, but with no bone entries to pay for the bones.
		{ "variant-inline-skeleton-bone-entries.bin", "Condition ' bones.size()>stream_entries ' failed. returned: ERR_INVALID_DATA" },
		{ "variant-inline-convex-indices.bin", "Condition ' face_index_total>MAX_FACE_INDICES ' failed. returned: IRef<IAPI>()" },
	};
	// The variable gives the root of the source tree. When it is not set, the sample path is taken
	// relative to the current directory.
	const char *root = getenv("ENGINE_SOURCE_DIR");
	for (const Case &k : cases) {
		std::string path = std::string(root ? root : ".") + "/fuzz/regressions/engine_objects/" + k.file;
		FILE *f = fopen(path.c_str(), "rb");
		ASSERT_TRUE(f) << path;
		std::vector<unsigned char> bytes;
		// An int and not a char, so that EOF stays distinct from a byte of value 255.
		int c;
		while ((c = fgetc(f)) != EOF) {
			bytes.push_back((unsigned char)c);
		}
		fclose(f);
		// Created once the file is in memory, so that the watch covers the deserializing and not
		// the growth of the byte vector.
		LargestAllocation largest;
		ErrorCapture cap;
		{
			// The reader and the value are destroyed at the end of this block, so a report made
			// during their destruction is also among the messages read below.
			DeserializerBuffer in(bytes.data(), (int)bytes.size());
			Variant v;
			v.deserialize(&in);
		}
		std::vector<std::string> messages = cap.messages();
		EXPECT_NE(std::find(messages.begin(), messages.end(), k.report), messages.end()) << k.file;
		// The size check depends on the watch being able to measure. Where it cannot, only the
		// report is checked.
		if (largest.available()) {
			// The limit applies to the largest single allocation, not to the sum, and comes to
			// 67108864 bytes.
			EXPECT_LT(largest.bytes(), (size_t)64 * 1024 * 1024) << k.file;
		}
	}
}

// A row made outside the store with the creation parameters of an object
// whose elements its stream pays for, and no data: the counts make the
// elements, the row gives no entry for any of them, so the load is refused
// as a row with data but no entries would be. The same row with the data
// the store writes loads.
TEST_F(SceneStoreTest, ARowWithoutDataPaysForTheElementsItsCountsMake) {
	IRef<ConvexPolygonVolume> box(memnew(ConvexPolygonVolume(Vector3(1, 2, 3))));
	SerializerArray params;
	ASSERT_EQ(box->serialize_creation_params(&params), OK);
	// Counts and contents go to two separate streams, matching the creation_params and data
	// columns, so a row can be made with one and without the other.
	SerializerArray data;
	ASSERT_EQ(box->serialize(&data, IAPI::USAGE_DATABASE), OK);
	auto blob = [&](const SerializerArray &p_stream) {
		// The read access object has to live while its pointer is in use, so the SQL text is made
		// before the lambda returns.
		DVectorRead<Uint8> bytes(p_stream.get_array());
		return objects->client->make_blob(bytes.ptr(), bytes.size());
	};
	// The IDs 40 and 41 are chosen by hand. The test saves nothing else into its database, so they
	// do not collide with others.
	ASSERT_EQ(objects->client->query("INSERT INTO objects (id, path, type, creation_params, data) VALUES (40, '/bare_box', "
									 "'ConvexPolygonVolume', " + blob(params) + ", NULL);"), OK);
	ASSERT_EQ(objects->client->query("INSERT INTO objects (id, path, type, creation_params, data) VALUES (41, '/box', "
									 "'ConvexPolygonVolume', " + blob(params) + ", " + blob(data) + ");"), OK);
	{
		ErrorCapture cap;
		EXPECT_TRUE(persist->load(40).is_null());
		std::vector<std::string> messages = cap.messages();
		EXPECT_NE(std::find(messages.begin(), messages.end(), "Condition ' stream_entries.faces<face_count ' failed. returned: ERR_INVALID_DATA"),
				messages.end());
	}
	IRef<ConvexPolygonVolume> loaded = persist->load(41);
	ASSERT_FALSE(loaded.is_null());
	// A box has 12 edges. The count shows that the elements were made, and the corner compared
	// below shows that the data stream filled them.
	EXPECT_EQ(loaded->get("edge_count").get_int(), 12);
	Vector3 corner = loaded->get("verts/0").get_vector3();
	Vector3 written = box->get("verts/0").get_vector3();
	// Compared without a tolerance, since storing must give back the same float values.
	EXPECT_TRUE(corner.x == written.x && corner.y == written.y && corner.z == written.z);
}
