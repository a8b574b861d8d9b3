// A scene run by a Lua main loop in a real window (SDL under Xvfb, Mesa's
// software OpenGL): the cases of api_scene_window.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "../window_script_case.h"
#include "lua/lua_value.h"
#include "support/gl_context.h"

using namespace prelude_test;

namespace {

class SceneWindowScript : public WindowScriptCase {
protected:
	void prepare(lua_State *p_state) override {
		register_pin_gl_libraries(p_state);
	}
};

TEST_F(SceneWindowScript, LuaSceneLoopRunsTenFramesInAWindow) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_case("api_scene_window.lua", "lua_scene_loop_runs_ten_frames_in_a_window");
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
