#ifndef LUA_BINDINGS_CORVANE_HELPERS_H
#define LUA_BINDINGS_CORVANE_HELPERS_H

#include <tolua++.h>

#include "types/string/lua_text.h"
#include "types/string/ustring.h"

// Conversions shared by the binding wrappers.

// A String argument: nil (or an absent one) gives the empty string; Lua text
// is decoded as UTF-8.
inline String corvane_to_string(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TSTRING && lua_type(L, p_index) != LUA_TNUMBER) {
		return String();
	}
	return lua_text(lua_tostring(L, p_index));
}

// A String result, encoded as UTF-8.
inline void corvane_push_string(lua_State *L, const String &p_text) {
	CharString text = p_text.utf8();
	lua_pushlstring(L, text.get_data(), (size_t)text.length());
}

#endif
