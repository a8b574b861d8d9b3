/*
 * Registers the script API in fresh Lua states and checks what scripts then find there: the
 * start-up order, the constants, the global functions and the manager and handler classes. One
 * fixture starts from the bare standard libraries and registers only when a test calls open(), so
 * that a test can first swap the prelude chunks or begin a capture; the other takes the state that
 * a LuaManager made. Lua expressions go through eval, which gives their result as text, and
 * statements through run, which gives the error text or an empty string. Several tests lend C++
 * locals to Lua as globals, and those globals have to be cleared before the locals go out of
 * scope, because the state is closed later, in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/bindings/corvane.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_manager.h"
#include "lua_test_support.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/signals/signals.h"
#include "types/variant.h"

using namespace lua_test;

namespace {

// A state with the libraries that the registration expects, and nothing
// else yet.
lua_State *libraries_only() {
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	// The package library is not among these, so a state made here has no require of its own.
	for (lua_CFunction open : { luaopen_base, luaopen_table, luaopen_string, luaopen_math, luaopen_debug, luaopen_os, luaopen_io }) {
		lua_pushcfunction(L, open);
		// Each opener is called through Lua, so it gets a stack frame of its own. Asking for no
		// results drops whatever it returns and leaves the stack empty.
		lua_call(L, 0, 0);
	}
	return L;
}

// A fresh state with the script API registered, closed with the fixture.
class CorvaneTest : public ::testing::Test {
protected:
	// Stays null until open() runs, and TearDown closes the state only if there is one.
	lua_State *L = nullptr;

	void open() {
		L = libraries_only();
		EXPECT_EQ(tolua_corvane_open(L), 1);
		// The 1 returned above is not matched by a value on the stack: a direct C call must leave
		// the stack as it found it, here empty.
		EXPECT_EQ(lua_gettop(L), 0);
	}
	void TearDown() override {
		if (L) {
			lua_close(L);
		}
	}
};

// Every global and registry entry with a string key, by name and type.
const char *const shape_of_state =
		"(function() local names = {}"
		" for k, v in pairs(_G) do table.insert(names, 'G.' .. k .. ':' .. type(v)) end"
		" for k, v in pairs(debug.getregistry()) do"
		"  if type(k) == 'string' then table.insert(names, 'R.' .. k .. ':' .. type(v)) end"
		" end"
		" table.sort(names) return table.concat(names, ' ') end)()";

// Registers once by a direct C call and once through Lua with the module entry, then compares
// sorted lists such as "G.name:type". Values stay out of the lists because tables and functions
// have different addresses in two states. The two searches at the end make sure that the equal
// lists are not just equally bare.
TEST(CorvaneOpen, ReturnsOneAndTheModuleEntryBuildsTheSameState) {
	lua_State *a = libraries_only();
	StateCloser close_a(a);
	EXPECT_EQ(tolua_corvane_open(a), 1);

	lua_State *b = libraries_only();
	StateCloser close_b(b);
	lua_pushcfunction(b, luaopen_corvane);
	lua_call(b, 0, 0);

	std::string shape = eval(a, shape_of_state);
	EXPECT_EQ(shape, eval(b, shape_of_state));
	EXPECT_NE(shape.find("G.QUIL_BINARY_VERSION:number"), std::string::npos);
	EXPECT_NE(shape.find("R.tolua_irefbox:table"), std::string::npos);
}

// The two replacement chunks act as probes: each notes in globals that it ran and what existed at
// that moment, and add_connect does the same when registration calls it. The checks read those
// notes afterwards, beside the final state.
TEST_F(CorvaneTest, TailRunsInItsOrder) {
	// Has to be in place before open(), since registration is what runs the chunks.
	PreludeReplaced prelude({
			chunk("tolua embedded: lua/a.lua",
					"order = { 'a' }"
					" local h = LuaSignalHandler:create()"
					" seen = table.concat({ tolua.type(h), type(variant_tostring), type(global_disconnect_signal),"
					"  QUIL_BINARY_VERSION, type(debug.getregistry().tolua_irefbox), type(get_registry),"
					"  type(GUI.Container), type(GUI.Label) }, ' ')"),
			chunk("tolua embedded: lua/b.lua",
					"table.insert(order, 'b')"
					" function add_connect(reg)"
					"  table.insert(order, 'add_connect')"
					"  at_connect = tostring(reg == debug.getregistry()) .. ' ' .. type(debug.getregistry().tolua_irefbox)"
					" end"),
	});
	// Registration prints a line when it finds no add_connect, so empty output shows that the
	// function from the second chunk was found.
	testing::internal::CaptureStdout();
	open();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(LuaSignalHandler::create, &LuaSignalHandler__corvane::create);
	EXPECT_EQ(eval(L, "table.concat(order, ',')"), "a,b,add_connect");
	// The chunks already see the factory, variant_tostring and
	// global_disconnect_signal, not yet what follows add_connect.
	EXPECT_EQ(eval(L, "seen"), "LuaSignalHandler function function 1 nil nil table table");
	// add_connect receives the registry itself, and tolua_irefbox is still missing at that point.
	// The next check finds the table, so it is made after add_connect returns.
	EXPECT_EQ(eval(L, "at_connect"), "true nil");
	EXPECT_EQ(eval(L, "type(debug.getregistry().tolua_irefbox) .. type(get_registry) .. type(take_ref) .. type(use_ref)"),
			"tablefunctionfunctionfunction");
}

// With no chunks at all, nothing defines add_connect. The checks in open() still hold, so its
// absence costs one printed line and does not stop registration.
TEST_F(CorvaneTest, MissingAddConnectIsPrinted) {
	PreludeReplaced prelude({});
	testing::internal::CaptureStdout();
	open();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "add_connect not found\n");
}

// Each chunk fails in a different way. The first does not compile, so none of it runs; the second
// keeps what it did before the error, which gives first = 1 and second = nil; the third throws a
// table, which has no text, so the report names its type instead. The last chunk must still run
// after all three.
TEST_F(CorvaneTest, FailingPreludeChunksAreReportedAndSkipped) {
	PreludeReplaced prelude({
			chunk("tolua embedded: lua/bad.lua", "x = = 1"),
			chunk("tolua embedded: lua/boom.lua", "first = 1 error('boom') second = 2"),
			chunk("tolua embedded: lua/table.lua", "error({})"),
			chunk("tolua embedded: lua/last.lua", "last = true function add_connect() end"),
	});
	ErrorCapture cap;
	open();
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "error loading: [string \"tolua embedded: lua/bad.lua\"]:1: unexpected symbol near '='",
									  "error running: [string \"tolua embedded: lua/boom.lua\"]:1: boom",
									  "error running: (error object is a table value)",
							  }));
	EXPECT_EQ(cap.reports()[0].file, "lua/bindings/corvane_prelude.cpp");
	EXPECT_EQ(eval(L, "tostring(first) .. tostring(second) .. tostring(last)"), "1niltrue");
}

// Weak keys mean that an entry here does not keep its key alive: once nothing else refers to the
// key, the collector may drop the entry. The table also has to start empty.
TEST_F(CorvaneTest, KeepAliveTableHasWeakKeys) {
	open();
	EXPECT_EQ(eval(L, "(function() local b = debug.getregistry().tolua_irefbox"
					  " return type(b) == 'table' and next(b) == nil and getmetatable(b).__mode == 'k' end)()"),
			"true");
}

TEST(CorvaneEmbeddedPrelude, ReplacesTostringAndKeepsTheBaseOne) {
	// Equal pointers show that the built-in chunks are in force and that no replacement from
	// another test is left behind.
	EXPECT_EQ(corvane_prelude.chunks, corvane_embedded_prelude);
	// An assertion that ends the test, because the next lines index the array.
	ASSERT_EQ(corvane_embedded_prelude_count, 2);
	EXPECT_STREQ(corvane_embedded_prelude[0].name, "tolua embedded: lua/class.lua");
	EXPECT_STREQ(corvane_embedded_prelude[1].name, "tolua embedded: lua/globals.lua");

	lua_State *L = libraries_only();
	StateCloser closer(L);
	// The base tostring is put in the registry before registration, since the prelude then
	// replaces the global. This saved copy is what old_tostring is compared with.
	lua_getglobal(L, "tostring");
	lua_setfield(L, LUA_REGISTRYINDEX, "base_tostring");
	ErrorCapture cap;
	testing::internal::CaptureStdout();
	tolua_corvane_open(L);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(eval(L, "tostring == variant_tostring and old_tostring == debug.getregistry().base_tostring"), "true");
	EXPECT_EQ(eval(L, "type(print_traceback) .. type(add_connect)"), "functionfunction");
}

/* Global constants */

TEST_F(CorvaneTest, ReturnCodes) {
	open();
	// There are 35 names for the 34 values 0 to 33, because the last two names share 33. The count
	// below matches the prefix ERR without an underscore, so that ERROR_QUERY_FAILED is included.
	const std::pair<const char *, int> codes[] = {
		{ "OK", 0 }, { "FAILED", 1 }, { "ERR_UNAVAILABLE", 2 }, { "ERR_UNCONFIGURED", 3 },
		{ "ERR_UNAUTHORIZED", 4 }, { "ERR_PARAMETER_RANGE_ERROR", 5 }, { "ERR_OUT_OF_MEMORY", 6 },
		{ "ERR_FILE_NOT_FOUND", 7 }, { "ERR_FILE_BAD_DRIVE", 8 }, { "ERR_FILE_BAD_PATH", 9 },
		{ "ERR_FILE_NO_PERMISSION", 10 }, { "ERR_FILE_ALREADY_IN_USE", 11 }, { "ERR_FILE_CANT_OPEN", 12 },
		{ "ERR_FILE_CANT_WRITE", 13 }, { "ERR_FILE_CANT_READ", 14 }, { "ERR_FILE_UNRECOGNIZED", 15 },
		{ "ERR_FILE_CORRUPT", 16 }, { "ERR_FILE_EOF", 17 }, { "ERR_CANT_OPEN", 18 }, { "ERROR_QUERY_FAILED", 19 },
		{ "ERR_ALREADY_IN_USE", 20 }, { "ERR_LOCKED", 21 }, { "ERR_TIMEOUT", 22 }, { "ERR_CANT_AQUIRE_RESOURCE", 23 },
		{ "ERR_INVALID_DATA", 24 }, { "ERR_INVALID_PARAMETER", 25 }, { "ERR_ALREADY_EXISTS", 26 },
		{ "ERR_DOES_NOT_EXIST", 27 }, { "ERR_DATABASE_CANT_READ", 28 }, { "ERR_DATABASE_CANT_WRITE", 29 },
		{ "ERR_COMPILATION_FAILED", 30 }, { "ERR_LINK_FAILED", 31 }, { "ERR_BUG", 32 },
		{ "ERR_OMFG_THIS_IS_VERY_VERY_BAD", 33 }, { "ERR_WTF", 33 },
	};
	for (const auto &c : codes) {
		EXPECT_EQ(eval(L, c.first), std::to_string(c.second)) << c.first;
	}
	// Nothing of the return codes at 34 or above.
	EXPECT_EQ(eval(L, "(function() local n, high = 0, 0 for k, v in pairs(_G) do"
					  " if type(k) == 'string' and type(v) == 'number' and (k:find('^ERR') or k == 'OK' or k == 'FAILED') then"
					  "  n = n + 1 if v >= 34 then high = high + 1 end end end return n .. ' ' .. high end)()"),
			"35 0");
}

// Walks the globals and files each key name under its value. A value met twice gives 'twice', a
// gap in 0 to 233 gives 'missing', and a count of 234 then rules out a further code above 233. The
// mask constants share the prefix but are not key codes, so they are left out.
TEST_F(CorvaneTest, KeyCodesAreDenseFromZeroToKeyMax) {
	open();
	EXPECT_EQ(eval(L, "(function() local seen, n = {}, 0 for k, v in pairs(_G) do"
					  " if type(k) == 'string' and k:find('^KEY_') and k ~= 'KEY_CODE_MASK' and not k:find('^KEY_MASK_') then"
					  "  if seen[v] then return 'twice ' .. v end seen[v] = k n = n + 1 end end"
					  " for i = 0, 233 do if not seen[i] then return 'missing ' .. i end end return n end)()"),
			"234");
	// KEY_CODE_MASK, 1023, covers the low ten bits and each modifier is a single bit above them. A
	// key code, at most 233, can therefore be joined with modifiers and taken out again.
	const std::pair<const char *, int> keys[] = {
		{ "KEY_UNKNOWN", 0 }, { "KEY_FIRST", 1 }, { "KEY_BACKSPACE", 2 }, { "KEY_a", 46 }, { "KEY_z", 71 },
		{ "KEY_DELETE", 72 }, { "KEY_WORLD_0", 73 }, { "KEY_WORLD_95", 168 }, { "KEY_KP0", 169 },
		{ "KEY_KP_EQUALS", 185 }, { "KEY_F1", 195 }, { "KEY_F15", 209 }, { "KEY_UNDO", 232 }, { "KEY_MAX", 233 },
		{ "KEY_CODE_MASK", 1023 }, { "KEY_MASK_SHIFT", 1024 }, { "KEY_MASK_ALT", 2048 }, { "KEY_MASK_META", 4096 },
		{ "KEY_MASK_CTRL", 8192 },
	};
	for (const auto &k : keys) {
		EXPECT_EQ(eval(L, k.first), std::to_string(k.second)) << k.first;
	}
	// The run has no holes: KEY_WORLD_0 is 73 and KEY_WORLD_95 is 73 + 95 = 168, just before
	// KEY_KP0 at 169.
	for (int i = 0; i <= 95; i++) {
		EXPECT_EQ(eval(L, "KEY_WORLD_" + std::to_string(i)), std::to_string(73 + i));
	}
}

TEST_F(CorvaneTest, OtherGlobalConstants) {
	open();
	const std::pair<const char *, int> constants[] = {
		{ "JOY_AXIS_MAX", 1024 }, { "OBJ_INVALID_ID", -1 }, { "AUDIO_FX_INVALID_ID", -1 },
		{ "CLOCKWISE", 0 }, { "COUNTERCLOCKWISE", 1 }, { "QUIL_BINARY_VERSION", 1 },
		{ "LuaManager.MODE_FILESYSTEM", 0 }, { "LuaManager.MODE_DATABASE", 1 }, { "LuaManager.MODE_FILESYSTEM_DATABASE", 2 },
	};
	// The names are evaluated as Lua expressions, so fields of a class table are checked in the
	// same way as plain globals.
	for (const auto &c : constants) {
		EXPECT_EQ(eval(L, c.first), std::to_string(c.second)) << c.first;
	}
}

/* Global functions */

TEST_F(CorvaneTest, BitFunctions) {
	open();
	// Fractions are cut toward zero, so 1.9 and 2.9 become 1 and 2, which join to 3. Numeric
	// strings are converted. Without arguments each function gives its neutral value: 0 for or,
	// and -1, all bits set, for and. Results are signed 32-bit, so 4294967295 comes back as -1. In
	// the key example, 46 + 8192 = 8238, and the mask gives 46 back.
	const std::pair<const char *, const char *> cases[] = {
		{ "bw_and(12, 10)", "8" },
		{ "bw_or(12, 10)", "14" },
		{ "bw_or(1.9, 2.9)", "3" },
		{ "bw_or(-1.9)", "-1" },
		{ "bw_and('12', 10)", "8" },
		{ "bw_or()", "0" },
		{ "bw_and()", "-1" },
		{ "bw_or(KEY_a, KEY_MASK_CTRL)", "8238" },
		{ "bw_and(8238, KEY_CODE_MASK)", "46" },
		{ "bw_or(4294967295)", "-1" },
	};
	for (const auto &c : cases) {
		// Uses the base tostring, because the global one formats numbers through Variant and would
		// mix that formatting into these results.
		EXPECT_EQ(eval(L, std::string("old_tostring(") + c.first + ")"), c.second) << c.first;
	}
	EXPECT_EQ(run(L, "bw_or(1, {})"), "[string \"test\"]:1: bad argument #2 to 'bw_or' (number expected, got table)");
	// An explicit nil counts as an argument and is refused, unlike the empty call above, which
	// gives -1.
	EXPECT_EQ(run(L, "bw_and(nil)"), "[string \"test\"]:1: bad argument #1 to 'bw_and' (number expected, got nil)");
}

TEST_F(CorvaneTest, VariantTostring) {
	open();
	Variant text(String("hello"));
	tolua_pushusertype(L, &text, "Variant");
	lua_setglobal(L, "v_text");
	Variant number(7);
	tolua_pushusertype(L, &number, "Variant");
	lua_setglobal(L, "v_number");

	// Numbers are expected as Variant prints a double, so those texts are computed here instead of
	// written out. The string with a zero byte needs its length of 4, or std::string would stop at
	// the zero. Values that print with an address are compared by their prefix only.
	const std::pair<std::string, std::string> cases[] = {
		{ "tostring(nil)", "nil" },
		{ "tostring({}):sub(1, 7)", "table: " },
		{ "tostring(print):sub(1, 10)", "function: " },
		{ "tostring(true)", "true" },
		{ "tostring(1.5)", str(Variant(1.5).get_string()) },
		{ "tostring(3)", str(Variant(3.0).get_string()) },
		{ "tostring('abc')", "abc" },
		{ "tostring('a\\0b\\255')", std::string("a\0b\xff", 4) },
		{ "tostring(v_text)", "hello" },
		{ "tostring(v_number)", "7" },
		{ "tostring(LuaManager):sub(1, 7)", "table: " },
		{ "tostring(io.stdout):sub(1, 6)", "file (" },
		{ "tostring(coroutine.create(function() end)):sub(1, 8)", "thread: " },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(eval(L, c.first), c.second) << c.first;
	}
	// The two Variants are locals of this test and are gone by the time TearDown closes the state,
	// so no global may still name them.
	lua_pushnil(L);
	lua_setglobal(L, "v_text");
	lua_pushnil(L);
	lua_setglobal(L, "v_number");
}

// Counts the calls that reach it, which lets the test tell a live connection from a cut one.
struct Receiver : SignalTarget {
	int hits = 0;
	void hit() { hits++; }
};

TEST_F(CorvaneTest, GlobalDisconnectSignal) {
	open();
	// The type name is registered in this state first, so that the signal can be pushed under it
	// below.
	tolua_usertype(L, "Signal<Method>");
	Signal<Method> signal;
	Receiver receiver;
	int id = signal.connect(&receiver, &Receiver::hit);
	tolua_pushusertype(L, &signal, "Signal<Method>");
	lua_setglobal(L, "sig");
	Variant other;
	tolua_pushusertype(L, &other, "Variant");
	lua_setglobal(L, "not_a_signal");
	lua_pushinteger(L, id);
	lua_setglobal(L, "id");

	// A negative or missing id, and a signal that is nil, a different type or a plain table, all
	// end in the same error text.
	const char *const refused[] = {
		"global_disconnect_signal(sig, -1)",
		"global_disconnect_signal(sig)",
		"global_disconnect_signal(nil, id)",
		"global_disconnect_signal(not_a_signal, id)",
		"global_disconnect_signal({}, id)",
	};
	for (const char *call : refused) {
		EXPECT_EQ(run(L, call), "Invalid parameters to SignalBase::disconnect") << call;
	}
	signal.call();
	// One hit shows that none of the refused calls cut the connection.
	EXPECT_EQ(receiver.hits, 1);

	// The fraction of the id is dropped, so id + 0.5 still names the same connection. The hit
	// count then stays at 1 after the next call.
	EXPECT_EQ(run(L, "global_disconnect_signal(sig, id + 0.5)"), "");
	signal.call();
	EXPECT_EQ(receiver.hits, 1);

	// Clears and collects while the signal and the Variant still exist, since both are locals that
	// end before the state is closed.
	EXPECT_EQ(run(L, "sig = nil not_a_signal = nil collectgarbage('collect')"), "");
}

TEST_F(CorvaneTest, RegistryAndKeptReference) {
	open();
	EXPECT_EQ(eval(L, "get_registry() == debug.getregistry()"), "true");
	EXPECT_EQ(eval(L, "use_ref()"), "nil");
	// Nothing is held yet, so the first take_ref has nothing to release and prints nothing.
	testing::internal::CaptureStdout();
	EXPECT_EQ(run(L, "take_ref('first')"), "");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(eval(L, "use_ref()"), "first");

	lua_getglobal(L, "take_ref");
	lua_pushstring(L, "second");
	testing::internal::CaptureStdout();
	lua_call(L, 1, 0);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(eval(L, "use_ref()"), "second");
	// The first reference is released and named.
	EXPECT_EQ(out.rfind("unref ", 0), 0u) << out;
	EXPECT_EQ(out.back(), '\n');

	// This capture stays open through the calls below and swallows the lines printed for released
	// references. It is ended just before the second state is opened, because only one stdout
	// capture can be active at a time.
	testing::internal::CaptureStdout();
	EXPECT_EQ(run(L, "take_ref(nil)"), "");
	EXPECT_EQ(eval(L, "use_ref()"), "nil");

	// A surplus argument is refused by each of the three functions and not ignored.
	EXPECT_NE(run(L, "get_registry(1)").find("error in function 'get_registry'"), std::string::npos);
	EXPECT_NE(run(L, "take_ref(1, 2)").find("error in function 'take_ref'"), std::string::npos);
	EXPECT_NE(run(L, "use_ref(1)").find("error in function 'use_ref'"), std::string::npos);

	// Another state neither sees nor frees this state's reference.
	EXPECT_EQ(run(L, "take_ref('mine')"), "");
	testing::internal::GetCapturedStdout();
	lua_State *other = libraries_only();
	StateCloser closer(other);
	tolua_corvane_open(other);
	EXPECT_EQ(eval(other, "use_ref()"), "nil");
	testing::internal::CaptureStdout();
	EXPECT_EQ(run(other, "take_ref('theirs')"), "");
	// An 'unref' line here would mean that the reference held in the first state had been released
	// by a call in the second.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_EQ(eval(other, "use_ref()"), "theirs");
}

/* Bootstrap classes */

DVector<Uint8> bytes_of(const std::string &p_text) {
	DVector<Uint8> out;
	// The array is given its size before the loop writes by index. It holds just the bytes of the
	// text, with no closing zero.
	EXPECT_EQ(out.resize((int)p_text.size()), OK);
	for (size_t i = 0; i < p_text.size(); i++) {
		out.set((int)i, (Uint8)p_text[i]);
	}
	return out;
}

// Member order matters: the directory must exist before the resource root takes its path, and both
// outlive the manager, as members are destroyed in reverse. The state comes from the manager but
// is closed in TearDown, while the manager still exists.
class CorvaneManagerTest : public ::testing::Test {
protected:
	TempDir dir;
	ResourceRoot res{ dir.str() };
	LuaManager manager;
	lua_State *L = nullptr;

	void SetUp() override {
		L = manager.get_lua_state();
		// Scripts get the fixture's own manager here, so a change made through mgr can be read
		// back in C++.
		EXPECT_EQ(run(L, "mgr = LuaManager:get_singleton()"), "");
	}
	void TearDown() override { lua_close(L); }
};

// The call returns a code with either the compiled chunk or a message. The failures, 12 and 15,
// are ERR_FILE_CANT_OPEN and ERR_FILE_UNRECOGNIZED in the return code table. A function cannot go
// through table.concat, so the successful case calls the chunk and joins its result.
TEST_F(CorvaneManagerTest, LoadFileFromLuaReturnsCodeAndChunkOrMessage) {
	write_file(dir / "good.lua", "return 'good'");
	write_file(dir / "bad.lua", "return +");
	ErrorCapture cap;
	EXPECT_EQ(eval(L, "table.concat({ mgr:load_file('missing.lua', '') }, '|')"), "12|Unable to open file res://missing.lua");
	EXPECT_EQ(eval(L, "(function() local code, f = mgr:load_file('good.lua', nil) return code .. f() end)()"), "0good");
	EXPECT_EQ(eval(L, "table.concat({ mgr:load_file('bad.lua', '') }, '|')"),
			"15|[string \"res://bad.lua\"]:1: unexpected symbol near '+'");
	EXPECT_NE(run(L, "mgr:load_file('a', '', 1)").find("error in function 'load_file'"), std::string::npos);
	// Called with a dot so that nil arrives as self. This is refused with a message of its own,
	// different from the one for a wrong argument.
	EXPECT_NE(run(L, "LuaManager.load_file(nil, 'a', '')").find("invalid 'self' in function 'load_file'"), std::string::npos);
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(CorvaneManagerTest, LoadBufferFromLuaAndTheDatabaseByteArray) {
	DVector<Uint8> good = bytes_of("return 'buffer'");
	DVector<Uint8> bad = bytes_of("return +");
	tolua_pushusertype(L, &good, "DVector<Uint8>");
	lua_setglobal(L, "good");
	tolua_pushusertype(L, &bad, "DVector<Uint8>");
	lua_setglobal(L, "bad");
	// A stored script, as the database hands it over.
	const std::string script = "return 'from the database'";
	// The Variant is made with its full length and then filled byte by byte. Lua later takes the
	// array out with get_byte_array and hands it to load_buffer.
	Variant stored(Variant::BYTE_ARRAY, (int)script.size());
	for (size_t i = 0; i < script.size(); i++) {
		stored.array_set_byte((int)i, (Uint8)script[i]);
	}
	tolua_pushusertype(L, &stored, "Variant");
	lua_setglobal(L, "stored");

	ErrorCapture cap;
	EXPECT_EQ(eval(L, "(function() local code, f = mgr:load_buffer(good, 'b', '') return code .. f() end)()"), "0buffer");
	// The same bad text gave 15 from load_file, so the failure codes of the two functions cannot
	// be compared with each other.
	EXPECT_EQ(eval(L, "table.concat({ mgr:load_buffer(bad, 'b', '') }, '|')"), "3|[string \"b\"]:1: unexpected symbol near '+'");
	EXPECT_EQ(eval(L, "(function() local code, f = mgr:load_buffer(stored:get_byte_array(), 'res://x.lua', '')"
					  " return code .. f() end)()"),
			"0from the database");
	EXPECT_NE(run(L, "mgr:load_buffer(nil, 'b', '')").find("error in function 'load_buffer'"), std::string::npos);
	// The three values are locals, so Lua must let go of them before this test returns.
	EXPECT_EQ(run(L, "good = nil bad = nil stored = nil collectgarbage('collect')"), "");
}

TEST_F(CorvaneManagerTest, ManagerOperationsFromLua) {
	write_file(dir / "m.lua", "x = 5 return 1");
	write_file(dir / "boom.lua", "error('boom')");
	EXPECT_EQ(eval(L, "mgr:get_load_mode()"), "0");
	// The mode set here stays in force for the rest of the test, and it is why require below
	// searches the database.
	EXPECT_EQ(run(L, "mgr:set_load_mode(LuaManager.MODE_DATABASE)"), "");
	EXPECT_EQ(manager.get_load_mode(), LuaManager::MODE_DATABASE);

	ErrorCapture cap;
	// The prelude's require finds no database entry.
	testing::internal::CaptureStdout();
	// A script that is not found is not an error for the caller: the code is 0, the message is
	// empty, and only the printed line tells.
	EXPECT_EQ(eval(L, "table.concat({ mgr:require('x', '') }, '|')"), "0|");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "script /x not found in database\n");
	// Without the global require the same call fails with 32, which shows that the manager works
	// through the Lua function and has no lookup to fall back on.
	EXPECT_EQ(run(L, "require = nil"), "");
	EXPECT_EQ(eval(L, "table.concat({ mgr:require('x', '') }, '|')"), "32|");
	// The chunk runs with the given table as its environment, so x lands in env as 5 while the
	// global x stays nil.
	EXPECT_EQ(eval(L, "(function() local env = {} local s, e = mgr:do_file('m.lua', 0, '', env, false)"
					  " return s .. '|' .. e .. '|' .. env.x .. '|' .. tostring(x) end)()"),
			"0||5|nil");
	// Keeps whatever the two failing calls print out of the test output. With true as the last
	// argument the failure comes back as code 2 with an empty message; with false it is raised as
	// a Lua error.
	testing::internal::CaptureStdout();
	EXPECT_EQ(eval(L, "table.concat({ mgr:do_file('boom.lua', 0, '', nil, true) }, '|')"), "2|");
	EXPECT_NE(run(L, "mgr:do_file('boom.lua', 0, '', nil, false)"), "");
	testing::internal::GetCapturedStdout();
	EXPECT_NE(run(L, "LuaManager.get_load_mode(nil)").find("invalid 'self' in function 'get_load_mode'"), std::string::npos);
}

// The script runtime's classes as scripts see them: their functions, and the
// texts of their refusals.
TEST_F(CorvaneTest, ScriptRuntimeClassesAndTheirRefusals) {
	open();
	const std::pair<const char *, const char *> cases[] = {
		{ "type(LuaManager.retop.new) .. type(LuaManager.ptop.new_local) .. type(LuaManager.ptop.delete)", "functionfunctionfunction" },
		{ "type(LuaManager.require) .. type(LuaManager.finalize) .. type(LuaManager.load_args)", "functionfunctionfunction" },
		{ "type(Lua__LuaSignalHandler.tolua__set_instance) .. type(Lua__LuaSignalHandler.delete)", "functionfunction" },
		{ "type(LuaSignalHandler.connect_signal) .. type(LuaSignalHandler.create)", "functionfunction" },
		{ "type(LuaIAPIFactory.register_type) .. type(LuaIAPIFactory.instance_func)", "functionfunction" },
		// The engine's factory and manager are not made by scripts.
		{ "type(LuaIAPIFactory.new_local) .. type(LuaManager.new) .. tolua.type(LuaManager.ptop())", "nilnilLuaManager::ptop" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(eval(L, c.first), c.second) << c.first;
	}
	// Arguments are counted as the binding receives them: calling the class LuaManager.retop
	// passes the class first, so 'x' is number 2, while a method called with a dot has self as
	// number 1. A nil self is treated in two ways: clear_connections accepts it as an argument and
	// then refuses the empty self, but is_collected already refuses it in the argument check.
	const std::pair<const char *, const char *> refusals[] = {
		{ "LuaManager.retop('x')", "error in function 'new'.\n     argument #2 is 'string'; 'number' expected.\n" },
		{ "LuaManager.set_load_mode(1, 2)", "error in function 'set_load_mode'.\n     argument #1 is 'number'; 'LuaManager' expected.\n" },
		{ "LuaManager.get_load_mode({})", "error in function 'get_load_mode'.\n     argument #1 is 'table'; 'const LuaManager' expected.\n" },
		{ "LuaSignalHandler.clear_connections(Vector3())", "error in function 'clear_connections'.\n     argument #1 is 'Vector3'; 'LuaSignalHandler' expected.\n" },
		{ "LuaIAPIFactory:instance_func('x', 5)", "error in function 'instance_func'.\n     argument #3 is 'number'; 'const Table<String,Variant>' expected.\n" },
		{ "LuaSignalHandler.clear_connections(nil)", "invalid 'self' in function 'clear_connections'" },
		{ "LuaSignalHandler.is_collected(nil)", "error in function 'is_collected'.\n     argument #1 is 'nil'; 'value' expected.\n" },
		{ "LuaSignalHandler.is_collected(Vector3())", "error in function 'is_collected'.\n     argument #1 is 'Vector3'; 'LuaSignalHandler' expected.\n" },
		{ "LuaSignalHandler.is_collected(LuaSignalHandler:create(), 1)", "error in function 'is_collected'.\n     argument #2 is 'number'; '[no object]' expected.\n" },
	};
	for (const auto &c : refusals) {
		// The error text is searched, not compared whole, so anything around the expected part
		// does not matter.
		std::string error = run(L, c.first);
		EXPECT_NE(error.find(c.second), std::string::npos) << c.first << ": " << error;
	}
}

// Each object is one the collector would free by itself, so an explicit delete must also end the
// collector's claim on it. The forced collection at the end of the script is where a second free
// would happen. The handler held in the global kept is left for lua_close in TearDown.
TEST_F(CorvaneManagerTest, GuardsAndHandlersMadeInLuaAreFreedOnce) {
	// Deleted explicitly after being handed to the collector, then collected.
	EXPECT_EQ(run(L, "local r = LuaManager.retop(-10000) r:delete()"
					 " local p = LuaManager.ptop:new_local() p:delete()"
					 " local h = LuaSignalHandler:create() h:clear_connections() h:delete()"
					 " collectgarbage('collect')"),
			"");
	EXPECT_EQ(eval(L, "tolua.type(LuaSignalHandler:create())"), "LuaSignalHandler");
	EXPECT_EQ(eval(L, "type(GUI.Container) .. type(GUI.Label)"), "tabletable");
	// Handlers still held are freed when the state goes.
	EXPECT_EQ(run(L, "kept = LuaSignalHandler:create()"), "");
}

} // namespace
