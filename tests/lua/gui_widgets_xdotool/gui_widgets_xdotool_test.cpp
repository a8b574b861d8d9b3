// The widgets of the GUI script API driven by real X input: the Lua window
// harness opens its window on an X server of the program's own, and
// xdotool clicks and types into it (the cases of api_gui_widgets_xdotool.lua).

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

// xdotool(arguments): runs xdotool with the arguments, "%w" standing for the
// window's X id; true when it succeeded.
int lua_xdotool(lua_State *L) {
	std::string args = luaL_checkstring(L, 1);
	std::string id = std::to_string(sdl_window_id());
	for (size_t at = args.find("%w"); at != std::string::npos; at = args.find("%w", at + id.size())) {
		args.replace(at, 2, id);
	}
	lua_pushboolean(L, system(("xdotool " + args).c_str()) == 0);
	return 1;
}

class WidgetsXdotoolScript : public WindowScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	void prepare(lua_State *p_state) override {
		register_screen_functions(p_state);
		lua_register(p_state, "xdotool", lua_xdotool);
	}
};

TEST_P(WidgetsXdotoolScript, Case) {
	ASSERT_TRUE(own_x_server::start());
	// A fresh server under load now and then refuses a first connection.
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_harness_case("api_gui_widgets_xdotool.lua", GetParam());
	own_x_server::pin_loaded_libraries();
	// Off the server before it goes, or Xlib ends the process.
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
	own_x_server::stop();
}

INSTANTIATE_TEST_SUITE_P(Lua, WidgetsXdotoolScript, ::testing::ValuesIn(lua_cases("api_gui_widgets_xdotool.lua")), case_name);

} // namespace
