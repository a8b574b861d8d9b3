#ifndef TESTS_LUA_WINDOW_SCRIPT_CASE_H
#define TESTS_LUA_WINDOW_SCRIPT_CASE_H

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <cstdlib>
#include <string>

#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "scene_api/scene_script_case.h"
#include "support/gui_gl_frame.h"
#include "support/own_x_server.h"
#include "support/sdl_video.h"
#include "support/step_bound.h"

namespace prelude_test {

// What the Lua scripts that open a real window (SDL under Xvfb, Mesa's
// software OpenGL) share: the start of SDL's video, the functions that pin
// the GL libraries and read the frame back, and the run of a case after the
// Lua window harness (gui_window_harness.lua). Each program registers the
// functions its scripts call in its own prepare().
class WindowScriptCase : public SceneScriptCase {
	static gui_gl::Screen &last_screen() {
		static gui_gl::Screen screen;
		return screen;
	}

	// pin_gl_libraries(): keeps the GL driver libraries that the window
	// loaded, so that the leak checker still knows the allocations they keep.
	static int lua_pin_gl_libraries(lua_State *) {
		own_x_server::pin_loaded_libraries();
		return 0;
	}

	// read_screen(width, height): reads the finished frame back (glReadPixels).
	static int lua_read_screen(lua_State *L) {
		int width = (int)luaL_checknumber(L, 1);
		int height = (int)luaL_checknumber(L, 2);
		glFinish();
		last_screen() = gui_gl::read_screen(width, height);
		return 0;
	}

	// screen_pixel(x, y): r, g, b of the last frame read, from the top-left.
	static int lua_screen_pixel(lua_State *L) {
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

protected:
	static void register_pin_gl_libraries(lua_State *p_state) {
		lua_register(p_state, "pin_gl_libraries", lua_pin_gl_libraries);
	}

	// pin_gl_libraries, read_screen and screen_pixel.
	static void register_screen_functions(lua_State *p_state) {
		register_pin_gl_libraries(p_state);
		lua_register(p_state, "read_screen", lua_read_screen);
		lua_register(p_state, "screen_pixel", lua_screen_pixel);
	}

	// Makes the OpenGL renderer and the SDL platform object the defaults and
	// starts SDL's video; 0 when started (SDL_GetError tells why not). Only
	// the X11 driver offers OpenGL: a refused connection must be tried
	// again, not settled by a text-mode driver.
	static int start_video() {
		Renderer_GL14::set_as_default();
		Main_SDL::set_as_default();
		setenv("SDL_VIDEODRIVER", "x11", 0);
		return sdl_video::start_with_retries();
	}

	// The case p_name of p_script, after the Lua window harness has run.
	// STEP_BOUND_MS is the harness's bound on each step (support/step_bound.h).
	void run_harness_case(const std::string &p_script, const std::string &p_name) {
		lua_pushnumber(L, step_bound::MS);
		lua_setglobal(L, "STEP_BOUND_MS");
		if (run_file(scripts_dir() + "/gui_window_harness.lua", 0)) {
			run_case(p_script, p_name);
		}
	}
};

} // namespace prelude_test

#endif
