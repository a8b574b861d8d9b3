/*
 * Checks the global environment that the prelude sets up: the embedded chunk texts, the wiring of
 * signal types, printing, and module loading through the manager. Behaviour that can be tested
 * from Lua is left to the cases of prelude_globals.lua, while the C++ tests cover what needs the
 * engine side, such as captured output, stack depth and real signals. They close their state
 * through a StateCloser, which also acts when an assertion leaves the test early. Objects declared
 * after the closer are destroyed before the state closes, so Lua must not use them during the
 * close.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prelude_harness.h"
#include "types/signals/signals.h"

using namespace lua_test;
using namespace prelude_test;

namespace {

// Adds no bindings: these scripts manage with what the harness registers.
class PreludeGlobalsScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(PreludeGlobalsScript, Case) {
	run_case("prelude_globals.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, PreludeGlobalsScript, ::testing::ValuesIn(lua_cases("prelude_globals.lua")), case_name);

TEST(PreludeGlobalsScripts, AreFound) {
	EXPECT_GT(lua_cases("prelude_globals.lua").size(), 20u) << scripts_dir();
}

/* The chunks as the program carries them */

TEST(PreludeChunks, AreCarriedWithCrLfLineEndsInTheirOrder) {
	ASSERT_EQ(corvane_embedded_prelude_count, 2);
	EXPECT_STREQ(corvane_embedded_prelude[0].name, "tolua embedded: lua/class.lua");
	EXPECT_STREQ(corvane_embedded_prelude[1].name, "tolua embedded: lua/globals.lua");
	for (int i = 0; i < corvane_embedded_prelude_count; i++) {
		// Built from the stored size rather than up to the first zero, so a zero byte inside the
		// text is kept and found by the last check of the loop.
		std::string text(corvane_embedded_prelude[i].text, corvane_embedded_prelude[i].size);
		size_t lf = 0, crlf = 0;
		for (size_t p = 0; p < text.size(); p++) {
			if (text[p] == '\n') {
				lf++;
				// The test on p avoids reading before the text. For example, "a\r\nb\n" counts lf
				// = 2 and crlf = 1, and the comparison below fails.
				if (p > 0 && text[p - 1] == '\r') {
					crlf++;
				}
			}
		}
		// Without a minimum an empty chunk would pass, as 0 equals 0.
		EXPECT_GT(lf, 50u) << corvane_embedded_prelude[i].name;
		EXPECT_EQ(crlf, lf) << corvane_embedded_prelude[i].name;
		// The terminating zero follows the text and is not part of it.
		EXPECT_EQ(corvane_embedded_prelude[i].text[text.size()], '\0');
		EXPECT_EQ(text.find('\0'), std::string::npos);
	}
}

/* The state the registration leaves */

TEST(PreludeState, RegistrationRunsThePreludeQuietlyAndWiresEverySignalType) {
	// Built by hand instead of by LuaManager, because the signal types below have to be registered
	// before tolua_corvane_open runs the prelude. The package library is not opened, so the
	// require checked further down comes from the registration.
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	StateCloser closer(L);
	for (lua_CFunction open : { luaopen_base, luaopen_table, luaopen_string, luaopen_math, luaopen_debug, luaopen_os, luaopen_io }) {
		lua_pushcfunction(L, open);
		lua_call(L, 0, 0);
	}
	// Signal types registered along with the script API (the API registers
	// more of its own; every one of them must be wired).
	tolua_open(L);
	tolua_usertype(L, "Signal<Method>");
	tolua_usertype(L, "Signal<Method2<int,_userdata> >");
	// Keeps Lua's own tostring in the registry under "base", to be compared later with the
	// old_tostring that the prelude saves.
	lua_pushstring(L, "base");
	lua_getglobal(L, "tostring");
	lua_rawset(L, LUA_REGISTRYINDEX);

	ErrorCapture cap;
	testing::internal::CaptureStdout();
	EXPECT_EQ(tolua_corvane_open(L), 1);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(lua_gettop(L), 0);

	// tolua keeps the metatable of a type in the registry under the type's name, and "Signal<" is
	// 7 characters long. rawget ignores inherited entries, so the functions must be in the type's
	// own table. The result names an unwired type, or gives the count if fewer than the two types
	// registered above were found.
	EXPECT_EQ(eval(L, "(function() local n = 0"
					  " for k, v in pairs(debug.getregistry()) do"
					  "  if type(k) == 'string' and k:sub(1, 7) == 'Signal<' then"
					  "   if rawget(v, 'connect') ~= global_connect_signal or rawget(v, 'disconnect') ~= global_disconnect_signal then return 'unwired ' .. k end"
					  "   n = n + 1"
					  "  end"
					  " end return n >= 2 and 'wired' or tostring(n) end)()"),
			"wired");
	// The "const" forms are other types.
	EXPECT_EQ(eval(L, "rawget(debug.getregistry()['const Signal<Method>'], 'connect')"), "nil");
	EXPECT_EQ(eval(L, "tostring == variant_tostring and old_tostring == debug.getregistry().base"), "true");
	EXPECT_EQ(eval(L, "type(class) .. type(BaseClass) .. type(require) .. type(LuaSlot) .. type(LuaSignal) .. type(load_gui)"),
			"tabletablefunctiontabletablefunction");
	EXPECT_EQ(eval(L, "tolua.type(_global_signal_handler)"), "LuaSignalHandler");
	// rawget shows that add is in the Container table itself and not inherited.
	EXPECT_EQ(eval(L, "type(rawget(GUI.Container, 'add'))"), "function");
}

TEST(PreludeState, SignalObjectsAnswerConnectAndDisconnect) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	tolua_usertype(L, "Signal<Method>");
	// The type was registered after the prelude had run, so the registry is walked again to wire
	// it.
	EXPECT_EQ(run(L, "add_connect(debug.getregistry())"), "");

	struct Receiver : SignalTarget {
		int hits = 0;
		void hit() { hits++; }
	} receiver;
	Signal<Method> signal;
	int id = signal.connect(&receiver, &Receiver::hit);
	// Pushed without tolua_register_gc, since the signal is a local variable that Lua must not
	// delete.
	tolua_pushusertype(L, &signal, "Signal<Method>");
	lua_setglobal(L, "sig");
	lua_pushinteger(L, id);
	lua_setglobal(L, "id");

	// connect goes to the receiver's handler with the signal's type name.
	EXPECT_EQ(eval(L, "(function() local got"
					  " local r = { _signal_handler = { connect_signal = function(h, s, t, slot) got = t return 9 end } }"
					  " return sig:connect(r, 'm') .. ' ' .. got end)()"),
			"9 Signal<Method>");
	// The empty receiver has no handler, so a nil slot must be refused before the handler is used.
	EXPECT_EQ(eval(L, "sig:connect({}, nil)"), "-1");
	// The receiver is indexed for its handler.
	EXPECT_NE(run(L, "sig:connect(nil, 'm')").find("attempt to index local 'instance' (a nil value)"), std::string::npos);
	EXPECT_EQ(run(L, "sig:disconnect(id)"), "");
	signal.call();
	EXPECT_EQ(receiver.hits, 0);
	// The text is compared whole, so the error must arrive without a script position in front.
	EXPECT_EQ(run(L, "sig:disconnect(-1)"), "Invalid parameters to SignalBase::disconnect");
	// Drops Lua's handle while the signal still exists, because the signal is destroyed before the
	// state is closed.
	EXPECT_EQ(run(L, "sig = nil collectgarbage('collect')"), "");
}

TEST(PreludeState, PrintTracebackWritesToStandardOutput) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	testing::internal::CaptureStdout();
	// The empty result shows that ERROR prints its message and returns, rather than raising a Lua
	// error.
	EXPECT_EQ(run(L, "print_traceback('first') ERROR('second')"), "");
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.rfind("first\nstack traceback:\n", 0), 0u) << out;
	EXPECT_NE(out.find("\nERROR: second\nstack traceback:\n"), std::string::npos) << out;
}

TEST(PreludeState, TostringPrintsNumbersAsTheEngineDoes) {
	TempDir dir;
	ResourceRoot res(dir.str());
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	// The expected text comes from Variant, so the test holds Lua to the engine's formatting
	// instead of to fixed strings. The values cover whole, fractional, negative and very large
	// numbers.
	for (double value : { 3.0, 2.5, -0.125, 1e20, 100000000.0 }) {
		lua_getglobal(L, "tostring");
		lua_pushnumber(L, value);
		lua_call(L, 1, 1);
		EXPECT_EQ(std::string(lua_tostring(L, -1)), str(Variant(value).get_string())) << value;
		lua_pop(L, 1);
	}
	EXPECT_EQ(eval(L, "tostring(nil)"), "nil");
}

/* require through the manager */

TEST(PreludeRequire, ManagerRequireRunsTheMainScriptInTheGlobalEnvironment) {
	TempDir dir;
	ResourceRoot res(dir.str());
	// Counts its own runs: a value of 1 after two require calls shows that the second did not run
	// the script again.
	write_file(dir / "main.lua", "main_ran = (main_ran or 0) + 1");
	write_file(dir / "broken.lua", "local x = nil\nx.field = 1");
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	String error;
	EXPECT_EQ(manager.require(String("main.lua"), error), OK);
	EXPECT_EQ(manager.require(String("main.lua"), error), OK);
	EXPECT_EQ(eval(L, "main_ran"), "1");

	// A module's error: the traceback is printed and the stack stays as it
	// was.
	lua_pushinteger(L, 7);
	testing::internal::CaptureStdout();
	EXPECT_EQ(manager.require(String("broken.lua"), error), FAILED);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(out.rfind("[string \"res://broken.lua\"]:2: attempt to index local 'x' (a nil value)\nstack traceback:\n", 0), 0u) << out;
	EXPECT_EQ(lua_gettop(L), 1);

	ErrorCapture cap;
	testing::internal::CaptureStdout();
	// A missing file prints one line and still gives OK, unlike a module that raises an error,
	// which gives FAILED.
	EXPECT_EQ(manager.require(String("missing.lua"), error), OK);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "file res://missing.lua not found\n");
	EXPECT_EQ(lua_gettop(L), 1);
}

} // namespace
