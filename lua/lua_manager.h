#ifndef LUA_LUA_MANAGER_H
#define LUA_LUA_MANAGER_H

#include <lua.hpp>

#include "lua/lua_iapi_factory.h"
#include "types/dvector.h"
#include "types/error_list.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

// Allocator of every Lua state the engine makes: all Lua memory comes from
// the engine's static pool. What it hands out counts towards the next
// collector step (LuaManager::count_made).
void *lua_alloc(void *p_data, void *p_block, size_t p_old_size, size_t p_new_size);

// Owner of the engine's one Lua state (main thread only). It compiles and
// runs scripts from files and byte arrays, remembers where the prelude's
// `require` looks for scripts and publishes the program's arguments.
class LuaManager {
public:
	enum LoadMode : int {
		MODE_FILESYSTEM,
		MODE_DATABASE,
		MODE_FILESYSTEM_DATABASE,
	};

	// Restores the stack height when it goes out of scope: the height at
	// creation for LUA_REGISTRYINDEX, the absolute position of a relative
	// (negative) index, or the given height.
	class retop {
		int top;
		lua_State *ls;

	public:
		retop(lua_State *p_state, int p_top);
		~retop();
	};

	// Reports when the stack height at the end of its scope differs from the
	// height at its creation.
	class ptop {
		int id;
		int top;
		lua_State *ls;

	public:
		// Number of guards ever made; each takes the next number as its id.
		static int tcount;

		ptop(lua_State *p_state);
		~ptop();
	};

private:
	static LuaManager *instance;

	lua_State *lua_state;
	// The Lua-defined engine types live and die with the manager.
	LuaIAPIFactory iapi_factory;
	LoadMode load_mode;

public:
	static LuaManager *get_singleton();

	void set_load_mode(LoadMode p_mode);
	LoadMode get_load_mode() const;

	// A new, complete state: engine allocator, the registry table
	// ".script_cache", the standard libraries except the package library,
	// and the script API with the prelude. Not stored in the manager.
	lua_State *create_lua_state();
	// The manager's state, created on first use.
	lua_State *get_lua_state();

	// Compiles a script file. Paths without an absolute or drive prefix and
	// without a three-letter scheme get "res://" in front; the path used is
	// the chunk name. Files whose path holds ".lua" nowhere are read
	// scrambled. OK with the chunk pushed; ERR_FILE_CANT_OPEN or
	// ERR_FILE_UNRECOGNIZED (message in p_error) with nothing pushed.
	Error load_file(lua_State *p_state, const String &p_path, String &p_error);
	// Compiles a byte array: 0 with the chunk pushed, or the Lua load status
	// with the message in p_error and nothing pushed.
	int load_buffer(lua_State *p_state, const DVector<Uint8> &p_code, const String &p_chunk_name, String &p_error);

	// Compile, then call with p_nresults results under "print_traceback". A
	// nonzero p_env_index names the table that becomes the chunk's
	// environment. A failed call is raised again unless p_no_raise.
	int do_file(lua_State *p_state, const String &p_path, int p_nresults, String &p_error, int p_env_index, bool p_no_raise);
	int do_buffer(lua_State *p_state, const DVector<Uint8> &p_code, const String &p_chunk_name, int p_nresults, String &p_error, int p_env_index, bool p_no_raise);

	// Publishes the arguments as the global table `arg`: argument i at index
	// i - 1, so the program name is at -1. A null p_state means the
	// manager's state.
	void load_args(int p_argc, char **p_argv, lua_State *p_state);

	// Runs the prelude's `require` on p_name in the manager's state.
	Error require(const String &p_name, String &p_error);

	// Runs `class.finalize` on the value at p_index, unprotected.
	static void finalize(lua_State *p_state, int p_index);

	// Lua paces its collector by its own heap alone, and between its cycles
	// it waits until that heap has doubled. What scripts make each frame and
	// drop (vectors, matrices, colours) is engine memory that Lua owns
	// through userdata of a few bytes, plus the records tolua keeps of each
	// in tables that keep their peak size: the garbage one pause let pile up
	// grew those tables and with them the next pause, and a game left
	// running grew without bound. So the frame loop runs a collector step at
	// the end of every frame, sized to what was made since the last one: the
	// bytes Lua allocated and the engine memory handed to its collector,
	// each object with what it holds (tolua_hand_over). A frame that makes
	// nothing costs nothing.
	//
	// Counts p_bytes made towards the next step (main thread only).
	static void count_made(size_t p_bytes);
	// The step: one kilobyte of collection for each kilobyte made (the rest
	// carried to the next), on the manager's state; a step ends early when
	// it completes a collection cycle. Installed as the frame loop's
	// end-of-frame function by the constructor.
	static void step_collector();

	// Registers the script resource type "ScriptLua"; the state is created
	// on first need.
	LuaManager();
	// Releases the Lua-defined types; the state stays open.
	~LuaManager();
};

#endif
