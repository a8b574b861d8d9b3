// Scripts that take the toolkit apart from inside its own walks, and
// override what its bookkeeping needs, under the sanitizers: a container
// cleared from a child's draw, a line edit's lost focus that clears its
// container under a real click, a combo box handed back twice, an option box
// cleared while it selects from its queued items, and every
// toolkit class whose script override of set_parent, set_window or
// get_parent leaves the base call out (the classes come from the
// declaration lists: api_grammar.gen.h).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api_grammar.gen.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "main/main.h"
#include "support/lua_script_chunks.h"
#include "support/scene_env.h"
#include "support/test_painter.h"

namespace {

// The compiler joins these literals and macros into one chunk, so its functions are globals:
// locals would be out of reach for the case scripts. make_override tries each constructor until
// one gives an object, and returns nil when none does. It carries the argument count in n because
// a class argument becomes nil: kinds starting with n, G and s give 0, nil, "s" with n = 3, and
// unpack up to 3 keeps the hole. In instance, the operations of p are copied last, so they win
// over the fallbacks. refused searches for plain text, so pattern characters in the words have no
// special meaning.
const char *const HELPERS = LUA_CHUNK_BY_TYPE LUA_CHUNK_API_WALKS R"lua(-- Plain arguments for a constructor: numbers, flags, strings; nil for a
-- class, which the frames' constructors take as none.
function plain(kind)
	local k = string.sub(kind, 1, 1)
	if k == "n" then return 0 elseif k == "b" then return false elseif k == "s" then return "s" end
	return nil
end
-- An object of the script class that overrides c's operations.
function make_override(c)
	local cls = at_path(c.override[1])
	for _, params in ipairs(c.override.ctors) do
		local args = { n = #params }
		for i, kind in ipairs(params) do args[i] = plain(kind) end
		local ok, o = pcall(cls, unpack(args, 1, args.n))
		if ok and type(o) == "userdata" then return o end
	end
	return nil
end
function overrides(c, op)
	if not c.override then return false end
	for _, o in ipairs(c.override.ops) do
		if o[1] == op then return true end
	end
	return false
end
-- What an override class of an abstract class must answer (an operation
-- without a base call: pure there, or inherited).
FALLBACKS = {
	get_minimum_size = function() return GUI.Point(10, 10) end,
	set_minimum_size = function() end,
	get_minimum_size_internal = function() return GUI.Point(10, 10) end,
	resize_internal = function() end,
	draw_tree = function() end,
	draw = function() end,
	mouse_button = function() end,
	mouse_doubleclick = function() end,
	mouse_motion = function() end,
	key = function() return false end,
	find_closest_focusable_to = function() return nil end,
}
-- An instance for c's override class with p's operations, and the
-- fallbacks where the class has no base call.
function instance(c, p)
	local t = {}
	for _, o in ipairs(c.override.ops) do
		if o.base == nil and FALLBACKS[o[1]] then t[o[1]] = FALLBACKS[o[1]] end
	end
	for k, v in pairs(p) do t[k] = v end
	return t
end
function full_gc() collectgarbage() collectgarbage() end
TIMERS = setmetatable({}, { __mode = "k" })
-- A script painter that answers every operation: plain values for what
-- it is asked, nothing done for what it is told; p's functions first.
PAINTER_ANSWERS = {
	get_clip_rect = function() return GUI.Rect(GUI.Point(0, 0), GUI.Point(320, 240)) end,
	get_local_rect = function() return GUI.Rect(GUI.Point(0, 0), GUI.Point(320, 240)) end,
	has_clip_rect = function() return false end,
	load_bitmap = function() return -1 end,
	create_bitmap = function() return -1 end,
	get_bitmap_pixel = function() return GUI.Color(0) end,
	is_bitmap_valid = function() return false end,
	get_bitmap_size = function() return GUI.Point(0, 0) end,
	get_display_size = function() return GUI.Point(320, 240) end,
	get_fullscreen_mode_count = function() return 0 end,
	get_fullscreen_mode = function() return GUI.Point(0, 0) end,
	is_fullscreen = function() return false end,
	get_key_repeat_rate = function() return 0 end,
	get_key_repeat_delay = function() return 0 end,
	get_font_char_width = function() return 6 end,
	get_font_string_width = function(self, f, s) return 6 * #s end,
	get_font_height = function() return 10 end,
	get_font_ascent = function() return 8 end,
	get_font_descent = function() return 2 end,
	create_font = function() return 0 end,
	is_font_valid = function() return true end,
}
function script_painter(p)
	local t = setmetatable({}, { __index = function(_, k)
		return PAINTER_ANSWERS[k] or function() end
	end })
	for k, v in pairs(p) do t[k] = v end
	local painter = GUI.Lua__Painter()
	painter:tolua__set_instance(t)
	return painter
end
function painted_window(painter)
	local t = GUI_Timer()
	TIMERS[t] = true
	local w = GUI.Window(painter, t, GUI.Skin())
	w:set_size(GUI.Point(320, 240))
	return w
end
-- Whether f raises an error whose text has the words.
function refused(words, f, ...)
	local ok, err = pcall(f, ...)
	return not ok and string.find(tostring(err), words, 1, true) ~= nil, err
end
CHANGE_REFUSED = 'changes the toolkit while it draws or measures'
)lua" LUA_CHUNK_WINDOW R"lua(
function pass(win)
	win:check_for_updates()
	win:redraw_all()
end
function click(win, frame)
	local p = frame:get_global_pos()
	local at = frame:get_window():get_global_pos()
	p = GUI.Point(at.x + p.x + 2, at.y + p.y + 2)
	win:mouse_button(p, GUI.BUTTON_LEFT, true, 0)
	win:mouse_button(p, GUI.BUTTON_LEFT, false, 0)
end
)lua";

// One row of the table below: a script and the name it is reported under. Both members point at
// string literals, which live as long as the program, so the copies that the test framework makes
// of a row can share them with no ownership to track.
struct Case {
	// Used twice: as the last part of the test's name and as the chunk name in Lua error messages.
	// It must therefore be unique in the table and hold just letters, digits and underscores,
	// which is what the test framework accepts.
	const char *name;
	// Lua source run after the grammar and the helpers. It reports a failure by raising an error,
	// usually through assert; returning normally counts as success as far as Lua can tell.
	const char *script;
};

// A script that builds windows deletes them itself and then calls full_gc, whose second collection
// takes what the first one's finalizers let go. Objects left in globals such as KEPT, SLIDERS and
// HANDLER are meant to survive until the state closes. The limits follow from the steps: the combo
// box starts with one string and gains one in each of two rounds, hence size 3; the link overrides
// are tried with four ways of dropping the frame, so 20 classes give at least 4 * 20 = 80 objects
// for each set of overrides.
const Case CASES[] = {
	{ "AContainerClearedFromAChildsDrawIsNotWalkedOn", R"lua(
		-- Drawing is read-only to scripts: the clear is refused, while a
		-- delete takes the box out of sight at once and frees it after.
		for _, drop in ipairs({ 'clear', 'delete' }) do
			local win = window()
			local root = GUI.VBoxContainer()
			win:set_root_frame(root)
			local box = GUI.VBoxContainer()
			root:add_frame(box)
			local kept = {}
			local drawn = 0
			for i = 1, 3 do
				local w = GUI.Lua__Widget()
				w:tolua__set_instance({ draw = function(self)
					drawn = drawn + 1
					if drop == 'clear' then
						local ok, err = refused(CHANGE_REFUSED, function() box:clear() end)
						assert(ok, 'a clear from a draw: ' .. tostring(err))
					else
						box:delete()
					end
				end })
				w:set_minimum_size(GUI.Point(10, 10))
				box:add_frame(w)
				kept[i] = w
			end
			pass(win)
			win:redraw_all()
			assert(drawn >= 1, drop .. ': nothing drawn')
			assert(drop ~= 'clear' or drawn >= 3, 'a refused clear took frames out: ' .. drawn .. ' drawn')
			pass(win)
			win:delete()
			kept = nil
			full_gc()
		end
	)lua" },
	{ "ALostFocusHandlerThatClearsSurvivesARealClick", R"lua(
		local win = window()
		local root = GUI.VBoxContainer()
		win:set_root_frame(root)
		local edit = GUI.LineEdit()
		local button = GUI.Button('b')
		root:add_frame(edit)
		root:add_frame(button)
		pass(win)
		local h = LuaSignalHandler:create()
		local lost = 0
		h:connect_signal(edit.lost_focus_signal, 'Signal<Method>', function()
			lost = lost + 1
			root:clear()
		end)
		edit:get_focus()
		click(win, button)
		assert(lost == 1, 'the handler ran ' .. lost .. ' times')
		assert(win:get_focused_child() == nil, 'a frame that left has the focus')
		pass(win)
		h:delete()
		win:delete()
		full_gc()
	)lua" },
	{ "AFrameTheToolkitRetiredEndsItsHandleAtItsFree", R"lua(
		-- The button's own handler clears its dialog, which frees the row
		-- the button is in once the press is over, and deletes the
		-- script's handle of it: the button goes once, and its handles
		-- with it.
		local win = window()
		win:set_root_frame(GUI.VBoxContainer())
		local dialog = GUI.QuestionInputDialog(win)
		local yes = dialog:add_button(1, 'yes')
		local other = dialog:add_button(2, 'no')
		local h = LuaSignalHandler:create()
		local pressed = 0
		h:connect_signal(yes.pressed_signal, 'Signal<Method>', function()
			pressed = pressed + 1
			dialog:clear()
			yes:delete()
		end)
		dialog:show('?')
		pass(win)
		click(win, yes)
		assert(pressed == 1, 'pressed ' .. pressed .. ' times')
		assert(not pcall(function() other:get_type() end), 'a handle of a freed button acts')
		dialog:add_button(3, 'again')
		pass(win)
		h:delete()
		win:delete()
		full_gc()
	)lua" },
	{ "AComboBoxHandedBackFreesItsPopupOnce", R"lua(
		local combo = GUI.ComboBox()
		combo:add_string('one')
		for round = 1, 2 do
			local win = window()
			local box = GUI.VBoxContainer()
			win:set_root_frame(box)
			box:add_frame(combo)
			pass(win)
			box:clear()
			win:delete()
			full_gc()
			combo:add_string('more')
		end
		assert(combo:get_size() == 3)
		combo:delete()
		full_gc()
	)lua" },
	{ "AnOptionBoxClearedFromItsOwnSelectIsNotReadAfter", R"lua(
		-- Before it has a window the box selects from its queued items;
		-- the override that select calls clears them under it.
		local box = GUI.Lua__OptionBox()
		local cleared = 0
		box:tolua__set_instance({ check_minimum_size = function()
			if cleared == 0 then
				cleared = cleared + 1
				box:clear()
			end
		end })
		box:add_item('one', 1)
		box:add_item('two', 2)
		box:select(2)
		assert(cleared == 1, 'the override ran ' .. cleared .. ' times')
		assert(box:get_selected() == 2)
		assert(box:get_text(2) == '', 'a cleared item is still listed')
		box:add_item('three', 3)
		box:select(3)
		assert(box:get_selected() == 3 and box:get_text(3) == 'three')
		box:delete()
		full_gc()
	)lua" },
	{ "ARangeRetiredInItsOwnEmissionLivesUntilTheScriptsCallReturns", R"lua(
		-- The handler replaces the slider's own range while the range's
		-- config runs on it (after its first step): the range goes when
		-- the script's call returns, not when the handler's emission ends.
		for _, extra in ipairs({ 'plain', 'add a frame and update' }) do
			local win = window()
			local root = GUI.VBoxContainer()
			win:set_root_frame(root)
			local slider = GUI.HSlider()
			root:add_frame(slider)
			pass(win)
			local range = slider:get_range()
			local h = LuaSignalHandler:create()
			local calls = 0
			h:connect_signal(range.range_changed_signal, 'Signal<Method>', function()
				calls = calls + 1
				if calls == 1 then
					if extra ~= 'plain' then
						root:add_frame(GUI.Label('more'))
						win:check_for_updates()
					end
					slider:set_range(GUI.Range())
				end
			end)
			range:config(0, 10, 5, 1)
			assert(calls >= 3, extra .. ': the handler ran ' .. calls .. ' times')
			assert(not pcall(function() return range:get() end), extra .. ': the retired range still acts')
			slider:get_range():config(0, 20, 7, 1)
			assert(slider:get_range():get() == 7)
			pass(win)
			h:delete()
			win:delete()
			full_gc()
		end
	)lua" },
	{ "ALooseFrameGoesBeforeTheContainerItNames", R"lua(
		-- The frame names a container that does not list it; both are
		-- dropped together, at the top, under a handler (the queue) and
		-- left to the state's close.
		KEPT = {}
		local range = GUI.Range()
		local h = LuaSignalHandler:create()
		local function drop_both(order)
			local p, q
			if order == 'frame first' then
				p = GUI.Widget()
				q = GUI.VBoxContainer()
			else
				q = GUI.VBoxContainer()
				p = GUI.Label('p')
			end
			p:set_parent(q)
			assert(rawequal(p:get_parent(), q))
			p, q = nil, nil
			full_gc()
		end
		for _, order in ipairs({ 'frame first', 'container first' }) do
			drop_both(order)
			h:connect_signal(range.value_changed_signal, 'Signal<Method1<double> >', function()
				drop_both(order)
			end)
			range:set(range:get() + 1)
			h:clear_connections()
			full_gc()
			local q = GUI.HBoxContainer()
			local p = GUI.Widget()
			p:set_parent(q)
			KEPT[#KEPT + 1] = p
			KEPT[#KEPT + 1] = q
		end
		h:delete()
	)lua" },
	{ "ADrawThatUpdatesItsWindowAgainDrawsEachAreaOnce", R"lua(
		local win = window()
		local root = GUI.VBoxContainer()
		win:set_root_frame(root)
		local w = GUI.Lua__Widget()
		local drawn, inner = 0, 0
		w:tolua__set_instance({ draw = function(self)
			drawn = drawn + 1
			local ok, refusal = refused('check_for_updates', function() win:check_for_updates() end)
			if ok then inner = inner + 1 else error(refusal, 0) end
		end })
		w:set_minimum_size(GUI.Point(10, 10))
		root:add_frame(w)
		win:redraw_all()
		pass(win)
		assert(drawn >= 1 and inner == drawn, 'drawn ' .. drawn .. ', refused ' .. inner)
		pass(win)
		win:delete()
		full_gc()
	)lua" },
	{ "AScriptPainterCannotChangeWhatItMeasuresOrDraws", R"lua(
		-- Each widget measured or drawn through a script painter whose
		-- every answer tries to change that widget: the change is refused
		-- and the pass goes on with what it held.
		local target, change
		local tries, refusals = 0, 0
		local function try()
			if not target then return end
			tries = tries + 1
			local ok, err = pcall(change, target, tries)
			if not ok and string.find(tostring(err), CHANGE_REFUSED, 1, true) then
				refusals = refusals + 1
			elseif not ok then
				error(err, 0)
			end
		end
		local painter = script_painter({
			get_font_char_width = function() try() return 6 end,
			get_font_string_width = function(self, f, s) try() return 6 * #s end,
			get_font_height = function() try() return 10 end,
			draw_fill_rect = function() try() end,
			draw_text = function() try() end,
			draw_char = function() try() end,
			draw_rect = function() try() end,
		})
		local WIDGETS = {
			{ 'Label', function() return GUI.Label('one\ntwo\nthree') end,
				function(l, n) l:set_text(string.rep('x\n', n % 7)) end },
			{ 'TextView', function() local v = GUI.TextView() v:set_text('one two three four') return v end,
				function(v, n) v:set_text(string.rep('word ', n % 40)) end },
			{ 'LineEdit', function() local e = GUI.LineEdit() e:set_text('one two') return e end,
				function(e, n) e:set_text(string.rep('y', n % 50)) end },
			{ 'TextEdit', function() local e = GUI.TextEdit() e:set_text('one\ntwo\nthree') return e end,
				function(e, n) e:set_text(string.rep('z\n', n % 30)) end },
			{ 'List', function() local l = GUI.List() for i = 1, 3 do l:add_string('line ' .. i) end return l end,
				function(l, n) if n % 2 == 0 then l:clear() end for i = 1, 10 do l:add_string('more ' .. i) end end },
		}
		for _, w in ipairs(WIDGETS) do
			local win = painted_window(painter)
			local root = GUI.VBoxContainer()
			win:set_root_frame(root)
			local widget = w[2]()
			root:add_frame(widget)
			target, change, tries, refusals = widget, w[3], 0, 0
			pass(win)
			win:redraw_all()
			pass(win)
			assert(tries > 0 and refusals == tries, w[1] .. ': ' .. refusals .. ' of ' .. tries .. ' changes refused')
			target = nil
			-- Outside a pass the same change is the script's.
			w[3](widget, 3)
			pass(win)
			win:delete()
			full_gc()
		end
	)lua" },
	{ "ASliderDeletedByItsHandlerAtTheStatesCloseIsFreedOnce", R"lua(
		-- The handler of the slider's end collects, and deletes what the
		-- table still names: at the state's close the queue is still there.
		SLIDERS = {}
		local h = LuaSignalHandler:create()
		for i = 1, 4 do
			local s = GUI.HSlider()
			SLIDERS[i] = s
			h:connect_signal(s.deleted_signal, 'Signal<Method>', function()
				collectgarbage()
				for j, other in pairs(SLIDERS) do
					SLIDERS[j] = nil
					pcall(function() other:delete() end)
				end
				collectgarbage()
			end)
		end
		HANDLER = h
	)lua" },
	{ "NoLinkOverrideLeavesAFreedFrameWhereTheToolkitLooks", R"lua(
		-- Overrides of what the toolkit's links come from, each leaving the
		-- base call out: the frame is still its container's and its
		-- window's, and its window (hovering, grabbing, focusing it) is told
		-- of its end however it goes.
		local OVERRIDES = {
			{ op = 'set_parent', ops = { set_parent = function(self, p) end } },
			{ op = 'set_window', ops = {
				set_window = function(self, w) end,
				get_window = function(self) return nil end,
			} },
			{ op = 'get_parent', ops = { get_parent = function(self) return nil end } },
		}
		for _, o_set in ipairs(OVERRIDES) do
			local tried, made = 0, 0
			for _, c in ipairs(API.classes) do
				if derives(c.type, 'GUI::Frame') and overrides(c, o_set.op) then
					tried = tried + 1
					for _, drop in ipairs({ 'delete', 'clear', 'collect', 'window first' }) do
						local o = make_override(c)
						if o then
							made = made + 1
							local what = c.type .. ' ' .. o_set.op .. ' ' .. drop
							o:tolua__set_instance(instance(c, o_set.ops))
							local win = window()
							local root = GUI.VBoxContainer()
							win:set_root_frame(root)
							root:add_frame(o, 1)
							pass(win)
							local at = GUI.Point(5, 5)
							o:set_focus_mode(GUI.FOCUS_ALL)
							o:get_focus()
							win:mouse_motion(at, GUI.Point(0, 0), 0)
							win:mouse_button(at, GUI.BUTTON_LEFT, true, 0)
							local gone = false
							if drop == 'delete' then
								o:delete()
							elseif drop == 'clear' then
								root:clear()
								assert(o_set.op == 'get_parent' or o:get_parent() == nil,
									what .. ': a frame handed back keeps its parent')
								assert(win:get_focused_child() == nil, what .. ': a frame handed back keeps the focus')
								o:delete()
							elseif drop == 'collect' then
								root:delete()
							else
								root:clear()
								win:delete()
								gone = true
								full_gc()
								o:delete()
							end
							o = nil
							full_gc()
							if not gone then
								win:mouse_motion(GUI.Point(6, 6), GUI.Point(1, 1), 0)
								win:mouse_button(at, GUI.BUTTON_LEFT, false, 0)
								pass(win)
								win:delete()
							end
							full_gc()
						end
					end
				end
			end
			assert(tried >= 20, 'the lists name ' .. tried .. ' toolkit classes overriding ' .. o_set.op)
			assert(made >= 4 * 20, o_set.op .. ': made ' .. made)
		end
	)lua" },
};

// Shared by the cases and null until the suite's set-up has run. It is a plain pointer, so no
// destructor runs for it at exit, and the painter stays reachable from here, which a leak checker
// does not count as a leak. State left in the painter by one case is still there for the next.
TestPainter *painter = nullptr;

// The test framework builds a new fixture for each case, so a case gets its own manager and its
// own state, while the painter is carried over. The Case parameter reaches the test body through
// GetParam.
class ToolkitWalk : public SceneEnvTest, public ::testing::WithParamInterface<Case> {
protected:
	// Constructed after the SceneEnvTest base and before SetUp, and destroyed after TearDown but
	// before that base. The test body closes its state itself, so the manager is still alive while
	// the finalizers of that state run.
	LuaManager manager;

	// Runs once before the first case of the suite, and again on each round when the tests are
	// repeated in one process. The null check makes the later rounds keep the first painter
	// instead of replacing it and losing the pointer.
	static void SetUpTestSuite() {
		if (!painter) {
			// The same 320 by 240 that the script painter answers and painted_window sets, so
			// sizes agree whichever painter a case draws through. Points the scripts use directly,
			// such as (5, 5), lie well inside it.
			painter = new TestPainter(GUI::Point(320, 240), GUI::Color(0));
		}
	}

	// Runs before each test body, so the engine types are registered by the time the body makes
	// its Lua state.
	void SetUp() override {
		// An override replaces the base version, so the scene environment is set up only because
		// of this call. It comes first so that the registration below runs in a prepared
		// environment.
		SceneEnvTest::SetUp();
		Main::register_engine_types();
	}
};

// Runs one script in a fresh state. A case passes when none of its chunks raises an error and the
// sanitizers stay quiet, both while the script runs and during the close at the end, which is part
// of what is tested.
TEST_P(ToolkitWalk, Case) {
	lua_State *L = manager.create_lua_state();
	// A fatal check: it leaves the test body at once, before the null state could be passed to the
	// calls below. There is nothing to close at that point.
	ASSERT_NE(L, nullptr);
	// Pushes the bare pointer without handing ownership to Lua, so neither a collection nor the
	// close frees the painter that later cases need. The cast drops the C++ type; the name is what
	// tells Lua which methods the object has, so it must match the bound name exactly.
	tolua_pushusertype(L, (void *)painter, "GUI::Painter");
	// Set before any chunk runs, so that code in them can already read it while loading. The call
	// also pops the value, leaving the stack as it was before the push.
	lua_setglobal(L, "PAINTER");
	// The order matters: the grammar supplies tables that the scripts walk, the helpers come next,
	// and the case uses both. They are separate chunks in one state, so only globals pass from one
	// to the next; a local in the helpers would be invisible to the case.
	for (const char *chunk : { API_GRAMMAR, HELPERS, GetParam().script }) {
		// Loading only compiles the chunk and pushes it as a function; the protected call then
		// runs it with no arguments and no results. The second half is skipped when compiling
		// fails, since there is no function to call. Either failure leaves its error on top of the
		// stack. All three chunks carry the case's name, so a message may name the case although
		// the line it gives is in the helpers.
		if (luaL_loadbuffer(L, chunk, strlen(chunk), GetParam().name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
			// Records the failure without leaving the function, so the close below still runs. The
			// text belongs to the Lua state and is copied into the report here, while that state
			// is still open.
			ADD_FAILURE() << lua_tostring(L, -1);
			// Later chunks rely on globals set by earlier ones, so going on would only add errors
			// that follow from the first. The error value left on the stack goes with the state.
			break;
		}
	}
	// Reached after success and failure alike. Closing finalizes whatever the script left behind,
	// and some cases do their real work here: the four sliders kept in SLIDERS are freed now, and
	// their handlers may delete one another as that happens. The manager and the painter both
	// outlive this call.
	lua_close(L);
}

// Gives each case its row's name instead of an index, so the full name reads
// Scripts/ToolkitWalk.Case/AComboBoxHandedBackFreesItsPopupOnce and a filter can pick out one
// script. Moving rows around leaves the names unchanged.
std::string case_name(const ::testing::TestParamInfo<Case> &p_info) {
	return p_info.param.name;
}

// Makes one test from each row, so a new row in the table is enough to add a case. Registration
// happens before main starts; the table holds only constant pointers and is defined above, so it
// is ready by then.
INSTANTIATE_TEST_SUITE_P(Scripts, ToolkitWalk, ::testing::ValuesIn(CASES), case_name);

} // namespace
