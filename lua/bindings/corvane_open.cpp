#include "lua/bindings/corvane.h"

CorvanePrelude corvane_prelude = { corvane_embedded_prelude, corvane_embedded_prelude_count };

int tolua_corvane_open(lua_State *L) {
	tolua_open(L);
	corvane_declare_types(L);
	tolua_module(L, nullptr, 0);
	tolua_beginmodule(L, nullptr);
	corvane_register_module(L);
	return corvane_register_tail(L);
}

extern "C" int luaopen_corvane(lua_State *L) {
	return tolua_corvane_open(L);
}
