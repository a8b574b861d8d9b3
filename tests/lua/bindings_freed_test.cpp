// A handle ends with the memory it names, whatever frees it: a member read
// through a variable, an element of an array member, an object the engine
// frees where no owner's operation says so. Each case is a script run under
// the sanitizers in a state of its own; without the free hook, the uses after
// the free read freed memory.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "lua/bindings/binding_support.h"
#include "script_case_catalogue.h"
#include "types/math/vector3.h"

namespace {

const char *const HELPERS = R"(
function full_gc() collectgarbage() collectgarbage() end
-- Every use of a handle whose memory went is the deleted-object error.
function ended(v, what)
	assert(string.find(tolua.type(v), '^deleted '), what .. ': ' .. tolua.type(v))
	local ok, e = pcall(function() return v.x end)
	assert(not ok and string.find(e, 'deleted object', 1, true), what .. ': ' .. tostring(e))
end
)";

const ScriptCase CASES[] = {
	// A member of a part, kept past the collection of the part's owner.
	{ "AMemberOfALevelsEditDataEndsWithTheCollectedLevel", R"(
		local c = Quillmere.Map(2, 2, 2, 4, 4):get_edit_data().grid_color
		assert(c.r >= 0)
		full_gc()
		ended(c, 'grid_color')
	)" },
	{ "AMemberOfALevelsEditDataEndsWithTheDeletedLevel", R"(
		local m = Quillmere.Map(2, 2, 2, 4, 4)
		local edit = m:get_edit_data()
		local c, s = edit.cursor_color, edit.selection_color
		m:delete()
		full_gc()
		ended(c, 'cursor_color')
		ended(s, 'selection_color')
		ended(edit, 'edit data')
	)" },
	// A member of an object Lua owns (a copy), kept past its collection.
	{ "AnElementOfAnArrayMemberEndsWithItsObject", R"(
		local v = Face3(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)).vertex[1]
		local p = PrimitiveListNode.Primitive()
		local color, normal = p.colors[3], p.normals[0]
		assert(v.y == 1)
		p = nil
		full_gc()
		ended(v, 'vertex')
		ended(color, 'color')
		ended(normal, 'normal')
	)" },
	// What an object frees with itself, reached through a variable.
	{ "AnOverrideObjectsSignalHandlerEndsWithIt", R"(
		local handler = GUI.Lua__Container()._signal_handler
		assert(tolua.type(handler) == 'LuaSignalHandler')
		full_gc()
		ended(handler, 'signal handler')
	)" },
	// The view of an array member holds its object: a copy Lua owns stays
	// while the view is read, and goes with it.
	{ "AnArrayViewKeepsItsObject", R"(
		local view = Face3(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)).vertex
		full_gc()
		assert(view[1].y == 1)
		view[2] = Vector3(0, 0, 7)
		assert(view[2].z == 7)
		local element = view[0]
		view = nil
		full_gc()
		ended(element, 'vertex')
	)" },
	// The object itself, freed by its owner's operation with no word to the
	// bindings: a floor and its row go with the level's new size.
	{ "APartEndsWhenItsOwnerFreesIt", R"(
		local m = Quillmere.Map(2, 2, 2, 4, 4)
		local floor = m:get_floor(1)
		local row = floor:get_row(2)
		m:set_map_size(1, 2, 2)
		ended(floor, 'floor')
		ended(row, 'row')
		assert(m:get_floor(0):get_row_count() == 2)
	)" },
	// What lives on stays usable: a member of a live object, and a handle
	// on another object at no address in the freed block.
	{ "WhatIsNotFreedStaysUsable", R"(
		local keep = Face3(Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1))
		local v = keep.vertex[2]
		local c = Quillmere.Map(2, 2, 1, 2, 2):get_edit_data().grid_color
		full_gc()
		ended(c, 'grid_color')
		assert(v.z == 1 and tolua.type(v) == 'Vector3')
		v.z = 5
		assert(keep.vertex[2].z == 5)
	)" },
	// A window told that its own live root frame was deleted would let go
	// of it, leaving the frame pointing at the window once that is freed:
	// the report is the toolkit's own, not the script's.
	{ "AScriptCannotReportALiveFramesDeletion", R"(
		local win = GUI.Window()
		assert(win.frame_deleted_notify == nil)
		assert(GUI.Window.frame_deleted_notify == nil)
	)" },
	// An item hung under another tree's item would be freed by one tree and
	// still reached by the other.
	{ "ATreeRefusesAnotherTreesItemAsParent", R"(
		local t1, t2 = GUI.Tree(), GUI.Tree()
		local item = t1:create_item()
		assert(t2:create_item(item) == nil)
		assert(t2:get_root_item() == nil)
		local own = t2:create_item()
		assert(t2:create_item(own) ~= nil)
		t1:delete()
		full_gc()
		ended(item, 'item')
		assert(t2:get_root_item() ~= nil)
	)" },
};

class FreedMemory : public ScriptCaseWithCatalogueTest {
protected:
	FreedMemory() :
			ScriptCaseWithCatalogueTest({ HELPERS }) {}
};

TEST_P(FreedMemory, Case) {
	run_case();
}

INSTANTIATE_TEST_SUITE_P(Scripts, FreedMemory, ::testing::ValuesIn(CASES), script_case_name);

class FreedElsewhere : public BindingsTest {};

// A block a script names, freed on another thread: the handle is marked on
// the scripts' thread before the script's next call reaches the memory, and
// a new object at the same address gets a handle of its own.
TEST_F(FreedElsewhere, AFreeOnAnotherThreadEndsTheHandleBeforeItsNextUse) {
	Vector3 *v = memnew(Vector3(1, 2, 3));
	corvane_push_named(L, v, "Vector3");
	lua_setglobal(L, "v");
	ASSERT_EQ(eval("v:length() > 3"), "true");
	std::thread([v]() { memdelete(v); }).join();
	EXPECT_TRUE(corvane_named_pending());
	std::string err = run("return v:length()");
	EXPECT_NE(err.find("deleted Vector3"), std::string::npos) << err;
	EXPECT_FALSE(corvane_named_pending());
	EXPECT_EQ(eval("tolua.type(v)"), "deleted Vector3");
	// The address may come back for another object: a handle of its own.
	Vector3 *w = memnew(Vector3(0, 0, 2));
	corvane_push_named(L, w, "Vector3");
	lua_setglobal(L, "w");
	EXPECT_EQ(eval("w:length()"), "2");
	EXPECT_EQ(eval("tolua.type(v)"), "deleted Vector3");
	run("w = nil");
	gc();
	memdelete(w);
}

// A free in which no named address lies touches no state, and the set of
// named addresses does not grow with handles the collector took.
TEST_F(FreedElsewhere, CollectedHandlesLeaveTheSet) {
	gc();
	size_t before = corvane_named_count();
	ASSERT_EQ(run("local f = Face3() for i = 1, 20000 do local v = f.vertex[i % 3] end f = nil"), "");
	gc();
	gc();
	// Each round named an element of the same three addresses, then the
	// copy was freed: nothing of it stays named.
	EXPECT_LE(corvane_named_count(), before + 3);
	ASSERT_EQ(run("for i = 1, 20000 do local v = Face3().vertex[0] end"), "");
	gc();
	gc();
	EXPECT_LE(corvane_named_count(), before + 4096);
}

} // namespace
