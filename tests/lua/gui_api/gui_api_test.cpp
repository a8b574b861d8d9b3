// The GUI framework's frames, containers and windows as scripts see them: the
// test functions of api_gui_frames.lua, each one case in the engine's own
// state, and the userdata of destroyed toolkit objects.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "gui/base/frame.h"
#include "lua/prelude_harness.h"

using namespace prelude_test;

namespace {

class ApiGuiFramesScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiGuiFramesScript, Case) {
	run_case("api_gui_frames.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiGuiFramesScript, ::testing::ValuesIn(lua_cases("api_gui_frames.lua")), case_name);

TEST(ApiGuiFramesScripts, AreFound) {
	EXPECT_GE(lua_cases("api_gui_frames.lua").size(), 8u) << scripts_dir();
}

// One widget slot at a fixed address: each call of widget_in_slot(owned)
// destroys the widget there (if any) and makes a new one at the same address,
// handed to Lua as a userdata that the engine owns, or that Lua owns as well
// when owned is true (its collector would then free memory that was never
// allocated, which the sanitizer reports).
alignas(GUI::Widget) unsigned char slot_memory[sizeof(GUI::Widget)];
GUI::Widget *slot_widget = nullptr;

void clear_slot() {
	if (slot_widget) {
		slot_widget->~Widget();
		slot_widget = nullptr;
	}
}

int lua_widget_in_slot(lua_State *L) {
	bool owned = lua_toboolean(L, 1);
	clear_slot();
	slot_widget = new (slot_memory) GUI::Widget();
	tolua_pushusertype(L, (void *)slot_widget, "GUI::Widget");
	if (owned) {
		tolua_register_gc(L, lua_gettop(L));
	}
	return 1;
}

class DestroyedObjects : public ScriptCase {
protected:
	void prepare(lua_State *p_L) override {
		lua_register(p_L, "widget_in_slot", lua_widget_in_slot);
	}
	void TearDown() override {
		ScriptCase::TearDown();
		clear_slot();
	}

	void run(const char *p_code) {
		ASSERT_TRUE(run_file(scripts_dir() + "/check.lua", 0));
		ASSERT_EQ(luaL_loadstring(L, p_code), 0) << lua_tostring(L, -1);
		if (lua_pcall(L, 0, 0, 0) != 0) {
			ADD_FAILURE() << lua_tostring(L, -1);
			lua_pop(L, 1);
		}
	}
};

// A new object at a destroyed one's address gets a userdata of its own: the
// old userdata's peer table (fields a script stored on it) does not carry
// over, and every use of the old userdata is the deleted-object error.
TEST_F(DestroyedObjects, NewObjectAtTheSameAddressGetsAFreshUserdata) {
	run(R"(
		local old = widget_in_slot()
		old.note = "old widget"
		check_eq(old.note, "old widget", "peer field")
		local new = widget_in_slot()
		check(not rawequal(old, new), "a fresh userdata")
		check_eq(new.note, nil, "no peer table carried over")
		check_error("field 'note' of a deleted object", function() return old.note end)
		check_error("field 'show' of a deleted object", function() old:show() end)
		new:hide()
		check_eq(new:is_visible(), false, "the new widget works")
	)");
}

// Lua's collector never reaches an object that the engine destroyed, even
// when the userdata is collected after the destruction.
TEST_F(DestroyedObjects, CollectingAnEmptiedUserdataTouchesNothing) {
	run(R"(
		local w = widget_in_slot(true)
		widget_in_slot()
		check_error("field 'get_type' of a deleted object", function() w:get_type() end)
		w = nil
		full_gc()
	)");
}

} // namespace
