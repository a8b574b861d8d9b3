// A scene run by a Lua main loop in a real window (SDL under Xvfb, Mesa's
// software OpenGL): the cases of api_scene_window.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "../window_script_case.h"
#include "lua/lua_value.h"
#include "main/main.h"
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

// A run that does not end at a failed frame would never end: past a bound
// on its frames the program fails rather than hangs.
void (*saved_frame_end)() = nullptr;
int frames_seen = 0;
void bounded_frame_end() {
	if (++frames_seen > 1000) {
		fprintf(stderr, "the run went on past 1000 frames after its main loop failed\n");
		fflush(stderr);
		std::_Exit(1);
	}
	if (saved_frame_end) {
		saved_frame_end();
	}
}

TEST_F(SceneWindowScript, AMainLoopThatFailsEndsItsRun) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	saved_frame_end = Main::frame_end_func;
	frames_seen = 0;
	Main::frame_end_func = bounded_frame_end;
	run_case("api_scene_window.lua", "a_main_loop_that_fails_ends_its_run");
	Main::frame_end_func = saved_frame_end;
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
