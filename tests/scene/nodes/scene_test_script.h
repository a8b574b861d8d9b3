/*
 * A minimal script and its instance, for tests that watch how scene code drives scripts. The
 * script's instance() hands its log pointer and the owner to a new TestScriptInstance, whose
 * construct, set and call then append one line each to the shared vector, led by the instance's
 * number. Reads, such as get and the list and hint queries, leave no line. The vector belongs to
 * the test and must outlive the script and its instances, which hold raw pointers to it.
 */
#ifndef TESTS_SCENE_NODES_SCENE_TEST_SCRIPT_H
#define TESTS_SCENE_NODES_SCENE_TEST_SCRIPT_H

#include <string>
#include <vector>

#include "lua/script_lua.h"
#include "scene/nodes/scene_node.h"
#include "support/scene_env.h"

// A script whose instances log what reaches them. Each instance answers the
// property "speed" (with a range hint), the method "jump", and everything
// else with NIL.
class TestScript : public Script {
public:
	std::vector<std::string> *log = nullptr;
	// While true, instance() gives a null reference, so a test can follow a script that loads but
	// yields no instance.
	bool fail_instance = false;
	String file;

	String get_type() const override { return "TestScript"; }
	bool is_type(String p_type) const override { return p_type == "TestScript" || Script::is_type(p_type); }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<IAPI::PropertyInfo> *) const override {}

	Error parse(String) override { return FAILED; }
	// Files named "missing..." do not load.
	Error load(String p_path) override {
		// A match at position 0 is refused, so "missing.lua" fails, while "a/missing.lua" matches
		// at 2 and loads. A refused path leaves the earlier file value in place.
		if (p_path.find("missing") == 0) {
			return FAILED;
		}
		file = p_path;
		return OK;
	}
	IRef<ScriptInstance> instance(IRef<IAPI> p_owner) override;
	String get_file() const override { return file; }
	void set_storage_mode(StorageMode) override {}
	StorageMode get_storage_mode() const override { return STORAGE_FILE; }
	void set_storage_file(String) override {}

	static IRef<IAPI> _iapi_default_instance_func(const String &, const Table<String, Variant> &);
	// Where the instances made by the factory log.
	inline static std::vector<std::string> *factory_log = nullptr;
};

class TestScriptInstance : public ScriptInstance {
public:
	std::vector<std::string> *log = nullptr;
	// Weak, so an instance does not keep its owner alive; construct() takes a strong reference and
	// tests it before use.
	WeakRef<IAPI> owner;
	Variant speed = Variant(1);
	int number;
	// Shared by all instances and not reset by this class, so logged numbers depend on how many
	// instances were made before.
	inline static int made = 0;

	void note(const std::string &p_entry) {
		if (log) {
			log->push_back(std::to_string(number) + " " + p_entry);
		}
	}

	String get_type() const override { return "TestScriptInstance"; }
	Error construct() override;
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<IAPI::PropertyInfo> *p_list) const override;
	IAPI::PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_args) override;
	void get_method_list(List<IAPI::MethodInfo> *p_list) const override;

	TestScriptInstance() :
			number(++made) {}
};

inline IRef<ScriptInstance> TestScript::instance(IRef<IAPI> p_owner) {
	if (fail_instance) {
		return IRef<ScriptInstance>();
	}
	IRef<TestScriptInstance> made(memnew(TestScriptInstance));
	made->log = log;
	made->owner = p_owner;
	return IRef<ScriptInstance>(made);
}

inline IRef<IAPI> TestScript::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	TestScript *s = memnew(TestScript);
	// Read once, here: a later change of factory_log does not reach scripts already made.
	s->log = factory_log;
	return IRef<IAPI>(s);
}

inline Error TestScriptInstance::construct() {
	// What the construction sees of the tree.
	IRef<IAPI> o(owner);
	Node *node = o.is_null() ? nullptr : dynamic_cast<Node *>(o.ptr());
	// -1 marks an owner that is gone or is no Node, which keeps it apart from a node with 0
	// children.
	note("construct children=" + std::to_string(node ? node->get_child_count() : -1));
	return OK;
}

inline void TestScriptInstance::set(String p_path, const Variant &p_value) {
	// Logged before the path is tested, so writes to unknown properties show up too.
	note("set " + scene_env::text(p_path) + "=" + scene_env::text(p_value.get_string()));
	if (p_path == "speed") {
		speed = p_value;
	}
}

inline Variant TestScriptInstance::get(String p_path) const {
	return p_path == "speed" ? speed : Variant();
}

inline void TestScriptInstance::get_property_list(List<IAPI::PropertyInfo> *p_list) const {
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "speed", IAPI::USAGE_DEFAULT));
}

inline IAPI::PropertyHint TestScriptInstance::get_property_hint(String p_path) const {
	if (p_path == "speed") {
		return IAPI::PropertyHint(IAPI::PropertyHint::HINT_RANGE, "0,10");
	}
	return IAPI::PropertyHint();
}

inline Variant TestScriptInstance::call(String p_method, const List<Variant> &p_args) {
	std::string entry = "call " + scene_env::text(p_method);
	for (const List<Variant>::Iterator *e = p_args.begin(); e; e = e->next()) {
		entry += " " + scene_env::text(e->get().get_string());
	}
	note(entry);
	if (p_method == "jump") {
		return Variant(42);
	}
	return Variant();
}

inline void TestScriptInstance::get_method_list(List<IAPI::MethodInfo> *p_list) const {
	p_list->push_back(IAPI::MethodInfo("jump"));
}

#endif
