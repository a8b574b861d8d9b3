/*
 * Checks how a level takes, replaces and drops its gameplay script, and how it keeps its editor
 * record and its bundles. The fixture writes the scripts into a resource directory and opens a Lua
 * state; the working script counts its constructions and "unload" calls in Lua globals, and the
 * tests read those counters back after each step on the level. Each test holds its level in a
 * local reference, so the level is gone before TearDown closes the Lua state.
 */
#include "game3_test_support.h"

#include <memory>

#include "lua/lua_manager.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// The gameplay script counts, in the Lua globals, what the level tells it.
const char *const gameplay_script = R"(
local G = _G
class("Gameplay")
function Gameplay:__init__()
	G.constructed = (G.constructed or 0) + 1
end
function Gameplay:_call(name, ...)
	if name == "unload" then
		G.unloads = (G.unloads or 0) + 1
		G.unload_args = select("#", ...)
	end
end
return Gameplay
)";

class MapScriptTest : public Game3Test {
protected:
	std::unique_ptr<ResourceDir> res;
	std::unique_ptr<LuaManager> manager;
	// Obtained from the manager; TearDown closes it while the manager still exists.
	lua_State *L = nullptr;

	void SetUp() override {
		Game3Test::SetUp();
		res.reset(new ResourceDir);
		manager.reset(new LuaManager);
		L = manager->get_lua_state();
		// The tests pass the bare name "gameplay.lua", which the level finds inside the gameplay
		// directory.
		lua_test::write_file(res->dir / "gameplay/gameplay.lua", gameplay_script);
		// This one exists and parses but raises an error when run, so it fails differently from a
		// path with no file.
		lua_test::write_file(res->dir / "gameplay/broken.lua", "error('no level rules')");
	}
	void TearDown() override {
		// Closing finalizes the script instances that Lua still holds.
		std::string printed = lua_test::close_and_capture(L);
		EXPECT_EQ(printed.find("traceback"), std::string::npos) << printed;
		manager.reset();
		res.reset();
		Game3Test::TearDown();
	}

	// A global that was never set reads as 0, because lua_tointeger gives 0 for nil; so "unloads"
	// is 0 before the first unload. The pop leaves the Lua stack as it was.
	int global_int(const char *p_name) {
		lua_getglobal(L, p_name);
		int v = (int)lua_tointeger(L, -1);
		lua_pop(L, 1);
		return v;
	}
};

TEST_F(MapScriptTest, ScriptIsCreatedByTypeNameAndBoundToTheLevel) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	EXPECT_TRUE(map->get_game_iapi().is_null());
	ErrorCapture cap;
	map->set_script("gameplay.lua");
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	// An assertion that stops the test, since the next line dereferences the object.
	ASSERT_FALSE(map->get_game_iapi().is_null());
	EXPECT_TRUE(map->get_game_iapi()->is_type("ScriptInstance"));
	EXPECT_EQ(str(map->get_gameplay_script()), "gameplay.lua");
	EXPECT_EQ(global_int("constructed"), 1);
	EXPECT_EQ(global_int("unloads"), 0);

	// Replacing it tells the old object "unload", without arguments.
	map->set_script("gameplay.lua");
	// The same path is not skipped as unchanged: the old object is unloaded (1) and a second one
	// is constructed (2).
	EXPECT_EQ(global_int("unloads"), 1);
	EXPECT_EQ(global_int("unload_args"), 0);
	EXPECT_EQ(global_int("constructed"), 2);

	// The empty path unloads once and leaves no script.
	map->set_script("");
	EXPECT_EQ(global_int("unloads"), 2);
	EXPECT_TRUE(map->get_game_iapi().is_null());
	EXPECT_EQ(str(map->get_gameplay_script()), "");
	map->set_script("");
	// With no object left there is nothing to tell, so the count stays at 2.
	EXPECT_EQ(global_int("unloads"), 2);
}

TEST_F(MapScriptTest, LoadFailureLeavesNoScriptObject) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_script("gameplay.lua");
	for (const char *path : { "broken.lua", "missing.lua" }) {
		ErrorCapture cap;
		// Takes what the failing load prints off the test's output. The capture must end within
		// the pass, as googletest allows one stdout capture at a time.
		testing::internal::CaptureStdout();
		map->set_script(path);
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(cap.last(), "Condition ' script->load(p_script) != OK ' failed.") << path;
		EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
		EXPECT_TRUE(map->get_game_iapi().is_null());
		EXPECT_EQ(str(map->get_gameplay_script()), "");
	}
	// The first failing path unloaded the working script; the second found no object to unload, so
	// the total is 1 and not 2.
	EXPECT_EQ(global_int("unloads"), 1);
}

TEST_F(MapScriptTest, ClearUnloadsOnceAndTheDestructorNever) {
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	map->set_script("gameplay.lua");
	map->clear();
	EXPECT_EQ(global_int("unloads"), 1);
	EXPECT_TRUE(map->get_game_iapi().is_null());
	EXPECT_EQ(str(map->get_gameplay_script()), "");
	map->clear();
	EXPECT_EQ(global_int("unloads"), 1);

	map->set_script("gameplay.lua");
	map = IRef<Map>();
	// A script was still set when the last reference went, yet the count stays at the 1 from
	// clear.
	EXPECT_EQ(global_int("unloads"), 1);
}

TEST_F(MapScriptTest, WithoutTheScriptTypeNothingIsLoaded) {
	// A registry that never registered "ScriptLua".
	persist.reset();
	// Done after a separate reset, so the old registry is destroyed before the new one is
	// constructed; a single reset with the new object would have both alive for a moment.
	persist.reset(new IAPI_Persist);
	IRef<Map> map(memnew(Map(2, 2, 2, 4, 4)));
	ErrorCapture cap;
	map->set_script("gameplay.lua");
	// The failed type lookup returns a null reference, which then trips the level's own check: one
	// cause, two reports in this order.
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !type_info_table.has(p_type) ' failed. returned: IAPIRef()",
									  "Condition ' !script ' failed." }));
	EXPECT_TRUE(map->get_game_iapi().is_null());
	EXPECT_EQ(str(map->get_gameplay_script()), "");
}

TEST_F(MapScriptTest, EditorRecordStartsAtItsInitialValuesAndSettersStoreUnchecked) {
	IRef<Map> map(memnew(Map));
	// Points at the level's own record, so later setter calls show through it. It must not be read
	// once the level is destroyed.
	const Map::Edit *e = map->get_edit_data();
	EXPECT_FALSE(e->edit_mode);
	EXPECT_FALSE(map->is_edit_mode());
	EXPECT_EQ(e->current_floor, -1);
	EXPECT_EQ(e->current_row, -1);
	EXPECT_EQ(e->current_col, -1);
	EXPECT_EQ(e->active_level, 0);
	EXPECT_EQ(e->floors_below_count, 30);
	EXPECT_EQ(e->floors_above_count, 30);
	EXPECT_EQ(e->cursor_width, 0);
	EXPECT_EQ(e->cursor_height, 0);
	for (const Color *c : { &e->grid_color, &e->cursor_color, &e->selection_color }) {
		EXPECT_EQ(c->r, 0);
		EXPECT_EQ(c->g, 0);
		EXPECT_EQ(c->b, 0);
		EXPECT_EQ(c->a, 255);
	}
	for (int v : { e->selection_floor, e->selection_start_col, e->selection_start_row, e->selection_end_col, e->selection_end_row }) {
		EXPECT_EQ(v, -1);
	}
	EXPECT_TRUE(e->material_floor_below.is_null());
	EXPECT_TRUE(e->material_floor_above.is_null());
	EXPECT_TRUE(e->current_floor_material.is_null());
	EXPECT_TRUE(e->current_cell_material.is_null());
	EXPECT_TRUE(e->grid_material.is_null());
	EXPECT_TRUE(e->grid_texture.is_null());
	EXPECT_TRUE(e->cursor_material.is_null());
	EXPECT_TRUE(e->grid_visible);
	EXPECT_TRUE(e->path_visible);
	EXPECT_EQ(map->edit_get_total_used_points(), 0);

	// The arguments are floor, column, row, width, height: 300 lands in the column and 2 in the
	// row. Negative and large values are kept as given, neither clamped nor refused.
	map->edit_set_current_cell(-7, 300, 2, -1, 999);
	EXPECT_EQ(e->current_floor, -7);
	EXPECT_EQ(e->current_col, 300);
	EXPECT_EQ(e->current_row, 2);
	EXPECT_EQ(e->cursor_width, -1);
	EXPECT_EQ(e->cursor_height, 999);
	map->edit_set_selection(1, 2, 3, 4, 5);
	EXPECT_EQ(e->selection_floor, 1);
	EXPECT_EQ(e->selection_start_col, 2);
	EXPECT_EQ(e->selection_start_row, 3);
	EXPECT_EQ(e->selection_end_col, 4);
	EXPECT_EQ(e->selection_end_row, 5);
	map->edit_set_active_level(500);
	EXPECT_EQ(e->active_level, 500);
	map->edit_set_floors_visible(-2, 3);
	EXPECT_EQ(e->floors_below_count, -2);
	EXPECT_EQ(e->floors_above_count, 3);
	map->edit_set_grid_color(Color(1, 2, 3, 4));
	map->edit_set_cursor_color(Color(5, 6, 7, 8));
	map->edit_set_selection_color(Color(9, 10, 11, 12));
	// One channel of each colour is enough to tell them apart: no two of the twelve channel values
	// set above are equal.
	EXPECT_EQ(e->grid_color.g, 2);
	EXPECT_EQ(e->cursor_color.b, 7);
	EXPECT_EQ(e->selection_color.a, 12);

	IRef<Material> below = renderer->create_material();
	IRef<Material> above = renderer->create_material();
	IRef<Material> other = renderer->create_material();
	IRef<Texture> texture = renderer->create_texture();
	map->edit_set_floor_materials(below, above);
	map->edit_set_current_floor_material(other);
	map->edit_set_current_cell_material(above);
	map->edit_set_grid_material(below);
	map->edit_set_cursor_material(other);
	map->edit_set_grid_texture(texture);
	EXPECT_TRUE(e->material_floor_below == below);
	EXPECT_TRUE(e->material_floor_above == above);
	EXPECT_TRUE(e->current_floor_material == other);
	EXPECT_TRUE(e->current_cell_material == above);
	EXPECT_TRUE(e->grid_material == below);
	EXPECT_TRUE(e->cursor_material == other);
	EXPECT_TRUE(e->grid_texture == texture);
	map->edit_set_grid_visible(false);
	map->edit_set_path_visible(false);
	EXPECT_FALSE(map->edit_is_grid_visible());
	EXPECT_FALSE(e->path_visible);

	// clear resets only the points of the record.
	map->clear();
	EXPECT_EQ(e->active_level, 500);
	EXPECT_TRUE(e->cursor_material == other);

	// Destroying the level releases the record's references.
	WeakRef<Material> held(other.ptr());
	other = IRef<Material>();
	map = IRef<Map>();
	EXPECT_TRUE(held.is_null());
}

TEST_F(MapScriptTest, EditModeChangeDropsTheBundlesOnce) {
	IRef<Map> map(memnew(Map(2, 2, 2, 10, 10)));
	EXPECT_EQ(map->get_bundles()->resize(4), OK);
	// The mode is already off, so this is no change and the four bundles stay.
	map->set_edit_mode(false);
	EXPECT_EQ(map->get_bundles()->size(), 4);
	map->set_edit_mode(true);
	EXPECT_TRUE(map->is_edit_mode());
	EXPECT_EQ(map->get_bundles()->size(), 0);
	EXPECT_EQ(map->get_bundles()->resize(4), OK);
	// Setting the mode it already has keeps the refilled bundles; only the switch back below
	// empties them again.
	map->set_edit_mode(true);
	EXPECT_EQ(map->get_bundles()->size(), 4);
	map->set_edit_mode(false);
	EXPECT_FALSE(map->is_edit_mode());
	EXPECT_EQ(map->get_bundles()->size(), 0);
}

} // namespace
