// The program entry: arguments (from the command line or the "cmdline"
// file), start-up, and the main script, inside which the whole game runs.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "lua/lua_manager.h"
#include "main/cmdline_file.h"
#include "main/setup_sdl.h"
#include "types/global_vars.h"
#include "fileio/iapi_data.h"
#include "types/iapi/iapi_persist.h"
#include "types/string/lua_text.h"

namespace {

// The argument vector read from "cmdline"; it lives as long as the process.
char **cmdline_argv = nullptr;

bool ends_with_lua(const char *p_text) {
	size_t length = strlen(p_text);
	return length >= 4 && strcmp(p_text + length - 4, ".lua") == 0;
}

// Whether the prelude's require ran the script to its end: it then holds
// the script's result (true for none) under the resolved name. A missing
// script or one that did not compile leaves no entry.
bool script_ran(lua_State *p_state, const String &p_script) {
	String resolved = p_script;
	bool keep = p_script.length() > 0 && (p_script[0] == '/' || (p_script.length() > 1 && p_script[1] == ':') || p_script.find("res://") == 0);
	if (!keep) {
		resolved = String("res://") + p_script;
	}
	LuaManager::retop guard(p_state, LUA_REGISTRYINDEX);
	lua_getglobal(p_state, "_global_scripts");
	if (!lua_istable(p_state, -1)) {
		return false;
	}
	CharString name = resolved.utf8();
	lua_pushlstring(p_state, name.get_data(), (size_t)name.length());
	lua_rawget(p_state, -2);
	return !lua_isnil(p_state, -1);
}

} // namespace

int main(int argc, char **argv) {
	if (argc <= 1) {
		FILE *file = fopen("cmdline", "rb");
		if (!file) {
			return 1;
		}
		static char empty_name[] = "";
		argc = read_cmdline(file, argc > 0 && argv[0] ? argv[0] : empty_name, &cmdline_argv);
		argv = cmdline_argv;
		fclose(file);
		if (argc == 0) {
			return 1;
		}
	}

	init_sdl(argc, argv);

	IAPI_Persist::get_singleton()->register_type("IAPIData", IAPIData::_iapi_default_instance_func, false, IAPI::MethodInfo(""), "");

	String main_script = argc > 1 && ends_with_lua(argv[1]) ? lua_text(argv[1]) : String("res://main.lua");

	bool ran;
	{
		LuaManager manager;
		String mode = GlobalVars::get_singleton()->get("script_load_mode").get_string();
		manager.set_load_mode(mode == "database" ? LuaManager::MODE_DATABASE : LuaManager::MODE_FILESYSTEM);
		// Creates the Lua state: libraries, script API, prelude.
		manager.load_args(argc, argv, nullptr);
		String error;
		Error err = manager.require(main_script, error);
		ran = err == OK && script_ran(manager.get_lua_state(), main_script);
	}
	// A main script that is missing, does not compile or fails is not
	// success; the prelude or the message handler has printed why.
	return ran ? 0 : 1;
}
