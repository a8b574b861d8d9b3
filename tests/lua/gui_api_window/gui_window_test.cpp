// The Lua window harness of the GUI script API, in a real window (SDL under
// Xvfb, Mesa's software OpenGL): the cases of api_gui_window.lua. The Lua side
// makes the platform object, a root GUI.Window with the renderer's painter,
// the GUI timer and the default skin, and a Lua scene main loop that hands
// events to the event translator and repaints in draw_user.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "../scene_api/scene_script_case.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "support/gl_context.h"
#include "support/gui_gl_frame.h"
#include "support/own_x_server.h"

using namespace prelude_test;

namespace {

gui_gl::Screen &last_screen() {
	static gui_gl::Screen screen;
	return screen;
}

// pin_gl_libraries(): keeps the GL driver libraries that the window loaded,
// so that the leak checker still knows the allocations they keep.
int lua_pin_gl_libraries(lua_State *) {
	own_x_server::pin_loaded_libraries();
	return 0;
}

// read_screen(width, height): reads the finished frame back (glReadPixels).
int lua_read_screen(lua_State *L) {
	int width = (int)luaL_checknumber(L, 1);
	int height = (int)luaL_checknumber(L, 2);
	glFinish();
	last_screen() = gui_gl::read_screen(width, height);
	return 0;
}

// screen_pixel(x, y): r, g, b of the last frame read, from the top-left.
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

class GuiWindowScript : public SceneScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	void prepare(lua_State *p_state) override {
		lua_register(p_state, "pin_gl_libraries", lua_pin_gl_libraries);
		lua_register(p_state, "read_screen", lua_read_screen);
		lua_register(p_state, "screen_pixel", lua_screen_pixel);
	}
};

TEST_P(GuiWindowScript, Case) {
	Renderer_GL14::set_as_default();
	Main_SDL::set_as_default();
	// A display under load now and then refuses a first connection.
	int init_error = -1;
	for (int attempt = 0; attempt < 6 && init_error != 0; attempt++) {
		if (attempt > 0) {
			SDL_Delay(250 * attempt);
		}
		init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	}
	ASSERT_EQ(init_error, 0) << SDL_GetError();
	if (run_file(scripts_dir() + "/gui_window_harness.lua", 0)) {
		run_case("api_gui_window.lua", GetParam());
	}
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Lua, GuiWindowScript, ::testing::ValuesIn(lua_cases("api_gui_window.lua")), case_name);

TEST(GuiWindowScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_window.lua").size(), 1u) << scripts_dir();
}

} // namespace
