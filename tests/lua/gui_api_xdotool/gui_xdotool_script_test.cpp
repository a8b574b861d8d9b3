// The GUI script API driven by real X input: a Lua script opens its window
// through the Lua window harness (gui_window_harness.lua) on an X server of
// this program's own, and xdotool clicks and types into it: the cases of
// api_gui_xdotool.lua.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <cstdlib>
#include <string>

#include "../scene_api/scene_script_case.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "support/gl_context.h"
#include "support/gui_gl_frame.h"
#include "support/own_x_server.h"
#include "support/sdl_window_id.h"

using namespace prelude_test;

namespace {

gui_gl::Screen &last_screen() {
	static gui_gl::Screen screen;
	return screen;
}

int lua_pin_gl_libraries(lua_State *) {
	own_x_server::pin_loaded_libraries();
	return 0;
}

int lua_read_screen(lua_State *L) {
	int width = (int)luaL_checknumber(L, 1);
	int height = (int)luaL_checknumber(L, 2);
	glFinish();
	last_screen() = gui_gl::read_screen(width, height);
	return 0;
}

int lua_screen_pixel(lua_State *L) {
	int x = (int)luaL_checknumber(L, 1);
	int y = (int)luaL_checknumber(L, 2);
	const gui_gl::Screen &s = last_screen();
	if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
		return luaL_error(L, "pixel (%d, %d) outside the frame read", x, y);
	}
	GUI::Color c = s.at(x, y);
	lua_pushnumber(L, c.r);
	lua_pushnumber(L, c.g);
	lua_pushnumber(L, c.b);
	return 3;
}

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

class GuiXdotoolScript : public SceneScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	static void SetUpTestSuite() { ASSERT_TRUE(own_x_server::start()); }
	static void TearDownTestSuite() { own_x_server::stop(); }

	void prepare(lua_State *p_state) override {
		lua_register(p_state, "pin_gl_libraries", lua_pin_gl_libraries);
		lua_register(p_state, "read_screen", lua_read_screen);
		lua_register(p_state, "screen_pixel", lua_screen_pixel);
		lua_register(p_state, "window_id", lua_window_id);
		lua_register(p_state, "xdotool", lua_xdotool);
	}
};

TEST_P(GuiXdotoolScript, Case) {
	Renderer_GL14::set_as_default();
	Main_SDL::set_as_default();
	int init_error = -1;
	for (int attempt = 0; attempt < 6 && init_error != 0; attempt++) {
		if (attempt > 0) {
			SDL_Delay(250 * attempt);
		}
		init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	}
	ASSERT_EQ(init_error, 0) << SDL_GetError();
	if (run_file(scripts_dir() + "/gui_window_harness.lua", 0)) {
		run_case("api_gui_xdotool.lua", GetParam());
	}
	// Off the server before it goes, or Xlib ends the process.
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Lua, GuiXdotoolScript, ::testing::ValuesIn(lua_cases("api_gui_xdotool.lua")), case_name);

} // namespace
