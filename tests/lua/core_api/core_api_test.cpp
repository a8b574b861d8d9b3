// The script API's core value types, object model and platform classes as
// scripts see them: every test function of the scripts is one case, run in
// the engine's own state.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <memory>

#include "../api_script_cases.h"
#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/time_posix.h"
#include "fileio/iapi_data.h"
#include "fileio/iapi_db_file.h"
#include "lua/prelude_harness.h"
#include "types/global_vars.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

const char *const SCRIPTS[] = { "api_containers.lua", "api_object.lua", "api_platform.lua" };

// md5_of(path): the digest that the system's md5sum prints for the file.
int lua_md5_of(lua_State *L) {
	std::string command = std::string("md5sum '") + luaL_checkstring(L, 1) + "'";
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe) {
		return luaL_error(L, "md5sum cannot be run");
	}
	char digest[33] = {};
	size_t got = fread(digest, 1, 32, pipe);
	pclose(pipe);
	if (got != 32) {
		return luaL_error(L, "md5sum gave no digest");
	}
	lua_pushstring(L, digest);
	return 1;
}

// What start-up makes before the Lua state: the persistence registry, an
// object database and the settings store.
struct StartupObjects {
	lua_test::TempDir db_dir;
	std::unique_ptr<IAPI_Persist> persist;
	std::unique_ptr<IAPI_DB_File> db;
	IRef<GlobalVars> settings;
	Time *own_time = nullptr;

	StartupObjects() {
		ErrorCapture quiet;
		persist.reset(new IAPI_Persist);
		db.reset(new IAPI_DB_File(String::utf8(db_dir.str().c_str())));
		persist->set_db(db.get());
		persist->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(), "");
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		// The performance areas read the clock.
		if (!Time::get_singleton()) {
			own_time = memnew(TimePosix);
		}
	}
	~StartupObjects() {
		ErrorCapture quiet;
		if (own_time) {
			memdelete(own_time);
		}
		settings.clear();
		persist->set_db(nullptr);
		db.reset();
		persist.reset();
	}
};

class CoreApiScript : public StartupObjects, public ScriptCase, public ::testing::WithParamInterface<std::string> {
protected:
	DirAccess *(*saved_dir)() = DirAccess::instance_func;

	// Directories are listed through the platform's driver, as the game's.
	void prepare(lua_State *p_L) override {
		DirAccessDirent::set_as_default();
		lua_register(p_L, "md5_of", lua_md5_of);
	}
	~CoreApiScript() override { DirAccess::instance_func = saved_dir; }
};

TEST_P(CoreApiScript, Case) {
	std::pair<std::string, std::string> parts = api_case_parts(GetParam());
	run_case(parts.first, parts.second);
}

INSTANTIATE_TEST_SUITE_P(Lua, CoreApiScript, ::testing::ValuesIn(api_cases(SCRIPTS)), api_case_name);

// A script that cannot be found or read would silently give no cases.
TEST(CoreApiScripts, AreFound) {
	for (const char *script : SCRIPTS) {
		EXPECT_GT(lua_cases(script).size(), 2u) << script << " in " << scripts_dir();
	}
}

} // namespace
