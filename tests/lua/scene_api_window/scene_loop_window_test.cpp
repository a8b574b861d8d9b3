// A scene run by a Lua main loop in a real window (SDL under Xvfb, Mesa's
// software OpenGL): the cases of api_scene_window.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>

#include "../scene_api/scene_script_case.h"
#include "collision/plane_volume.h"
#include "collision/sphere_volume.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "lua/lua_value.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"

using namespace prelude_test;

namespace {

// test_volume("sphere", r) or test_volume("plane", h): a collision volume
// for scripts while the volume classes are not scripted.
int lua_test_volume(lua_State *L) {
	std::string kind = luaL_checkstring(L, 1);
	float value = (float)luaL_checknumber(L, 2);
	IRef<IObj> volume;
	if (kind == "sphere") {
		volume = IRef<IObj>(memnew(SphereVolume(value)));
	} else if (kind == "plane") {
		volume = IRef<IObj>(memnew(PlaneVolume(Plane(Vector3(0, 1, 0), value))));
	}
	tolua_pushiobj(L, volume, "IAPI", false);
	return 1;
}

// pin_gl_libraries(): keeps the GL driver libraries that the window loaded,
// so that the leak checker still knows the allocations they keep.
int lua_pin_gl_libraries(lua_State *) {
	own_x_server::pin_loaded_libraries();
	return 0;
}

class SceneWindowScript : public SceneScriptCase {
protected:
	void prepare(lua_State *p_state) override {
		lua_register(p_state, "test_volume", lua_test_volume);
		lua_register(p_state, "pin_gl_libraries", lua_pin_gl_libraries);
	}
};

TEST_F(SceneWindowScript, LuaSceneLoopRunsTenFramesInAWindow) {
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
	run_case("api_scene_window.lua", "lua_scene_loop_runs_ten_frames_in_a_window");
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
