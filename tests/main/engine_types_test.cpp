/*
 * Checks which object types constructing a Main registers with the persist object, and how objects
 * of those types are then made, saved and loaded. The fixture registers IAPIData first, then each
 * test constructs a HeadlessMain, whose base constructor adds the rest of the table. The tests
 * read the result back through persist, so the order of fixture, error capture and platform object
 * decides which refusals are counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileio/iapi_data.h"
#include "main/main.h"
#include "scene/nodes/camera_node.h"
#include "support/error_capture.h"
#include "support/scene_env.h"
#include "support/sql_object_store.h"
#include "support/temp_dir.h"

using scene_env::text;

namespace {

// The platform object without a window.
class HeadlessMain : public Main {
public:
	void set_mouse_show(bool) override {}
	void set_mouse_grab(bool) override {}
	bool is_mouse_grab() const override { return false; }
	void get_mouse_pos(int &r_x, int &r_y) const override { r_x = r_y = 0; }
	void set_window_title(String) override {}
	void set_video_mode(const VideoMode &) override {}
	VideoMode get_video_mode() const override { return VideoMode(); }
	void get_fullscreen_mode_list(List<VideoMode> *) const override {}
	String get_platform_name() override { return "Headless"; }
	String get_OS_name() override { return "Test"; }
	void set_main_loop(MainLoop *) override {}
	MainLoop *get_main_loop() override { return nullptr; }
	void run() override {}
	uint32_t get_running_time() override { return 0; }
	void delay(unsigned int) override {}
};

// What one registered type is expected to look like; type is both the name looked up in persist
// and the name a made object must report.
struct Row {
	const char *type;
	bool singleton;
	const char *supplier;
	// Made without creation parameters.
	bool plain;
};

// One row for each of the 24 types expected after construction. A type added to the engine's table
// needs a row here, and the literal 24 raised in the tests that count types and refusals.
const Row ROWS[] = {
	{ "IAPIData", false, "", true },
	{ "PlaneVolume", true, "", false },
	{ "SphereVolume", true, "", false },
	{ "ConvexPolygonVolume", true, "", false },
	{ "TriangleMeshVolume", true, "", true },
	{ "CameraNode", false, "", true },
	{ "CameraFollowNode", false, "", true },
	{ "CameraFPSNode", false, "", true },
	{ "CollisionNode", false, "", true },
	{ "RigidBodyNode", false, "", true },
	{ "DummyNode", false, "", true },
	{ "Node", false, "", true },
	{ "MeshNode", false, "", true },
	{ "PrimitiveListNode", false, "", true },
	{ "ParticleSystemNode", false, "", true },
	{ "SkeletonNode", false, "", true },
	{ "SceneNode", false, "", true },
	{ "AnimationNode", false, "", true },
	{ "SplineNode", false, "", true },
	{ "AudioSample", true, "", false },
	{ "AudioStreamOGGVorbis", false, "AudioStream", true },
	{ "AudioStreamXM", false, "AudioStream", true },
	{ "Animation", true, "", true },
	{ "AnimationSet", true, "", true },
};

class EngineTypesTest : public SceneEnvTest {
protected:
	void SetUp() override {
		// The base set-up has to come first, since persist is used right after it.
		SceneEnvTest::SetUp();
		// As the program entry does before any script runs.
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
	}
};

} // namespace

TEST_F(EngineTypesTest, ConstructorRegistersTheTableRefusingOnlyIAPIData) {
	// Capturing starts before the platform object exists because the registering, and so the
	// refusal, happens inside its constructor.
	ErrorCapture cap;
	HeadlessMain main_object;
	// A single message means that only IAPIData, already registered by SetUp, was refused.
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' type_info_table.has(p_type) ' failed." });
	EXPECT_EQ(cap.reports()[0].file, "types/iapi/iapi_persist.cpp");
	EXPECT_EQ(Main::get_singleton(), &main_object);

	List<String> registered;
	persist->get_registered_types(&registered);
	// One type from SetUp plus the 23 the constructor added; the refused duplicate adds nothing.
	EXPECT_EQ(registered.size(), 24);
	for (const Row &row : ROWS) {
		SCOPED_TRACE(row.type);
		IAPI::MethodInfo hints = persist->get_creation_param_hints(row.type);
		EXPECT_EQ(text(hints.name), "");
		EXPECT_EQ(hints.parameters.size(), 0);
		// Types such as PlaneVolume are checked for registration only, as the empty table passed
		// below would not suit them.
		if (!row.plain) {
			continue;
		}
		IRef<IAPI> made = persist->instance_type(row.type, Table<String, Variant>());
		ASSERT_FALSE(made.is_null());
		EXPECT_EQ(text(made->get_type()), row.type);
	}

	List<String> streams;
	persist->get_suppliers("AudioStream", &streams);
	std::vector<std::string> names;
	for (const List<String>::Iterator *e = streams.begin(); e; e = e->next()) {
		names.push_back(text(e->get()));
	}
	// Sorted so that the check does not depend on the order in which suppliers are listed.
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{ "AudioStreamOGGVorbis", "AudioStreamXM" }));

	// Drops the IAPIData refusal, so that the count of 3 below is one error for each unregistered
	// name.
	cap.clear();
	EXPECT_TRUE(persist->instance_type("PhysicsBodyNode", Table<String, Variant>()).is_null());
	EXPECT_TRUE(persist->instance_type("VisualNode", Table<String, Variant>()).is_null());
	EXPECT_TRUE(persist->instance_type("RoomNode", Table<String, Variant>()).is_null());
	EXPECT_EQ(cap.count(), 3u);
}

TEST_F(EngineTypesTest, SingletonFlagsDecideWhetherLoadsShareAnObject) {
	TempDir dir;
	// Declared after dir, so the store is destroyed before its directory.
	SqlObjectStore objects(dir / "objects.db");
	persist->set_db(objects.store);
	{
		HeadlessMain main_object;
		Table<String, Variant> radius;
		radius.set("radius", Variant(1.5));
		IRef<IAPI> sphere = persist->instance_type("SphereVolume", radius);
		IRef<IAPI> camera = persist->instance_type("CameraNode", Table<String, Variant>());
		ASSERT_FALSE(sphere.is_null());
		ASSERT_EQ(persist->save(sphere, "sphere"), OK);
		ASSERT_EQ(persist->save(camera, "camera"), OK);
		// Loading twice by the same ID shows the difference: SphereVolume gives one shared object,
		// CameraNode a new one each time.
		IRef<IAPI> s1 = persist->load(sphere->get_ID());
		IRef<IAPI> s2 = persist->load(sphere->get_ID());
		IRef<IAPI> c1 = persist->load(camera->get_ID());
		IRef<IAPI> c2 = persist->load(camera->get_ID());
		ASSERT_FALSE(s1.is_null());
		ASSERT_FALSE(c1.is_null());
		EXPECT_TRUE(s1 == s2);
		EXPECT_FALSE(c1 == c2);
	}
	// Detaches the store while it still exists, as objects is destroyed when the body ends.
	persist->set_db(nullptr);
}

TEST_F(EngineTypesTest, PlainFactoriesIgnoreParametersAndInitOnce) {
	HeadlessMain main_object;
	Table<String, Variant> params;
	params.set("projection_matrix", Variant(3));
	params.set("name", Variant("ignored"));
	// Called directly with a name that is not registered: the factory makes its own class whatever
	// name it is given.
	IRef<IAPI> made = CameraNode::_iapi_default_instance_func("Anything", params);
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(text(made->get_type()), "CameraNode");
	EXPECT_EQ(text(made->get("name").get_string()), "");
	// The expected value comes from a fresh CameraNode, so the 3 passed in must have had no
	// effect.
	EXPECT_TRUE(made->get("projection_matrix").get_matrix4() == CameraNode().get_projection_matrix());

	// The first strong reference ran init once: one camera child.
	IRef<Node> orbit(persist->instance_type("CameraFPSNode", params));
	ASSERT_FALSE(orbit.is_null());
	EXPECT_EQ(orbit->get_child_count(), 1);
}

TEST_F(EngineTypesTest, ASecondPlatformObjectIsRefusedEveryTypeAndBecomesTheSingleton) {
	HeadlessMain first;
	// Created after first, so that object's own IAPIData refusal is not counted; the 24 are all
	// from second.
	ErrorCapture cap;
	{
		HeadlessMain second;
		EXPECT_EQ(cap.count(), 24u);
		EXPECT_EQ(Main::get_singleton(), &second);
	}
	// The first registrations still work after second was refused and destroyed.
	IRef<IAPI> made = persist->instance_type("DummyNode", Table<String, Variant>());
	EXPECT_FALSE(made.is_null());
}
