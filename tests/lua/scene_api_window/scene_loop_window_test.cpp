// A scene run by a Lua main loop in a real window (SDL under Xvfb, Mesa's
// software OpenGL): the cases of api_scene_window.lua.

#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL/SDL.h>

#include "../scene_api/scene_script_case.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "lua/lua_value.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"

using namespace prelude_test;

namespace {

// pin_gl_libraries(): keeps the GL driver libraries that the window loaded,
// so that the leak checker still knows the allocations they keep.
int lua_pin_gl_libraries(lua_State *) {
	own_x_server::pin_loaded_libraries();
	return 0;
}

class SceneWindowScript : public SceneScriptCase {
protected:
	void prepare(lua_State *p_state) override {
		lua_register(p_state, "pin_gl_libraries", lua_pin_gl_libraries);
	}
};

TEST_F(SceneWindowScript, LuaSceneLoopRunsTenFramesInAWindow) {
	Renderer_GL14::set_as_default();
	Main_SDL::set_as_default();
	// A display under load now and then refuses a first connection.
	// Only the X11 driver offers OpenGL: a refused connection must be
	// tried again, not settled by a text-mode driver.
	setenv("SDL_VIDEODRIVER", "x11", 0);
	int init_error = -1;
	for (int attempt = 0; attempt < 6 && init_error != 0; attempt++) {
		if (attempt > 0) {
			SDL_Delay(250 * attempt);
		}
		init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	}
	ASSERT_EQ(init_error, 0) << SDL_GetError();
	run_case("api_scene_window.lua", "lua_scene_loop_runs_ten_frames_in_a_window");
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
