// Calls from the engine into Lua. A Lua error is a C++ exception in this
// build, and the engine's code is not written to be unwound: an error of an
// override (or of what its call runs: a refused result, a collector step)
// ends inside the engine's protected call, the engine goes on with a safe
// default, and the error is raised again in the script's bound call once the
// engine has returned, where the script's pcall sees it. What the engine
// lends for one call (an override's class arguments, a signal's borrowed
// arguments) ends with the call. Each case runs under the sanitizers: without
// that, the shapes below read freed memory or a returned frame, or end the
// process in std::terminate.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "bindings_test_support.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_deferred.h"
#include "support/error_capture.h"
#include "types/signals/signals.h"

namespace {

const char *const HELPERS = R"(
function refused(text, f, ...)
	local ok, e = pcall(f, ...)
	assert(not ok, 'not refused: ' .. text)
	assert(string.find(tostring(e), text, 1, true), tostring(e))
end
function ended(v, what)
	assert(string.find(tolua.type(v), '^deleted '), what .. ': ' .. tolua.type(v))
	local ok, e = pcall(function() return v.x end)
	assert(not ok and string.find(e, 'deleted object', 1, true), what .. ': ' .. tostring(e))
end
-- A window whose root is a vertical box; the frames given join the box.
function window_with(...)
	local w, root = GUI.Window(nil), GUI.VBoxContainer()
	w:set_root_frame(root)
	for _, f in ipairs({ ... }) do
		root:add_frame(f)
	end
	return w, root
end
-- A table that raises, from a __gc, when it is collected.
function raising_finalizer(text)
	local p = newproxy(true)
	getmetatable(p).__gc = function() error(text) end
	return p
end
)";

const ScriptCase CASES[] = {
	{ "ARaisingOverrideLeavesTheSpinBoxsRangeWhole", R"(
		-- set_range frees the box's own range, then updates the box, which
		-- asks the override for its position: the error comes back to the
		-- script's pcall after set_range has finished, with the new range in
		-- place and no freed one left in use.
		local sb = GUI.Lua__SpinBox()
		local w = window_with(sb)
		sb:tolua__set_instance({ get_global_pos = function() error('no position') end })
		local r = GUI.Range()
		refused('no position', sb.set_range, sb, r)
		refused('no position', sb.set_range, sb, GUI.Range())
		refused('no position', sb.set_range, sb, r)
		sb:tolua__set_instance({})
		assert(sb:get_range() == r, 'the last range is the box\'s')
		r:config(0, 10, 0, 1)
		r:set(4)
		assert(sb:get_range():get() == 4)
		w:delete()
	)" },
	{ "ARaisingDrawComesBackToTheBoundCall", R"(
		local f = GUI.Lua__Widget()
		local calls = 0
		f:tolua__set_instance({ draw = function(self, pos, size, exposed) calls = calls + 1 error('draw failed') end })
		refused('draw failed', f.draw_tree, f, GUI.Point(0, 0), GUI.Point(5, 5), GUI.Rect(GUI.Point(0, 0), GUI.Point(5, 5)))
		assert(calls == 1)
		-- The same error value, not a copy of its text.
		local value = {}
		f:tolua__set_instance({ draw = function() error(value) end })
		local ok, e = pcall(f.draw_tree, f, GUI.Point(0, 0), GUI.Point(5, 5), GUI.Rect(GUI.Point(0, 0), GUI.Point(5, 5)))
		assert(not ok and rawequal(e, value))
		f:delete()
	)" },
	{ "AnErrorInAnOverrideInsideAnOverrideGoesToTheNearestPcall", R"(
		-- The outer override's Lua code catches the inner one's error: the
		-- outer bound call then succeeds.
		local inner = GUI.Lua__Widget()
		inner:tolua__set_instance({ draw = function() error('inner') end })
		local outer = GUI.Lua__Widget()
		local caught
		outer:tolua__set_instance({ draw = function()
			local ok, e = pcall(inner.draw_tree, inner, GUI.Point(0, 0), GUI.Point(1, 1), GUI.Rect(GUI.Point(0, 0), GUI.Point(1, 1)))
			caught = e
		end })
		outer:draw_tree(GUI.Point(0, 0), GUI.Point(1, 1), GUI.Rect(GUI.Point(0, 0), GUI.Point(1, 1)))
		assert(string.find(caught, 'inner', 1, true), tostring(caught))
		-- Uncaught, it goes through both bound calls.
		outer:tolua__set_instance({ draw = function()
			inner:draw_tree(GUI.Point(0, 0), GUI.Point(1, 1), GUI.Rect(GUI.Point(0, 0), GUI.Point(1, 1)))
			error('not reached')
		end })
		refused('inner', outer.draw_tree, outer, GUI.Point(0, 0), GUI.Point(1, 1), GUI.Rect(GUI.Point(0, 0), GUI.Point(1, 1)))
		inner:delete()
		outer:delete()
	)" },
	{ "ARaisingFinalizerInAnOverrideComesBackToTheBoundCall", R"(
		-- A script __gc that raises during a collection the override's code
		-- runs: the collector's error is the override's.
		local sb = GUI.Lua__SpinBox()
		local w = window_with(sb)
		sb:tolua__set_instance({ get_global_pos = function()
			raising_finalizer('finalizer failed')
			collectgarbage()
			collectgarbage()
			return GUI.Point(0, 0)
		end })
		refused('finalizer failed', sb.set_range, sb, GUI.Range())
		sb:tolua__set_instance({})
		w:delete()
	)" },
	{ "ARaisingSignalHandlerIsReportedAndTheEmissionGoesOn", R"(
		-- A handler's error is printed with its traceback where it happens;
		-- the emitter and its other handlers go on, and so does the script.
		local r = GUI.Range()
		r:config(0, 10, 0, 1)
		local seen = {}
		local h = LuaSignalHandler:create()
		local type = 'Signal<Method1<double> >'
		h:connect_signal(r.value_changed_signal, type, function(v) seen[#seen + 1] = 'first' r:delete() error('handler failed') end)
		h:connect_signal(r.value_changed_signal, type, function(v) seen[#seen + 1] = 'second' end)
		r:set(3)
		assert(#seen == 2 and seen[2] == 'second', table.concat(seen, ','))
		assert(string.find(tolua.type(r), '^deleted '))
	)" },
	{ "AWrongClassPointerResultIsRefused", R"(
		local f = GUI.Lua__Widget()
		local other = GUI.Widget()
		local w = window_with(f)
		local w2 = window_with(other)
		local dead = GUI.Widget()
		dead:delete()
		local answer
		f:tolua__set_instance({ get_child_at_pos = function() return answer end })
		local function at() return f:get_child_at_pos(GUI.Point(1, 1), GUI.Point(5, 5), nil) end
		for _, bad in ipairs({ { 12, 'not a GUI::Frame' }, { GUI.Point(1, 1), 'not a GUI::Frame' },
				{ dead, 'not a GUI::Frame' }, { other, "a frame outside the caller's tree" } }) do
			answer = bad[1]
			refused("invalid result of Lua override 'Widget::get_child_at_pos': " .. bad[2], at)
		end
		answer = nil
		assert(at() == nil)
		answer = f
		assert(at() == f)
		f:tolua__set_instance({})
		-- The parent hook answers with one of the frame's own containers:
		-- the toolkit climbs it, and another would make it climb in a cycle.
		local inner = GUI.Lua__VBoxContainer()
		local _, root = window_with(inner)
		local below = GUI.VBoxContainer()
		inner:add_frame(below)
		inner:tolua__set_instance({ get_parent = function() return answer end })
		for _, bad in ipairs({ inner, below, w2:get_root_frame() }) do
			answer = bad
			refused("invalid result of Lua override 'VBoxContainer::get_parent': a frame outside the caller's tree",
				inner.get_parent, inner)
		end
		answer = root
		assert(inner:get_parent() == root)
		answer = nil
		assert(inner:get_parent() == nil)
		inner:tolua__set_instance({})
		w:delete()
		w2:delete()
	)" },
};

class ProtectedCalls : public ScriptCaseTest {
protected:
	ProtectedCalls() :
			ScriptCaseTest({ HELPERS }) {}
};

TEST_P(ProtectedCalls, Case) {
	run_case();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ProtectedCalls, ::testing::ValuesIn(CASES), script_case_name);

const char *const make_instance =
		"function attach(native, fields) local o = fields or {} o.native = native"
		" native:tolua__set_instance(o) return o end";

// An engine object whose end calls an override of another: the end of a
// toolkit frame telling its container, a store's end its client.
struct CallsOnEnd {
	IRef<IObj> node;
	int *result;
	~CallsOnEnd() {
		TestNode *n = static_cast<TestNode *>(node.ptr());
		*result = n ? n->process(1.0f) : -1;
	}
};

int collect_calls_on_end(lua_State *L) {
	static_cast<CallsOnEnd *>(lua_touserdata(L, 1))->~CallsOnEnd();
	return 0;
}

// At the state's close nothing below can see the error: it is reported, and
// the engine code that called goes on with the default result.
TEST_F(BindingsTest, AnOverrideRaisingWhileTheStateClosesIsReported) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("n = Lua__TestNode('n') o = attach(n, { process = function() error('while closing') end })"), "");
	int result = 7;
	CallsOnEnd *holder = static_cast<CallsOnEnd *>(lua_newuserdata(L, sizeof(CallsOnEnd)));
	new (holder) CallsOnEnd{ global_object("n"), &result };
	lua_newtable(L);
	lua_pushcfunction(L, collect_calls_on_end);
	lua_setfield(L, -2, "__gc");
	lua_setmetatable(L, -2);
	lua_setglobal(L, "holder");
	testing::internal::CaptureStdout();
	lua_close(L);
	L = nullptr;
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(result, 0);
	EXPECT_NE(out.find("while closing"), std::string::npos) << out;
}

// An override the frame loop calls has the script's run of the loop below
// it, which returns only when the game ends: the loop's pass reports what
// that call kept. With no script below at all, the error is reported at once.
TEST_F(BindingsTest, AnOverrideErrorWithNoScriptToSeeItIsReported) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("n = Lua__TestNode('n') o = attach(n, { process = function() error('no one below') end })"), "");
	IRef<IObj> obj = global_object("n");
	TestNode *node = static_cast<TestNode *>(obj.ptr());
	int top = lua_gettop(L);
	testing::internal::CaptureStdout();
	EXPECT_EQ(node->process(1.0f), 0);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("no one below"), std::string::npos) << out;
	EXPECT_EQ(lua_gettop(L), top);
	{
		ErrorCapture cap;
		ToluaBoundCall loop_run(L);
		EXPECT_EQ(node->process(1.0f), 0);
		EXPECT_EQ(node->process(1.0f), 0);
		tolua_report_kept_errors(L);
		loop_run.raise_kept();
		ASSERT_EQ(cap.messages().size(), 2u);
		EXPECT_NE(cap.messages()[0].find("no one below"), std::string::npos) << cap.messages()[0];
	}
	EXPECT_EQ(lua_gettop(L), top);
	obj.clear();
	run("n = nil o = nil");
}

// The class arguments of an override are the caller's temporaries: a handle
// the override keeps ends with the call. One of the script's own objects,
// passed on by the engine, stays the script's.
TEST_F(BindingsTest, AKeptOverrideArgumentEndsWithTheCall) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("n = Lua__TestNode('n') o = attach(n, { describe = function(self, where, what)"
				  " kept = where return tostring(where.x) end })"),
			"");
	IRef<IObj> obj = global_object("n");
	TestNode *node = static_cast<TestNode *>(obj.ptr());
	EXPECT_EQ(node->describe(Vector3(3, 0, 0), Variant(1)), "3");
	EXPECT_NE(run("return kept.x").find("attempt to index field 'x' of a deleted object (const Vector3)"), std::string::npos);
	EXPECT_EQ(eval("tolua.type(kept)"), "deleted const Vector3");
	ASSERT_EQ(run("mine = Vector3(7, 8, 9) n:describe(mine, 1)"), "");
	EXPECT_EQ(eval("rawequal(kept, mine) and kept.x"), "7");
	obj.clear();
	run("n = nil o = nil kept = nil mine = nil");
}

// A script's own finalizer (a proxy's __gc) runs wherever the collector
// does, engine code included: there its error is kept for the bound call
// below, or reported, and never unwinds the engine; in script code it is
// raised where the collection runs.
TEST_F(BindingsTest, AScriptFinalizerNeverUnwindsEngineCode) {
	ASSERT_EQ(run("function drop(text) local p = newproxy(true) getmetatable(p).__gc = function() error(text) end end"), "");
	EXPECT_NE(eval("select(2, pcall(function() drop('in script') collectgarbage() end))").find("in script"), std::string::npos);
	// A bound call whose engine code allocates, and so collects.
	lua_pushcfunction(L, [](lua_State *S) {
		ToluaBoundCall bound(S);
		lua_gc(S, LUA_GCCOLLECT, 0);
		bound.raise_kept();
		return 0;
	});
	lua_setglobal(L, "engine_collects");
	ASSERT_EQ(run("drop('under a bound call') ok, e = pcall(engine_collects)"), "");
	EXPECT_EQ(eval("ok"), "false");
	EXPECT_NE(eval("e").find("under a bound call"), std::string::npos);
	// Engine code with no bound call below (the frame loop's).
	int marker = 0;
	ErrorCapture cap;
	{
		ToluaBusy engine_code(&marker, L);
		ASSERT_EQ(run("drop('no one below')"), "");
		lua_gc(L, LUA_GCCOLLECT, 0);
	}
	// Engine code with nothing of the state's below it at all.
	ASSERT_EQ(run("drop('at the top')"), "");
	lua_gc(L, LUA_GCCOLLECT, 0);
	ASSERT_EQ(cap.messages().size(), 2u);
	EXPECT_NE(cap.messages()[0].find("no one below"), std::string::npos) << cap.messages()[0];
	EXPECT_NE(cap.messages()[1].find("at the top"), std::string::npos) << cap.messages()[1];
}

// What a signal lends its handler (a list to fill, a hint to set) ends when
// the handler returns; a frame it passes stays (its handles end with it).
TEST_F(BindingsTest, AKeptSignalArgumentEndsWithTheCall) {
	Signal<Method1<List<IAPI::PropertyInfo> *> > props;
	Signal<Method2<const String &, IAPI::PropertyHint &> > hints;
	tolua_pushusertype(L, &props, "Signal<Method1<List<IAPI::PropertyInfo>*> >");
	lua_setglobal(L, "props");
	tolua_pushusertype(L, &hints, "Signal<Method2<const String&,IAPI::PropertyHint&> >");
	lua_setglobal(L, "hints");
	ASSERT_EQ(run("h = LuaSignalHandler:create()"
				  " h:connect_signal(props, 'Signal<Method1<List<IAPI::PropertyInfo>*> >', function(l)"
				  "  l:push_back(IAPI.PropertyInfo(Variant.INT, 'p')) kept_list = l end)"
				  " h:connect_signal(hints, 'Signal<Method2<const String&,IAPI::PropertyHint&> >', function(p, hint)"
				  "  kept_hint = hint end)"),
			"");
	{
		List<IAPI::PropertyInfo> list;
		props.call(&list);
		EXPECT_EQ(list.size(), 1);
		IAPI::PropertyHint hint;
		hints.call("path", hint);
	}
	EXPECT_NE(run("return kept_list:size()").find("deleted object"), std::string::npos);
	EXPECT_NE(run("return kept_hint.type").find("deleted object"), std::string::npos);
	// A list of the script's own that the engine passes on stays the script's.
	ASSERT_EQ(run("mine = List_IAPI__PropertyInfo_()"), "");
	lua_getglobal(L, "mine");
	List<IAPI::PropertyInfo> *mine = static_cast<List<IAPI::PropertyInfo> *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	ASSERT_NE(mine, nullptr);
	props.call(mine);
	EXPECT_EQ(eval("kept_list:size()"), "1");
	run("h = nil kept_list = nil kept_hint = nil mine = nil");
	gc();
}

} // namespace
