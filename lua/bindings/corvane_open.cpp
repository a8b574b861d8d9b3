#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/lua_deferred.h"

CorvanePrelude corvane_prelude = { corvane_embedded_prelude, corvane_embedded_prelude_count };

int tolua_corvane_open(lua_State *L) {
	// First, so that its sentinel is finalized after every object the state
	// makes, the toolkit's sentinel included.
	tolua_deferred_open(L);
	// An engine object freed at a safe point lets go of what it kept.
	tolua_deferred_on_release(corvane_holder_may_be_gone);
	tolua_deferred_protect_pcall(L);
	tolua_open(L);
	corvane_guard_tolua_library(L);
	// Before any class is declared: each class's metatable copies the event.
	corvane_guard_collect_event(L);
	corvane_declare_types(L);
	tolua_module(L, nullptr, 0);
	tolua_beginmodule(L, nullptr);
	corvane_register_module(L);
	return corvane_register_tail(L);
}

extern "C" int luaopen_corvane(lua_State *L) {
	return tolua_corvane_open(L);
}
