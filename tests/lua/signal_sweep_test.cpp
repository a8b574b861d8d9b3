// Every signal the script API binds, with every handler action a script may
// take while the signal is being emitted, under the sanitizers. The signals,
// the classes that own them and the arguments that make those objects come
// from the declaration lists (api_grammar.gen.h, generated at build time):
// a signal added to a list is swept with no edit here.
//
// For each signal, in a state made as the engine makes one, and for each
// action: an object of the class (or of the first class derived from it
// that a script can make, or what a method gives when none is made) is
// made, put in a window's root container when it is a frame, a handler that
// takes the action is connected, and the signal is emitted as the object's
// own operation; then the object is pressed, the frame loop passes once,
// and everything is let go and collected. Then the state is closed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api_grammar.gen.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "main/main.h"
#include "support/lua_script_chunks.h"
#include "support/scene_env.h"
#include "support/test_painter.h"
#include "support/test_time.h"

namespace {

// The actions a handler takes, as Lua run with O (the object), WIN (its
// window) and ROOT (the window's root container).
const char *const ACTIONS = R"lua(
ACTIONS = {
	delete = function() O:delete() end,
	clear = function()
		if O.clear then O:clear() else ROOT:clear() end
	end,
	replace = function() WIN:set_root_frame(GUI.VBoxContainer()) end,
	reparent = function()
		local other = GUI.HBoxContainer()
		ROOT:add_frame(other)
		other:add_frame(O)
	end,
	loop = function() loop() end,
	raise = function() error("raised in a handler") end,
	collect = function() O = nil ROOT = nil collectgarbage() end,
	delete_window = function() WIN:delete() end,
}
ACTION_NAMES = { "delete", "clear", "replace", "reparent", "loop", "raise", "collect", "delete_window" }
)lua";

// How the sweep finds a maker and arguments: the first choice every time,
// objects made anew (never nil where a class is asked for, when one can be
// made), a painter for every painter.
const char *const SWEEP = R"lua(
BY_TYPE = {}
for _, c in ipairs(API.classes) do
	BY_TYPE[c.type] = c
end
function at_path(path)
	local t = _G
	for part in string.gmatch(path, "[^.]+") do
		if type(t) ~= "table" and type(t) ~= "userdata" then return nil end
		t = t[part]
	end
	return t
end
function derives(t, from)
	for _ = 1, 64 do
		if not t then return false end
		if t == from then return true end
		local c = BY_TYPE[t]
		t = c and c.base
	end
	return false
end
function value(kind, depth)
	local k, t = string.match(kind, "^(%a+):?(.*)$")
	if k == "n" then return 0
	elseif k == "b" then return false
	elseif k == "s" then return "s"
	elseif k == "t" then return {}
	elseif k == "c" or k == "p" or k == "P" or k == "r" then
		if t == "GUI::Painter" then return PAINTER end
		if depth < 3 then
			local maker = maker_of(t)
			if maker then
				local ok, o = pcall(construct, maker, depth + 1)
				if ok then return o end
			end
		end
	end
	return nil
end
function construct(c, depth)
	local last
	for _, params in ipairs(c.ctors) do
		local args = { n = #params }
		for i, kind in ipairs(params) do
			args[i] = value(kind, depth)
		end
		local cls = at_path(c.path)
		local ok, o
		if c.collect then
			ok, o = pcall(cls, unpack(args, 1, args.n))
		else
			ok, o = pcall(function() return made(cls:new(unpack(args, 1, args.n))) end)
		end
		if ok and type(o) == "userdata" then
			if tolua.type(o) == "GUI_Timer" then TIMERS[o] = true end
			return o
		end
		last = tostring(ok) .. " " .. type(o) .. " " .. tostring(o)
	end
	if c.getter then
		-- No constructor: what a method of another class gives (a tree's
		-- item, a world's broad phase); the owner is kept for the sweep.
		local f = c.getter.method
		local owner = f.static and at_path(c.getter.owner.path) or construct(c.getter.owner, depth)
		OWNERS[#OWNERS + 1] = owner
		local args = { n = #f[3] }
		for i, kind in ipairs(f[3]) do
			args[i] = value(kind, depth)
		end
		local o = owner[f[1]](owner, unpack(args, 1, args.n))
		if type(o) ~= "userdata" then
			-- An argument another owner made may be refused (a tree takes
			-- only its own items as parents): the call with its defaults.
			local ok, r = pcall(owner[f[1]], owner)
			if ok then o = r end
		end
		if type(o) == "userdata" then
			-- What a static create makes is the script's to delete.
			if f.static and f[1] == "create" then made(o) end
			return o
		end
	end
	error("no constructor of " .. c.type .. " made one: " .. tostring(last))
end
OWNERS = {}
-- The class a script makes for t: t itself, or the first derived from it.
function maker_of(t)
	local c = BY_TYPE[t]
	if c and #c.ctors > 0 and at_path(c.path) then return c end
	-- A class scripts make only through its override class (the frame loop).
	if c and c.override and #c.override.ctors > 0 and at_path(c.override[1]) then
		return { type = c.type, path = c.override[1], ctors = c.override.ctors, collect = c.collect }
	end
	for _, d in ipairs(API.classes) do
		if #d.ctors > 0 and derives(d.type, t) and at_path(d.path) then return d end
	end
	-- A method of a class a script makes that gives a t, or a static
	-- function that does (the engine's single one).
	for _, d in ipairs(API.classes) do
		if at_path(d.path) then
			for _, f in ipairs(d.methods) do
				local r = f.ret and string.match(f.ret, "^[cpPr]:(.*)$")
				if r and (f.static or #d.ctors > 0) and derives(r, t) and BY_TYPE[r] then
					return { type = r, ctors = {}, getter = { owner = d, method = f } }
				end
			end
		end
	end
	return nil
end
)lua" LUA_CHUNK_MADE R"lua(TIMERS = setmetatable({}, { __mode = "k" })
)lua" LUA_CHUNK_WINDOW R"lua(function loop()
	advance_clock(20)
	local list = {}
	for t in pairs(TIMERS) do list[#list + 1] = t end
	for _, t in ipairs(list) do pcall(function() t:poll() end) end
	pcall(function() WIN:check_for_updates() end)
	pcall(function() WIN:redraw_all() end)
end
-- Classes whose objects only an engine part this program lacks gives.
UNREACHABLE = {
	["SpatialIndexer"] = "only a renderer gives one, and this program opens no display",
}
function unreachable(c)
	return UNREACHABLE[c] ~= nil
end
-- Every signal with its class, in the lists' order.
function signals()
	local list = {}
	for _, c in ipairs(API.classes) do
		for _, s in ipairs(c.signals) do
			list[#list + 1] = { class = c, name = s[1], type = s[2] }
		end
	end
	return list
end
-- One signal with one action; gives what it did, or raises why it could not.
function sweep(index, action)
	local s = signals()[index]
	local maker = maker_of(s.class.type)
	if not maker then error("no class a script makes has " .. s.class.type .. "." .. s.name) end
	H = LuaSignalHandler:create()
	WIN = window()
	ROOT = GUI.VBoxContainer()
	WIN:set_root_frame(ROOT)
	O = construct(maker, 0)
	if derives(tolua.type(O), "GUI::Frame") then
		ROOT:add_frame(O)
	end
	local act = ACTIONS[action]
	H:connect_signal(O[s.name], s.type, function() act() end)
	-- A signal with a class pointer argument has no emitter: the press and
	-- the loop's pass below reach it.
	pcall(emit_signal, O, O[s.name], tolua.type(O[s.name]))
	pcall(function()
		local p = GUI.Point(1, 1)
		O:mouse_button(p, GUI.BUTTON_LEFT, true, 0)
		O:mouse_button(p, GUI.BUTTON_LEFT, false, 0)
	end)
	loop()
	O, ROOT, WIN = nil, nil, nil
	OWNERS = {}
	for i = #MADE, 1, -1 do
		pcall(function() MADE[i]:delete() end)
		MADE[i] = nil
	end
	collectgarbage()
	H:delete()
	H = nil
	collectgarbage()
	return maker.type
end
)lua";

TestTime *clock_service = nullptr;
TestPainter *painter = nullptr;

// advance_clock(ms): moves the clock the GUI timers read on.
int lua_advance_clock(lua_State *L) {
	clock_service->advance((Uint64)luaL_checknumber(L, 1) * 1000);
	return 0;
}

// emit_signal(object, signal, type): emits the object's signal with
// value-initialised arguments, as an operation of the object does (the
// object busy while its handlers run).
int lua_emit_signal(lua_State *L) {
	void *object = tolua_tousertype(L, 1, nullptr);
	void *signal = tolua_tousertype(L, 2, nullptr);
	const char *type = luaL_checkstring(L, 3);
	for (const ApiSignalEmitter &e : API_SIGNAL_EMITTERS) {
		if (object && signal && strcmp(e.type, type) == 0 && e.emit) {
			ToluaBusy busy(object, L, true);
			e.emit(signal);
			return 0;
		}
	}
	return luaL_error(L, "no emitter for %s", type);
}

// Over an object registry with the engine's types, as start-up leaves it.
class SignalSweep : public SceneEnvTest {
protected:
	void SetUp() override {
		SceneEnvTest::SetUp();
		Main::register_engine_types();
	}

	static void SetUpTestSuite() {
		if (!clock_service) {
			clock_service = new TestTime;
			painter = new TestPainter(GUI::Point(320, 240), GUI::Color(0));
			int font = painter->create_font(10, 8);
			int glyph = painter->make_bitmap(GUI::Point(16, 16), GUI::Color(255));
			for (int ch = 32; ch < 127; ch++) {
				painter->font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
			}
		}
	}

	LuaManager manager;

	// A state made as the engine makes one, with the sweep's functions.
	lua_State *open() {
		lua_State *L = manager.create_lua_state();
		if (!L) {
			return nullptr;
		}
		lua_register(L, "advance_clock", lua_advance_clock);
		lua_register(L, "emit_signal", lua_emit_signal);
		tolua_pushusertype(L, (void *)painter, "GUI::Painter");
		lua_setglobal(L, "PAINTER");
		for (const char *chunk : { API_GRAMMAR, ACTIONS, SWEEP }) {
			if (luaL_loadbuffer(L, chunk, strlen(chunk), "sweep") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
				ADD_FAILURE() << lua_tostring(L, -1);
				lua_close(L);
				return nullptr;
			}
		}
		return L;
	}

	static std::string global_string(lua_State *L, const char *p_expression) {
		std::string code = std::string("return ") + p_expression;
		if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
			std::string err = lua_tostring(L, -1);
			lua_pop(L, 1);
			return "error: " + err;
		}
		std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
		lua_pop(L, 1);
		return value;
	}
};

TEST_F(SignalSweep, EveryBoundSignalTakesEveryHandlerAction) {
	lua_State *L = open();
	ASSERT_NE(L, nullptr);
	int count = std::stoi(global_string(L, "tostring(#signals())"));
	std::string actions = global_string(L, "table.concat(ACTION_NAMES, ' ')");
	lua_close(L);
	// The lists bind signals on many classes: a grammar that lost them
	// sweeps nothing.
	ASSERT_GT(count, 50);
	int swept = 0;
	// One state per signal, closed after its actions: what the close frees
	// is part of the sweep. Each action has objects of its own.
	for (int index = 1; index <= count; index++) {
		lua_State *S = open();
		ASSERT_NE(S, nullptr);
		std::string index_text = std::to_string(index);
		std::string what = global_string(S, ("signals()[" + index_text + "].class.type .. '.' .. signals()[" + index_text + "].name").c_str());
		size_t at = 0;
		while (at < actions.size()) {
			size_t end = actions.find(' ', at);
			if (end == std::string::npos) {
				end = actions.size();
			}
			std::string action = actions.substr(at, end - at);
			at = end + 1;
			std::string left_out = global_string(S, ("tostring(unreachable(signals()[" + index_text + "].class.type))").c_str());
			if (left_out != "true") {
				// Named before it runs: a sanitizer's report ends the program.
				fprintf(stderr, "sweep: %s with %s\n", what.c_str(), action.c_str());
				std::string result = global_string(S, ("sweep(" + index_text + ", '" + action + "')").c_str());
				EXPECT_EQ(result.rfind("error: ", 0), std::string::npos) << what << " with " << action << ": " << result;
				swept++;
			}
		}
		fprintf(stderr, "sweep: %s, the state's close\n", what.c_str());
		lua_close(S);
	}
	EXPECT_GT(swept, 0);
}

} // namespace
