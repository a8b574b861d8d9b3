#include "lua/lua_manager.h"

#include "lua/lua_deferred.h"

#include <climits>

#include "lua/bindings/corvane.h"
#include "lua/lua_dbcall.h"
#include "lua/script_lua.h"
#include "main/main.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/iapi/iapi_persist.h"
#include "types/string/lua_text.h"

namespace {

// What the file reader feeds the compiler from: at most one buffer of the
// file at a time.
struct ReaderContext {
	FileAccess *file;
	Uint8 buffer[256];
};

const char *reader(lua_State *, void *p_data, size_t *p_size) {
	ReaderContext *ctx = static_cast<ReaderContext *>(p_data);
	if (ctx->file->eof_reached()) {
		*p_size = 0;
		return nullptr;
	}
	Uint32 length = ctx->file->get_len();
	Uint32 position = ctx->file->get_pos();
	Uint32 count = length > position ? MIN(length - position, (Uint32)sizeof(ctx->buffer)) : 0;
	if (count > 0) {
		ctx->file->get_buffer(ctx->buffer, (int)count);
	}
	*p_size = count;
	return reinterpret_cast<const char *>(ctx->buffer);
}

// Paths that are absolute, carry a drive letter or a three-letter scheme
// ("res://", "tex://") are used as given; all others live below "res://".
bool needs_res_prefix(const String &p_path) {
	int length = p_path.length();
	const String::CharType *s = p_path.c_str();
	String::CharType c0 = length > 0 ? s[0] : 0;
	String::CharType c1 = length > 1 ? s[1] : 0;
	String::CharType c2 = length > 2 ? s[2] : 0;
	if (c0 == '/') {
		return false;
	}
	if (c1 == ':' && (c2 == '/' || c2 == '\\')) {
		return false;
	}
	if (p_path.find("://") == 3) {
		return false;
	}
	return true;
}

void report(int p_line, const String &p_message) {
	CharString text = p_message.utf8();
	print_error(__FILE__, p_line, text.get_data());
}

// A negative index that is not a pseudo-index, made absolute.
int absolute_index(lua_State *p_state, int p_index) {
	if (p_index < 0 && p_index > LUA_REGISTRYINDEX) {
		return lua_gettop(p_state) + p_index + 1;
	}
	return p_index;
}

// Everything a new state gets before any script runs, in one protected call:
// a failure (out of memory, a registration error) is reported instead of
// ending the process.
int set_up_state(lua_State *p_state) {
	// Weak-valued cache whose missing keys read the globals.
	lua_pushstring(p_state, ".script_cache");
	lua_newtable(p_state);
	lua_newtable(p_state);
	lua_pushstring(p_state, "__mode");
	lua_pushstring(p_state, "v");
	lua_rawset(p_state, -3);
	lua_pushstring(p_state, "__index");
	lua_pushvalue(p_state, LUA_GLOBALSINDEX);
	lua_rawset(p_state, -3);
	lua_setmetatable(p_state, -2);
	lua_rawset(p_state, LUA_REGISTRYINDEX);

	// No package library: scripts load modules through the prelude's
	// `require`, which follows the engine's load modes.
	static const lua_CFunction libraries[] = {
		luaopen_base,
		luaopen_table,
		luaopen_string,
		luaopen_math,
		luaopen_debug,
		luaopen_os,
		luaopen_io,
	};
	for (lua_CFunction open : libraries) {
		lua_pushcfunction(p_state, open);
		lua_call(p_state, 0, 0);
	}

	tolua_corvane_open(p_state);
	return 0;
}

// Bytes made since the last collector step (see LuaManager::count_made).
size_t made_bytes = 0;

} // namespace

void *lua_alloc(void *, void *p_block, size_t p_old_size, size_t p_new_size) {
	if (p_new_size == 0) {
		if (p_block) {
			// Lua's own blocks hold nothing a script was given as a handle,
			// and a free hook must not call into a state while it collects.
			Memory::free_static_unhooked(p_block);
		}
		return nullptr;
	}
	// A new block comes with an old size of 0.
	if (p_new_size > p_old_size) {
		LuaManager::count_made(p_new_size - p_old_size);
	}
	if (!p_block) {
		return Memory::alloc_static(p_new_size, "");
	}
	return Memory::realloc_static_unhooked(p_block, p_new_size);
}

void LuaManager::count_made(size_t p_bytes) {
	made_bytes += p_bytes;
}

void LuaManager::step_collector() {
	if (!instance || !instance->lua_state) {
		return;
	}
	size_t kilobytes = made_bytes / 1024;
	if (kilobytes > 0) {
		made_bytes %= 1024;
		// Whatever the step itself allocates (finalizers run by it) counts
		// towards the next one. A finalizer's error (a script's __gc) ends
		// the step, reported, and never the frame loop.
		int step = kilobytes > (size_t)INT_MAX ? INT_MAX : (int)kilobytes;
		tolua_run_protected(instance->lua_state, [](lua_State *p_state, void *p_step) { lua_gc(p_state, LUA_GCSTEP, *static_cast<int *>(p_step)); },
				&step);
	}
	// The frame's pass is over: errors of overrides the loop ran, kept for
	// the script's call that runs the loop, are reported now (that call
	// returns only when the game ends), and what scripts deleted or the
	// collector took during the pass is freed.
	tolua_report_kept_errors(instance->lua_state);
	tolua_free_deferred(instance->lua_state);
}

/* LuaManager::retop */

LuaManager::retop::retop(lua_State *p_state, int p_top) :
		ls(p_state) {
	int height = lua_gettop(ls);
	if (p_top == LUA_REGISTRYINDEX) {
		top = height;
	} else if (p_top < 0) {
		// A relative index: the position it names, never below the bottom.
		top = MAX(height + p_top + 1, 0);
	} else {
		top = p_top;
	}
}

LuaManager::retop::~retop() {
	int height = lua_gettop(ls);
	// Growing the stack needs room for the nils that fill it.
	if (top > height && !lua_checkstack(ls, top - height)) {
		return;
	}
	lua_settop(ls, top);
}

/* LuaManager::ptop */

int LuaManager::ptop::tcount = 0;

LuaManager::ptop::ptop(lua_State *p_state) :
		ls(p_state) {
	id = ++tcount;
	top = lua_gettop(ls);
}

LuaManager::ptop::~ptop() {
	if (top != lua_gettop(ls)) {
		ERR_REPORT_COND("top != lua_gettop(ls)");
	}
}

/* LuaManager */

LuaManager *LuaManager::instance = nullptr;

LuaManager *LuaManager::get_singleton() {
	return instance;
}

void LuaManager::set_load_mode(LoadMode p_mode) {
	load_mode = p_mode;
}

LuaManager::LoadMode LuaManager::get_load_mode() const {
	return load_mode;
}

lua_State *LuaManager::create_lua_state() {
	lua_State *state = lua_newstate(lua_alloc, nullptr);
	ERR_FAIL_COND_V(!state, nullptr, "!state", "__null");
	if (lua_cpcall(state, set_up_state, nullptr) != 0) {
		String message = lua_isstring(state, -1) ? lua_text(lua_tostring(state, -1)) : String("(error object is not a string)");
		report(__LINE__, String("Lua state set-up failed: ") + message);
		lua_pop(state, 1);
	}
	return state;
}

lua_State *LuaManager::get_lua_state() {
	if (!lua_state) {
		lua_state = create_lua_state();
	}
	return lua_state;
}

Error LuaManager::load_file(lua_State *p_state, const String &p_path, String &p_error) {
	String path = needs_res_prefix(p_path) ? String("res://") + p_path : p_path;

	FileAccess *file = FileAccess::create();
	if (file && p_path.find(".lua") == -1) {
		file->set_encrypt(true);
	}

	if (file && file->open(path, FileAccess::READ) == OK) {
		ReaderContext context;
		context.file = file;
		int status;
		{
			CharString chunk_name = path.utf8();
			status = lua_load(p_state, reader, &context, chunk_name.get_data());
		}
		memdelete(file);
		if (status == 0) {
			return OK;
		}
		p_error = lua_text(lua_tostring(p_state, -1));
		report(__LINE__, String("error loading: ") + p_error);
		lua_pop(p_state, 1);
		return ERR_FILE_UNRECOGNIZED;
	}

	if (file) {
		memdelete(file);
	}
	p_error = String("Unable to open file ") + path;
	report(__LINE__, p_error);
	return ERR_FILE_CANT_OPEN;
}

int LuaManager::load_buffer(lua_State *p_state, const DVector<Uint8> &p_code, const String &p_chunk_name, String &p_error) {
	int status;
	{
		CharString chunk_name = p_chunk_name.utf8();
		int size = p_code.size();
		DVectorRead<Uint8> guard(p_code);
		const Uint8 *bytes = guard.ptr();
		status = luaL_loadbuffer(p_state, bytes ? reinterpret_cast<const char *>(bytes) : "", bytes ? (size_t)size : 0, chunk_name.get_data());
	}
	if (status == 0) {
		return 0;
	}
	p_error = lua_text(lua_tostring(p_state, -1));
	report(__LINE__, String("error loading: ") + p_error);
	lua_pop(p_state, 1);
	return status;
}

namespace {

// The common part of do_file and do_buffer, with the chunk on the top.
int run_chunk(lua_State *p_state, int p_nresults, int p_env_index, bool p_no_raise) {
	if (p_env_index != 0) {
		lua_pushvalue(p_state, p_env_index);
		lua_setfenv(p_state, -2);
	}
	int status;
	{
		String handler("print_traceback");
		status = lua_dbcall(p_state, 0, p_nresults, handler);
	}
	tolua_free_deferred_at_top(p_state);
	if (status != 0 && !p_no_raise) {
		lua_error(p_state);
	}
	return status;
}

} // namespace

int LuaManager::do_file(lua_State *p_state, const String &p_path, int p_nresults, String &p_error, int p_env_index, bool p_no_raise) {
	int env = absolute_index(p_state, p_env_index);
	// Anything but a table as the environment would corrupt the chunk.
	ERR_FAIL_COND_V(env != 0 && !lua_istable(p_state, env), ERR_INVALID_PARAMETER, "!lua_istable(p_state, p_env_index)", "ERR_INVALID_PARAMETER");
	Error err = load_file(p_state, p_path, p_error);
	if (err != OK) {
		return err;
	}
	return run_chunk(p_state, p_nresults, env, p_no_raise);
}

int LuaManager::do_buffer(lua_State *p_state, const DVector<Uint8> &p_code, const String &p_chunk_name, int p_nresults, String &p_error, int p_env_index, bool p_no_raise) {
	int env = absolute_index(p_state, p_env_index);
	ERR_FAIL_COND_V(env != 0 && !lua_istable(p_state, env), ERR_INVALID_PARAMETER, "!lua_istable(p_state, p_env_index)", "ERR_INVALID_PARAMETER");
	int status = load_buffer(p_state, p_code, p_chunk_name, p_error);
	if (status != 0) {
		return status;
	}
	return run_chunk(p_state, p_nresults, env, p_no_raise);
}

void LuaManager::load_args(int p_argc, char **p_argv, lua_State *p_state) {
	ERR_FAIL_COND(p_argc < 0 || (p_argc > 0 && !p_argv), "p_argc < 0 || (p_argc > 0 && !p_argv)");
	lua_State *state = p_state ? p_state : get_lua_state();
	ERR_FAIL_COND(!state, "!state");
	lua_createtable(state, p_argc, 0);
	for (int i = 0; i < p_argc; i++) {
		lua_pushstring(state, p_argv[i]);
		lua_rawseti(state, -2, i - 1);
	}
	lua_setglobal(state, "arg");
}

Error LuaManager::require(const String &p_name, String &p_error) {
	lua_State *state = get_lua_state();
	ERR_FAIL_COND_V(!state, ERR_UNCONFIGURED, "!state", "ERR_UNCONFIGURED");
	retop guard(state, LUA_REGISTRYINDEX);

	lua_getglobal(state, "require");
	ERR_FAIL_COND_V(lua_type(state, -1) == LUA_TNIL, ERR_BUG, "(lua_type(lua_state, (-1)) == 0)", "ERR_BUG");
	{
		CharString name = p_name.utf8();
		lua_pushstring(state, name.get_data());
	}
	lua_pushboolean(state, false);
	int status;
	{
		String handler("print_traceback");
		status = lua_dbcall(state, 2, 2, handler);
	}
	tolua_free_deferred_at_top(state);
	if (status == 0) {
		return OK;
	}
	int type = lua_type(state, -1);
	p_error = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_text(lua_tostring(state, -1)) : String();
	return FAILED;
}

void LuaManager::finalize(lua_State *p_state, int p_index) {
	int top = lua_gettop(p_state);
	int index = absolute_index(p_state, p_index);
	lua_getglobal(p_state, "class");
	lua_getfield(p_state, -1, "finalize");
	lua_pushvalue(p_state, index);
	lua_call(p_state, 1, 0);
	lua_settop(p_state, top);
}

LuaManager::LuaManager() :
		lua_state(nullptr),
		load_mode(MODE_FILESYSTEM) {
	instance = this;
	Main::frame_end_func = step_collector;
	// Script resources are created by type name, one live object per stored
	// script.
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND(!persist, "!IAPI_Persist::get_singleton()");
	persist->register_type("ScriptLua", ScriptLua::_iapi_default_instance_func, true, IAPI::MethodInfo(""), "");
}

LuaManager::~LuaManager() {
	if (instance == this) {
		instance = nullptr;
		if (Main::frame_end_func == step_collector) {
			Main::frame_end_func = nullptr;
		}
	}
}
