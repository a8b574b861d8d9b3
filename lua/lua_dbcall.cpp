/*
 * Wraps tolua_pcall_unwinding with a message handler looked up by global name on each call.
 */
#include "lua/lua_dbcall.h"

#include "lua/lua_deferred.h"

int lua_dbcall(lua_State *p_state, int p_nargs, int p_nresults, const String &p_handler) {
	int func = lua_gettop(p_state) - p_nargs;
	{
		CharString name = p_handler.utf8();
		lua_getglobal(p_state, name.get_data());
	}
	lua_insert(p_state, func);
	// The insert shifted the function to func + 1, so func now indexes the handler.
	int handler = lua_isnil(p_state, func) ? 0 : func;
	int status = tolua_pcall_unwinding(p_state, p_nargs, p_nresults, handler);
	if (status == 0) {
		lua_remove(p_state, func);
	}
	return status;
}
