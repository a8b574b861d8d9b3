#ifndef LUA_BINDINGS_CORVANE_OBJECT_H
#define LUA_BINDINGS_CORVANE_OBJECT_H

// Engine objects and values crossing into Lua: the conversions live with the
// rest of the value conversion.
#include "lua/lua_value.h"

#endif
