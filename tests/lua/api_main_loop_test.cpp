// A Lua main loop of api_main_loop.lua driven by the engine itself.

#include <gtest/gtest.h>

#include "main/main.h"
#include "prelude_harness.h"

using namespace prelude_test;

namespace {

class ApiMainLoopEngine : public ScriptCase {};

// The engine's own calls reach the Lua class: an event made by the engine
// arrives as a constant record, and iteration answers what Lua returns.
TEST_F(ApiMainLoopEngine, EngineCallsTheLuaLoop) {
	ASSERT_TRUE(run_file(scripts_dir() + "/check.lua", 0));
	ASSERT_TRUE(run_file(scripts_dir() + "/api_main_loop.lua", 1));
	lua_getfield(L, -1, "make_loop");
	ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
	lua_pushvalue(L, -1);
	lua_setglobal(L, "engine_loop");
	MainLoop *loop = static_cast<MainLoop *>(tolua_tousertype(L, -1, nullptr));
	ASSERT_NE(loop, nullptr);
	lua_pop(L, 2);

	InputEvent event;
	event.type = InputEvent::KEY;
	event.key.scancode = 17;
	loop->init();
	loop->event(event);
	EXPECT_FALSE(loop->iteration(0.5f));
	loop->draw();
	EXPECT_FALSE(loop->iteration(0.5f));
	EXPECT_TRUE(loop->iteration(0.5f));
	loop->finish();
	ASSERT_EQ(luaL_dostring(L, "journal = table.concat(engine_loop.journal, ',')"), 0);
	lua_getglobal(L, "journal");
	EXPECT_STREQ(lua_tostring(L, -1), "init,event const InputEvent 17,iteration 0.5,draw,iteration 0.5,iteration 0.5,finish");
	lua_pop(L, 1);
	ASSERT_EQ(luaL_dostring(L, "engine_loop:delete() engine_loop = nil"), 0);
	EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
