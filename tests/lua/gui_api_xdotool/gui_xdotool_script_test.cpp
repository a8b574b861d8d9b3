// The GUI script API driven by real X input: a Lua script opens its window
// through the Lua window harness (gui_window_harness.lua) on an X server of
// this program's own, and xdotool clicks and types into it: the cases of
// api_gui_xdotool.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <string>

#include "../window_script_case.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"
#include "support/sdl_window_id.h"

using namespace prelude_test;

namespace {

// window_id(): the X id of the SDL window, for xdotool's --window.
int lua_window_id(lua_State *L) {
	lua_pushnumber(L, (lua_Number)sdl_window_id());
	return 1;
}

// xdotool(arguments): runs xdotool with the arguments in the background, so
// that the main loop goes on taking the events it sends.
int lua_xdotool(lua_State *L) {
	std::string command = std::string("xdotool ") + luaL_checkstring(L, 1) + " &";
	lua_pushboolean(L, system(command.c_str()) == 0);
	return 1;
}

class GuiXdotoolScript : public WindowScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	static void SetUpTestSuite() { ASSERT_TRUE(own_x_server::start()); }
	static void TearDownTestSuite() { own_x_server::stop(); }

	void prepare(lua_State *p_state) override {
		register_screen_functions(p_state);
		lua_register(p_state, "window_id", lua_window_id);
		lua_register(p_state, "xdotool", lua_xdotool);
	}
};

TEST_P(GuiXdotoolScript, Case) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_harness_case("api_gui_xdotool.lua", GetParam());
	// Off the server before it goes, or Xlib ends the process.
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Lua, GuiXdotoolScript, ::testing::ValuesIn(lua_cases("api_gui_xdotool.lua")), case_name);

} // namespace
