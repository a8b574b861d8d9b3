// Objects a script reaches that the engine owns (a level's floor and rows,
// its editor state, a container's ranges, a widget's own range): a handle on
// one ends when the object does, whatever ends it, and a delete of one is
// refused. Each case is a script run under the sanitizers in a state of its
// own; without that, the uses after the owner's operation read freed memory.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bindings_test_support.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "game3/map_data.h"
#include "fileio/iapi_data.h"
#include "types/iapi/iapi_persist.h"

namespace {

// Lua functions shared by the cases, left global so that each script can call them. ended checks
// two things: the handle's type name begins with 'deleted ', and a read of a field from it raises
// 'deleted object'. refused searches for its text as plain text, so the parentheses in
// '(GUI::RangeBase)' match as they stand. full_gc collects twice because Lua may only finalize a
// userdata in one cycle and free it in the next. A caller of level_with_parts must keep the level
// it returns first, since the floor and the row end with it.
const char *const HELPERS = R"(
function full_gc() collectgarbage() collectgarbage() end
-- Every use of a handle whose object ended is a Lua error that says so.
function ended(v, what)
	assert(string.find(tolua.type(v), '^deleted '), what .. ': ' .. tolua.type(v))
	local ok, e = pcall(function() return v.get end)
	assert(not ok and string.find(e, 'deleted object', 1, true), what .. ': ' .. tostring(e))
end
function refused(text, f)
	local ok, e = pcall(f)
	assert(not ok and string.find(e, text, 1, true), tostring(e))
end
-- A level of 2 floors of 4 by 4 cells, one cell set, with a floor and a
-- row reached.
function level_with_parts()
	local m = Quillmere.Map(2, 2, 2, 4, 4)
	local c = Quillmere.Cell()
	c.floor_theme = 0
	m:set_cell(0, 1, 1, c)
	local floor = m:get_floor(0)
	return m, floor, floor:get_row(1)
end
)";

// Each entry is a test name and its script. A script takes its handles first, then runs the
// operation that ends the object, and checks the old handles with ended; several then reach the
// owner again to show that it still works. In a raw string the Lua escapes arrive untouched, but a
// closing parenthesis directly followed by a double quote would end the literal, so the scripts
// quote with single quotes.
const ScriptCase CASES[] = {
	{ "AFloorEndsWithTheLevelsRelease", R"(
		local m, floor, row = level_with_parts()
		assert(floor:get_row_count() == 4 and row:find(1) == 0)
		m:release()
		ended(floor, 'floor')
		ended(row, 'row')
		refused('deleted object', function() floor:set_cell(0, 0, Quillmere.Cell()) end)
		assert(m:get_floor_count() == 0)
	)" },
	{ "AFloorEndsWithALoadOfTheLevel", R"(
		local path = TEST_DIR .. '/level.map'
		assert(Quillmere.Map(2, 2, 1, 4, 4):serialize_to_file(path) == OK)
		local m, floor, row = level_with_parts()
		assert(m:load_from_file(path) == OK)
		ended(floor, 'floor')
		ended(row, 'row')
		-- The floor the load made is a new handle, alive.
		assert(m:get_floor(0):get_row_count() == 4)
	)" },
	{ "AFloorEndsWithANewSize", R"(
		local m, floor, row = level_with_parts()
		m:set_map_size(1, 3, 3)
		ended(floor, 'floor')
		ended(row, 'row')
		assert(m:get_floor(0):get_row_count() == 3)
	)" },
	{ "TheEditorStateEndsWithACollectedLevel", R"(
		local m = Quillmere.Map(2, 2, 1, 4, 4)
		m:edit_set_active_level(3)
		local edit = m:get_edit_data()
		local items = m:get_item_map()
		assert(edit.active_level == 3)
		m = nil
		full_gc()
		ended(edit, 'edit data')
		ended(items, 'item map')
	)" },
	{ "AContainersRangeEndsWithItsDelete", R"(
		for _, getter in ipairs({ 'get_h_range', 'get_v_range' }) do
			local sc = GUI.ScrollContainer()
			local range = sc[getter](sc)
			range:set_max(50)
			sc:delete()
			ended(range, getter)
		end
		local box = GUI.ScrollBox()
		local range = box:get_v_range()
		box:delete()
		ended(range, 'scroll box range')
	)" },
	{ "AWidgetsOwnRangeIsNotDeleted", R"(
		local s = GUI.HSlider()
		refused('attempt to delete a part of another object (GUI::RangeBase)', function() s:get_range():delete() end)
		refused('attempt to delete a part of another object', function() GUI.ScrollContainer():get_h_range():delete() end)
		refused('attempt to delete a part of another object', function() GUI.SpinBox():get_range():delete() end)
		-- The slider still has its range.
		s:get_range():set_max(10)
		s:get_range():set(5)
		assert(s:get_range():get() == 5)
	)" },
	{ "AWidgetsOwnRangeEndsWhenItIsReplaced", R"(
		local s = GUI.HSlider()
		local own = s:get_range()
		local given = GUI.Range()
		s:set_range(given)
		ended(own, 'replaced range')
		-- What the script gave stays the script's: not a part, and it
		-- outlives the slider.
		assert(s:get_range() == given)
		s:delete()
		given:set_max(7)
		assert(given:get_max() == 7)
		given:delete()
	)" },
	{ "ANodesBodyEndsWhenTheNodeMakesAnother", R"(
		local node = PhysicsBodyNode()
		local first = node:create_rigid_body(SphereVolume(1), 1)
		local got = node:get_physics_body()
		refused('attempt to delete a part of another object', function() got:delete() end)
		node:create_chacacter_body(SphereVolume(1), 1)
		ended(first, 'replaced body')
		ended(got, 'replaced body, as the node gave it')
		assert(node:get_physics_body():get_mass() == 1)
	)" },
	{ "AListsElementEndsWhenTheListErasesIt", R"(
		local list = List_IAPI__PropertyInfo_()
		local first = list:push_back(IAPI.PropertyInfo(Variant.INT, 'first'))
		list:push_back(IAPI.PropertyInfo(Variant.INT, 'second'))
		local value = list[0]
		local through = first:get()
		assert(list:erase(first))
		ended(first, 'erased element')
		ended(value, 'its value')
		ended(through, 'its value, through the element')
		local second = list:begin()
		list:clear()
		ended(second, 'cleared element')
		assert(list:size() == 0)
	)" },
	{ "AListsElementEndsWhenTheEngineClearsTheList", R"(
		local list = List_String_()
		local mine = list:push_back('mine')
		assert(mine:get() == 'mine')
		-- The registry empties the list it is given before it fills it.
		IAPI_Persist:get_singleton():get_registered_types(list)
		ended(mine, 'element the engine erased')
		assert(list:size() == 1 and list:begin():get() == 'IAPIData')
	)" },
	{ "ATablesValueEndsWhenTheTableFreesIt", R"(
		local t = Table_String_Variant_()
		t:set('a', 1)
		t:set('b', 2)
		t:set('c', 3)
		local a, b, c = t:getptr('a'), t:getptr('b'), t:getptr('c')
		-- A new value of a key is written into the same value: it lives on.
		t:set('b', 20)
		assert(b:get_real() == 20)
		assert(t:erase('a'))
		ended(a, 'erased value')
		assert(b:get_real() == 20 and c:get_real() == 3)
		t:clear()
		ended(b, 'cleared value')
		ended(c, 'cleared value')
		t:set('a', 4)
		assert(t:getptr('a'):get_real() == 4)
	)" },
	{ "AThemeEndsWhenTheCatalogueIsCleared", R"(
		local data = Quillmere.MapData:get_singleton()
		local model = Quillmere.FloorThemeModel()
		model.floor_type = 1
		assert(data:add_floor(model) == 0)
		local theme = data:get_floor(0)
		-- The catalogue never moves its themes as it grows.
		model.floor_type = 2
		for i = 1, 100 do
			data:add_floor(model)
		end
		assert(theme.floor_type == 1)
		data:clear()
		ended(theme, 'cleared theme')
		data:add_floor(model)
		assert(data:get_floor(0).floor_type == 2)
	)" },
	{ "ARangeAnotherWidgetOwnsIsNotHandedOn", R"(
		local a, b = GUI.HSlider(), GUI.HSlider()
		local text = 'argument #2 is a part of an object in function \'set_range\''
		-- The first widget frees its range whenever it goes or is given
		-- another: the second would go on using it.
		refused(text, function() b:set_range(a:get_range()) end)
		refused(text, function() GUI.SpinBox():set_range(a:get_range()) end)
		refused(text, function() GUI.ValueLabel():set_range(GUI.ScrollContainer():get_h_range()) end)
		refused(text, function() GUI.ArrowButton(GUI.UP):set_range(GUI.SpinBox():get_range()) end)
		-- Given back to its own widget as the script's, it would be
		-- nobody's to free.
		local own = b:get_range()
		refused(text, function() b:set_range(own) end)
		own:set_max(9)
		assert(b:get_range():get_max() == 9)
		-- A range the script made may be shown by two widgets.
		local shared = GUI.Range()
		a:set_range(shared)
		b:set_range(shared)
		a:delete()
		shared:set_max(7)
		assert(b:get_range():get_max() == 7)
		b:delete()
		shared:delete()
	)" },
};

// Surrounds the base fixture with the engine state the scripts need: file and directory drivers, a
// registry and a theme catalogue. SetUp makes these before the base's own set-up and TearDown
// removes them after the base's, so they outlast whatever the base runs in between.
class OwnedObjects : public ScriptCaseInDirTest {
protected:
	// The drivers are process-wide function pointers, so what a case installs would leak into
	// later tests unless the earlier values were kept here and put back.
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;
	// The engine's registry and theme catalogue, which scripts reach but do
	// not make.
	std::unique_ptr<IAPI_Persist> persist;
	// Made anew for each case: the theme script expects its first add_floor to return 0, which
	// holds only for an empty catalogue.
	std::unique_ptr<Quillmere::MapData> map_data;

	OwnedObjects() :
			ScriptCaseInDirTest({ HELPERS }) {}

	void SetUp() override {
		// Both pointers are read before set_as_default is called; read afterwards, they would hold
		// this fixture's drivers and TearDown would restore nothing.
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		// The load case writes level.map under TEST_DIR and reads it back, so the engine needs
		// drivers that reach the real file system.
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		persist.reset(new IAPI_Persist);
		// The list case counts on this being the sole registered type: its list holds 'mine', the
		// registry empties and refills it, and the script then expects size 1 with 'IAPIData'
		// first. Registering another type here would break that count.
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo("IAPIData"), "");
		map_data.reset(new Quillmere::MapData);
		// Comes last, so that the base's set-up already finds the drivers, the registry and the
		// catalogue in place.
		ScriptCaseInDirTest::SetUp();
	}
	void TearDown() override {
		// Comes first, while the registry and the catalogue still exist, so that objects ended by
		// the base's teardown can still reach them.
		ScriptCaseInDirTest::TearDown();
		// Released in the reverse order of their making, the catalogue before the registry.
		map_data.reset();
		persist.reset();
		// Put back only after the objects above are gone, so that they see the same drivers from
		// start to end.
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
	}
};

TEST_P(OwnedObjects, Case) {
	run_case();
}

// A new entry in CASES becomes a test with no other change. GoogleTest needs the generated names
// to be unique and made of letters, digits and underscores, so the entry names must keep to that.
INSTANTIATE_TEST_SUITE_P(Scripts, OwnedObjects, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
