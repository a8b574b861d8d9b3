// The program entry: arguments (from the command line or the "cmdline"
// file), start-up, and the main script, inside which the whole game runs.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "lua/lua_manager.h"
#include "lua/lua_text.h"
#include "main/setup_sdl.h"
#include "types/global_vars.h"
#include "fileio/iapi_data.h"
#include "types/iapi/iapi_persist.h"

namespace {

// The argument vector read from "cmdline"; it lives as long as the process.
char **cmdline_argv = nullptr;

// Builds the argument vector from the open "cmdline" file: the program name,
// then one argument per line (without its LF or CR LF), up to the end of the
// file or the first empty line. Each read takes at most 255 bytes, so a
// longer line becomes several arguments. Gives the argument count.
int read_cmdline(FILE *p_file, char *p_program) {
	int capacity = 8;
	int count = 0;
	char **args = static_cast<char **>(malloc(sizeof(char *) * (size_t)capacity));
	if (!args) {
		return 0;
	}
	args[count++] = p_program;

	char line[256];
	while (true) {
		if (count == capacity) {
			char **grown = static_cast<char **>(realloc(args, sizeof(char *) * (size_t)(capacity + 8)));
			if (!grown) {
				break;
			}
			args = grown;
			capacity += 8;
		}
		if (!fgets(line, sizeof(line), p_file)) {
			break;
		}
		if (line[0] == 0 || line[0] == '\n' || line[0] == '\r') {
			break;
		}
		size_t length = strlen(line);
		if (length > 0 && line[length - 1] == '\n') {
			line[--length] = 0;
			if (length > 0 && line[length - 1] == '\r') {
				line[--length] = 0;
			}
		}
		char *copy = static_cast<char *>(malloc(length + 1));
		if (!copy) {
			break;
		}
		memcpy(copy, line, length + 1);
		args[count++] = copy;
	}
	if (count == capacity) {
		char **grown = static_cast<char **>(realloc(args, sizeof(char *) * (size_t)(capacity + 8)));
		if (!grown) {
			// No room for the terminator: give up the last argument.
			count--;
		} else {
			args = grown;
		}
	}
	args[count] = nullptr;
	cmdline_argv = args;
	return count;
}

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
		argc = read_cmdline(file, argc > 0 && argv[0] ? argv[0] : empty_name);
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
