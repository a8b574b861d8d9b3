// Engine objects that the engine holds, as scripts reach them: the test
// functions of bindings_objects.lua, each one case in the engine's own state
// with the start-up singletons in place.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fileio/iapi_db_file.h"
#include "lua/lua_iapi_factory.h"
#include "prelude_harness.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

// What start-up makes before the Lua state: the persistence registry, an
// object database and the settings store, which start-up holds by reference.
struct StartupObjects {
	lua_test::TempDir db_dir;
	std::unique_ptr<IAPI_Persist> persist;
	std::unique_ptr<IAPI_DB_File> db;
	IRef<GlobalVars> settings;

	StartupObjects() {
		// Without a mutex driver the registry says so; not under test.
		ErrorCapture quiet;
		persist.reset(new IAPI_Persist);
		db.reset(new IAPI_DB_File(String::utf8(db_dir.str().c_str())));
		persist->set_db(db.get());
		settings = IRef<GlobalVars>(memnew(GlobalVars));
	}
	~StartupObjects() {
		ErrorCapture quiet;
		settings.clear();
		persist->set_db(nullptr);
		db.reset();
		persist.reset();
	}
};

// The singletons come first: the manager registers its types with them.
class BindingsObjectsScript : public StartupObjects, public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(BindingsObjectsScript, Case) {
	run_case("bindings_objects.lua", GetParam());
	// Whatever the script dropped, the engine's objects are the ones it made,
	// and once Lua lets go the settings store is held by start-up alone.
	EXPECT_EQ(GlobalVars::get_singleton(), settings.ptr());
	EXPECT_EQ(IAPI_Persist::get_singleton(), persist.get());
	EXPECT_EQ(IAPI_DB::get_singleton(), db.get());
	EXPECT_EQ(LuaManager::get_singleton(), &manager);
	EXPECT_NE(LuaIAPIFactory::get_singleton(), nullptr);
	lua_gc(L, LUA_GCCOLLECT, 0);
	EXPECT_EQ(settings->get_strong_count(), 1);
	EXPECT_EQ(settings->get("path/db").get_string(), String("db_sqlite"));
}

INSTANTIATE_TEST_SUITE_P(Lua, BindingsObjectsScript, ::testing::ValuesIn(lua_cases("bindings_objects.lua")), case_name);

TEST(BindingsObjectsScripts, AreFound) {
	EXPECT_EQ(lua_cases("bindings_objects.lua").size(), 6u) << scripts_dir();
}

} // namespace
