// The basic widgets, the composite widgets and the dialogs as scripts see
// them: the test functions of api_gui_widgets.lua and api_gui_composite.lua,
// each one case in the engine's own state. Scripts get a painter that draws
// into memory (so that they can read the pixels a widget drew) and the test
// clock that the GUI timer reads.

#include <gtest/gtest.h>

#include <string>

#include "drivers/libc/dir_access_dirent.h"
#include "gui_bindings/file_system_dir_access.h"
#include "lua/prelude_harness.h"
#include "support/test_painter.h"
#include "support/test_time.h"

using namespace prelude_test;

namespace {

struct Fixtures {
	TestTime *time = nullptr;
	TestPainter *painter = nullptr;
};

Fixtures &fixtures() {
	static Fixtures f;
	return f;
}

// advance_clock(ms): moves the test clock on.
int lua_advance_clock(lua_State *L) {
	fixtures().time->advance((Uint64)luaL_checknumber(L, 1) * 1000);
	return 0;
}

// test_painter(): a 320 x 240 painter into memory, owned by the test, with
// the skin's default font (10 high, ascent 8, glyphs 4 x 6 for codes 32 to
// 126).
int lua_test_painter(lua_State *L) {
	tolua_pushusertype(L, (void *)fixtures().painter, "GUI::Painter");
	return 1;
}

// painter_pixel(x, y): the red, green and blue of a pixel of that painter.
int lua_painter_pixel(lua_State *L) {
	GUI::Color c = fixtures().painter->pixel((int)luaL_checknumber(L, 1), (int)luaL_checknumber(L, 2));
	lua_pushnumber(L, c.r);
	lua_pushnumber(L, c.g);
	lua_pushnumber(L, c.b);
	return 3;
}

// clear_painter(r, g, b): fills the painter's screen.
int lua_clear_painter(lua_State *L) {
	fixtures().painter->clear_screen(
			GUI::Color((Uint8)luaL_optnumber(L, 1, 0), (Uint8)luaL_optnumber(L, 2, 0), (Uint8)luaL_optnumber(L, 3, 0)));
	return 0;
}

class WidgetScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	TestTime time{ 1000 * 1000 };
	TestPainter painter{ GUI::Point(320, 240), GUI::Color(0) };
	GUI::FileSystem *(*saved_factory)() = GUI::FileSystem::instance_func;
	DirAccess *(*saved_dir)() = DirAccess::instance_func;

	~WidgetScript() override {
		GUI::FileSystem::instance_func = saved_factory;
		DirAccess::instance_func = saved_dir;
		fixtures() = Fixtures();
	}

	void prepare(lua_State *p_L) override {
		fixtures().time = &time;
		fixtures().painter = &painter;
		int font = painter.create_font(10, 8);
		int glyph = painter.make_bitmap(GUI::Point(16, 16), GUI::Color(255));
		for (int ch = 32; ch < 127; ch++) {
			painter.font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
		}
		lua_register(p_L, "advance_clock", lua_advance_clock);
		lua_register(p_L, "test_painter", lua_test_painter);
		lua_register(p_L, "painter_pixel", lua_painter_pixel);
		lua_register(p_L, "clear_painter", lua_clear_painter);
		// Start-up installs the engine's file system for the toolkit.
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
	}
};

class ApiGuiWidgetsScript : public WidgetScript {};


TEST_P(ApiGuiWidgetsScript, Case) {
	run_case("api_gui_widgets.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiGuiWidgetsScript, ::testing::ValuesIn(lua_cases("api_gui_widgets.lua")), case_name);

TEST(ApiGuiWidgetsScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_widgets.lua").size(), 8u) << scripts_dir();
}

class ApiGuiCompositeScript : public WidgetScript {};

TEST_P(ApiGuiCompositeScript, Case) {
	run_case("api_gui_composite.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiGuiCompositeScript, ::testing::ValuesIn(lua_cases("api_gui_composite.lua")), case_name);

TEST(ApiGuiCompositeScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_composite.lua").size(), 8u) << scripts_dir();
}

} // namespace
