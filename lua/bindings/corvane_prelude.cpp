#include <cstdio>

#include "lua/bindings/corvane.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "types/error_macros.h"
#include "types/string/lua_text.h"

// The end of the registration: the global functions, the prelude's chunks
// (run in order, each failure reported), every signal type's connect and
// disconnect, and the keep-alive table; closes the global module.

namespace {

void report_chunk_error(lua_State *L, const char *p_what) {
	String message = lua_isstring(L, -1) ? lua_text(lua_tostring(L, -1)) : String("(error object is a ") + String(luaL_typename(L, -1)) + String(" value)");
	CharString text = (String(p_what) + message).utf8();
	print_error(__FILE__, __LINE__, text.get_data());
}

// Runs one prelude chunk in protected mode without a message handler. A
// chunk that fails leaves the state without the rest of its definitions and
// registration goes on; its error is reported.
void run_prelude_chunk(lua_State *L, const PreludeChunk &p_chunk) {
	int top = lua_gettop(L);
	if (luaL_loadbuffer(L, p_chunk.text ? p_chunk.text : "", p_chunk.text ? p_chunk.size : 0, p_chunk.name ? p_chunk.name : "") != 0) {
		report_chunk_error(L, "error loading: ");
	} else if (lua_pcall(L, 0, 0, 0) != 0) {
		report_chunk_error(L, "error running: ");
	}
	lua_settop(L, top);
}

} // namespace

int corvane_register_tail(lua_State *L) {
	tolua_constant(L, "QUIL_BINARY_VERSION", 1);

	// The prelude's top level already makes signal handlers.
	LuaSignalHandler::create = LuaSignalHandler__corvane::create;

	tolua_function(L, "variant_tostring", corvane_variant_tostring);
	lua_pushcclosure(L, corvane_global_disconnect_signal, 0);
	lua_setfield(L, LUA_GLOBALSINDEX, "global_disconnect_signal");

	for (int i = 0; i < corvane_prelude.count; i++) {
		run_prelude_chunk(L, corvane_prelude.chunks[i]);
	}

	// Gives every signal type `connect` and `disconnect`.
	lua_getglobal(L, "add_connect");
	if (lua_isnil(L, -1)) {
		printf("add_connect not found\n");
		fflush(stdout);
		lua_pop(L, 1);
	} else {
		lua_pushvalue(L, LUA_REGISTRYINDEX);
		lua_call(L, 1, 0);
	}

	// Keep-alive boxes of engine objects, keyed weakly by their userdata.
	lua_pushstring(L, "tolua_irefbox");
	lua_newtable(L);
	lua_newtable(L);
	lua_pushstring(L, "__mode");
	lua_pushstring(L, "k");
	lua_rawset(L, -3);
	lua_setmetatable(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);

	tolua_function(L, "get_registry", corvane_get_registry);
	tolua_function(L, "take_ref", corvane_take_ref);
	tolua_function(L, "use_ref", corvane_use_ref);

	tolua_endmodule(L);
	return 1;
}
