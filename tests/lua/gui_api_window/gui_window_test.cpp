// The Lua window harness of the GUI script API, in a real window (SDL under
// Xvfb, Mesa's software OpenGL): the cases of api_gui_window.lua. The Lua side
// makes the platform object, a root GUI.Window with the renderer's painter,
// the GUI timer and the default skin, and a Lua scene main loop that hands
// events to the event translator and repaints in draw_user.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>

#include "../window_script_case.h"
#include "support/gl_context.h"

using namespace prelude_test;

namespace {

class GuiWindowScript : public WindowScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	void prepare(lua_State *p_state) override {
		register_screen_functions(p_state);
	}
};

TEST_P(GuiWindowScript, Case) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_harness_case("api_gui_window.lua", GetParam());
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Lua, GuiWindowScript, ::testing::ValuesIn(lua_cases("api_gui_window.lua")), case_name);

TEST(GuiWindowScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_window.lua").size(), 1u) << scripts_dir();
}

} // namespace
