// Every address a script can name goes through one push, keyed by the main
// state, and ends with what it names: a value that holds a place (a child
// iterator), a member of an object lent for one call, a handle named inside
// a coroutine, an object that ends in place. Each case is a script run under
// the sanitizers in a state of its own; without the mechanism the uses after
// the end read or write freed memory.

#include <gtest/gtest.h>

#include "script_case_catalogue.h"

namespace {

const char *const HELPERS = R"(
function full_gc() collectgarbage() collectgarbage() end
function ended(v, what)
	assert(string.find(tolua.type(v), '^deleted '), what .. ': ' .. tolua.type(v))
	local ok, e = pcall(function() return v.x end)
	assert(not ok and string.find(e, 'deleted object', 1, true), what .. ': ' .. tostring(e))
end
-- Every bound use of a value whose place ended is an error.
function stale(it, c, what)
	local uses = { function() return it:get() end, function() return it:empty() end }
	if c then
		uses[3] = function() return c:next_child(it) end
	end
	for _, use in ipairs(uses) do
		local ok, e = pcall(use)
		assert(not ok and string.find(e, 'whose object or place ended', 1, true), what .. ': ' .. tostring(e))
	end
end
function window_with(...)
	local w, root = GUI.Window(nil), GUI.VBoxContainer()
	w:set_root_frame(root)
	for _, f in ipairs({ ... }) do
		root:add_frame(f)
	end
	return w, root
end
-- A window whose painter draws nothing, so that its frames are drawn.
function painted_window_with(...)
	local painter = GUI.Lua__Painter()
	local nothing = function() end
	painter:tolua__set_instance({
		get_display_size = function() return GUI.Point(100, 100) end,
		get_clip_rect = function() return GUI.Rect(GUI.Point(0, 0), GUI.Point(100, 100)) end,
		get_local_rect = function() return GUI.Rect(GUI.Point(0, 0), GUI.Point(100, 100)) end,
		get_bitmap_size = function() return GUI.Point(0, 0) end,
		get_bitmap_pixel = function() return GUI.Color(0) end,
		has_clip_rect = function() return false end,
		is_bitmap_valid = function() return false end,
		load_bitmap = function() return -1 end,
		create_bitmap = function() return -1 end,
		set_local_rect = nothing, set_clip_rect = nothing, draw_rect = nothing, draw_fill_rect = nothing,
		draw_bitmap = nothing, draw_line = nothing, draw_tiled_bitmap = nothing, update_screen = nothing,
		update_screen_rect = nothing,
	})
	local w, root = GUI.Window(painter, nil, nil), GUI.VBoxContainer()
	w:set_root_frame(root)
	for _, f in ipairs({ ... }) do
		f:set_minimum_size(GUI.Point(10, 10))
		root:add_frame(f)
	end
	root:resize_tree(GUI.Point(40, 40))
	return w, root
end
function draw(root)
	root:draw_tree(GUI.Point(0, 0), GUI.Point(40, 40), GUI.Rect(GUI.Point(0, 0), GUI.Point(40, 40)))
end
function count_children(c)
	local n, it = 0, c:first_child()
	while not it:empty() do
		n = n + 1
		it = c:next_child(it)
	end
	return n
end
)";

const ScriptCase CASES[] = {
	// A child iterator is its container and a place in it.
	{ "AChildIteratorEndsWithTheChildItNames", R"(
		local c = GUI.VBoxContainer()
		c:add_frame(GUI.Label('a'))
		c:add_frame(GUI.Label('b'))
		local it = c:first_child()
		local other = c:next_child(it)
		it:get():delete()
		full_gc()
		stale(it, c, 'child deleted')
		assert(other:get() ~= nil and c:next_child(other):empty())
		assert(count_children(c) == 1)
	)" },
	{ "AChildIteratorEndsWithItsContainersClear", R"(
		local c = GUI.VBoxContainer()
		local a, b = GUI.Label('a'), GUI.Label('b')
		c:add_frame(a)
		c:add_frame(b)
		local it = c:first_child()
		c:clear()
		stale(it, c, 'clear')
		assert(count_children(c) == 0)
		assert(a:get_text() == 'a')
	)" },
	{ "AChildIteratorEndsWithItsWindow", R"(
		local w, root = window_with(GUI.Label('a'), GUI.Label('b'))
		local it = root:first_child()
		local second = root:next_child(it)
		w:delete()
		full_gc()
		ended(root, 'root')
		stale(it, nil, 'window')
		stale(second, nil, 'window')
	)" },
	// Another container's place is no place in this one.
	{ "AChildIteratorIsItsOwnContainers", R"(
		local c, d = GUI.VBoxContainer(), GUI.VBoxContainer()
		c:add_frame(GUI.Label('a'))
		c:add_frame(GUI.Label('b'))
		d:add_frame(GUI.Label('c'))
		assert(d:next_child(c:first_child()):empty())
		assert(count_children(c) == 2 and count_children(d) == 1)
		assert(GUI.ChildIterator():empty())
	)" },
	// A member read through an override's lent argument ends with the call.
	{ "AMemberOfALentArgumentEndsWithTheCall", R"(
		local f = GUI.Lua__Widget()
		local w, root = painted_window_with(f)
		local kept
		f:tolua__set_instance({ draw = function(self, pos, size, exposed)
			kept = { exposed.pos, exposed.size, exposed, pos }
		end })
		draw(root)
		assert(kept, 'draw was called')
		ended(kept[1], 'exposed.pos')
		ended(kept[2], 'exposed.size')
		ended(kept[3], 'exposed')
		ended(kept[4], 'pos')
		w:delete()
	)" },
	// The script's own argument, passed through, stays the script's.
	{ "TheScriptsOwnArgumentStaysItsOwn", R"(
		local f = GUI.Lua__Widget()
		local kept
		f:tolua__set_instance({ draw = function(self, pos, size, exposed) kept = exposed.size end })
		local r = GUI.Rect(GUI.Point(0, 0), GUI.Point(5, 5))
		f:draw_tree(GUI.Point(0, 0), GUI.Point(5, 5), r)
		if kept then
			assert(kept.x == 5)
		end
		assert(r.size.x == 5)
	)" },
	// A value the script owns, passed back to it through an override as
	// another object at its address (the serializer's own add_rect3 hands
	// the rectangle's first member to add_vector3), is still the script's
	// after the call, and its collection frees it (no leak at the state's
	// close).
	{ "TheScriptsOwnValueLentBackAsItsMemberStaysItsOwn", R"(
		local w = Lua__Serializer()
		local got = {}
		w:tolua__set_instance({ add_vector3 = function(self, v) got[#got + 1] = v end })
		local r = Rect3(Vector3(1, 2, 3), Vector3(4, 5, 6))
		w:add_rect3(r)
		assert(#got == 2, #got)
		assert(r.pos.x == 1 and r.size.z == 6)
		ended(got[2], 'the member lent')
		r, got = nil, nil
		full_gc()
		w:delete()
	)" },
	// A handle named while a coroutine runs is the main state's: the free
	// hook ends it after the coroutine is gone.
	{ "AHandleNamedInACoroutineEndsWithItsMemory", R"(
		local m = Quillmere.Map(2, 2, 2, 4, 4)
		local c, floor
		local co = coroutine.create(function()
			c = m:get_edit_data().grid_color
			floor = m:get_floor(1)
			coroutine.yield()
		end)
		assert(coroutine.resume(co))
		co = nil
		full_gc()
		m:delete()
		full_gc()
		ended(c, 'grid_color')
		ended(floor, 'floor')
	)" },
	// A script widget made inside a coroutine keeps the main state.
	{ "AScriptWidgetMadeInACoroutineOutlivesIt", R"(
		local drawn = 0
		local f
		coroutine.wrap(function()
			f = GUI.Lua__Widget()
			f:tolua__set_instance({ draw = function() drawn = drawn + 1 end })
		end)()
		full_gc()
		local w, root = painted_window_with(f)
		full_gc()
		draw(root)
		assert(drawn == 1, 'drawn ' .. drawn)
		w:delete()
	)" },
	// An iterator made inside a coroutine is checked as any other.
	{ "AnIteratorMadeInACoroutineEndsWithItsPlace", R"(
		local c = GUI.VBoxContainer()
		c:add_frame(GUI.Label('a'))
		local it
		coroutine.wrap(function() it = c:first_child() end)()
		full_gc()
		c:clear()
		stale(it, c, 'coroutine')
	)" },
	// An object that ends in place ends with all that lies in it.
	{ "AFloorThemeClearedInPlaceEndsWithItsMembers", R"(
		local catalogue = Quillmere.MapData:get_singleton()
		catalogue:add_floor(Quillmere.FloorThemeModel())
		local floor = catalogue:get_floor(0)
		local color = floor.color
		color.r = 9
		catalogue:clear()
		ended(color, 'color')
		ended(floor, 'floor')
		catalogue:add_floor(Quillmere.FloorThemeModel())
		assert(catalogue:get_floor(0).color.r == 0)
		catalogue:clear()
	)" },
};

class NamedAddresses : public ScriptCaseWithCatalogueTest {
protected:
	NamedAddresses() :
			ScriptCaseWithCatalogueTest({ HELPERS }) {}
};

TEST_P(NamedAddresses, Case) {
	run_case();
}

INSTANTIATE_TEST_SUITE_P(Scripts, NamedAddresses, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
