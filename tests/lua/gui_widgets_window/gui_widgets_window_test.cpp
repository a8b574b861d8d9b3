// The widgets of the GUI script API in a real window (SDL under Xvfb, Mesa's
// software OpenGL), through the Lua window harness: the cases of
// api_gui_widgets_window.lua.

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>

#include "../window_script_case.h"
#include "support/gl_context.h"

using namespace prelude_test;

namespace {

class WidgetsWindowScript : public WindowScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	void prepare(lua_State *p_state) override {
		register_screen_functions(p_state);
	}
};

TEST_P(WidgetsWindowScript, Case) {
	ASSERT_EQ(start_video(), 0) << SDL_GetError();
	run_harness_case("api_gui_widgets_window.lua", GetParam());
	SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Lua, WidgetsWindowScript, ::testing::ValuesIn(lua_cases("api_gui_widgets_window.lua")), case_name);

TEST(WidgetsWindowScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_widgets_window.lua").size(), 1u) << scripts_dir();
}

} // namespace
