// Engine types defined by scripts: LuaIAPIFactory over the persistence
// registry, in the state of a real LuaManager.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lua/lua_iapi_factory.h"
#include "lua/lua_manager.h"
#include "lua_test_support.h"
#include "startup_test_types.h"
#include "support/error_capture.h"
#include "types/iapi/iapi_persist.h"

using namespace lua_test;
using startup_test::Thing;

namespace {

// Ignores its name and parameters. The label is how
// NameTheEngineAlreadyRegisteredKeepsTheEngineType tells that this function, and not a script
// constructor, made the object.
IAPIRef engine_thing(const String &, const Table<String, Variant> &) {
	Thing *thing = memnew(Thing);
	thing->label = "engine";
	return IAPIRef(thing);
}

// Each test gets a new registry, manager and Lua state. The registry is made first and freed last,
// so it outlives the manager and the state whose constructors it reaches by type name.
class LuaIAPIFactoryTest : public ::testing::Test {
protected:
	std::unique_ptr<IAPI_Persist> persist;
	std::unique_ptr<LuaManager> manager;
	// Obtained from the manager but closed by TearDown: the state stays usable after the manager
	// is reset, which DestroyingTheManagerReleasesTheConstructors relies on.
	lua_State *L = nullptr;

	void SetUp() override {
		{
			// Without a mutex driver the registry says so; not under test.
			ErrorCapture quiet;
			persist.reset(new IAPI_Persist);
		}
		manager.reset(new LuaManager);
		L = manager->get_lua_state();
		startup_test::bind_thing(L);
		// run gives an empty string on success and the error text otherwise. The globals MyThing
		// and factory set here are used by the scripts of the tests below.
		ASSERT_EQ(run(L, "class('MyThing', Lua__Thing)\n"
						 "function MyThing:__init__(label) self.made_in_lua = label end\n"
						 "factory = LuaIAPIFactory:get_singleton()"),
				"");
	}
	// A test may already have reset the manager; resetting an empty unique_ptr again does nothing,
	// so the same teardown serves both cases.
	void TearDown() override {
		// The constructors' references go with the manager, before the state.
		manager.reset();
		lua_close(L);
		persist.reset();
	}

	// Goes through the registry by name, as engine code would, rather than calling the factory
	// directly. The stack check runs on every creation, so a constructor that raises or returns
	// the wrong kind of value must also leave the Lua stack at its earlier height.
	IAPIRef create(const char *p_type, const Table<String, Variant> &p_params = Table<String, Variant>()) {
		int top = lua_gettop(L);
		IAPIRef made = persist->instance_type(p_type, p_params);
		EXPECT_EQ(lua_gettop(L), top) << p_type;
		return made;
	}
};

TEST_F(LuaIAPIFactoryTest, IsTheSingletonAndASecondOneIsRefused) {
	LuaIAPIFactory *first = LuaIAPIFactory::get_singleton();
	ASSERT_NE(first, nullptr);
	ErrorCapture cap;
	{
		// The failed check is only reported: construction still completes, so the destructor runs
		// at the end of this block and reports its own check. The capture sits outside the block
		// to see both messages.
		LuaIAPIFactory second;
		EXPECT_EQ(LuaIAPIFactory::get_singleton(), first);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' instance != __null ' failed." });
	}
	// The refused one never was the singleton.
	EXPECT_EQ(cap.last(), "Condition ' instance != this ' failed.");
	EXPECT_EQ(LuaIAPIFactory::get_singleton(), first);
}

TEST_F(LuaIAPIFactoryTest, ConstructorGetsTheTypeNameAndTheCreationParameters) {
	ASSERT_EQ(run(L, "factory:register_type('Probe', function(name, params)\n"
					 "  seen_name = name\n"
					 "  seen_type = tolua.type(params)\n"
					 "  seen_x = tostring(params:get('x'))\n"
					 "  seen_size = params:size()\n"
					 "  kept = params\n"
					 "  return MyThing:new('probe')\n"
					 "end)"),
			"");
	ErrorCapture cap;
	{
		// The block ends the life of both the parameters and the made object before the script's
		// kept table is read. Two entries are set, hence the size of 2 seen by the constructor.
		Table<String, Variant> params;
		params.set("x", 42);
		params.set("name", "seven");
		IAPIRef made = create("Probe", params);
		ASSERT_FALSE(made.is_null());
		// The engine object of the Lua instance, with its Lua part attached.
		EXPECT_EQ(made->get_type(), String("Thing"));
		EXPECT_NE(dynamic_cast<startup_test::Lua__Thing *>(made.ptr()), nullptr);
	}
	EXPECT_EQ(eval(L, "seen_name"), "Probe");
	EXPECT_EQ(eval(L, "seen_type"), "Table<String,Variant>");
	EXPECT_EQ(eval(L, "seen_x"), "42");
	EXPECT_EQ(eval(L, "seen_size"), "2");
	// The table the constructor kept is its own copy: still readable after
	// the registry's table is gone.
	EXPECT_EQ(eval(L, "tostring(kept:get('name')) .. ' ' .. tostring(kept:get('x'))"), "seven 42");
	// Collected while the capture is still listening, so an error reported when the copy is freed
	// would fail the next check.
	EXPECT_EQ(run(L, "kept = nil collectgarbage()"), "");
	EXPECT_EQ(cap.messages(), std::vector<std::string>{});
}

TEST_F(LuaIAPIFactoryTest, ObjectStaysAliveWhileEngineOrLuaHoldsIt) {
	ASSERT_EQ(run(L, "factory:register_type('Kept', function() last = MyThing:new('kept') return last end)"), "");
	// The count is static and shared between tests, so the checks compare against its value here
	// instead of against zero.
	int before = Thing::alive;
	{
		IAPIRef made = create("Kept");
		ASSERT_FALSE(made.is_null());
		EXPECT_EQ(Thing::alive, before + 1);
		// Lua drops its hold (the userdata, then its keep-alive box, each
		// take a collection); the engine's reference keeps the object.
		EXPECT_EQ(run(L, "last = nil for i = 1, 4 do collectgarbage() end"), "");
		EXPECT_EQ(Thing::alive, before + 1);
		EXPECT_EQ(made->get_type(), String("Thing"));
	}
	// Lua let go inside the block, so the end of the block dropped the last reference; the object
	// goes at once, with no further collection.
	EXPECT_EQ(Thing::alive, before);
}

TEST_F(LuaIAPIFactoryTest, TableThatWrapsAnEngineObjectGivesThatObject) {
	// Wrapper has no engine base class; its engine object is attached only by set_c_instance, so
	// the factory has to look through the instance to find it.
	ASSERT_EQ(run(L, "class('Wrapper')\n"
					 "factory:register_type('Wrapped', function()\n"
					 "  local w = Wrapper:new()\n"
					 "  w:set_c_instance(Lua__Thing:new())\n"
					 "  return w\n"
					 "end)"),
			"");
	IAPIRef made = create("Wrapped");
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(made->get_type(), String("Thing"));
}

TEST_F(LuaIAPIFactoryTest, AnythingButAnEngineObjectGivesANullReferenceSilently) {
	struct Case {
		const char *name;
		const char *constructor;
	};
	// The last case registers a table with __call instead of a function: registration accepts it,
	// and creation still gives null, since 7 is no engine object.
	const Case cases[] = {
		{ "nil", "function() return nil end" },
		{ "nothing", "function() end" },
		{ "number", "function() return 42 end" },
		{ "string", "function() return 'thing' end" },
		{ "plain table", "function() return {} end" },
		{ "instance of a plain Lua class", "function() class('Plain') return Plain:new() end" },
		{ "a callable table", "setmetatable({}, { __call = function() return 7 end })" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A separate name for each case, such as Null_nil, because the registry reports a name
		// registered twice.
		std::string type = std::string("Null_") + c.name;
		ASSERT_EQ(run(L, "factory:register_type('" + type + "', " + c.constructor + ")"), "");
		// Starts after registration, so the count covers creation alone.
		ErrorCapture cap;
		EXPECT_TRUE(create(type.c_str()).is_null());
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST_F(LuaIAPIFactoryTest, ConstructorErrorIsPrintedAndGivesANullReference) {
	ASSERT_EQ(run(L, "factory:register_type('Broken', function() error('no thing today') end)"), "");
	ErrorCapture cap;
	// A constructor's error goes to standard output with a traceback, not through the engine's
	// error reports, so both channels are watched: the text must appear here and the capture must
	// stay empty.
	testing::internal::CaptureStdout();
	IAPIRef made = create("Broken");
	std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(made.is_null());
	EXPECT_NE(printed.find("no thing today"), std::string::npos) << printed;
	EXPECT_NE(printed.find("stack traceback"), std::string::npos) << printed;
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(LuaIAPIFactoryTest, NameTheEngineAlreadyRegisteredKeepsTheEngineType) {
	persist->register_type("EngineThing", engine_thing, false, IAPI::MethodInfo(""), "");
	ErrorCapture cap;
	// The refusal is an engine error report, not a Lua error, so the script itself still succeeds.
	ASSERT_EQ(run(L, "factory:register_type('EngineThing', function() return MyThing:new('lua') end)"), "");
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' type_info_table.has(p_type) ' failed." });
	IAPIRef made = create("EngineThing");
	ASSERT_FALSE(made.is_null());
	EXPECT_EQ(made->get("label").get_string(), String("engine"));
}

TEST_F(LuaIAPIFactoryTest, RegisteringANameAgainReleasesTheEarlierConstructor) {
	// registry_holds compares only the direct values of the Lua registry. The globals first and
	// second keep the functions alive for the comparison without counting as held themselves.
	ASSERT_EQ(run(L, "first = function() return 1 end\n"
					 "factory:register_type('Twice', first)\n"
					 "function registry_holds(f)\n"
					 "  for _, v in pairs(debug.getregistry()) do if v == f then return true end end\n"
					 "  return false\n"
					 "end"),
			"");
	EXPECT_EQ(eval(L, "registry_holds(first)"), "true");
	{
		ErrorCapture cap;
		ASSERT_EQ(run(L, "second = function() return MyThing:new('second') end\n"
						 "factory:register_type('Twice', second)"),
				"");
		// The registry keeps its first registration, which already calls
		// the factory by name.
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' type_info_table.has(p_type) ' failed." });
	}
	EXPECT_EQ(eval(L, "registry_holds(first)"), "false");
	EXPECT_EQ(eval(L, "registry_holds(second)"), "true");
	IAPIRef made = create("Twice");
	ASSERT_FALSE(made.is_null());
	// The first constructor returned 1, which would have given a null reference, so a Thing here
	// shows that the second one ran.
	EXPECT_EQ(made->get_type(), String("Thing"));
}

TEST_F(LuaIAPIFactoryTest, DestroyingTheManagerReleasesTheConstructors) {
	ASSERT_EQ(run(L, "ctor = function() return MyThing:new() end\n"
					 "factory:register_type('Gone', ctor)\n"
					 "function registry_holds(f)\n"
					 "  for _, v in pairs(debug.getregistry()) do if v == f then return true end end\n"
					 "  return false\n"
					 "end"),
			"");
	// Destroys the factory along with the manager, while the registry and the Lua state live on
	// for the checks below.
	manager.reset();
	EXPECT_EQ(LuaIAPIFactory::get_singleton(), nullptr);
	EXPECT_EQ(eval(L, "registry_holds(ctor)"), "false");
	// The type stays registered, but nothing can make it any more.
	ErrorCapture cap;
	EXPECT_TRUE(create("Gone").is_null());
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !instance ' failed. returned: IRef<IAPI>()" });
}

TEST_F(LuaIAPIFactoryTest, UnknownTypeIsReported) {
	ErrorCapture cap;
	// Called directly, past the registry, so the failed lookup is the one in the factory's own
	// table.
	EXPECT_TRUE(LuaIAPIFactory::instance_func("Nobody", Table<String, Variant>()).is_null());
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !instance->type_info_table.has(p_type) ' failed. returned: IRef<IAPI>()" });
}

TEST_F(LuaIAPIFactoryTest, ScriptsCreateLuaDefinedTypesByName) {
	// The constructor passes its type name on as the label, so made_in_lua reads ByName whether
	// creation goes through the registry or straight through the factory.
	ASSERT_EQ(run(L, "factory:register_type('ByName', function(name, params) return MyThing:new(name) end, false)"), "");
	EXPECT_EQ(eval(L, "IAPI_Persist:get_singleton():instance_type('ByName'):get_type()"), "Thing");
	EXPECT_EQ(eval(L, "LuaIAPIFactory:instance_func('ByName', Table_String_Variant_()).made_in_lua"), "ByName");
	// A Lua instance pushed back into Lua is the same userdata with its peer.
	EXPECT_EQ(eval(L, "(function() local o = IAPI_Persist:get_singleton():instance_type('ByName') return o.made_in_lua end)()"), "ByName");
	// A table is no type name: the call raises a Lua error, which run returns as text naming the
	// function.
	EXPECT_NE(run(L, "factory:register_type({}, function() end)").find("register_type"), std::string::npos);
}

} // namespace
