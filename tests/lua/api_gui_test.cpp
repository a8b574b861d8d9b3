// The GUI module's constants and value types as scripts see them: the test
// functions of api_gui.lua, each one case in the engine's own state.

#include <gtest/gtest.h>

#include <string>

#include "gui/base/skin.h"
#include "drivers/libc/dir_access_dirent.h"
#include "gui_bindings/file_system_dir_access.h"
#include "prelude_harness.h"

using namespace prelude_test;

namespace {

class ApiGuiScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	GUI::FileSystem *(*saved_factory)() = GUI::FileSystem::instance_func;
	DirAccess *(*saved_dir)() = DirAccess::instance_func;
	~ApiGuiScript() override {
		GUI::FileSystem::instance_func = saved_factory;
		DirAccess::instance_func = saved_dir;
	}

	// ENGINE_GUI: the engine's own skin ids by name, from its enumerations.
	void prepare(lua_State *p_L) override {
		lua_newtable(p_L);
#define ENGINE_GUI_ENTRY(m_id)                     \
	lua_pushnumber(p_L, (lua_Number)GUI::m_id); \
	lua_setfield(p_L, -2, #m_id);
		GUI_SKIN_STYLEBOXES(ENGINE_GUI_ENTRY)
		GUI_SKIN_COLORS(ENGINE_GUI_ENTRY)
		GUI_SKIN_CONSTANTS(ENGINE_GUI_ENTRY)
		GUI_SKIN_FONTS(ENGINE_GUI_ENTRY)
		GUI_SKIN_BITMAPS(ENGINE_GUI_ENTRY)
		ENGINE_GUI_ENTRY(SB_MAX)
		ENGINE_GUI_ENTRY(COLOR_MAX)
		ENGINE_GUI_ENTRY(C_MAX)
		ENGINE_GUI_ENTRY(FONT_MAX)
		ENGINE_GUI_ENTRY(BITMAP_MAX)
#undef ENGINE_GUI_ENTRY
		lua_setglobal(p_L, "ENGINE_GUI");
		// Start-up installs the engine's file system for the toolkit.
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
	}
};

TEST_P(ApiGuiScript, Case) {
	run_case("api_gui.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiGuiScript, ::testing::ValuesIn(lua_cases("api_gui.lua")), case_name);

TEST(ApiGuiScripts, AreFound) {
	EXPECT_EQ(lua_cases("api_gui.lua").size(), 14u) << scripts_dir();
}

} // namespace
