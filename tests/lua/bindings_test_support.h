#ifndef TESTS_LUA_BINDINGS_TEST_SUPPORT_H
#define TESTS_LUA_BINDINGS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bindings_test_types.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_test_support.h"
#include "support/error_capture.h"
#include "types/iapi/test_owner.h"

// The test classes' registration (generated from tests/lua/api).
void corvane_test_api_declare_types(lua_State *tolua_S);
void corvane_test_api_register(lua_State *tolua_S);

// A state with the script API and the test classes, and a record owner for
// engine objects. The state is closed before the owner goes.
class BindingsTest : public ::testing::Test {
protected:
	std::unique_ptr<TestOwner> owner;
	lua_State *L = nullptr;

	void SetUp() override {
		owner.reset(new TestOwner);
		test_events().clear();
		L = lua_newstate(lua_alloc, nullptr);
		for (lua_CFunction open : { luaopen_base, luaopen_table, luaopen_string, luaopen_math, luaopen_debug, luaopen_os, luaopen_io }) {
			lua_pushcfunction(L, open);
			lua_call(L, 0, 0);
		}
		tolua_corvane_open(L);
		corvane_test_api_declare_types(L);
		tolua_module(L, nullptr, 0);
		tolua_beginmodule(L, nullptr);
		corvane_test_api_register(L);
		tolua_endmodule(L);
		// What the class system's finalizer would do: call every
		// __finalize__ of the instance once.
		lua_test::run(L, "finalized = {} class = { finalize = function(o)"
						 " local f = o.__finalize__ if f then f(o) end table.insert(finalized, tostring(o.name)) end }");
	}

	void TearDown() override {
		if (L) {
			lua_close(L);
			L = nullptr;
		}
		owner.reset();
	}

	std::string run(const std::string &p_code) { return lua_test::run(L, p_code); }
	std::string eval(const std::string &p_expression) { return lua_test::eval(L, p_expression); }
	void gc() { lua_gc(L, LUA_GCCOLLECT, 0); }

	// The engine object in the global p_name.
	IRef<IObj> global_object(const char *p_name) {
		lua_getglobal(L, p_name);
		IRef<IObj> ref = tolua_toiobj(L, -1, nullptr);
		lua_pop(L, 1);
		return ref;
	}

	int box_count() {
		return std::stoi(eval("(function() local n = 0 for k, v in pairs(debug.getregistry().tolua_irefbox) do n = n + 1 end return n end)()"));
	}
};

// A case of a script suite: the test's name and the Lua it runs.
struct ScriptCase {
	const char *name;
	const char *script;
};

inline void PrintTo(const ScriptCase &p_case, std::ostream *r_out) {
	*r_out << p_case.name;
}

// Names each instance of a script suite after its case.
inline std::string script_case_name(const ::testing::TestParamInfo<ScriptCase> &p_info) {
	return std::string(p_info.param.name);
}

// Helpers a suite's cases may use: refused(text, f) holds when f raises an
// error that says text.
const char *const REFUSED_HELPER = R"(
function refused(text, f)
	local ok, e = pcall(f)
	assert(not ok, 'not refused: ' .. text)
	assert(string.find(e, text, 1, true), e)
end
)";

// A suite of script cases, each run under the sanitizers in a state of its
// own after the suite's helpers (chunks run in order), with the engine's
// reports of the calls that fail on purpose kept quiet.
class ScriptCaseTest : public BindingsTest, public ::testing::WithParamInterface<ScriptCase> {
	std::vector<const char *> helpers;

protected:
	ErrorCapture quiet;

	explicit ScriptCaseTest(std::initializer_list<const char *> p_helpers) :
			helpers(p_helpers) {}

	// Globals the helpers or the cases read, set before the helpers run.
	virtual void set_globals() {}

	void SetUp() override {
		BindingsTest::SetUp();
		set_globals();
		for (const char *chunk : helpers) {
			ASSERT_EQ(run(chunk), "");
		}
	}

	// Runs the case's script, then collects twice so that what it left
	// is finalized while the state is still open.
	void run_case() {
		EXPECT_EQ(run(GetParam().script), "");
		gc();
		gc();
	}
};

// A script suite whose cases may write files: TEST_DIR names a directory of
// the case's own.
class ScriptCaseInDirTest : public ScriptCaseTest {
protected:
	lua_test::TempDir dir;

	using ScriptCaseTest::ScriptCaseTest;

	void set_globals() override {
		lua_pushstring(L, dir.str().c_str());
		lua_setglobal(L, "TEST_DIR");
	}
};

// How many objects Lua owns: the entries of the registry's "tolua_gc".
inline int gc_entries(lua_State *L) {
	lua_pushstring(L, "tolua_gc");
	lua_rawget(L, LUA_REGISTRYINDEX);
	int n = 0;
	lua_pushnil(L);
	while (lua_next(L, -2)) {
		n++;
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	return n;
}

#endif
