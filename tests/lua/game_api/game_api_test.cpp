// The level layer's script API: every test function of api_game.lua is one
// case in the engine's own state, and a Lua level is driven by the engine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/libc/dir_access_dirent.h"
#include "game3/map.h"
#include "lua/prelude_harness.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

const char *const SCRIPT = "api_game.lua";

// What start-up makes before the Lua state: the persistence registry, which
// hands out the reference records of engine objects, the settings store that
// the level-server client reads, and the directory driver that files are
// renamed through.
struct StartupObjects {
	std::unique_ptr<IAPI_Persist> persist;
	IRef<GlobalVars> settings;
	DirAccess *(*saved_dir_access)() = DirAccess::instance_func;

	StartupObjects() {
		DirAccessDirent::set_as_default();
		// Without a mutex driver the registry says so; not under test.
		ErrorCapture quiet;
		persist.reset(new IAPI_Persist);
		settings = IRef<GlobalVars>(memnew(GlobalVars));
	}
	~StartupObjects() {
		ErrorCapture quiet;
		settings.clear();
		persist.reset();
		DirAccess::instance_func = saved_dir_access;
	}
};

class ApiGame : public StartupObjects, public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiGame, Case) {
	run_case(SCRIPT, GetParam());
}

std::vector<std::string> game_cases() {
	std::vector<std::string> cases;
	for (const std::string &name : lua_cases(SCRIPT)) {
		// Helpers of the engine-side test, not cases.
		if (name.compare(0, 5, "make_") != 0) {
			cases.push_back(name);
		}
	}
	return cases;
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiGame, ::testing::ValuesIn(game_cases()), case_name);

// A script that cannot be found would silently give no cases.
TEST(ApiGameScript, IsFound) {
	EXPECT_GE(game_cases().size(), 10u) << scripts_dir();
}

class ApiGameEngine : public StartupObjects, public ScriptCase {};

// A level written in Lua over the override class: the engine sees one
// Quillmere::Map whose get_name and get are the Lua class's, and the Lua
// side keeps the override's own type.
TEST_F(ApiGameEngine, EngineCallsTheLuaLevel) {
	ASSERT_TRUE(run_file(scripts_dir() + "/check.lua", 0));
	ASSERT_TRUE(run_file(scripts_dir() + "/" + SCRIPT, 1));
	lua_getfield(L, -1, "make_level");
	ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
	EXPECT_STREQ(tolua_typename(L, -1), "Quillmere::Lua__Map");
	lua_pop(L, 1);
	IRef<Quillmere::Map> level;
	{
		Quillmere::Map *raw = static_cast<Quillmere::Map *>(tolua_tousertype(L, -1, nullptr));
		ASSERT_NE(raw, nullptr);
		level = IRef<Quillmere::Map>(raw);
	}
	lua_pushvalue(L, -1);
	lua_setglobal(L, "engine_level");
	lua_pop(L, 2);

	EXPECT_EQ(lua_test::str(level->get_name()), "scripted cellar");
	EXPECT_EQ(level->get("lua/answer").get_real(), 42.0);
	level->set("name", Variant(String("cave")));
	EXPECT_EQ(lua_test::str(level->get("name").get_string()), "cave");
	EXPECT_EQ(lua_test::str(level->get_type()), "Quillmere::Map");
	ASSERT_EQ(luaL_dostring(L, "engine_asked = table.concat(engine_level.asked, ',')"), 0);
	lua_getglobal(L, "engine_asked");
	EXPECT_STREQ(lua_tostring(L, -1), "lua/answer,name");
	lua_pop(L, 1);

	// The engine's reference outlives Lua's: the level and its Lua part
	// stay until the last reference goes.
	ASSERT_EQ(luaL_dostring(L, "engine_level = nil collectgarbage('collect') collectgarbage('collect')"), 0);
	EXPECT_EQ(lua_test::str(level->get_name()), "scripted cellar");
	level = IRef<Quillmere::Map>();
	EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
