#ifndef TESTS_LUA_PRELUDE_HARNESS_H
#define TESTS_LUA_PRELUDE_HARNESS_H

// Runs the Lua test scripts of tests/lua/scripts inside the engine's own Lua
// state (made by LuaManager, so with the script API and the prelude the
// program carries) through the engine's file loader. A script returns a
// table of test functions, each defined on a line of its own as
// "function T.<name>()"; every function is one GoogleTest case run in a
// fresh state.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "lua/lua_manager.h"
#include "lua_test_support.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/variant.h"

namespace prelude_test {

// Absolute, so that the engine's loader takes it as it is.
inline std::string scripts_dir() {
	const char *root = getenv("ENGINE_SOURCE_DIR");
	std::error_code ec;
	std::filesystem::path dir = std::filesystem::absolute(std::string(root ? root : ".") + "/tests/lua/scripts", ec);
	return dir.lexically_normal().string();
}

// The test function names of a script, in file order.
inline std::vector<std::string> lua_cases(const std::string &p_script) {
	std::vector<std::string> names;
	std::ifstream in(scripts_dir() + "/" + p_script);
	const std::string prefix = "function T.";
	std::string line;
	while (std::getline(in, line)) {
		if (line.compare(0, prefix.size(), prefix) != 0) {
			continue;
		}
		size_t end = line.find('(', prefix.size());
		if (end != std::string::npos && end > prefix.size()) {
			names.push_back(line.substr(prefix.size(), end - prefix.size()));
		}
	}
	return names;
}

inline std::string case_name(const ::testing::TestParamInfo<std::string> &p_info) {
	return p_info.param;
}

// Message handler of the cases: the message with the traceback.
inline int traceback_handler(lua_State *L) {
	lua_getglobal(L, "debug");
	lua_getfield(L, -1, "traceback");
	lua_pushvalue(L, 1);
	lua_pushinteger(L, 2);
	lua_call(L, 2, 1);
	return 1;
}

// What the Lua side reaches of the fixture.
struct HarnessState {
	ErrorCapture *capture = nullptr;
	std::string dir;
};

inline HarnessState &harness() {
	static HarnessState state;
	return state;
}

// engine_reports(): the messages of the engine's error reports so far.
inline int lua_engine_reports(lua_State *L) {
	lua_newtable(L);
	if (harness().capture) {
		int i = 1;
		for (const std::string &message : harness().capture->messages()) {
			lua_pushlstring(L, message.data(), message.size());
			lua_rawseti(L, -2, i++);
		}
	}
	return 1;
}

// engine_report_files(): the source files of those reports.
inline int lua_engine_report_files(lua_State *L) {
	lua_newtable(L);
	if (harness().capture) {
		int i = 1;
		for (const auto &report : harness().capture->reports()) {
			lua_pushlstring(L, report.file.data(), report.file.size());
			lua_rawseti(L, -2, i++);
		}
	}
	return 1;
}

inline int lua_clear_engine_reports(lua_State *) {
	if (harness().capture) {
		harness().capture->clear();
	}
	return 0;
}

// write_test_file(relative path, text): a file below the test's "res://".
inline int lua_write_test_file(lua_State *L) {
	size_t length = 0;
	const char *name = luaL_checkstring(L, 1);
	const char *text = luaL_checklstring(L, 2, &length);
	lua_test::write_file(harness().dir + "/" + name, std::string(text, length));
	return 0;
}

// byte_array_variant(text): a Variant BYTE_ARRAY of the text's bytes, owned
// by Lua, as the object database hands out stored scripts.
inline int lua_byte_array_variant(lua_State *L) {
	size_t length = 0;
	const char *text = luaL_checklstring(L, 1, &length);
	Variant *value = memnew(Variant(Variant::BYTE_ARRAY, (int)length));
	for (size_t i = 0; i < length; i++) {
		value->array_set_byte((int)i, (Uint8)text[i]);
	}
	tolua_pushusertype(L, value, "Variant");
	tolua_register_gc(L, lua_gettop(L));
	return 1;
}

class ScriptCase : public ::testing::Test {
protected:
	lua_test::TempDir dir;
	lua_test::ResourceRoot res{ dir.str() };
	ErrorCapture cap;
	LuaManager manager;
	lua_State *L = nullptr;

	// Registers what one suite's scripts need beyond the harness.
	virtual void prepare(lua_State *) {}

	void SetUp() override {
		harness().capture = &cap;
		harness().dir = dir.str();
		L = manager.get_lua_state();
		ASSERT_NE(L, nullptr);
		lua_register(L, "engine_reports", lua_engine_reports);
		lua_register(L, "engine_report_files", lua_engine_report_files);
		lua_register(L, "clear_engine_reports", lua_clear_engine_reports);
		lua_register(L, "write_test_file", lua_write_test_file);
		lua_register(L, "byte_array_variant", lua_byte_array_variant);
		lua_pushstring(L, dir.str().c_str());
		lua_setglobal(L, "TEST_DIR");
		prepare(L);
	}

	void TearDown() override {
		if (L) {
			lua_close(L);
		}
		harness().capture = nullptr;
	}

	// Compiles a script file with the engine's loader and runs it, leaving
	// p_nresults results.
	bool run_file(const std::string &p_path, int p_nresults) {
		String error;
		if (manager.load_file(L, String::utf8(p_path.c_str()), error) != OK) {
			ADD_FAILURE() << p_path << ": " << lua_test::str(error);
			return false;
		}
		if (lua_pcall(L, 0, p_nresults, 0) != 0) {
			ADD_FAILURE() << p_path << ": " << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)");
			lua_pop(L, 1);
			return false;
		}
		return true;
	}

	void run_case(const std::string &p_script, const std::string &p_name) {
		if (!run_file(scripts_dir() + "/check.lua", 0) || !run_file(scripts_dir() + "/" + p_script, 1)) {
			return;
		}
		ASSERT_TRUE(lua_istable(L, -1)) << p_script << " returns no table of tests";
		lua_pushcfunction(L, traceback_handler);
		lua_getfield(L, -2, p_name.c_str());
		ASSERT_TRUE(lua_isfunction(L, -1)) << p_name;
		// The reports of the set-up are not the case's.
		cap.clear();
		if (lua_pcall(L, 0, 0, -2) != 0) {
			ADD_FAILURE() << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
			lua_pop(L, 1);
		}
		lua_pop(L, 2);
		EXPECT_EQ(lua_gettop(L), 0);
	}
};

} // namespace prelude_test

#endif
