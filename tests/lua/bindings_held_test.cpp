// What a script made is held by nothing but what holds it: an object of a
// script class over an override class goes with its last handle, its
// finalizers run, and holds collect in time linear in their count; and the
// tolua library's functions that scripts reach check what they are given.

#include <gtest/gtest.h>

#include <string>

#include "bindings_test_support.h"
#include "gui/base/window.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/bindings/gui_signal_timer.h"
#include "lua_test_support.h"
#include "support/manual_timer.h"

namespace {

// An object made as the class system makes one over an override class:
// Lua's own (new_local), its handle its instance, its fields in its peer.
const char *const SCRIPT_OBJECT_HELPER = R"(
function script_object(base, fields)
	local o = base()
	tolua.setpeer(o, fields or {})
	o:tolua__set_instance(o)
	return o
end
)";

class HeldTest : public BindingsTest {
protected:
	ErrorCapture quiet;

	void SetUp() override {
		BindingsTest::SetUp();
		ASSERT_EQ(run(SCRIPT_OBJECT_HELPER), "");
		ASSERT_EQ(run(REFUSED_HELPER), "");
	}

	int finalized_count() { return std::stoi(eval("#finalized")); }
};

TEST_F(HeldTest, AScriptObjectOverAnOverrideClassGoesWithItsLastHandle) {
	// Its finalizer runs at the collection, and what its fields held goes
	// with it (a timer in a field, a script object of its own).
	ASSERT_EQ(run("for i = 1, 50 do"
				  "  local w = script_object(GUI.Lua__Widget, { name = 'w' .. i })"
				  "  w.timer = script_object(GUI.Lua__Timer, { name = 't' .. i })"
				  "  w.__finalize__ = function(self) self.timer = nil end"
				  " end"),
			"");
	int before = gc_entries(L);
	gc();
	gc();
	EXPECT_EQ(finalized_count(), 100);
	EXPECT_EQ(gc_entries(L), before - 100);
}

TEST_F(HeldTest, AScriptObjectTheToolkitOwnsKeepsItsInstanceUntilHandedBack) {
	// Taken by a container, it keeps its Lua part (the handle and its
	// fields) though the script keeps no handle; handed back, it goes with
	// its last handle.
	ASSERT_EQ(run("c = GUI.VBoxContainer()"
				  " local w = script_object(GUI.Lua__Widget, { name = 'kept', tag = 'mine' })"
				  " c:add_frame(w)"
				  " weak = setmetatable({ w }, { __mode = 'v' })"),
			"");
	gc();
	gc();
	EXPECT_EQ(finalized_count(), 0);
	EXPECT_EQ(eval("weak[1].tag"), "mine");
	ASSERT_EQ(run("c:clear()"), "");
	gc();
	gc();
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "kept");
}

TEST_F(HeldTest, AScriptObjectMadeWithNewStaysUntilDeleted) {
	// Nothing but the script's delete frees it: its instance stays.
	ASSERT_EQ(run("local w = GUI.Lua__Widget:new() tolua.setpeer(w, { name = 'new' }) w:tolua__set_instance(w)"
				  " w.answer = 42 kept = w w = nil"),
			"");
	ASSERT_EQ(run("weak = setmetatable({ kept }, { __mode = 'v' }) kept = nil"), "");
	gc();
	gc();
	EXPECT_EQ(finalized_count(), 0);
	EXPECT_EQ(eval("weak[1].answer"), "42");
	ASSERT_EQ(run("weak[1]:delete()"), "");
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "new");
}

TEST_F(HeldTest, ATableInstanceLivesThroughItsHandle) {
	// A table attached as the instance goes with the handle when Lua alone
	// owns the object, and its finalizer runs then.
	ASSERT_EQ(run("local w = GUI.Lua__Widget()"
				  " w:tolua__set_instance({ name = 'table', get_minimum_size = function() return GUI.Point(1, 2) end })"
				  " keep = w"),
			"");
	gc();
	EXPECT_EQ(eval("keep:get_minimum_size().y"), "2");
	ASSERT_EQ(run("keep = nil"), "");
	gc();
	gc();
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "table");
}

TEST_F(HeldTest, HeldObjectsDroppedTogetherCollectInLinearWork) {
	// Scroll bars holding ranges the script made, dropped together: each
	// range is finalized while its holder's peer still holds it, and asks
	// only after its own holders.
	for (int count : { 500, 2000 }) {
		size_t before = corvane_holders_looked_at();
		ASSERT_EQ(run("local t = {} for i = 1, " + std::to_string(count) +
							  " do local s = GUI.ScrollBar(GUI.VERTICAL) s:set_range(GUI.Range()) t[i] = s end"),
				"");
		gc();
		gc();
		size_t looked = corvane_holders_looked_at() - before;
		EXPECT_LE(looked, (size_t)count) << count << " scroll bars";
	}
}

TEST_F(HeldTest, ASignalTimerOverAChildWindowThatWentWithItsParent) {
	// The parent goes first and takes its child along (as a collection at
	// the state's close may order it): the timer stops then, and its own
	// end reaches nothing freed.
	ManualTimer service;
	GUI::Window *root = memnew(GUI::Window(&service));
	GUI::Window *child = memnew(GUI::Window(root));
	GUI::SignalTimer *timer = memnew(GUI::SignalTimer(child, 10));
	ASSERT_EQ(timer->get_interval(0), 10);
	memdelete(root);
	EXPECT_EQ(timer->get_interval(0), -1);
	memdelete(timer);
	service.add_ms(100);
	service.poll();
	// A timer over a window that stays stops as before.
	GUI::Window other(&service);
	GUI::SignalTimer *kept = memnew(GUI::SignalTimer(&other, 10));
	EXPECT_EQ(kept->get_interval(0), 10);
	memdelete(kept);
}

TEST_F(HeldTest, EveryFinalizerRunsWhenACollectionComesAtTheCallLimit) {
	// A collection deep in nested calls, at each depth down to one level
	// above Lua's C-call limit (where Lua itself could still call the
	// collector): the object is freed there, and its finalizers run there
	// or, with too few nested calls left, at the next safe point.
	ASSERT_EQ(run(R"(
		collectgarbage('stop')
		local deepest = 0
		local function probe(n)
			deepest = n
			pcall(probe, n + 1)
		end
		probe(0)
		local function make(k)
			script_object(GUI.Lua__Widget, { name = 'deep' .. k, __finalize__ = function() end })
		end
		local function dive(n, at)
			if n == at then
				make(deepest - at)
				collectgarbage()
				collectgarbage('stop')
				return
			end
			local ok, e = pcall(dive, n + 1, at)
			if not ok then error(e, 0) end
		end
		made = 0
		for k = 1, 12 do
			dive(0, deepest - k)
			made = made + 1
		end
		collectgarbage('restart')
	)"),
			"");
	// A bound operation's end at the top level is a safe point.
	ASSERT_EQ(run("GUI.Label('x'):get_text()"), "");
	gc();
	gc();
	EXPECT_EQ(eval("made"), "12");
	EXPECT_EQ(eval("(function() local n = 0 for _, v in ipairs(finalized) do if v:sub(1, 4) == 'deep' then n = n + 1 end end return n end)()"),
			"12") << eval("table.concat(finalized, ',')");
}

// The tolua library's doors, each refused with a Lua error.
struct DoorCase {
	const char *name;
	const char *script;
};

const DoorCase DOOR_CASES[] = {
	{ "CastRefusesAClassTheObjectIsNot", R"(
		refused('a Vector3 is not a GUI::Window', function() tolua.cast(Vector3(1, 2, 3), 'GUI::Window') end)
		local f = tolua.cast(GUI.Label('p'), 'GUI::Frame')
		assert(tolua.type(tolua.cast(f, 'GUI::Label')) == 'GUI::Label')
		refused('is not a GUI::Button', function() tolua.cast(f, 'GUI::Button') end)
		refused('is not a GUI::Window', function() tolua.cast(TestNode('n'), 'GUI::Window') end)
		assert(tolua.cast(nil, 'GUI::Frame') == nil)
	)" },
	{ "CastRefusesWhatIsNoLiveObject", R"(
		refused('not a live object', function() tolua.cast(debug.getregistry, 'GUI::Frame') end)
		refused('not a live object', function() tolua.cast(12345, 'GUI::Frame') end)
		local l = GUI.Label('x') l:delete()
		refused('not a live object', function() tolua.cast(l, 'GUI::Frame') end)
		refused('not a class', function() tolua.cast(GUI.Label('x'), 'NoSuchClass') end)
	)" },
	{ "OwnershipRefusesAPart", R"(
		local s = GUI.ScrollBar(GUI.VERTICAL)
		refused('does not own', function() tolua.takeownership(s:get_range()) end)
		refused('does not own', function() tolua.releaseownership(s:get_range()) end)
		collectgarbage() collectgarbage()
		assert(s:get_range():get_max() >= 0)
	)" },
	{ "OwnershipRefusesAFrameTheToolkitOwns", R"(
		local c = GUI.VBoxContainer()
		local l = GUI.Label('x')
		c:add_frame(l)
		refused('does not own', function() tolua.takeownership(l) end)
		refused('does not own', function() tolua.releaseownership(l) end)
		refused('not a live object', function() tolua.takeownership(7) end)
	)" },
	{ "OwnershipOfWhatTheScriptMade", R"(
		local v = Vector3:new(1, 2, 3)
		refused('collector does not own', function() tolua.releaseownership(v) end)
		tolua.takeownership(v)
		local l = GUI.Label('mine')
		tolua.releaseownership(l)
		l:delete()
		refused('does not own', function() tolua.releaseownership(TestNode('n')) end)
	)" },
	{ "ANewPeerKeepsWhatTheObjectHolds", R"(
		local s = GUI.ScrollBar(GUI.VERTICAL)
		local r = GUI.Range() r:set_max(77)
		s:set_range(r)
		r = nil
		tolua.setpeer(s, { note = 1 })
		collectgarbage() collectgarbage()
		assert(s:get_range():get_max() == 77)
		tolua.setpeer(s, nil)
		collectgarbage() collectgarbage()
		assert(s:get_range():get_max() == 77)
		refused('not an object', function() tolua.setpeer(5, {}) end)
	)" },
	{ "TheOtherEntriesCheckTheirArguments", R"(
		refused('expected a table and a live object', function() tolua.inherit(1, 2) end)
		refused('expected a table and a live object', function() tolua.inherit() end)
		assert(tolua.getpeer(5) == nil and tolua.getpeer() == nil)
		local known = { type = true, cast = true, takeownership = true, releaseownership = true,
			setpeer = true, getpeer = true, inherit = true }
		for k in pairs(tolua) do assert(known[k], 'unchecked entry tolua.' .. tostring(k)) end
	)" },
};

class TheLibraryDoors : public ScriptCaseTest {
protected:
	TheLibraryDoors() :
			ScriptCaseTest({ REFUSED_HELPER }) {}
};

TEST_P(TheLibraryDoors, Check) {
	run_case();
}

std::vector<ScriptCase> door_cases() {
	std::vector<ScriptCase> out;
	for (const DoorCase &c : DOOR_CASES) {
		out.push_back({ c.name, c.script });
	}
	return out;
}

INSTANTIATE_TEST_SUITE_P(Scripts, TheLibraryDoors, ::testing::ValuesIn(door_cases()), script_case_name);

TEST_F(HeldTest, ARaisingCollectorOnAClassNeverUnwindsEngineCode) {
	// A script's __gc on the label class raises wherever the collector runs
	// it: inside the toolkit's hooks (a tree's items destroyed, frames
	// taken) too. The script sees errors; the process goes on.
	ASSERT_EQ(run("collectgarbage('setpause', 50) collectgarbage('setstepmul', 1000)"
				  " original_gc = rawget(getmetatable(GUI.Label('p')), '__gc')"
				  " rawset(getmetatable(GUI.Label('p')), '__gc', function(o) original_gc(o) error('raised by a collector') end)"),
			"");
	ASSERT_EQ(run("for round = 1, 20 do"
				  "  pcall(function()"
				  "    for i = 1, 50 do GUI.Label('garbage') end"
				  "    local tree = GUI.Tree()"
				  "    local root = tree:create_item()"
				  "    for i = 1, 50 do tree:create_item(root) end"
				  "    local c = GUI.VBoxContainer()"
				  "    for i = 1, 20 do c:add_frame(GUI.Button('b')) end"
				  "    tree:delete() c:delete()"
				  "  end)"
				  " end"),
			"");
	ASSERT_EQ(run("rawset(getmetatable(GUI.Label('p')), '__gc', original_gc) collectgarbage('setpause', 200)"
				  " collectgarbage('setstepmul', 200)"),
			"");
	gc();
}

TEST_F(HeldTest, AnObjectMadeWhileACollectorRaisesIsStillFreed) {
	// Collector steps of several paces while finalizers raise: a step inside
	// the push of a new label, button or value runs a finalizer that raises,
	// and the error leaves the constructor before Lua has the object. It is
	// freed all the same (the leak check at the program's exit sees nothing
	// left).
	ASSERT_EQ(run("original_gc = rawget(getmetatable(GUI.Label('p')), '__gc')"
				  " rawset(getmetatable(GUI.Label('p')), '__gc', function(o) original_gc(o) error('raised by a collector') end)"
				  " for _, pace in ipairs({ { 0, 100000 }, { 0, 200 }, { 50, 1000 }, { 10, 400 }, { 0, 50 } }) do"
				  "  collectgarbage('setpause', pace[1]) collectgarbage('setstepmul', pace[2])"
				  "  for i = 1, 100 do"
				  "   pcall(function()"
				  "    GUI.Label('garbage') GUI.Button('b') Rect3()"
				  "    local c = GUI.VBoxContainer() c:add_frame(GUI.Button('b')) c:delete()"
				  "   end)"
				  "  end"
				  " end"
				  " rawset(getmetatable(GUI.Label('p')), '__gc', original_gc)"
				  " collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"),
			"");
	gc();
}

} // namespace
