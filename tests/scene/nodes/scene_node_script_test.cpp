/*
 * Exercises the link between a scene root and its script: what the node lists with and without
 * one, how a script is installed, replaced and removed, and which reflection calls and loop events
 * are passed on to its instance. The test script writes to a log that the fixture holds, so order
 * and origin can be read as text. The number at the start of the script's lines comes from
 * TestScriptInstance::made, a running count that nothing here resets, so the tests take it from
 * the current value instead of expecting fixed numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene_test_script.h"
#include "support/error_capture.h"
#include "support/scene_env.h"

using scene_env::text;

namespace {

class SceneNodeScriptTest : public SceneEnvTest {
protected:
	// Scripts and DerivedScene keep a plain pointer to this vector, so it has to outlive the nodes
	// a test makes.
	std::vector<std::string> log;

	IRef<TestScript> script() {
		IRef<TestScript> s(memnew(TestScript));
		s->log = &log;
		return s;
	}

	static std::vector<std::string> names(const List<IAPI::PropertyInfo> &p_list) {
		std::vector<std::string> out;
		for (const List<IAPI::PropertyInfo>::Iterator *e = p_list.begin(); e; e = e->next()) {
			// Joins path and usage flags, as in "name:7", so that one vector comparison checks the
			// order, the paths and the flags together.
			out.push_back(text(e->get().path) + ":" + std::to_string(e->get().usage_flags));
		}
		return out;
	}
};

// A class derived from the scene root: its handler runs after the scene's.
class DerivedScene : public SceneNode {
public:
	std::vector<std::string> *log = nullptr;
	// There is no null check, so a test must set log before the first property write reaches this
	// handler.
	void _set(const String &p_path, const Variant &) {
		log->push_back("derived " + text(p_path));
	}
	// Base constructors run first in C++, so the handlers of Node and SceneNode are already
	// connected when this one is added.
	DerivedScene() { set_signal.connect(this, &DerivedScene::_set); }
};

const std::vector<std::string> NODE_PROPERTIES = { "name:7", "process_flags:7", "matrix/global_mode:7", "matrix/global:5",
	"matrix/pose:5", "matrix/position:5", "matrix/local:7" };

} // namespace

TEST_F(SceneNodeScriptTest, WithoutScriptListsNodePropertiesOwnedNodesAndScript) {
	IRef<SceneNode> root(memnew(SceneNode));
	IRef<Node> a(memnew(DummyNode));
	a->set_name("A");
	root->add_child(a);
	a->set_owner(root);

	List<IAPI::PropertyInfo> list;
	root->get_property_list(&list);
	std::vector<std::string> expected = NODE_PROPERTIES;
	// Owned children come between the node's own properties and the script, each under its path
	// after the prefix.
	expected.push_back("_childs_/A:2");
	expected.push_back("script:7");
	EXPECT_EQ(names(list), expected);

	// The child A is still there, but an instance lists its source in place of its children.
	root->set_scene_instance(true);
	list.clear();
	root->get_property_list(&list);
	expected = NODE_PROPERTIES;
	expected.push_back("instance_from:32");
	expected.push_back("script:7");
	EXPECT_EQ(names(list), expected);

	List<IAPI::MethodInfo> methods;
	root->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	const IAPI::MethodInfo &m = methods.begin()->get();
	EXPECT_EQ(text(m.name), "set_script");
	EXPECT_EQ(m.return_type, Variant::NIL);
	ASSERT_EQ(m.parameters.size(), 1);
	const IAPI::MethodInfo::ParamInfo &p = m.parameters.begin()->get();
	EXPECT_EQ(text(p.name), "file");
	EXPECT_EQ(p.type, Variant::STRING);
	EXPECT_EQ(p.hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(text(p.hint.hint), "*.lua");

	EXPECT_EQ(root->call("jump", List<Variant>()).get_type(), Variant::NIL);
	Variant s = root->get("script");
	// Without a script the value is still of object type and holds an empty reference. It is not
	// NIL.
	EXPECT_EQ(s.get_type(), Variant::IOBJ);
	EXPECT_TRUE(s.get_IOBJ().is_null());
	IAPI::PropertyHint hint = root->get_property_hint("script");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_IOBJ_TYPE);
	EXPECT_EQ(text(hint.hint), "Script");
}

TEST_F(SceneNodeScriptTest, HandlersRunNodeThenSceneThenDerived) {
	IRef<DerivedScene> root(memnew(DerivedScene));
	root->log = &log;
	root->set_script(script());
	// Drops the construct line that installing the script has written, so only the lines of the
	// write below remain.
	log.clear();
	root->set("name", Variant("Level"));
	// The node's handler has renamed the node before the script hears of it.
	EXPECT_EQ(text(root->get_name()), "Level");
	EXPECT_EQ(log, (std::vector<std::string>{ std::to_string(TestScriptInstance::made) + " set name=Level", "derived name" }));
}

TEST_F(SceneNodeScriptTest, ScriptPropertyInstallsReplacesAndRemoves) {
	IRef<SceneNode> root(memnew(SceneNode));
	IRef<TestScript> s = script();
	root->set("script", Variant(s));
	ASSERT_FALSE(root->get_script_instance().is_null());
	EXPECT_TRUE(root->get_script() == s);
	int first = TestScriptInstance::made;
	IRef<TestScriptInstance> instance(root->get_script_instance());
	EXPECT_TRUE(IRef<IAPI>(instance->owner) == root);
	EXPECT_EQ(log.back(), std::to_string(first) + " construct children=0");

	// The same script again: a new instance, constructed again.
	root->set("script", Variant(s));
	EXPECT_EQ(TestScriptInstance::made, first + 1);
	EXPECT_EQ(log.back(), std::to_string(first + 1) + " construct children=0");

	// A NIL value holds no object, so it clears both the script and its instance.
	root->set("script", Variant());
	EXPECT_TRUE(root->get_script().is_null());
	EXPECT_TRUE(root->get_script_instance().is_null());
	EXPECT_TRUE(root->get("script").get_IOBJ().is_null());

	// An object that is no script removes the script too.
	root->set_script(s);
	ErrorCapture cap;
	// The failed cast gives a null script, so this ends like the NIL write but leaves one report.
	root->set("script", Variant(IRef<Node>(memnew(DummyNode))));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)" });
	EXPECT_TRUE(root->get_script().is_null());
	EXPECT_TRUE(root->get_script_instance().is_null());

	// A script that makes no instance.
	cap.clear();
	s->fail_instance = true;
	root->set_script(s);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !script_instance ' failed." });
	EXPECT_EQ(cap.reports()[0].file, "scene/nodes/scene_node.cpp");
	// The script stays set although it has no instance, so a script being present does not prove
	// that one is running.
	EXPECT_TRUE(root->get_script() == s);
	EXPECT_TRUE(root->get_script_instance().is_null());
}

TEST_F(SceneNodeScriptTest, SetScriptCallStopsAtEachFailureInOrder) {
	IRef<SceneNode> root(memnew(SceneNode));
	root->set_script(script());
	// Holding a reference keeps this instance alive, so a later one cannot get the same address
	// and pass for it in the comparisons below.
	IRef<ScriptInstance> running = root->get_script_instance();
	ErrorCapture cap;

	EXPECT_EQ(root->call("set_script", List<Variant>()).get_type(), Variant::NIL);
	List<Variant> args;
	args.push_back(Variant(""));
	root->call("set_script", args);
	args.clear();
	args.push_back(Variant("missing.lua"));
	// No script type registered yet.
	root->call("set_script", args);
	// Three calls give four reports, since the last call causes two: one from the type table and
	// one from the check on the null script it returns.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_params.size() == 0 ' failed.",
									  "Condition ' fname == \"\" ' failed.",
									  "Condition ' !type_info_table.has(p_type) ' failed. returned: IAPIRef()",
									  "Condition ' !script ' failed." }));
	// The failed creation has already emptied the script reference, while the old instance is
	// untouched.
	EXPECT_TRUE(root->get_script().is_null());
	EXPECT_TRUE(root->get_script_instance() == running);

	TestScript::factory_log = &log;
	// The set_script method asks for the type "ScriptLua" by name. Registering the test script's
	// factory under that name lets the rest of the method run without Lua.
	persist->register_type("ScriptLua", TestScript::_iapi_default_instance_func, true, IAPI::MethodInfo(), "");
	cap.clear();
	root->call("set_script", args);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' script->load(fname) != OK ' failed." });
	// The new, unloaded script is kept; the previous instance runs on.
	ASSERT_FALSE(root->get_script().is_null());
	EXPECT_EQ(text(root->get_script()->get_type()), "TestScript");
	EXPECT_TRUE(root->get_script_instance() == running);

	cap.clear();
	args.clear();
	args.push_back(Variant("res://level.lua"));
	root->call("set_script", args);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(text(root->get_script()->get_file()), "res://level.lua");
	// Only after a successful load is the running instance replaced.
	EXPECT_FALSE(root->get_script_instance() == running);
	// The pointer is static and would otherwise outlast the log, which belongs to this test's
	// fixture.
	TestScript::factory_log = nullptr;
}

TEST_F(SceneNodeScriptTest, ReflectionIsForwardedToTheInstance) {
	IRef<SceneNode> root(memnew(SceneNode));
	root->set_name("Root");
	root->set_script(script());
	int n = TestScriptInstance::made;

	root->set("speed", Variant(7));
	EXPECT_EQ(root->get("speed").get_int(), 7);
	// The script answers NIL for "name": the node's answer stays.
	EXPECT_EQ(text(root->get("name").get_string()), "Root");

	// Only a hint other than none replaces the node's.
	EXPECT_EQ(root->get_property_hint("speed").type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(root->get_property_hint("process_flags").type, IAPI::PropertyHint::HINT_FLAGS);

	List<IAPI::PropertyInfo> list;
	root->get_property_list(&list);
	// The instance's properties follow "script", so a reader that applies the list in order has
	// the script in place before it sets them.
	EXPECT_EQ(text(list[list.size() - 1].path), "speed");
	EXPECT_EQ(text(list[list.size() - 2].path), "script");
	List<IAPI::MethodInfo> methods;
	root->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 2);
	EXPECT_EQ(text(methods[1].name), "jump");

	List<Variant> args;
	args.push_back(Variant(3));
	EXPECT_EQ(root->call("jump", args).get_int(), 42);
	EXPECT_EQ(log.back(), std::to_string(n) + " call jump 3");
}

TEST_F(SceneNodeScriptTest, ProcessTicksAndEventsReachTheScript) {
	SceneMainLoop loop;
	loop.set_process_flags(Node::MODE_FLAG_GAME);
	IRef<SceneNode> root(memnew(SceneNode));
	root->set_script(script());
	int n = TestScriptInstance::made;
	root->set_process_flags(Node::MODE_FLAG_GAME | Node::CALLBACK_FLAG_NORMAL);
	loop.set_scene_tree(root);
	log.clear();
	// 0.125 is an exact binary fraction, so the logged time has no rounding digits.
	loop.iteration(0.125f);
	EXPECT_EQ(log, std::vector<std::string>{ std::to_string(n) + " call scene_process 8 0.125" });

	log.clear();
	loop.set_scene_tree(IRef<SceneNode>());
	EXPECT_EQ(log, std::vector<std::string>{ std::to_string(n) + " call scene_event 5" });
}

TEST_F(SceneNodeScriptTest, InstanceReportsNoIDAndNonInstanceHasNoSource) {
	IRef<SceneNode> root(memnew(SceneNode));
	ErrorCapture cap;
	EXPECT_EQ(root->get_instanced_from_ID(), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !instance ' failed. returned: -1" });
	root->set_ID(12);
	EXPECT_EQ(root->get_ID(), 12);
	// The same stored number is read in two ways. While the scene is no instance, 12 is its own
	// ID; after the switch its own ID reads -1 and 12 is the ID of its source.
	EXPECT_EQ(root->get("instance_from").get_int(), 12);
	root->set_scene_instance(true);
	EXPECT_EQ(root->get_ID(), -1);
	EXPECT_EQ(root->get_instanced_from_ID(), 12);
}
