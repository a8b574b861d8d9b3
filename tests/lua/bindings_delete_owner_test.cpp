// A script deletes only what it owns: what was made for it (a constructor's
// object, a result made for it, a copy) or a counted engine object, whose
// delete lets go of the script's reference. A delete through any other handle
// (a getter's sub-object, a singleton, a part, a frame the toolkit made) is a
// Lua error, and the owner goes on with the object; without that, the owner's
// next use reads freed memory.

#include <gtest/gtest.h>


#include "script_case_catalogue.h"

namespace {

const char *const HELPERS = R"(
function full_gc() collectgarbage() collectgarbage() end
ENGINE_OWNS = 'attempt to delete an object the engine owns'
PART = 'attempt to delete a part of another object'
)";

const ScriptCase CASES[] = {
	{ "AGettersSubObjectIsRefused", R"(
		local combo = GUI.ComboBox()
		refused(ENGINE_OWNS .. ' (GUI::LineEdit)', function() combo:get_line_edit():delete() end)
		combo:add_string('one')
		-- Dropped and collected, the handle frees nothing either.
		full_gc()
		combo:add_string('two')
		combo:get_line_edit():set_text('three')
		combo:delete()
	)" },
	{ "ASingletonIsRefused", R"(
		local catalogue = Quillmere.MapData:get_singleton()
		assert(catalogue ~= nil)
		refused(ENGINE_OWNS .. ' (Quillmere::MapData)', function() catalogue:delete() end)
		full_gc()
		assert(Quillmere.MapData:get_singleton() ~= nil)
		Quillmere.MapData:get_singleton():clear()
	)" },
	{ "APartIsRefused", R"(
		local spin = GUI.SpinBox()
		refused(PART .. ' (GUI::RangeBase)', function() spin:get_range():delete() end)
		spin:get_range():set_max(9)
		assert(spin:get_range():get_max() == 9)
	)" },
	{ "AFrameTheToolkitMadeIsRefused", R"(
		local box = GUI.MessageBox(GUI.Window())
		refused(ENGINE_OWNS .. ' (GUI::Button)', function() box:get_ok_button():delete() end)
		refused(ENGINE_OWNS, function() box:get_window_box():delete() end)
		assert(box:get_ok_button() ~= nil)
		box:delete()
		local question = GUI.QuestionInputDialog(GUI.Window())
		refused(ENGINE_OWNS .. ' (GUI::Button)', function() question:add_button(1, 'more'):delete() end)
		question:show('?')
		question:delete()
	)" },
	{ "WhatTheScriptMadeIsDeleted", R"(
		local made = { GUI.Widget(), GUI.VBoxContainer(), Face3(), Face3:new(), GUI.Range() }
		for _, o in ipairs(made) do
			o:delete()
			assert(string.find(tolua.type(o), '^deleted '), tolua.type(o))
		end
		-- A frame the script made and gave a container is still the script's.
		local c = GUI.VBoxContainer()
		local f = GUI.Widget()
		c:add_frame(f)
		f:delete()
		assert(tolua.type(f) == 'deleted GUI::Widget')
		c:delete()
	)" },
	{ "ACountedObjectIsDeleted", R"(
		local n = TestNode('counted')
		n:delete()
		assert(tolua.type(n) == 'deleted TestNode')
	)" },
};

class DeleteOwner : public ScriptCaseWithCatalogueTest {
protected:
	DeleteOwner() :
			ScriptCaseWithCatalogueTest({ REFUSED_HELPER, HELPERS }) {}
};

TEST_P(DeleteOwner, Case) {
	run_case();
}

INSTANTIATE_TEST_SUITE_P(Scripts, DeleteOwner, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
