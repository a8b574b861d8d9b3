// Arguments the engine must never get: nil for a class pointer it reads (a
// null it would dereference), a frame handed to itself or to one of its
// descendants (a tree that is a cycle, walked without end and freed twice)
// and one that would nest the tree past the toolkit's bound.
// Each case is a script run under the sanitizers in a state of its own: every
// one is a Lua error, the objects stay as they were and are deleted cleanly.

#include <gtest/gtest.h>

#include <string>

#include "bindings_test_support.h"

namespace {

const char *const HELPERS = R"(
NIL = "argument #2 is 'nil'"
ANCESTOR = "is the object itself or one of its ancestors in function '"
-- Every container's way of adopting a frame, from a script.
ADOPTERS = {
	{ GUI.VBoxContainer, function(c, f) c:add_frame(f) end },
	{ GUI.HBoxContainer, function(c, f) c:add_frame(f, 1) end },
	{ GUI.FixedContainer, function(c, f) c:add_frame(f, GUI.Point(1, 1)) end },
	{ GUI.GridContainer, function(c, f) c:add_frame(f) end },
	{ GUI.StackContainer, function(c, f) c:add_frame(f, true) end },
	{ GUI.CenterContainer, function(c, f) c:set_frame(f) end },
	{ GUI.ScrollContainer, function(c, f) c:set_frame(f) end },
	{ GUI.TabBox, function(c, f) c:add_frame('tab', f) end },
	{ GUI.WindowBox, function(c, f) c:add_frame(f) end },
	{ GUI.MarginGroup, function(c, f) c:add_frame(f) end },
	{ GUI.ScrollBox, function(c, f) c:set_frame(f) end },
}
)";

const ScriptCase CASES[] = {
	{ "NilForAClassPointerTheEngineReads", R"(
		local cases = {
			{ "function 'new'", function() Serializer_File(nil):add_int32(7) end },
			{ "function 'new'", function() Deserializer_File(nil):get_int32() end },
			{ "function 'new'", function() ConfigFile(nil):save() end },
			{ "function 'add_frame'", function() GUI.VBoxContainer():add_frame(nil) end },
		}
		for _, c in ipairs(cases) do
			refused(c[1], c[2])
			refused(NIL, c[2])
		end
	)" },
	{ "NilWhereNullHasAMeaningStillGoesThrough", R"(
		local w = GUI.Window(nil)
		assert(w:get_parent() == nil)
		w:set_focus(nil)
		local f = GUI.VBoxContainer()
		assert(not f:is_far_parent_of(nil))
		assert(f:next_in_focus(nil) == nil)
		f:delete()
		w:delete()
	)" },
	{ "AContainerRefusesItself", R"(
		for i, a in ipairs(ADOPTERS) do
			local c = a[1]()
			refused(ANCESTOR, function() a[2](c, c) end)
			assert(c:get_parent() == nil, i)
			assert(c:is_visible(), i)
			c:delete()
		end
	)" },
	{ "AContainerRefusesItsAncestors", R"(
		for i, a in ipairs(ADOPTERS) do
			local top, low = GUI.VBoxContainer(), a[1]()
			local mid = GUI.VBoxContainer()
			top:add_frame(mid)
			mid:add_frame(low)
			refused(ANCESTOR, function() a[2](low, top) end)
			refused(ANCESTOR, function() a[2](low, mid) end)
			assert(top:get_parent() == nil and mid:get_parent() == top, i)
			-- A frame from elsewhere is still taken.
			local other = GUI.VBoxContainer()
			a[2](low, other)
			assert(other:get_parent() ~= nil, i)
			top:delete()
		end
		-- Two containers given each other.
		local a, b = GUI.VBoxContainer(), GUI.VBoxContainer()
		a:add_frame(b)
		refused("argument #2 is the object itself or one of its ancestors in function 'add_frame'", function() b:add_frame(a) end)
		a:delete()
	)" },
	{ "AFrameRefusesItselfOrADescendantAsParent", R"(
		local descendant = "argument #2 is the object itself or one of its descendants in function 'set_parent'"
		local top, low = GUI.VBoxContainer(), GUI.VBoxContainer()
		top:add_frame(low)
		refused(descendant, function() top:set_parent(top) end)
		refused(descendant, function() top:set_parent(low) end)
		assert(top:get_parent() == nil)
		top:delete()
	)" },
	{ "ANestPastTheBoundIsRefused", R"(
		-- The toolkit's bound (GUI::MAX_NESTING): 100 levels.
		local past = "would nest frames deeper than the toolkit's bound in function '"
		local top = GUI.VBoxContainer()
		local above, low = nil, top
		for i = 2, 100 do
			local b = GUI.VBoxContainer()
			low:add_frame(b)
			above, low = low, b
		end
		local leaf = GUI.Label("x")
		refused("argument #2 " .. past .. "add_frame'", function() low:add_frame(leaf) end)
		refused("argument #2 " .. past .. "set_parent'", function() leaf:set_parent(low) end)
		assert(leaf:get_parent() == nil)
		-- A subtree two levels tall does not fit where a leaf does.
		local pair = GUI.VBoxContainer()
		pair:add_frame(GUI.Label("y"))
		refused("argument #2 " .. past .. "add_frame'", function() above:add_frame(pair) end)
		pair:delete()
		above:add_frame(leaf)
		assert(leaf:get_parent() ~= nil)
		top:delete()
	)" },
};

class Refusals : public ScriptCaseTest {
protected:
	Refusals() :
			ScriptCaseTest({ REFUSED_HELPER, HELPERS }) {}
};

TEST_P(Refusals, Case) {
	run_case();
}

INSTANTIATE_TEST_SUITE_P(Scripts, Refusals, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
