/*
 * Loads small Lua files as scripts, makes instances of their classes with or without an engine
 * object as owner, and checks what passes between C++ and Lua. The fixture writes the files into a
 * temporary directory that serves as resource root; a test then goes through load, instance and
 * construct before it uses the reflective operations. The Lua side leaves what it saw in globals,
 * which the tests read back with eval. Failure tests compare the captured reports word for word,
 * so rewording a checked condition in the script code means changing the expected text here too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua/script_lua.h"
#include "lua_test_support.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/iapi/test_owner.h"

using namespace lua_test;

namespace {

/* Engine-side helpers the tests bind into the state */

// An owner object of a script type with native methods named like the
// script functions.
class TestNode : public IAPI {
public:
	// One counter for the whole process, and no test resets it. The test that expects 0 therefore
	// relies on no earlier test having reached node_native.
	static int native_calls;

	// Must equal the name given to tolua in bind_test_types: that is how an object pushed to Lua
	// shows up there as a "TestNode".
	String get_type() const override { return "TestNode"; }
	bool is_type(String p_type) const override { return p_type == "TestNode" || IAPI::is_type(p_type); }
	// set drops the value and get answers NIL, so a value that a test reads back through an
	// instance can only have come from the Lua side.
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

int TestNode::native_calls = 0;

// Bound as both "_call" and "_get" of TestNode. Besides counting, it returns a string, so a lookup
// that wrongly took the native function would also show in the result where NIL is expected.
int node_native(lua_State *L) {
	TestNode::native_calls++;
	lua_pushstring(L, "native");
	return 1;
}

// Lua calls it as list:add(type, path, usage). The list is the caller's C++ object, not a copy, so
// the entry appears in it directly: add(3, "speed", 7) appends a REAL property "speed" with usage
// flags 7.
int property_list_add(lua_State *L) {
	List<IAPI::PropertyInfo> *list = static_cast<List<IAPI::PropertyInfo> *>(tolua_tousertype(L, 1, nullptr));
	list->push_back(IAPI::PropertyInfo((Variant::Type)(int)luaL_checknumber(L, 2), String(luaL_checkstring(L, 3)), (uint32_t)luaL_checknumber(L, 4)));
	return 0;
}

// Lua calls it as list:add(name, return type). Only these two members are set; the rest of the
// MethodInfo keeps what its constructor gave.
int method_list_add(lua_State *L) {
	List<IAPI::MethodInfo> *list = static_cast<List<IAPI::MethodInfo> *>(tolua_tousertype(L, 1, nullptr));
	IAPI::MethodInfo info{ String(luaL_checkstring(L, 2)) };
	info.return_type = (Variant::Type)(int)luaL_checknumber(L, 3);
	list->push_back(info);
	return 0;
}

// Collector for hints that Lua owns. Its memdelete pairs with the memnew in make_hint, so a hint
// from another allocator must not be registered for collection.
int collect_hint(lua_State *L) {
	IAPI::PropertyHint *hint = static_cast<IAPI::PropertyHint *>(tolua_tousertype(L, 1, nullptr));
	if (hint) {
		memdelete(hint);
	}
	return 0;
}

// make_hint(type, hint, description, default number)
int make_hint(lua_State *L) {
	// The Lua order differs from the constructor's: the constructor takes the default value third
	// and the description last, which is why argument 4 is read in front of argument 3.
	IAPI::PropertyHint *hint = memnew(IAPI::PropertyHint((IAPI::PropertyHint::Type)(int)luaL_checknumber(L, 1),
			String(luaL_checkstring(L, 2)), Variant((double)luaL_checknumber(L, 4)), String(luaL_checkstring(L, 3))));
	tolua_pushusertype(L, hint, "IAPI::PropertyHint");
	// Hands the hint to Lua: from here the garbage collector frees it through collect_hint. Code
	// that receives the hint has to copy what it needs, since the userdata may be collected later.
	tolua_register_gc(L, lua_gettop(L));
	return 1;
}

// Registers the metatables under their C++ type names first, because the class bindings below
// refer to them by those names. It needs a fresh state and must run before a script uses these
// types.
void bind_test_types(lua_State *L) {
	tolua_usertype(L, "TestNode");
	tolua_usertype(L, "List<IAPI::PropertyInfo>");
	tolua_usertype(L, "List<IAPI::MethodInfo>");
	tolua_usertype(L, "IAPI::PropertyHint");
	tolua_module(L, nullptr, 0);
	tolua_beginmodule(L, nullptr);
	// The null collector is deliberate input for
	// ObjectTypeBoundWithoutCollectorIsReleasedNotFreedByLua, which checks how a type bound this
	// way is let go.
	tolua_cclass(L, "TestNode", "TestNode", "", nullptr);
	tolua_beginmodule(L, "TestNode");
	tolua_function(L, "_call", node_native);
	tolua_function(L, "_get", node_native);
	tolua_endmodule(L);
	tolua_cclass(L, "PropertyInfoList", "List<IAPI::PropertyInfo>", "", nullptr);
	tolua_beginmodule(L, "PropertyInfoList");
	tolua_function(L, "add", property_list_add);
	tolua_endmodule(L);
	tolua_cclass(L, "MethodInfoList", "List<IAPI::MethodInfo>", "", nullptr);
	tolua_beginmodule(L, "MethodInfoList");
	tolua_function(L, "add", method_list_add);
	tolua_endmodule(L);
	tolua_cclass(L, "PropertyHint", "IAPI::PropertyHint", "", collect_hint);
	// The global module is still the open one here, since no tolua_beginmodule followed the
	// PropertyHint class. That makes make_hint a plain global, as the behaviour script calls it.
	tolua_function(L, "make_hint", make_hint);
	tolua_endmodule(L);
}

// A class answering every reflective operation, with counters of what ran.
// A class answering every reflective operation. The script runs in a
// private environment; what the tests look at goes into the globals.
const char *const behaviour_script = R"(
local G = _G
G.loads = (G.loads or 0) + 1
G.instances = G.instances or setmetatable({}, { __mode = "k" })
G.classes = G.classes or {}
class("Behaviour")
function Behaviour:__init__(...)
	self.values = {}
	self.init_args = select("#", ...)
	G.constructed = (G.constructed or 0) + 1
	G.last_instance = self
	G.instances[tolua.getpeer(self) or self] = true
	table.insert(G.classes, getmetatable(tolua.getpeer(self) or self))
end
function Behaviour:__finalize__()
	G.finalized = (G.finalized or 0) + 1
end
function Behaviour:_set(name, value)
	self.values = self.values or {}
	self.values[name] = value
end
function Behaviour:_get(name)
	return (self.values or {})[name]
end
function Behaviour:_call(name, ...)
	G.call_name = name
	G.call_args = { n = select("#", ...), ... }
	return select("#", ...)
end
function Behaviour:_get_property_list(list)
	list:add(3, "speed", 7)
end
function Behaviour:_get_method_list(list)
	list:add("jump", 1)
end
function Behaviour:_get_property_hint(name)
	if name == "speed" then
		return make_hint(1, "0,10", "how fast", 5)
	end
	return "not a hint"
end
return Behaviour
)";

// Each function raises a message of its own, so the test can tell from the printed output which
// operations got as far as Lua.
const char *const failing_script = R"(
class("Failing")
function Failing:_set() error("set failed") end
function Failing:_get() error("get failed") end
function Failing:_call() error("call failed") end
function Failing:_get_property_list() error("list failed") end
function Failing:_get_method_list() error("methods failed") end
function Failing:_get_property_hint() error("hint failed") end
return Failing
)";

// Gives each test a state of its own with the test types bound and three scripts on disk. The
// order of the members matters: they are built from top to bottom and destroyed from bottom to
// top, so the directory outlives the resource root built on it, and the reference records outlive
// the manager.
class ScriptLuaTest : public ::testing::Test {
protected:
	TempDir dir;
	ResourceRoot res{ dir.str() };
	// The owner of the reference records has to exist before the first IRef is made and until the
	// last one is gone, including those that Lua still holds when its state closes.
	std::unique_ptr<TestOwner> records{ new TestOwner };
	LuaManager manager;
	lua_State *L = nullptr;

	void SetUp() override {
		L = manager.get_lua_state();
		// Binding comes before a script runs, because the behaviour script calls make_hint and
		// list:add by these names.
		bind_test_types(L);
		write_file(dir / "behaviour.lua", behaviour_script);
		write_file(dir / "failing.lua", failing_script);
		write_file(dir / "plain.lua", "class('Plain') return Plain");
	}
	// Closing the state here, before the members are destroyed, lets Lua drop its objects while
	// the reference records still exist. Script and instance references local to a test body are
	// already gone by then.
	void TearDown() override { lua_close(L); }

	// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
	// After a failed load the test goes on with a script that has no class.
	IRef<ScriptLua> loaded(const char *p_path) {
		IRef<ScriptLua> script(memnew(ScriptLua));
		EXPECT_EQ(script->load(p_path), OK) << p_path;
		return script;
	}
};

// Every report of a block, with the Lua stack height checked around it.
#define EXPECT_BALANCED(m_block)                \
	do {                                        \
		int top_before = lua_gettop(L);         \
		m_block;                                \
		EXPECT_EQ(lua_gettop(L), top_before);   \
	} while (0)

/* Types and properties */

TEST_F(ScriptLuaTest, TypesAndFactory) {
	// Goes through the factory function instead of memnew, with an empty parameter table, so that
	// creating the type by name is covered as well.
	IRef<IAPI> made = ScriptLua::_iapi_default_instance_func("ScriptLua", Table<String, Variant>());
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(str(made->get_type()), "ScriptLua");
	for (const char *type : { "ScriptLua", "Script", "IAPI", "IObj" }) {
		EXPECT_TRUE(made->is_type(type)) << type;
	}
	EXPECT_FALSE(made->is_type("ScriptInstance"));

	IRef<ScriptLua> script = loaded("plain.lua");
	// A null owner is valid: the instance is then a plain Lua table. Many tests below use this
	// form when the owner plays no part.
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	ASSERT_FALSE(instance.is_null());
	EXPECT_EQ(str(instance->get_type()), "ScriptInstanceLua");
	for (const char *type : { "ScriptInstanceLua", "ScriptInstance", "IAPI", "IObj" }) {
		EXPECT_TRUE(instance->is_type(type)) << type;
	}
	EXPECT_FALSE(instance->is_type("Script"));
}

TEST_F(ScriptLuaTest, PropertyListHintsAndDefaults) {
	IRef<ScriptLua> script(memnew(ScriptLua));
	List<IAPI::PropertyInfo> list;
	script->get_property_list(&list);
	struct Expected {
		Variant::Type type;
		const char *path;
		IAPI::PropertyHint::Type hint;
		const char *hint_text;
	};
	const Expected expected[] = {
		{ Variant::INT, "storage_mode", IAPI::PropertyHint::HINT_ENUM, "File, Built in" },
		{ Variant::STRING, "code", IAPI::PropertyHint::HINT_NONE, "" },
		{ Variant::STRING, "file", IAPI::PropertyHint::HINT_FILE, "*.lua" },
	};
	// Has to stop the test on a mismatch: the loop below indexes expected with i, and a longer
	// list would run past its three entries.
	ASSERT_EQ(list.size(), 3);
	int i = 0;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next(), i++) {
		EXPECT_EQ(e->get().type, expected[i].type);
		EXPECT_EQ(str(e->get().path), expected[i].path);
		EXPECT_EQ(e->get().usage_flags, 7u);
		IAPI::PropertyHint hint = script->get_property_hint(e->get().path);
		EXPECT_EQ(hint.type, expected[i].hint) << expected[i].path;
		EXPECT_EQ(str(hint.hint), expected[i].hint_text);
		EXPECT_EQ(str(hint.description), "");
		EXPECT_EQ(hint.default_value.get_type(), Variant::NIL);
	}
	// A name that is not a property gets the default hint rather than an error.
	EXPECT_EQ(script->get_property_hint("other").type, IAPI::PropertyHint::HINT_NONE);

	EXPECT_EQ(script->get("storage_mode").get_type(), Variant::INT);
	EXPECT_EQ(script->get("storage_mode").get_int(), Script::STORAGE_FILE);
	EXPECT_EQ(script->get("code").get_type(), Variant::STRING);
	EXPECT_EQ(str(script->get("file").get_string()), "");
	EXPECT_EQ(script->get("other").get_type(), Variant::NIL);
	// These scripts have no source parser: code reaches them through load, and parse answers
	// FAILED even for valid Lua.
	EXPECT_EQ(script->parse("return 1"), FAILED);
	List<IAPI::MethodInfo> methods;
	script->get_method_list(&methods);
	EXPECT_EQ(methods.size(), 0);
	// The script object offers no methods by reflection, not even its own C++ ones such as load,
	// so the call yields NIL.
	EXPECT_EQ(script->call("load", List<Variant>()).get_type(), Variant::NIL);
}

TEST_F(ScriptLuaTest, FileInFileModeLoadsAndInBuiltInModeOnlyStoresThePath) {
	IRef<ScriptLua> script(memnew(ScriptLua));
	script->set("file", Variant("behaviour.lua"));
	EXPECT_EQ(str(script->get_file()), "behaviour.lua");
	// A non-null instance is the proof that setting "file" also loaded the class, as no explicit
	// load was made.
	EXPECT_FALSE(script->instance(IRef<IAPI>()).is_null());

	IRef<ScriptLua> built_in(memnew(ScriptLua));
	// Has to come before "file" is set, since the mode at that moment decides whether the path is
	// loaded or merely stored.
	built_in->set("storage_mode", Variant(1));
	EXPECT_EQ(built_in->get_storage_mode(), Script::STORAGE_BUILT_IN);
	built_in->set("file", Variant("behaviour.lua"));
	EXPECT_EQ(str(built_in->get("file").get_string()), "behaviour.lua");
	ErrorCapture cap;
	EXPECT_TRUE(built_in->instance(IRef<IAPI>()).is_null());
	// The report quotes the condition with its macros expanded: -2 is LUA_NOREF, the value of a
	// reference that holds nothing. Here it means that no class was loaded.
	EXPECT_EQ(cap.last(), "Condition ' script_instance == (-2) ' failed. returned: IRef<ScriptInstance>()");
	// The one run belongs to the first script. The counter alone would not prove that the second
	// loaded nothing, because a repeated load of the same path does not run the file again; the
	// null instance above does.
	EXPECT_EQ(eval(L, "loads"), "1");
}

TEST_F(ScriptLuaTest, CodeIsReadOnlyInBuiltInModeOneCharacterPerByteAndOnce) {
	// Eight bytes: two dashes, a space, "caf", 0xe9 and the newline. A lone 0xe9 is not valid
	// UTF-8, so the test fails if the text is ever decoded as such.
	write_file(dir / "code.lua", "-- caf\xe9\n");
	IRef<ScriptLua> script(memnew(ScriptLua));
	// The path is set in built-in mode so that it is stored without running the file; the mode is
	// then switched back to see what "code" gives in file mode.
	script->set_storage_mode(Script::STORAGE_BUILT_IN);
	script->set("file", Variant("res://code.lua"));
	script->set_storage_mode(Script::STORAGE_FILE);
	Variant code = script->get("code");
	EXPECT_EQ(code.get_type(), Variant::STRING);
	// In file mode the code is an empty string, not NIL. This query must not count as the one read
	// either, or the text below would stay empty.
	EXPECT_EQ(code.get_string().size(), 0);

	script->set_storage_mode(Script::STORAGE_BUILT_IN);
	String text = script->get("code").get_string();
	// One character per byte gives 8, with 0xe9 at index 6 and the newline at 7. The assertion
	// stops the test before a shorter text is indexed.
	ASSERT_EQ(text.size(), 8);
	EXPECT_EQ(text[6], (String::CharType)0xe9);
	EXPECT_EQ(text[7], (String::CharType)'\n');
	// Read once: later changes of the file are not seen.
	write_file(dir / "code.lua", "changed");
	EXPECT_EQ(script->get("code").get_string(), text);
	EXPECT_EQ(script->get_script_code(), text);
	// Setting code keeps nothing, nor does set_storage_file.
	script->set("code", Variant("x = 1"));
	script->set_storage_file("other.lua");
	EXPECT_EQ(script->get("code").get_string(), text);
	EXPECT_EQ(str(script->get_file()), "res://code.lua");

	IRef<ScriptLua> unreadable(memnew(ScriptLua));
	unreadable->set_storage_mode(Script::STORAGE_BUILT_IN);
	unreadable->set("file", Variant("res://missing.lua"));
	// A file that cannot be read gives empty code and no crash.
	EXPECT_EQ(unreadable->get("code").get_string().size(), 0);
}

/* load */

TEST_F(ScriptLuaTest, LoadFailures) {
	write_file(dir / "nothing.lua", "x = 1");
	write_file(dir / "broken.lua", "error('load failed')");
	IRef<ScriptLua> script(memnew(ScriptLua));
	ErrorCapture cap;
	EXPECT_BALANCED({
		EXPECT_EQ(script->load("nothing.lua"), ERR_BUG);
	});
	// Comparing the whole list also catches extra reports. The condition is lua_isnil with its
	// macro expanded: the type of the top value compared with 0, the nil type.
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: ERR_BUG" });
	EXPECT_EQ(cap.reports()[0].file, "lua/script_lua.cpp");
	// The module returned nothing and is cached as true: still no class.
	EXPECT_EQ(script->load("nothing.lua"), ERR_BUG);

	cap.clear();
	// A Lua error takes two ways out: its traceback is printed to standard output, and the failed
	// condition goes to the error report. Both are captured and checked apart.
	testing::internal::CaptureStdout();
	EXPECT_BALANCED({
		EXPECT_EQ(script->load("broken.lua"), FAILED);
	});
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("load failed\nstack traceback:"), std::string::npos) << out;
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' lua_dbcall(lua_state, 2, 1) != 0 ' failed. returned: FAILED" });

	cap.clear();
	// Without require there is no function to call, so load stops at the nil check with ERR_BUG.
	// An error raised while the file runs gives FAILED instead.
	EXPECT_EQ(run(L, "saved_require = require require = nil"), "");
	EXPECT_EQ(script->load("plain.lua"), ERR_BUG);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: ERR_BUG" });
	EXPECT_EQ(run(L, "require = saved_require"), "");
}

TEST_F(ScriptLuaTest, FailedReloadLeavesTheScriptWithoutClass) {
	write_file(dir / "nothing.lua", "x = 1");
	IRef<ScriptLua> script = loaded("plain.lua");
	EXPECT_EQ(str(script->get_file()), "plain.lua");
	EXPECT_FALSE(script->instance(IRef<IAPI>()).is_null());
	ErrorCapture cap;
	// A failed reload does not keep the earlier class: the script held a working one from
	// plain.lua and ends up with none, so callers cannot go on with the old class after an error.
	EXPECT_EQ(script->load("nothing.lua"), ERR_BUG);
	cap.clear();
	EXPECT_BALANCED({
		EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	});
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' script_instance == (-2) ' failed. returned: IRef<ScriptInstance>()" });
}

TEST_F(ScriptLuaTest, TwoScriptsOfOnePathShareTheClassAndTheFileRunsOnce) {
	IRef<ScriptLua> first = loaded("behaviour.lua");
	IRef<ScriptLua> second = loaded("behaviour.lua");
	EXPECT_EQ(eval(L, "loads"), "1");
	IRef<ScriptInstance> a = first->instance(IRef<IAPI>());
	IRef<ScriptInstance> b = second->instance(IRef<IAPI>());
	EXPECT_EQ(a->construct(), OK);
	EXPECT_EQ(b->construct(), OK);
	// The constructor adds one entry to classes per run, so two constructs give two entries; both
	// being Behaviour shows that the second load got the same class table instead of a new one.
	EXPECT_EQ(eval(L, "#classes == 2 and classes[1] == classes[2] and classes[1] == Behaviour"), "true");
	// The script ran in a private environment; class() made the global.
	EXPECT_EQ(eval(L, "rawget(_G, 'Behaviour') ~= nil"), "true");
}

// Not a TEST_F, because the fixture's LuaManager would supply the state that must be absent here.
// The reference records are still needed for the IRefs.
TEST(ScriptLuaWithoutState, EveryOperationReportsTheMissingState) {
	std::unique_ptr<TestOwner> records(new TestOwner);
	// Checks the precondition: a manager left over from another test would make the expectations
	// below meaningless.
	ASSERT_EQ(LuaManager::get_singleton(), nullptr);
	IRef<ScriptLua> script(memnew(ScriptLua));
	ErrorCapture cap;
	EXPECT_EQ(script->load("x.lua"), ERR_BUG);
	EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	IRef<ScriptInstanceLua> unbound(memnew(ScriptInstanceLua(WeakRef<ScriptLua>(script))));
	EXPECT_EQ(script->construct_instance(unbound), FAILED);
	EXPECT_EQ(script->construct_instance(IRef<ScriptInstanceLua>()), FAILED);
	// The last two calls give the same report although one passes an unbound instance and the
	// other a null one: a single condition covers both the missing instance and the missing state.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !lua_state ' failed. returned: ERR_BUG",
									  "Condition ' !lua_state ' failed. returned: IRef<ScriptInstance>()",
									  "Condition ' !p_instance || !lua_state ' failed. returned: FAILED",
									  "Condition ' !p_instance || !lua_state ' failed. returned: FAILED",
							  }));
}

/* instance and construct */

TEST_F(ScriptLuaTest, InstanceOfNothingIsATableAndConstructRunsTheConstructors) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<ScriptInstance> instance;
	EXPECT_BALANCED({
		instance = script->instance(IRef<IAPI>());
	});
	ASSERT_FALSE(instance.is_null());
	// Making an instance only creates its table. The constructors wait for construct, so between
	// the two calls the object exists without the fields that __init__ sets.
	EXPECT_EQ(eval(L, "constructed"), "nil");
	EXPECT_BALANCED({
		EXPECT_EQ(instance->construct(), OK);
	});
	EXPECT_EQ(eval(L, "constructed"), "1");
	// Reads "table 0 true": without an owner self is a plain table, construct passes no arguments
	// to __init__, and the class is the table's metatable.
	EXPECT_EQ(eval(L, "type(last_instance) .. ' ' .. last_instance.init_args .. ' ' .. tostring(getmetatable(last_instance) == Behaviour)"),
			"table 0 true");
	// After construct the table also carries a signal handler object, which the behaviour script
	// never sets itself.
	EXPECT_EQ(eval(L, "tolua.type(last_instance._signal_handler)"), "LuaSignalHandler");
}

TEST_F(ScriptLuaTest, InstanceOfAnEngineObjectIsItsPeerTable) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<IAPI> node(memnew(TestNode));
	IRef<ScriptInstance> instance = script->instance(node);
	ASSERT_FALSE(instance.is_null());
	EXPECT_EQ(instance->construct(), OK);
	// With an owner, self is the userdata of the engine object. The script's fields live in its
	// peer table, and it is that table which has the class as metatable.
	EXPECT_EQ(eval(L, "tolua.type(last_instance)"), "TestNode");
	EXPECT_EQ(eval(L, "getmetatable(tolua.getpeer(last_instance)) == Behaviour"), "true");
	instance->set("speed", Variant(4));
	EXPECT_EQ(eval(L, "last_instance.values.speed"), "4");
	// The integer 4 comes back as a real, because Lua has a single number type here and the
	// original integer type is lost on the way.
	EXPECT_EQ(instance->get("speed").get_real(), 4.0);

	// The owner gone, the instance table alone answers.
	node = IRef<IAPI>();
	EXPECT_BALANCED({
		EXPECT_EQ(instance->get("speed").get_real(), 4.0);
	});
}

// Swaps the global instance_script for versions that fail in different ways. In each case the
// caller gets a null reference and the Lua stack must not keep leftovers.
TEST_F(ScriptLuaTest, InstanceFailures) {
	IRef<ScriptLua> script = loaded("plain.lua");
	ErrorCapture cap;
	EXPECT_EQ(run(L, "saved = instance_script instance_script = nil"), "");
	EXPECT_BALANCED({
		EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	});
	EXPECT_EQ(run(L, "instance_script = function() error('no instance') end"), "");
	testing::internal::CaptureStdout();
	EXPECT_BALANCED({
		EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	});
	EXPECT_NE(testing::internal::GetCapturedStdout().find("no instance"), std::string::npos);
	EXPECT_EQ(run(L, "instance_script = function() return nil end"), "");
	EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	// A userdata without a peer table has no instance table.
	EXPECT_EQ(run(L, "instance_script = function() return LuaSignalHandler:create() end"), "");
	EXPECT_TRUE(script->instance(IRef<IAPI>()).is_null());
	EXPECT_EQ(run(L, "instance_script = saved"), "");
	// One condition text stands for three failures: the first report is the missing
	// instance_script, the third its nil result and the fourth the missing peer table. The second
	// is the raised error, so the order of the list is what tells them apart.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: IRef<ScriptInstance>()",
									  "Condition ' lua_dbcall(lua_state, 2, 1) ' failed. returned: IRef<ScriptInstance>()",
									  "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: IRef<ScriptInstance>()",
									  "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: IRef<ScriptInstance>()",
							  }));
}

// Checks the failures of construct in two layers: first through the instance, with the global
// construct_script missing or raising, then by calling construct_instance on the script directly.
TEST_F(ScriptLuaTest, ConstructFailures) {
	IRef<ScriptLua> script = loaded("plain.lua");
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	ErrorCapture cap;
	EXPECT_EQ(run(L, "saved = construct_script construct_script = nil"), "");
	EXPECT_BALANCED({
		EXPECT_EQ(instance->construct(), FAILED);
	});
	EXPECT_EQ(run(L, "construct_script = function() error('construction failed') end"), "");
	testing::internal::CaptureStdout();
	EXPECT_BALANCED({
		EXPECT_EQ(instance->construct(), FAILED);
	});
	EXPECT_NE(testing::internal::GetCapturedStdout().find("construction failed"), std::string::npos);
	EXPECT_EQ(run(L, "construct_script = saved"), "");
	// Two reports per failed construct: the script reports the cause, then the instance reports
	// the error code it got back and passes on.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: FAILED",
									  "Condition ' err != OK ' failed. returned: err",
									  "Condition ' lua_dbcall(lua_state, 2, 0) ' failed. returned: FAILED",
									  "Condition ' err != OK ' failed. returned: err",
							  }));

	// Without class, or for an instance with nothing to push.
	cap.clear();
	IRef<ScriptLua> empty(memnew(ScriptLua));
	IRef<ScriptInstanceLua> unbound(memnew(ScriptInstanceLua(WeakRef<ScriptLua>(script))));
	EXPECT_EQ(empty->construct_instance(unbound), FAILED);
	EXPECT_EQ(script->construct_instance(unbound), FAILED);
	// The first call stops at once because the script has no class. The second has a class but an
	// instance without a state, so push_instance reports that and construct_instance then reports
	// the failed push.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' script_instance == (-2) ' failed. returned: FAILED",
									  "Condition ' !lua_state ' failed. returned: FAILED",
									  "Condition ' p_instance->push_instance() != OK ' failed. returned: FAILED",
							  }));
}

TEST_F(ScriptLuaTest, ConstructAfterTheScriptDiedFails) {
	IRef<ScriptInstance> instance;
	{
		// The instance holds its script weakly, so the end of this block destroys the script while
		// the instance lives on.
		IRef<ScriptLua> script = loaded("behaviour.lua");
		instance = script->instance(IRef<IAPI>());
	}
	ErrorCapture cap;
	EXPECT_EQ(instance->construct(), FAILED);
	// One report instead of two: with the script gone, nothing below construct is reached that
	// could report a cause.
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' err != OK ' failed. returned: err" });
	// The reflective operations go on with the instance table.
	instance->set("speed", Variant(2));
	// The instance has its own reference to its table, and the table keeps its class as metatable,
	// so _set and _get still work without the script object.
	EXPECT_EQ(instance->get("speed").get_real(), 2.0);
}

TEST_F(ScriptLuaTest, DestroyingAConstructedInstanceFinalizesOnceAndReleasesTheTable) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	for (bool with_owner : { false, true }) {
		EXPECT_EQ(run(L, "finalized = 0"), "");
		IRef<IAPI> node;
		if (with_owner) {
			node = IRef<IAPI>(memnew(TestNode));
		}
		{
			IRef<ScriptInstance> instance = script->instance(node);
			EXPECT_EQ(instance->construct(), OK);
			EXPECT_EQ(eval(L, "finalized"), "0");
			// The script's global is a strong reference to the object. Left in place it would keep
			// the table alive and the check of the weak table below would fail.
			EXPECT_EQ(run(L, "last_instance = nil"), "");
		}
		EXPECT_EQ(eval(L, "finalized"), "1") << with_owner;
		// The owner has to go as well: its userdata in Lua holds the peer table, which is the key
		// recorded in instances.
		node = IRef<IAPI>();
		EXPECT_EQ(run(L, "collectgarbage('collect') collectgarbage('collect')"), "");
		// The keys of instances are weak, so an empty table proves that nothing refers to the
		// instance table any more, neither the registry nor a leftover peer.
		EXPECT_EQ(eval(L, "next(instances) == nil"), "true") << with_owner;
		// Still 1: finalizing belongs to the destruction of the C++ instance, and the collection
		// of the table afterwards does not repeat it.
		EXPECT_EQ(eval(L, "finalized"), "1");
	}
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptLuaTest, FinalizerErrorIsPrintedAndTheInstanceStillReleased) {
	// The constructor records self in a weak table, so that the test can see the release of an
	// instance whose finalizer raises.
	write_file(dir / "bad_finalizer.lua", "class('BadFinalizer') function BadFinalizer:__finalize__() error('finalizer failed') end"
										  " _G.weak = setmetatable({}, { __mode = 'k' }) function BadFinalizer:__init__() weak[self] = true end"
										  " return BadFinalizer");
	IRef<ScriptLua> script = loaded("bad_finalizer.lua");
	testing::internal::CaptureStdout();
	{
		IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
		EXPECT_EQ(instance->construct(), OK);
	}
	EXPECT_NE(testing::internal::GetCapturedStdout().find("finalizer failed\nstack traceback:"), std::string::npos);
	// The destructor ran outside the EXPECT_BALANCED checks, so the stack is checked here: neither
	// the error message nor the instance may stay on it.
	EXPECT_EQ(lua_gettop(L), 0);
	EXPECT_EQ(run(L, "collectgarbage('collect')"), "");
	EXPECT_EQ(eval(L, "next(weak) == nil"), "true");
}

/* Reflective operations */

TEST_F(ScriptLuaTest, ReflectiveOperationsReachTheLuaFunctions) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	ASSERT_EQ(instance->construct(), OK);

	EXPECT_BALANCED({
		instance->set("name", Variant("box"));
		instance->set("list", Variant(Variant::INT_ARRAY, 2));
	});
	EXPECT_EQ(eval(L, "last_instance.values.name"), "box");
	// Simple values such as the string above become native Lua values. An integer array has no
	// such form and travels as a boxed Variant, which is why get can return it with its type
	// intact.
	EXPECT_EQ(eval(L, "tolua.type(last_instance.values.list)"), "Variant");
	Variant name;
	EXPECT_BALANCED({
		name = instance->get("name");
	});
	EXPECT_EQ(name.get_type(), Variant::STRING);
	EXPECT_EQ(str(name.get_string()), "box");
	EXPECT_EQ(instance->get("list").get_type(), Variant::INT_ARRAY);
	EXPECT_EQ(instance->get("missing").get_type(), Variant::NIL);

	List<IAPI::PropertyInfo> properties;
	EXPECT_BALANCED({
		instance->get_property_list(&properties);
	});
	ASSERT_EQ(properties.size(), 1);
	// The script called list:add(3, "speed", 7): 3 arrives as REAL and 7 as the usage flags.
	EXPECT_EQ(properties.begin()->get().type, Variant::REAL);
	EXPECT_EQ(str(properties.begin()->get().path), "speed");
	EXPECT_EQ(properties.begin()->get().usage_flags, 7u);

	List<IAPI::MethodInfo> methods;
	EXPECT_BALANCED({
		instance->get_method_list(&methods);
	});
	ASSERT_EQ(methods.size(), 1);
	EXPECT_EQ(str(methods.begin()->get().name), "jump");

	IAPI::PropertyHint hint;
	EXPECT_BALANCED({
		hint = instance->get_property_hint("speed");
	});
	// The script returned make_hint(1, "0,10", "how fast", 5): 1 is HINT_RANGE, and 5 becomes the
	// default value as a real.
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(str(hint.hint), "0,10");
	EXPECT_EQ(str(hint.description), "how fast");
	EXPECT_EQ(hint.default_value.get_real(), 5.0);
	// Something that is not a hint gives the default one.
	hint = instance->get_property_hint("other");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_EQ(str(hint.hint), "");
}

// The lists an instance fills are the caller's, lent for the call: a script
// that keeps one gets the deleted-object error, not the caller's returned
// frame.
TEST_F(ScriptLuaTest, TheListsAnInstanceFillsEndWithTheCall) {
	write_file(dir / "keeper.lua", R"(
class("Keeper")
function Keeper:_get_property_list(list) list:add(3, "speed", 7) _G.kept_properties = list end
function Keeper:_get_method_list(list) _G.kept_methods = list end
return Keeper
)");
	IRef<ScriptLua> script = loaded("keeper.lua");
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	ASSERT_EQ(instance->construct(), OK);
	{
		List<IAPI::PropertyInfo> properties;
		EXPECT_BALANCED({ instance->get_property_list(&properties); });
		// The entry added by the script survives the call in the caller's list; only Lua's handle
		// to that list ends.
		EXPECT_EQ(properties.size(), 1);
	}
	{
		List<IAPI::MethodInfo> methods;
		EXPECT_BALANCED({ instance->get_method_list(&methods); });
	}
	// The userdata kept by the script still exists but is marked as deleted, which tolua.type
	// shows in front of the type name.
	EXPECT_EQ(eval(L, "tolua.type(kept_properties)"), "deleted List<IAPI::PropertyInfo>");
	EXPECT_EQ(eval(L, "tolua.type(kept_methods)"), "deleted List<IAPI::MethodInfo>");
	// pcall hands back the error text as its second result. Matching that text, and not merely the
	// failure, tells the deleted-object error from another one, such as a method that does not
	// exist.
	EXPECT_EQ(eval(L, "tostring(select(2, pcall(function() return kept_properties:size() end)):find('deleted object', 1, true) ~= nil)"),
			"true");
}

TEST_F(ScriptLuaTest, CallPassesEveryParameterInOrder) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	List<Variant> params;
	// Values of i * 10 differ from their positions, so a swapped, lost or shifted parameter shows
	// up in the check below.
	for (int i = 1; i <= 20; i++) {
		params.push_back(Variant(i * 10));
	}
	Variant result;
	EXPECT_BALANCED({
		result = instance->call("fire", params);
	});
	// The script returns its argument count without the name, hence 20 and not 21.
	EXPECT_EQ(result.get_real(), 20.0);
	EXPECT_EQ(eval(L, "call_name .. ' ' .. call_args.n"), "fire 20");
	// Gives the first position whose value is wrong, or "in order", so a failure says where the
	// sequence broke.
	EXPECT_EQ(eval(L, "(function() for i = 1, 20 do if call_args[i] ~= i * 10 then return i end end return 'in order' end)()"), "in order");
	EXPECT_EQ(instance->call("none", List<Variant>()).get_real(), 0.0);

	// More parameters than the Lua stack can take.
	List<Variant> too_many;
	// With 8000 parameters the call asks lua_checkstack for 6 + 8000 = 8006 slots, which Lua
	// refuses. The check runs before the parameters are pushed, so the stack stays balanced and
	// the caller gets NIL.
	for (int i = 0; i < 8000; i++) {
		too_many.push_back(Variant(i));
	}
	ErrorCapture cap;
	EXPECT_BALANCED({
		EXPECT_EQ(instance->call("fire", too_many).get_type(), Variant::NIL);
	});
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' lua_checkstack(lua_state, 6 + p_params.size()) == 0 ' failed. returned: Variant()" });
}

// A class need not define the reflective functions: a missing one gives the default result without
// a report. With an owner the lookup must also pass over the native functions that the owner's
// type offers under the same names.
TEST_F(ScriptLuaTest, MissingOrNativeFunctionsGiveDefaultsSilently) {
	IRef<ScriptLua> script = loaded("plain.lua");
	for (bool with_owner : { false, true }) {
		IRef<IAPI> node;
		if (with_owner) {
			node = IRef<IAPI>(memnew(TestNode));
		}
		IRef<ScriptInstance> instance = script->instance(node);
		ASSERT_FALSE(instance.is_null());
		// Made anew in each pass, so the count of 0 below applies to that pass alone.
		ErrorCapture cap;
		testing::internal::CaptureStdout();
		EXPECT_BALANCED({
			instance->set("a", Variant(1));
			EXPECT_EQ(instance->get("a").get_type(), Variant::NIL);
			EXPECT_EQ(instance->call("a", List<Variant>()).get_type(), Variant::NIL);
			List<IAPI::PropertyInfo> properties;
			instance->get_property_list(&properties);
			EXPECT_EQ(properties.size(), 0);
			List<IAPI::MethodInfo> methods;
			instance->get_method_list(&methods);
			EXPECT_EQ(methods.size(), 0);
			EXPECT_EQ(instance->get_property_hint("a").type, IAPI::PropertyHint::HINT_NONE);
		});
		EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
		EXPECT_EQ(cap.count(), 0u);
	}
	// The owner's native "_call" and "_get" were never called.
	EXPECT_EQ(TestNode::native_calls, 0);
}

TEST_F(ScriptLuaTest, LuaErrorsArePrintedThenReported) {
	IRef<ScriptLua> script = loaded("failing.lua");
	IRef<ScriptInstance> instance = script->instance(IRef<IAPI>());
	ErrorCapture cap;
	testing::internal::CaptureStdout();
	EXPECT_BALANCED({
		instance->set("a", Variant(1));
		EXPECT_EQ(instance->get("a").get_type(), Variant::NIL);
		List<Variant> params;
		params.push_back(Variant(1));
		EXPECT_EQ(instance->call("a", params).get_type(), Variant::NIL);
		List<IAPI::PropertyInfo> properties;
		instance->get_property_list(&properties);
		List<IAPI::MethodInfo> methods;
		instance->get_method_list(&methods);
		EXPECT_EQ(instance->get_property_hint("a").type, IAPI::PropertyHint::HINT_NONE);
	});
	std::string out = testing::internal::GetCapturedStdout();
	for (const char *message : { "set failed", "get failed", "call failed", "list failed", "methods failed", "hint failed" }) {
		// The newline and "stack traceback:" straight after the message show that the error went
		// through the traceback handler and not a bare print.
		EXPECT_NE(out.find(std::string(message) + "\nstack traceback:"), std::string::npos) << message;
	}
	// The reports follow the order of the calls. The first number is the argument count with self
	// included: set passes self, name and value, so 3; call passes self, name and its parameters;
	// the others pass 2. The second number is the count of results wanted.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' lua_dbcall(lua_state, 3, 0) != 0 ' failed.",
									  "Condition ' lua_dbcall(lua_state, 2, 1) != 0 ' failed. returned: Variant()",
									  "Condition ' lua_dbcall(lua_state, 2+p_params.size(), 1) != 0 ' failed. returned: Variant()",
									  "Condition ' lua_dbcall(lua_state, 2, 0) != 0 ' failed.",
									  "Condition ' lua_dbcall(lua_state, 2, 0) != 0 ' failed.",
									  "Condition ' lua_dbcall(lua_state, 2, 1) != 0 ' failed. returned: IAPI::PropertyHint()",
							  }));
}

// An instance that was cleared and one that was never bound must behave alike: default results,
// one report per operation and no crash.
TEST_F(ScriptLuaTest, ClearedOrUnboundInstanceAnswersDefaultsWithReports) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<ScriptInstance> made = script->instance(IRef<IAPI>());
	IRef<ScriptInstanceLua> cleared = made;
	// The conversion from ScriptInstance to ScriptInstanceLua gives null if the type does not fit,
	// so it is checked before use.
	ASSERT_FALSE(cleared.is_null());
	cleared->clear();
	IRef<ScriptInstanceLua> unbound(memnew(ScriptInstanceLua(WeakRef<ScriptLua>(script))));
	for (IRef<ScriptInstanceLua> instance : { cleared, unbound }) {
		ErrorCapture cap;
		EXPECT_BALANCED({
			instance->set("a", Variant(1));
			EXPECT_EQ(instance->get("a").get_type(), Variant::NIL);
			EXPECT_EQ(instance->call("a", List<Variant>()).get_type(), Variant::NIL);
			List<IAPI::PropertyInfo> properties;
			instance->get_property_list(&properties);
			List<IAPI::MethodInfo> methods;
			instance->get_method_list(&methods);
			EXPECT_EQ(instance->get_property_hint("a").type, IAPI::PropertyHint::HINT_NONE);
			EXPECT_EQ(instance->push_instance(), FAILED);
		});
		// push_instance is the odd one out: its first condition looks at the state alone. That it
		// reports here shows that clear drops the state too, not just the table.
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{
										  "Condition ' !lua_state || instance == (-2) ' failed.",
										  "Condition ' !lua_state || instance == (-2) ' failed. returned: Variant()",
										  "Condition ' !lua_state || instance == (-2) ' failed. returned: Variant()",
										  "Condition ' !lua_state || instance == (-2) ' failed.",
										  "Condition ' !lua_state || instance == (-2) ' failed.",
										  "Condition ' !lua_state || instance == (-2) ' failed. returned: IAPI::PropertyHint()",
										  "Condition ' !lua_state ' failed. returned: FAILED",
								  }));
	}
}

// An engine object of a type that Lua does not know.
class UnknownNode : public IAPI {
public:
	// bind_test_types does not register this name, so Lua has no type of its own for the object.
	String get_type() const override { return "UnknownNode"; }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};

TEST_F(ScriptLuaTest, PushInstanceReportsMissingTableOrPeer) {
	IRef<ScriptLua> script = loaded("plain.lua");
	ErrorCapture cap;
	{
		// Bound to the state but to no table, with no owner.
		IRef<ScriptInstanceLua> instance(memnew(ScriptInstanceLua(WeakRef<ScriptLua>(script))));
		// -2 is LUA_NOREF. With a state but no table the instance gets past the state check and
		// fails at the next one.
		instance->set_instance(L, WeakRef<IAPI>(), -2, "x.lua");
		EXPECT_BALANCED({
			EXPECT_EQ(instance->push_instance(), FAILED);
		});
	}
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' instance == (-2) ' failed. returned: FAILED" });

	// An owner that Lua sees as nothing cannot take the table as its peer.
	// With the object model bound every object is at least an "IObj", so
	// that type is taken away here.
	lua_pushnil(L);
	lua_setfield(L, LUA_REGISTRYINDEX, "IObj");
	cap.clear();
	IRef<IAPI> unknown(memnew(UnknownNode));
	{
		IRef<ScriptInstanceLua> instance(memnew(ScriptInstanceLua(WeakRef<ScriptLua>(script))));
		lua_newtable(L);
		// luaL_ref pops the new table and returns its registry reference. set_instance takes that
		// reference over, so the test does not release it.
		instance->set_instance(L, WeakRef<IAPI>(unknown), luaL_ref(L, LUA_REGISTRYINDEX), "x.lua");
		EXPECT_BALANCED({
			EXPECT_EQ(instance->push_instance(), FAILED);
			EXPECT_EQ(instance->get("a").get_type(), Variant::NIL);
		});
	}
	// Four reports from two calls and a destructor: push_instance gives one, get gives the inner
	// one and its own, and the destruction at the end of the block gives the last. lua_setfenv
	// returns 0 because the value pushed for the owner is not a userdata.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' lua_setfenv(lua_state, -2) == 0 ' failed. returned: FAILED",
									  "Condition ' lua_setfenv(lua_state, -2) == 0 ' failed. returned: FAILED",
									  "Condition ' push_instance() != OK ' failed. returned: Variant()",
									  // Clearing it finds no value to finalize.
									  "Condition ' lua_setfenv(lua_state, -2) == 0 ' failed. returned: FAILED",
							  }));
}

TEST_F(ScriptLuaTest, RebindingReleasesTheEarlierTable) {
	IRef<ScriptLua> script = loaded("behaviour.lua");
	IRef<ScriptInstance> made = script->instance(IRef<IAPI>());
	IRef<ScriptInstanceLua> instance = made;
	ASSERT_EQ(instance->construct(), OK);
	// Drops the script's own strong reference and zeroes the counter, so that what follows can
	// only come from the rebinding.
	EXPECT_EQ(run(L, "last_instance = nil finalized = 0"), "");
	lua_newtable(L);
	instance->set_instance(L, WeakRef<IAPI>(), luaL_ref(L, LUA_REGISTRYINDEX), "other.lua");
	// Binding a second table finalizes the object in the first before letting it go. The new table
	// is empty and has no class, so it adds nothing to the count.
	EXPECT_EQ(eval(L, "finalized"), "1");
	EXPECT_EQ(run(L, "collectgarbage('collect')"), "");
	// The earlier table could be collected, so its registry reference was released and not just
	// overwritten.
	EXPECT_EQ(eval(L, "next(instances) == nil"), "true");
}

} // namespace

namespace {

TEST_F(ScriptLuaTest, ObjectTypeBoundWithoutCollectorIsReleasedNotFreedByLua) {
	// "TestNode" is bound here without a collector: tolua's default one
	// would free the object behind its references' back.
	IRef<IAPI> node(memnew(TestNode));
	tolua_pushiobj(L, node, "");
	lua_setglobal(L, "held");
	EXPECT_EQ(eval(L, "tolua.type(held)"), "TestNode");
	// One reference is the test's own, the other is held on behalf of the userdata in Lua.
	EXPECT_EQ(node->get_strong_count(), 2);
	// The box goes with its weak key, a collection or two after the
	// userdata.
	EXPECT_EQ(run(L, "held = nil for i = 1, 4 do collectgarbage() end"), "");
	// Lua gave back its one reference and no more; the test's own keeps the object alive.
	EXPECT_EQ(node->get_strong_count(), 1);
	// A virtual call on the object after the collection: it would fail on memory that Lua had
	// freed.
	EXPECT_EQ(node->get_type(), "TestNode");
}

} // namespace
