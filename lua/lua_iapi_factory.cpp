#include "lua/lua_iapi_factory.h"

#include <tolua++.h>

#include "lua/bindings/corvane_object.h"
#include "lua/lua_dbcall.h"
#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_persist.h"

LuaIAPIFactory *LuaIAPIFactory::instance = nullptr;

LuaIAPIFactory *LuaIAPIFactory::get_singleton() {
	return instance;
}

void LuaIAPIFactory::register_type(lua_State *p_state, String p_type, int p_index, bool p_singleton, const IAPI::MethodInfo &p_creation_params) {
	ERR_FAIL_COND(!p_state, "!p_state");
	TypeInfo ti;
	// The main state: a type registered inside a coroutine outlives it.
	ti.ls = corvane_main_state(p_state);
	lua_pushvalue(p_state, p_index);
	ti.slot = luaL_ref(p_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND(ti.slot == LUA_NOREF, "ti.slot == (-2)");

	// A name registered again gets the new constructor; the old one must not
	// stay referenced for the rest of the run.
	TypeInfo *previous = type_info_table.getptr(p_type);
	if (previous) {
		if (previous->ls && previous->slot != LUA_NOREF) {
			luaL_unref(previous->ls, LUA_REGISTRYINDEX, previous->slot);
		}
		*previous = ti;
	} else {
		type_info_table.set(p_type, ti);
	}

	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	ERR_FAIL_COND(!persist, "!IAPI_Persist::get_singleton()");
	persist->register_type(p_type, instance_func, p_singleton, p_creation_params, "");
}

namespace {

// The engine object a constructor returned: its userdata, or the one that
// a Lua instance table wraps.
IRef<IObj> returned_object(lua_State *L, int p_index) {
	int index = p_index < 0 ? lua_gettop(L) + p_index + 1 : p_index;
	if (lua_istable(L, index)) {
		lua_pushstring(L, ".c_instance");
		lua_rawget(L, index);
		IRef<IObj> obj = lua_type(L, -1) == LUA_TUSERDATA ? tolua_toiobj(L, -1, nullptr) : IRef<IObj>();
		lua_pop(L, 1);
		return obj;
	}
	if (lua_type(L, index) == LUA_TUSERDATA) {
		return tolua_toiobj(L, index, nullptr);
	}
	return IRef<IObj>();
}

} // namespace

IAPIRef LuaIAPIFactory::instance_func(const String &p_type, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!instance, IAPIRef(), "!instance", "IRef<IAPI>()");
	ERR_FAIL_COND_V(!instance->type_info_table.has(p_type), IAPIRef(), "!instance->type_info_table.has(p_type)", "IRef<IAPI>()");
	const TypeInfo &ti = instance->type_info_table.get(p_type);
	lua_State *ls = ti.ls;
	int ref = ti.slot;
	ERR_FAIL_COND_V(!ls, IAPIRef(), "!ls", "IRef<IAPI>()");
	ERR_FAIL_COND_V(ref == LUA_NOREF, IAPIRef(), "ref == (-2)", "IRef<IAPI>()");

	LuaManager::retop guard(ls, LUA_REGISTRYINDEX);
	lua_rawgeti(ls, LUA_REGISTRYINDEX, ref);
	{
		CharString name = p_type.utf8();
		lua_pushlstring(ls, name.get_data(), (size_t)name.length());
	}
	// Lua owns its copy: a constructor may keep the table beyond the call.
	Table<String, Variant> *params = memnew((Table<String, Variant>)(p_params));
	tolua_pushusertype(ls, params, "Table<String,Variant>");
	tolua_hand_over(ls, lua_gettop(ls), params);

	// The registry goes on with what the constructor gives it.
	int status = ToluaEngineCall(ls, ls).protected_call(2, 1);
	if (status != 0) {
		return IAPIRef();
	}
	IRef<IObj> obj = returned_object(ls, -1);
	if (obj.is_null()) {
		return IAPIRef();
	}
	IAPI *iapi = dynamic_cast<IAPI *>(obj.ptr());
	return IAPIRef(iapi);
}

LuaIAPIFactory::LuaIAPIFactory() {
	if (instance) {
		ERR_REPORT_COND("instance != __null");
		return;
	}
	instance = this;
}

LuaIAPIFactory::~LuaIAPIFactory() {
	for (const String *key = type_info_table.next(nullptr); key; key = type_info_table.next(key)) {
		const TypeInfo &ti = type_info_table.get(*key);
		if (ti.ls && ti.slot != LUA_NOREF) {
			luaL_unref(ti.ls, LUA_REGISTRYINDEX, ti.slot);
		}
	}
	if (instance == this) {
		instance = nullptr;
	} else {
		ERR_REPORT_COND("instance != this");
	}
	type_info_table.clear();
}
