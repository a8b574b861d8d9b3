#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_test_support.h"
#include "main/main.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "types/math/matrix4.h"

using namespace lua_test;

namespace {

DVector<Uint8> bytes_of(const std::string &p_text) {
	DVector<Uint8> out;
	EXPECT_EQ(out.resize((int)p_text.size()), OK);
	for (size_t i = 0; i < p_text.size(); i++) {
		out.set((int)i, (Uint8)p_text[i]);
	}
	return out;
}

// A state of the manager, with "res://" mapped to a fresh directory.
class LuaManagerTest : public ::testing::Test {
protected:
	TempDir dir;
	ResourceRoot res{ dir.str() };
	LuaManager manager;
	lua_State *L = nullptr;

	void SetUp() override { L = manager.get_lua_state(); }
	void TearDown() override { lua_close(L); }

	std::string chunk_source() {
		lua_Debug info;
		lua_pushvalue(L, -1);
		lua_getinfo(L, ">S", &info);
		return info.source;
	}
};

/* State creation */

TEST_F(LuaManagerTest, StateHasScriptCacheLibrariesAndScriptApi) {
	EXPECT_EQ(eval(L, "(function()"
					  " local c = debug.getregistry()['.script_cache']"
					  " local mt = getmetatable(c)"
					  " return type(c) == 'table' and next(c) == nil and mt.__mode == 'v'"
					  "  and mt.__index == _G and c.print == print end)()"),
			"true");
	for (const char *library : { "coroutine", "table", "string", "math", "debug", "os", "io" }) {
		EXPECT_EQ(eval(L, std::string("type(") + library + ")"), "table") << library;
	}
	EXPECT_EQ(eval(L, "type(print) .. type(pcall) .. type(setfenv)"), "functionfunctionfunction");
	// The package library is not opened: no Lua module loader.
	EXPECT_EQ(eval(L, "type(package) .. type(module)"), "nilnil");
	EXPECT_EQ(eval(L, "QUIL_BINARY_VERSION"), "1");
	EXPECT_EQ(eval(L, "type(tolua) .. type(LuaManager)"), "tabletable");
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaManagerTest, GetLuaStateKeepsTheStateItMade) {
	EXPECT_EQ(manager.get_lua_state(), L);
	lua_State *other = manager.create_lua_state();
	StateCloser closer(other);
	EXPECT_NE(other, L);
	EXPECT_EQ(manager.get_lua_state(), L);
}

TEST(LuaManagerState, FailedSetUpIsReportedAndTheStateStaysUsable) {
	// The registration calls add_connect unprotected.
	PreludeReplaced prelude({ chunk("tolua embedded: lua/w.lua", "function add_connect() error('no wiring') end") });
	LuaManager manager;
	ErrorCapture cap;
	lua_State *L = manager.create_lua_state();
	ASSERT_NE(L, nullptr);
	StateCloser closer(L);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Lua state set-up failed: [string \"tolua embedded: lua/w.lua\"]:1: no wiring" });
	EXPECT_EQ(lua_gettop(L), 0);
	EXPECT_EQ(eval(L, "1 + 1"), "2");
}

TEST(LuaManagerMemory, EveryLuaAllocationComesFromTheStaticPool) {
	MemoryPoolStatic *previous = MemoryPoolStatic::get_singleton();
	// The prelude's signal handler is an engine object, not Lua memory.
	PreludeReplaced prelude({ chunk("tolua embedded: lua/globals.lua", "function add_connect() end") });
	{
		CountingPool pool;
		{
			LuaManager manager;
			// The constructor does not create the state.
			EXPECT_EQ(pool.calls, 0);

			lua_State *L = manager.create_lua_state();
			ASSERT_NE(L, nullptr);
			void *data = &pool;
			EXPECT_EQ(lua_getallocf(L, &data), &lua_alloc);
			EXPECT_EQ(data, nullptr);

			// Every byte Lua counts as its own is a live block of the pool.
			auto lua_bytes = [L]() {
				return (size_t)lua_gc(L, LUA_GCCOUNT, 0) * 1024 + (size_t)lua_gc(L, LUA_GCCOUNTB, 0);
			};
			EXPECT_GT(pool.live.size(), 100u);
			EXPECT_EQ(pool.live_bytes, lua_bytes());

			EXPECT_EQ(run(L, "t = {} for i = 1, 2000 do t[i] = string.rep('x', i) .. i end"
							 " s = table.concat(t) f = loadstring('return ' .. #s)"),
					"");
			EXPECT_EQ(pool.live_bytes, lua_bytes());
			EXPECT_EQ(run(L, "t = nil s = nil collectgarbage('collect')"), "");
			EXPECT_EQ(pool.live_bytes, lua_bytes());

			lua_close(L);
			EXPECT_EQ(pool.live_bytes, 0u);
			EXPECT_TRUE(pool.live.empty());
		}
		MemoryPoolStatic::singleton = previous;
	}
}

// Runs a script's frames as the frame loop does: the global `frame`, then
// the end-of-frame function the manager installed (its collector step). The
// state's memory comes from a pool that counts its live bytes.
class ScriptFrames {
	MemoryPoolStatic *previous = MemoryPoolStatic::get_singleton();
	CountingPool *pool = new CountingPool;

public:
	LuaManager *manager = new LuaManager;
	lua_State *L = manager->get_lua_state();

	// Lua's heap and the engine memory Lua owns on the static pool, and what
	// the dynamic pool holds (arrays, pixels).
	size_t pool_bytes() const { return pool->live_bytes + Memory::get_dynamic_mem_usage(); }

	// Plays up to p_frames frames; stops early once the pools hold more than
	// p_stop_above bytes, so that a script whose frames pile up memory fails
	// without taking all of it. The frames played.
	int play(int p_frames, size_t p_stop_above = SIZE_MAX) {
		for (int i = 0; i < p_frames; i++) {
			lua_getglobal(L, "frame");
			lua_call(L, 0, 0);
			Main::frame_end_func();
			if (pool_bytes() > p_stop_above) {
				return i + 1;
			}
		}
		return p_frames;
	}

	ScriptFrames() = default;
	ScriptFrames(const ScriptFrames &) = delete;
	~ScriptFrames() {
		lua_close(L);
		delete manager;
		MemoryPoolStatic::singleton = previous;
		delete pool;
	}
};

// A game's frames make engine values and drop them (the sample game: a
// dozen vectors and matrices a frame, each engine memory behind a small
// userdata). With the manager's step at the end of each frame, the memory
// they leave (Lua's heap and the engine memory Lua owns, all of it from the
// static pool) stays where it settled; with Lua's own pacing alone it kept
// climbing for as long as the frames ran.
TEST(LuaManagerMemory, FramesFreeWhatTheyMakeAtThePaceTheyMakeIt) {
	ScriptFrames frames;
	ASSERT_EQ(Main::frame_end_func, &LuaManager::step_collector);
	ASSERT_EQ(run(frames.L, "function frame()"
							" for i = 1, 6 do"
							"  local m = Matrix4() m:set_translation(Vector3(i, 0, 0))"
							"  local y = m:get_translation().y"
							" end"
							" end"),
			"");
	frames.play(3000);
	size_t settled = frames.pool_bytes();
	frames.play(30000);
	EXPECT_LE(frames.pool_bytes(), settled + 1024 * 1024) << "settled at " << settled << " bytes";
}

// fresh_cells(n): a new array of n integers in a Variant, as a level hands
// out a floor's cell words (map:get("floor/0")); Lua owns the only copy.
int fresh_cells(lua_State *L) {
	Variant cells(Variant::INT_ARRAY, (int)luaL_checknumber(L, 1));
	tolua_pushVariant(L, cells);
	return 1;
}

// fresh_bytes(n): a new vector of n bytes, as a binding's result reaches Lua.
int fresh_bytes(lua_State *L) {
	DVector<Uint8> bytes;
	EXPECT_EQ(bytes.resize((int)luaL_checknumber(L, 1)), OK);
	tolua_push_owned(L, bytes, "DVector<Uint8>");
	return 1;
}

struct HeldMemoryCase {
	const char *name;
	const char *frame;
};

// Each frame makes one value that holds 16 KB or more of engine memory
// behind its userdata, and drops it.
const HeldMemoryCase held_memory_cases[] = {
	{ "image", "local image = Image(64, 64, Image.FORMAT_RGBA)" },
	{ "variant's array", "local cells = Variant(Variant.INT_ARRAY, 4096)" },
	{ "variant's array from the engine", "local cells = fresh_cells(4096)" },
	{ "vector's array", "local bytes = fresh_bytes(16384)" },
	{ "variant's string", "local copy = Variant(text)" },
};

// What a value handed to Lua holds paces the collector as its own bytes do:
// values whose userdata are a few bytes but stand for 16 KB each, made and
// dropped every frame, leave the pools where they were at the 300th frame.
// Counted by their size alone they piled up, a block a frame, until Lua's
// own heap had doubled: a 256 x 256 image a frame grew the game by 150 MB in
// 3,000 frames.
TEST(LuaManagerMemory, WhatAValueHoldsPacesTheCollector) {
	const size_t MB = 1024 * 1024;
	for (const HeldMemoryCase &c : held_memory_cases) {
		SCOPED_TRACE(c.name);
		ScriptFrames frames;
		lua_register(frames.L, "fresh_cells", fresh_cells);
		lua_register(frames.L, "fresh_bytes", fresh_bytes);
		ASSERT_EQ(run(frames.L, std::string("text = string.rep('x', 4096) function frame() ") + c.frame + " end"), "");
		frames.play(300);
		size_t early = frames.pool_bytes();
		int blocks = Memory::get_dynamic_blocks_used();
		EXPECT_EQ(frames.play(2700, early + 64 * MB), 2700) << "the pools grew by 64 MB";
		EXPECT_LE(frames.pool_bytes(), early + 4 * MB) << "at the 300th frame: " << early << " bytes";
		// As many of the values as a few MB hold.
		EXPECT_LE(Memory::get_dynamic_blocks_used(), blocks + 256) << "at the 300th frame: " << blocks << " blocks";
	}
}

// A constructor whose object gets no memory pushes nil: nothing is handed
// to the collector (there is no userdata to register) and nothing counted.
TEST(LuaManagerMemory, AnObjectWithoutMemoryReachesLuaAsNil) {
	LuaManager manager;
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	ASSERT_EQ(run(L, "function make() return Matrix4() end"), "");
	lua_getglobal(L, "make");
	int status;
	int refused;
	{
		FailingPools pools;
		// Lua's userdata of a pointer still has its memory; the matrix not.
		pools.refuse_above = sizeof(Matrix4) - 1;
		status = lua_pcall(L, 0, 1, 0);
		refused = pools.refused();
	}
	ASSERT_EQ(status, 0) << lua_tostring(L, -1);
	EXPECT_GE(refused, 1);
	EXPECT_TRUE(lua_isnil(L, -1));
	EXPECT_EQ(eval(L, "tostring(make():get_translation().x)"), "0");
}

/* load_file */

struct PathCase {
	const char *given;
	const char *opened;
};

const PathCase path_cases[] = {
	{ "main.lua", "res://main.lua" },
	{ "/usr/share/x.lua", "/usr/share/x.lua" },
	{ "C:/x.lua", "C:/x.lua" },
	{ "C:\\x.lua", "C:\\x.lua" },
	{ "C:x.lua", "res://C:x.lua" },
	{ "res://x.lua", "res://x.lua" },
	{ "tex://x.lua", "tex://x.lua" },
	{ "db://x.lua", "res://db://x.lua" },
	{ "script://x.lua", "res://script://x.lua" },
	{ "a", "res://a" },
	{ "", "res://" },
};

TEST_F(LuaManagerTest, LoadFileResolvesPathsAndReportsFilesItCannotOpen) {
	for (const PathCase &c : path_cases) {
		ErrorCapture cap;
		lua_pushinteger(L, 99);
		String error = "old";
		Error err = manager.load_file(L, String(c.given), error);
		EXPECT_EQ(err, ERR_FILE_CANT_OPEN) << c.given;
		std::string expected = std::string("Unable to open file ") + c.opened;
		EXPECT_EQ(str(error), expected) << c.given;
		ASSERT_EQ(cap.count(), 1u) << c.given;
		EXPECT_EQ(cap.last(), expected);
		EXPECT_EQ(cap.reports()[0].file, "lua/lua_manager.cpp");
		// Nothing pushed.
		EXPECT_EQ(lua_gettop(L), 1) << c.given;
		lua_settop(L, 0);
	}
}

TEST_F(LuaManagerTest, LoadFileNamesTheChunkAfterThePathItOpened) {
	write_file(dir / "main.lua", "return 7");
	write_file(dir / "sub/x.lua", "return 8");
	write_file(dir / "tex/t.lua", "return 9");
	write_file(dir / "abs.lua", "return 10");
	const std::string absolute = dir / "abs.lua";
	const std::vector<std::pair<std::string, std::string>> cases = {
		{ "main.lua", "res://main.lua" },
		{ "res://sub/x.lua", "res://sub/x.lua" },
		{ "tex://t.lua", "tex://t.lua" },
		{ absolute, absolute },
	};
	int value = 7;
	for (const auto &c : cases) {
		ErrorCapture cap;
		String error;
		ASSERT_EQ(manager.load_file(L, String::utf8(c.first.c_str()), error), OK) << c.first;
		EXPECT_EQ(cap.count(), 0u);
		ASSERT_EQ(lua_gettop(L), 1);
		EXPECT_EQ(chunk_source(), c.second);
		lua_call(L, 0, 1);
		EXPECT_EQ(lua_tointeger(L, -1), value++);
		lua_settop(L, 0);
	}
}

// File name, bytes stored, whether they are stored scrambled, and what the
// chunk returns when read correctly.
struct ScrambleCase {
	const char *name;
	bool stored_scrambled;
	bool compiles;
};

TEST_F(LuaManagerTest, ScrambledReadingExactlyWhenThePathHasNoDotLua) {
	const ScrambleCase cases[] = {
		{ "plain.lua", false, true },
		{ "x.lua.bak", false, true }, // ".lua" in the middle: plain
		{ "dir.lua/inner", false, true }, // in a directory name: plain
		{ "script.scr", true, true },
		{ "script", true, true },
		{ "x.LUA", true, true }, // the test is case-sensitive
		{ "plain.txt", false, false }, // read scrambled: garbage
	};
	const std::string source = "return 'scrambled or not'";
	for (const ScrambleCase &c : cases) {
		write_file(dir / c.name, c.stored_scrambled ? scramble(source) : source);
		ErrorCapture cap;
		String error;
		Error err = manager.load_file(L, String(c.name), error);
		if (!c.compiles) {
			EXPECT_EQ(err, ERR_FILE_UNRECOGNIZED) << c.name;
			EXPECT_EQ(lua_gettop(L), 0);
			continue;
		}
		ASSERT_EQ(err, OK) << c.name << ": " << str(error);
		lua_call(L, 0, 1);
		EXPECT_STREQ(lua_tostring(L, -1), "scrambled or not") << c.name;
		lua_settop(L, 0);
	}
}

// Lua text of exactly p_size bytes that returns a string literal of known
// content (empty for 0 bytes).
std::string sized_source(size_t p_size, std::string *p_payload) {
	p_payload->clear();
	if (p_size == 0) {
		return "";
	}
	for (size_t i = 0; i < p_size - 9; i++) {
		p_payload->push_back((char)('a' + i % 26));
	}
	return "return '" + *p_payload + "'";
}

TEST_F(LuaManagerTest, FilesOfAnySizeCompileThroughTheBlockReader) {
	for (size_t size : { 0, 255, 256, 257, 1000 }) {
		for (bool scrambled : { false, true }) {
			std::string payload;
			std::string source = sized_source(size, &payload);
			ASSERT_EQ(source.size(), size);
			std::string name = "sized_" + std::to_string(size) + (scrambled ? ".scr" : ".lua");
			write_file(dir / name, scrambled ? scramble(source) : source);
			String error;
			ASSERT_EQ(manager.load_file(L, String(name.c_str()), error), OK) << name << ": " << str(error);
			lua_call(L, 0, LUA_MULTRET);
			if (size == 0) {
				EXPECT_EQ(lua_gettop(L), 0) << name;
			} else {
				ASSERT_EQ(lua_gettop(L), 1);
				EXPECT_EQ(std::string(lua_tostring(L, -1)), payload) << name;
			}
			lua_settop(L, 0);
		}
	}
}

TEST_F(LuaManagerTest, LoadFileWithSyntaxErrorReportsLuaMessage) {
	write_file(dir / "bad.lua", "x = 1\nreturn +");
	lua_pushinteger(L, 1);
	ErrorCapture cap;
	String error;
	EXPECT_EQ(manager.load_file(L, String("bad.lua"), error), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(str(error), "[string \"res://bad.lua\"]:2: unexpected symbol near '+'");
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "error loading: " + str(error));
	EXPECT_EQ(lua_gettop(L), 1);
}

/* load_buffer, do_file, do_buffer */

TEST_F(LuaManagerTest, LoadBuffer) {
	ErrorCapture cap;
	String error;
	EXPECT_EQ(manager.load_buffer(L, bytes_of("return 1 +"), String("buf"), error), LUA_ERRSYNTAX);
	EXPECT_EQ(str(error), "[string \"buf\"]:1: unexpected symbol near '<eof>'");
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "error loading: " + str(error) });
	EXPECT_EQ(lua_gettop(L), 0);

	// An empty array is an empty chunk.
	cap.clear();
	EXPECT_EQ(manager.load_buffer(L, DVector<Uint8>(), String("empty"), error), 0);
	ASSERT_EQ(lua_gettop(L), 1);
	EXPECT_TRUE(lua_isfunction(L, -1));
	lua_call(L, 0, LUA_MULTRET);
	EXPECT_EQ(lua_gettop(L), 0);

	EXPECT_EQ(manager.load_buffer(L, bytes_of("return ..., 5"), String("five"), error), 0);
	EXPECT_EQ(chunk_source(), "five");
	lua_call(L, 0, 2);
	EXPECT_EQ(lua_tointeger(L, -1), 5);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(LuaManagerTest, DoFileRunsInTheGivenEnvironment) {
	write_file(dir / "env.lua", "x = 5 return y");
	// Absolute and relative positions of the environment table.
	for (int relative : { 0, 1 }) {
		EXPECT_EQ(run(L, "x = nil env = { y = 3 }"), "");
		lua_getglobal(L, "env");
		int env_index = relative ? -1 : lua_gettop(L);
		String error;
		EXPECT_EQ(manager.do_file(L, String("env.lua"), 1, error, env_index, true), 0);
		ASSERT_EQ(lua_gettop(L), 2);
		EXPECT_EQ(lua_tointeger(L, -1), 3);
		EXPECT_EQ(eval(L, "tostring(env.x) .. ' ' .. type(x)"), "5 nil");
		lua_settop(L, 0);
	}
}

TEST_F(LuaManagerTest, DoBufferWithoutEnvironmentUsesGlobals) {
	String error;
	EXPECT_EQ(manager.do_buffer(L, bytes_of("g = 11"), String("g"), 0, error, 0, true), 0);
	EXPECT_EQ(lua_gettop(L), 0);
	EXPECT_EQ(eval(L, "g"), "11");
}

TEST_F(LuaManagerTest, DoFileRefusesAnEnvironmentThatIsNoTable) {
	write_file(dir / "env.lua", "x = 5");
	lua_pushinteger(L, 4);
	ErrorCapture cap;
	String error;
	EXPECT_EQ(manager.do_file(L, String("env.lua"), 0, error, 1, true), ERR_INVALID_PARAMETER);
	EXPECT_EQ(manager.do_buffer(L, bytes_of("x = 5"), String("b"), 0, error, 7, true), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.messages(), std::vector<std::string>(2, "Condition ' !lua_istable(p_state, p_env_index) ' failed. returned: ERR_INVALID_PARAMETER"));
	EXPECT_EQ(lua_gettop(L), 1);
	EXPECT_EQ(eval(L, "type(x)"), "nil");
}

TEST_F(LuaManagerTest, DoFileLoadErrorsAreReturnedNotRaised) {
	ErrorCapture cap;
	String error;
	EXPECT_EQ(manager.do_file(L, String("missing.lua"), 0, error, 0, false), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(manager.do_buffer(L, bytes_of("("), String("b"), 0, error, 0, false), LUA_ERRSYNTAX);
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaManagerTest, DoFileFailureWithoutRaisePrintsTraceback) {
	write_file(dir / "boom.lua", "error('boom')");
	String error;
	testing::internal::CaptureStdout();
	int status = manager.do_file(L, String("boom.lua"), 0, error, 0, true);
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(status, LUA_ERRRUN);
	EXPECT_NE(out.find("boom"), std::string::npos) << out;
	EXPECT_NE(out.find("stack traceback:"), std::string::npos) << out;
	// The handler returns nothing: the error value is nil, above the
	// handler's slot; the caller drops both.
	ASSERT_EQ(lua_gettop(L), 2);
	EXPECT_TRUE(lua_isnil(L, -1));
}

int do_file_raising(lua_State *L) {
	String error;
	LuaManager::get_singleton()->do_file(L, String(lua_tostring(L, 1)), 0, error, 0, false);
	lua_pushstring(L, "returned");
	return 1;
}

TEST_F(LuaManagerTest, DoFileFailureIsRaisedAgainUnlessNoRaise) {
	write_file(dir / "boom.lua", "error('boom')");
	write_file(dir / "fine.lua", "fine = true");
	for (const char *name : { "boom.lua", "fine.lua" }) {
		lua_pushcfunction(L, do_file_raising);
		lua_pushstring(L, name);
		testing::internal::CaptureStdout();
		int status = lua_pcall(L, 1, 1, 0);
		testing::internal::GetCapturedStdout();
		if (std::string(name) == "boom.lua") {
			EXPECT_EQ(status, LUA_ERRRUN);
			EXPECT_TRUE(lua_isnil(L, -1));
		} else {
			EXPECT_EQ(status, 0);
			EXPECT_STREQ(lua_tostring(L, -1), "returned");
		}
		lua_settop(L, 0);
	}
}

/* require */

TEST_F(LuaManagerTest, RequireWithoutPreludeRequireIsABug) {
	EXPECT_EQ(run(L, "require = nil"), "");
	lua_pushinteger(L, 1);
	ErrorCapture cap;
	String error = "kept";
	EXPECT_EQ(manager.require(String("x.lua"), error), ERR_BUG);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' (lua_type(lua_state, (-1)) == 0) ' failed. returned: ERR_BUG" });
	EXPECT_EQ(str(error), "kept");
	EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaManagerTest, RequireCallsThePreludeRequireInTheGlobalEnvironment) {
	EXPECT_EQ(run(L, "function require(name, new_env) seen = name .. ' ' .. tostring(new_env) return 'module', 2 end"), "");
	lua_pushinteger(L, 1);
	String error;
	EXPECT_EQ(manager.require(String("ui/menu.lua"), error), OK);
	EXPECT_EQ(eval(L, "seen"), "ui/menu.lua false");
	EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaManagerTest, RequireFailureGivesErrorTextOnlyWithoutHandler) {
	struct Case {
		const char *raise;
		bool handler;
		const char *error;
	};
	const Case cases[] = {
		// The handler prints the traceback and returns nothing.
		{ "error('boom', 0)", true, "" },
		{ "error('boom', 0)", false, "boom" },
		{ "error(42, 0)", false, "42" },
		{ "error({}, 0)", false, "" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(run(L, std::string("function require() ") + c.raise + " end"), "");
		if (!c.handler) {
			EXPECT_EQ(run(L, "print_traceback = nil"), "");
		}
		String error = "old";
		testing::internal::CaptureStdout();
		EXPECT_EQ(manager.require(String("x"), error), FAILED) << c.raise;
		std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(str(error), c.error) << c.raise;
		if (c.handler) {
			EXPECT_NE(out.find("boom\nstack traceback:"), std::string::npos) << out;
		}
		EXPECT_EQ(lua_gettop(L), 0);
	}
}

TEST(LuaManagerState, RequireCreatesTheStateWhenThereIsNone) {
	// A prelude without require.
	PreludeReplaced prelude({ chunk("tolua embedded: lua/globals.lua", "function add_connect() end") });
	LuaManager manager;
	ErrorCapture cap;
	String error;
	EXPECT_EQ(manager.require(String("x"), error), ERR_BUG);
	lua_State *L = manager.get_lua_state();
	StateCloser closer(L);
	EXPECT_EQ(eval(L, "QUIL_BINARY_VERSION"), "1");
}

/* Arguments, finalize, load mode, singleton */

TEST_F(LuaManagerTest, LoadArgsPublishesArgWithProgramNameAtMinusOne) {
	char prog[] = "quillmere", a[] = "data", b[] = "extra";
	char *argv[] = { prog, a, b, nullptr };
	manager.load_args(3, argv, nullptr);
	EXPECT_EQ(eval(L, "arg[-1] .. ',' .. arg[0] .. ',' .. arg[1] .. ',' .. tostring(arg[2])"), "quillmere,data,extra,nil");

	manager.load_args(1, argv, L);
	EXPECT_EQ(eval(L, "(function() local n = 0 for k in pairs(arg) do n = n + 1 end return n .. arg[-1] end)()"), "1quillmere");

	ErrorCapture cap;
	manager.load_args(2, nullptr, L);
	EXPECT_EQ(cap.last(), "Condition ' p_argc < 0 || (p_argc > 0 && !p_argv) ' failed.");
	EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaManagerTest, FinalizeCallsClassFinalizeWithTheValue) {
	EXPECT_EQ(run(L, "class = { finalize = function(o) finalized = o end } marker = {}"), "");
	lua_pushinteger(L, 1);
	lua_getglobal(L, "marker");
	lua_pushinteger(L, 2);
	for (int index : { -2, 2 }) {
		EXPECT_EQ(run(L, "finalized = nil"), "");
		LuaManager::finalize(L, index);
		EXPECT_EQ(lua_gettop(L), 3);
		EXPECT_EQ(eval(L, "finalized == marker"), "true") << index;
	}
}

TEST_F(LuaManagerTest, LoadModeAndSingleton) {
	EXPECT_EQ(LuaManager::get_singleton(), &manager);
	EXPECT_EQ(manager.get_load_mode(), LuaManager::MODE_FILESYSTEM);
	manager.set_load_mode(LuaManager::MODE_FILESYSTEM_DATABASE);
	EXPECT_EQ(manager.get_load_mode(), LuaManager::MODE_FILESYSTEM_DATABASE);
	{
		LuaManager other;
		EXPECT_EQ(LuaManager::get_singleton(), &other);
	}
	// A destroyed manager is not handed out.
	EXPECT_EQ(LuaManager::get_singleton(), nullptr);
}

// The manager and the factory it holds are the engine's: a script's own
// would take their place (and, collected, clear the frame end's collector
// step), and a delete would free the engine's.
TEST_F(LuaManagerTest, ScriptsNeitherMakeNorDeleteTheManagerOrItsFactory) {
	ASSERT_EQ(Main::frame_end_func, &LuaManager::step_collector);
	LuaIAPIFactory *factory = LuaIAPIFactory::get_singleton();
	ASSERT_NE(factory, nullptr);
	for (const char *code : { "LuaManager()", "LuaManager:new()", "LuaManager:new_local()", "LuaManager:get_singleton():delete()",
				 "LuaIAPIFactory()", "LuaIAPIFactory:new()", "LuaIAPIFactory:get_singleton():delete()" }) {
		EXPECT_NE(run(L, code), "") << code;
	}
	lua_gc(L, LUA_GCCOLLECT, 0);
	EXPECT_EQ(LuaManager::get_singleton(), &manager);
	EXPECT_EQ(LuaIAPIFactory::get_singleton(), factory);
	EXPECT_EQ(Main::frame_end_func, &LuaManager::step_collector);
}

/* Stack guards */

TEST_F(LuaManagerTest, RetopRestoresTheHeightItRecorded) {
	struct Case {
		int p_top;
		int change; // values pushed (or popped) in between
		int restored;
	};
	// The stack holds 3 values when each guard is made.
	const Case cases[] = {
		{ LUA_REGISTRYINDEX, 2, 3 },
		{ LUA_REGISTRYINDEX, -2, 3 },
		{ -1, 2, 3 }, // relative: the top position
		{ -2, 0, 2 },
		{ -3, 1, 1 },
		{ -10, 0, 0 }, // below the bottom: the empty stack
		{ 1, 1, 1 },
		{ 5, 0, 5 },
	};
	for (const Case &c : cases) {
		lua_settop(L, 0);
		for (int i = 0; i < 3; i++) {
			lua_pushinteger(L, i);
		}
		{
			LuaManager::retop guard(L, c.p_top);
			if (c.change >= 0) {
				for (int i = 0; i < c.change; i++) {
					lua_pushboolean(L, 1);
				}
			} else {
				lua_pop(L, -c.change);
			}
		}
		EXPECT_EQ(lua_gettop(L), c.restored) << c.p_top << " " << c.change;
	}
}

TEST_F(LuaManagerTest, PtopReportsAnUnbalancedStack) {
	int before = LuaManager::ptop::tcount;
	ErrorCapture cap;
	{
		LuaManager::ptop guard(L);
		lua_pushinteger(L, 1);
		lua_pop(L, 1);
	}
	EXPECT_EQ(cap.count(), 0u);
	{
		LuaManager::ptop guard(L);
		lua_pushinteger(L, 1);
	}
	EXPECT_EQ(LuaManager::ptop::tcount, before + 2);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' top != lua_gettop(ls) ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "lua/lua_manager.cpp");
}

} // namespace
