#include "lua/bindings/tolua_base.h"

#include <string>

#include "lua/lua_dbcall.h"
#include "lua/lua_manager.h"
#include "types/error_macros.h"

namespace {

// Runs class.finalize on the value at 1; called protected.
int finalize_instance(lua_State *L) {
	LuaManager::finalize(L, 1);
	return 0;
}

} // namespace

bool ToluaBase::push_method(const char *p_name, lua_CFunction p_base) const {
	(void)p_base;
	if (!lua_state) {
		return false;
	}
	lua_State *L = lua_state;
	lua_rawgeti(L, LUA_REGISTRYINDEX, lua_instance);
	lua_pushstring(L, p_name);
	lua_gettable(L, -2);
	if (lua_isnil(L, -1) || lua_iscfunction(L, -1)) {
		lua_pop(L, 2);
		return false;
	}
	lua_insert(L, -2);
	return true;
}

void ToluaBase::attach_instance(lua_State *p_state, int p_index) {
	lua_pushvalue(p_state, p_index);
	int ref = luaL_ref(p_state, LUA_REGISTRYINDEX);
	// A second attachment replaces the first without running its
	// finalizers: the object lives on.
	if (lua_state) {
		luaL_unref(lua_state, LUA_REGISTRYINDEX, lua_instance);
	}
	lua_state = p_state;
	lua_instance = ref;
}

void ToluaBase::detach_instance() {
	if (!lua_state) {
		return;
	}
	// Detached before the finalizers run, so they run once whatever they
	// call on the object.
	lua_State *L = lua_state;
	int ref = lua_instance;
	lua_state = nullptr;
	lua_instance = -2;
	int top = lua_gettop(L);
	lua_pushcfunction(L, finalize_instance);
	lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
	lua_dbcall(L, 1, 0, "print_traceback");
	lua_settop(L, top);
	luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void ToluaBase::report_pure_without_state(const char *p_method) {
	std::string text = std::string("pure-virtual method ") + p_method + " called with no lua_state. Aborting";
	ERR_PRINT(text.c_str());
}

void ToluaBase::raise_pure_missing(lua_State *p_state, const char *p_method) {
	std::string text = std::string("pure-virtual method ") + p_method + " not implemented.";
	tolua_error(p_state, text.c_str(), nullptr);
}
