/*
 * Checks the Lua class system of the prelude against engine classes, using a small C++ class and a
 * subclass whose virtual operation Lua can override. register_test_objects binds both into a
 * state; the scripted cases of prelude_class.lua then derive from them, while the tests written in
 * C++ call, finalize and destroy objects from the engine side. An override object holds a registry
 * reference to its Lua instance, through which it finds overriding methods and, on destruction,
 * the finalizers. The object counters are static and outlive a state, so a test compares them with
 * an earlier reading rather than with zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_signal_handler.h"
#include "prelude_harness.h"
#include "types/signals/signals.h"

using namespace lua_test;
using namespace prelude_test;

namespace {

/* An engine class and its override class, bound the way the script API
 * binds them: enough to try the class system's contract with engine
 * classes. TestObject::compute is the virtual operation the engine calls. */

class TestObject {
public:
	static int live;
	int value;

	explicit TestObject(int p_value) :
			value(p_value) { live++; }
	virtual int compute(int p_x) { return p_x * 2 + value; }
	virtual ~TestObject() { live--; }
};

int TestObject::live = 0;

class Lua__TestObject : public TestObject {
	lua_State *state = nullptr;
	int ref = LUA_NOREF;

public:
	static int finalized;
	LuaSignalHandler *_signal_handler;

	explicit Lua__TestObject(int p_value) :
			TestObject(p_value), _signal_handler(LuaSignalHandler::create()) {}

	// The registry reference keeps the Lua instance alive and reachable from C++. Binding again
	// frees the old reference first, since the previous instance would otherwise stay pinned in
	// the registry. luaL_ref pops the copy pushed here, so the caller's stack is unchanged.
	void tolua__set_instance(lua_State *L, int p_index) {
		if (state) {
			luaL_unref(state, LUA_REGISTRYINDEX, ref);
		}
		state = L;
		lua_pushvalue(L, p_index);
		ref = luaL_ref(L, LUA_REGISTRYINDEX);
	}

	// The Lua method of that name when there is one, else the engine's.
	int compute(int p_x) override {
		if (state) {
			int top = lua_gettop(state);
			lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
			lua_pushstring(state, "compute");
			lua_gettable(state, -2);
			// A C function under this name is the native binding, not a script override, so the
			// lookup falls through to the direct C++ call below.
			if (lua_isfunction(state, -1) && !lua_iscfunction(state, -1)) {
				lua_pushvalue(state, -2);
				lua_pushnumber(state, p_x);
				lua_call(state, 2, 1);
				int result = (int)lua_tonumber(state, -1);
				lua_settop(state, top);
				return result;
			}
			lua_settop(state, top);
		}
		return TestObject::compute(p_x);
	}

	// An object never bound to an instance is neither counted nor finalized. For a bound one the
	// instance is fetched before its reference is freed, and the finalizers run while the signal
	// handler and the TestObject part still exist, as both are destroyed afterwards.
	~Lua__TestObject() override {
		if (state) {
			finalized++;
			lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
			LuaManager::finalize(state, -1);
			lua_pop(state, 1);
			luaL_unref(state, LUA_REGISTRYINDEX, ref);
		}
		memdelete(_signal_handler);
	}
};

int Lua__TestObject::finalized = 0;

template <class T>
int collect(lua_State *L) {
	T *self = static_cast<T *>(tolua_tousertype(L, 1, nullptr));
	if (self) {
		memdelete(self);
	}
	return 0;
}

// Accepts TestObject and types registered as derived from it. tolua_error raises a Lua error and
// does not return, so callers get a checked object.
TestObject *self_object(lua_State *L) {
	tolua_Error err;
	if (!tolua_isusertype(L, 1, "TestObject", 0, &err)) {
		tolua_error(L, "#ferror in function 'TestObject'.", &err);
	}
	return static_cast<TestObject *>(tolua_tousertype(L, 1, nullptr));
}

// Called as Class:new(value), so index 1 is the class and the value, 0 when omitted, is at index
// 2. tolua_register_gc makes Lua the owner: collecting the userdata runs collect.
int test_object_new(lua_State *L) {
	TestObject *object = memnew(TestObject((int)luaL_optnumber(L, 2, 0)));
	tolua_pushusertype(L, object, "TestObject");
	tolua_register_gc(L, lua_gettop(L));
	return 1;
}

// The new object has no Lua instance yet; until tolua__set_instance is called, compute gives the
// C++ result.
int override_new(lua_State *L) {
	Lua__TestObject *object = memnew(Lua__TestObject((int)luaL_optnumber(L, 2, 0)));
	tolua_pushusertype(L, object, "Lua__TestObject");
	tolua_register_gc(L, lua_gettop(L));
	return 1;
}

// The engine's own operation, as a native method of the class.
int test_object_compute(lua_State *L) {
	TestObject *self = self_object(L);
	// The qualified name bypasses virtual dispatch. A Lua override that calls up to this method
	// would otherwise be dispatched back to itself without end.
	lua_pushnumber(L, self->TestObject::compute((int)luaL_checknumber(L, 2)));
	return 1;
}

int test_object_get_value(lua_State *L) {
	lua_pushnumber(L, self_object(L)->value);
	return 1;
}

// The engine destroys the object.
int test_object_delete(lua_State *L) {
	TestObject *self = self_object(L);
	// Lua must give up ownership before the delete, or the collector would later delete the same
	// pointer again.
	corvane_release_ownership(L, self);
	memdelete(self);
	return 0;
}

int override_set_instance(lua_State *L) {
	tolua_Error err;
	// The stricter type is required because a plain TestObject has no instance to set, and the
	// cast below would be invalid for it.
	if (!tolua_isusertype(L, 1, "Lua__TestObject", 0, &err)) {
		tolua_error(L, "#ferror in function 'tolua__set_instance'.", &err);
	}
	Lua__TestObject *self = static_cast<Lua__TestObject *>(tolua_tousertype(L, 1, nullptr));
	self->tolua__set_instance(L, 2);
	return 0;
}

int override_get_signal_handler(lua_State *L) {
	Lua__TestObject *self = static_cast<Lua__TestObject *>(tolua_tousertype(L, 1, nullptr));
	// Pushed without tolua_register_gc: the override object keeps ownership and deletes the
	// handler in its destructor.
	tolua_pushusertype(L, self->_signal_handler, "LuaSignalHandler");
	return 1;
}

// engine_compute(object, x): the engine calls the virtual operation.
int engine_compute(lua_State *L) {
	TestObject *self = self_object(L);
	lua_pushnumber(L, self->compute((int)luaL_checknumber(L, 2)));
	return 1;
}

// The type names are registered first because the class bindings refer to them. Naming TestObject
// as the base of Lua__TestObject lets Lua find get_value and delete on override objects too.
void register_test_objects(lua_State *L) {
	tolua_usertype(L, "TestObject");
	tolua_usertype(L, "Lua__TestObject");
	tolua_module(L, nullptr, 0);
	tolua_beginmodule(L, nullptr);
	tolua_cclass(L, "TestObject", "TestObject", "", collect<TestObject>);
	tolua_beginmodule(L, "TestObject");
	tolua_function(L, "new", test_object_new);
	tolua_function(L, "compute", test_object_compute);
	tolua_function(L, "get_value", test_object_get_value);
	tolua_function(L, "delete", test_object_delete);
	tolua_endmodule(L);
	// Collecting through the base type is enough: the virtual destructor runs the override's part
	// first.
	tolua_cclass(L, "Lua__TestObject", "Lua__TestObject", "TestObject", collect<TestObject>);
	tolua_beginmodule(L, "Lua__TestObject");
	tolua_function(L, "new", override_new);
	tolua_function(L, "tolua__set_instance", override_set_instance);
	tolua_variable(L, "_signal_handler", override_get_signal_handler, nullptr);
	tolua_endmodule(L);
	tolua_function(L, "engine_compute", engine_compute);
	tolua_endmodule(L);
}

int test_objects_live(lua_State *L) {
	lua_pushnumber(L, TestObject::live);
	return 1;
}

int override_objects_finalized(lua_State *L) {
	lua_pushnumber(L, Lua__TestObject::finalized);
	return 1;
}

class PreludeClassScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	// SetUp calls this before the script is loaded, so the script can derive from these classes
	// while it loads.
	void prepare(lua_State *p_state) override {
		register_test_objects(p_state);
		lua_register(p_state, "test_objects_live", test_objects_live);
		lua_register(p_state, "override_objects_finalized", override_objects_finalized);
	}
};

TEST_P(PreludeClassScript, Case) {
	run_case("prelude_class.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, PreludeClassScript, ::testing::ValuesIn(lua_cases("prelude_class.lua")), case_name);

// lua_cases gives an empty list when the script cannot be opened, so a lost script shows up here.
TEST(PreludeClassScripts, AreFound) {
	EXPECT_GT(lua_cases("prelude_class.lua").size(), 10u) << scripts_dir();
}

/* Engine-side effects */

// A handler whose connections can be counted from the engine side.
class CountingHandler : public LuaSignalHandler__corvane {
public:
	// The handler constructed last, which lets a test reach one created inside the prelude.
	// Destroying an older handler leaves it alone, so null after a close means that the latest one
	// is gone.
	static CountingHandler *last;
	int hits = 0;
	void hit() { hits++; }
	CountingHandler() { last = this; }
	~CountingHandler() override {
		if (last == this) {
			last = nullptr;
		}
	}
};

CountingHandler *CountingHandler::last = nullptr;

LuaSignalHandler *create_counting_handler() {
	return memnew(CountingHandler);
}

TEST(PreludeClass, BaseFinalizerEndsTheEngineConnectionsOfTheInstance) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	LuaSignalHandler *(*saved)() = LuaSignalHandler::create;
	// Replaced once the state exists, so that the handler made for the new instance is a
	// CountingHandler. The factory is process-wide and must be put back for later tests.
	LuaSignalHandler::create = create_counting_handler;

	EXPECT_EQ(run(L, "class('Thing') thing = Thing:new()"), "");
	CountingHandler *handler = CountingHandler::last;
	ASSERT_NE(handler, nullptr);
	Signal<Method> signal;
	signal.connect(handler, &CountingHandler::hit);
	signal.call();
	EXPECT_EQ(handler->hits, 1);

	// Finalizing has to cut the connection without deleting the handler: hits stays at 1 through
	// the next call and reaches 2 after reconnecting.
	EXPECT_EQ(run(L, "class.finalize(thing)"), "");
	signal.call();
	EXPECT_EQ(handler->hits, 1);

	// The handler stays usable.
	signal.connect(handler, &CountingHandler::hit);
	signal.call();
	EXPECT_EQ(handler->hits, 2);

	LuaSignalHandler::create = saved;
	lua_close(L);
	// Collecting the handler ended its last connection.
	EXPECT_EQ(CountingHandler::last, nullptr);
	// The signal outlives its receiver here; a connection left behind would call into the deleted
	// handler.
	signal.call();
}

TEST(PreludeClass, EngineDestructionRunsTheFinalizersOnce) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	register_test_objects(L);
	int before = Lua__TestObject::finalized;

	EXPECT_EQ(run(L, "log = {}"
					 " class('Root', Lua__TestObject)"
					 " function Root:__finalize__() table.insert(log, 'Root') end"
					 " class('Leaf', 'Root')"
					 " function Leaf:__finalize__() table.insert(log, 'Leaf') end"
					 " obj = Leaf:new(4)"),
			"");
	lua_getglobal(L, "obj");
	Lua__TestObject *object = static_cast<Lua__TestObject *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->value, 4);
	// Neither class defines compute, so the C++ operation answers: 1 * 2 + 4 = 6.
	EXPECT_EQ(object->compute(1), 6);

	// The engine destroys it (as its last reference would).
	corvane_release_ownership(L, object);
	memdelete(object);
	EXPECT_EQ(Lua__TestObject::finalized, before + 1);
	// Finalizers run from the derived class to its base. The same text after the forced collection
	// below shows that neither ran a second time.
	EXPECT_EQ(eval(L, "table.concat(log, ',')"), "Leaf,Root");
	EXPECT_EQ(lua_gettop(L), 0);
	EXPECT_EQ(run(L, "obj = nil collectgarbage('collect')"), "");
	EXPECT_EQ(eval(L, "table.concat(log, ',')"), "Leaf,Root");
	lua_close(L);
}

TEST(PreludeClass, RunningTheChunkAgainKeepsClassAndBaseClassButForgetsNames) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	EXPECT_EQ(run(L, "saved_class, saved_base = class, BaseClass class('Kept') class.extra = 'x'"), "");
	const PreludeChunk &chunk = corvane_embedded_prelude[0];
	// The name pins down which chunk is run again, in case the order of the embedded chunks
	// changes.
	ASSERT_STREQ(chunk.name, "tolua embedded: lua/class.lua");
	ASSERT_EQ(luaL_loadbuffer(L, chunk.text, chunk.size, chunk.name), 0);
	ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
	EXPECT_EQ(eval(L, "class == saved_class and BaseClass == saved_base and class.BaseClass == BaseClass"), "true");
	EXPECT_EQ(eval(L, "class.extra"), "x");
	// The table of registered names is empty again, yet the global that the earlier definition
	// made is still there.
	EXPECT_EQ(eval(L, "next(class._global_objects) == nil and type(Kept) == 'table'"), "true");
	// Redefining keeps the global's table and registers its name again.
	EXPECT_EQ(eval(L, "(function() local k = Kept class('Kept') return Kept == k and class._global_objects.Kept == k end)()"), "true");
	lua_close(L);
}

TEST(PreludeClass, ChunkMakesItsOwnClassTableWhenTheGlobalIsNotATable) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	// A number cannot serve as the class table, so the chunk has to put a new table in the global,
	// complete with its create function.
	EXPECT_EQ(run(L, "class = 5"), "");
	const PreludeChunk &chunk = corvane_embedded_prelude[0];
	ASSERT_EQ(luaL_loadbuffer(L, chunk.text, chunk.size, chunk.name), 0);
	ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
	EXPECT_EQ(eval(L, "type(class) .. ' ' .. type(class.create)"), "table function");
	lua_close(L);
}

} // namespace
