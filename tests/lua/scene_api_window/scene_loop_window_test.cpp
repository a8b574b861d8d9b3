// A scene run by a Lua main loop in a real window (SDL under Xvfb, Mesa's
// software OpenGL): the cases of api_scene_window.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "../window_script_case.h"
#include "lua/lua_value.h"
#include "support/gl_context.h"

using namespace prelude_test;

namespace {

// window_size(): the width and height of SDL's window, nothing without one.
int lua_window_size(lua_State *L) {
	SDL_Surface *surface = SDL_GetVideoSurface();
	if (!surface) {
		return 0;
	}
	lua_pushnumber(L, surface->w);
	lua_pushnumber(L, surface->h);
	return 2;
}

class SceneWindowScript : public WindowScriptCase {
protected:
	void prepare(lua_State *p_state) override {
		register_pin_gl_libraries(p_state);
		lua_register(p_state, "window_size", lua_window_size);
	}
};

TEST_F(SceneWindowScript, LuaSceneLoopRunsTenFramesInAWindow) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_case("api_scene_window.lua", "lua_scene_loop_runs_ten_frames_in_a_window");
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(SceneWindowScript, VideoModeArgumentsOpenAWindowOfThatSize) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_case("api_scene_window.lua", "video_mode_arguments_open_a_window_of_that_size");
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
