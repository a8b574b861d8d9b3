#ifndef LUA_LUA_DBCALL_H
#define LUA_LUA_DBCALL_H

#include <lua.hpp>

#include "types/string/ustring.h"

// Protected call of the function below the p_nargs arguments on the top of
// the stack, with the global named p_handler as the message handler (none
// when that global is nil). On success exactly the p_nresults results stand
// where the function stood; on failure the handler's slot and the error value
// stay on the stack for the caller to drop. Returns the lua_pcall status.
int lua_dbcall(lua_State *p_state, int p_nargs, int p_nresults, const String &p_handler);

#endif
