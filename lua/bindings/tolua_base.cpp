#include "lua/bindings/tolua_base.h"

#include <string>

#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "types/error_macros.h"
#include "types/iapi/iobj.h"

namespace {

const char *const INSTANCES = "tolua_instances";

void watch_hook(IObj *p_obj, int32_t p_count) {
	ToluaBase *base = dynamic_cast<ToluaBase *>(p_obj);
	if (base) {
		base->update_instance_hold(p_count);
	}
}

// Pushes registry.tolua_instances, creating it (weak values) on first use.
void push_instances(lua_State *L) {
	lua_pushstring(L, INSTANCES);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	lua_newtable(L);
	lua_newtable(L);
	lua_pushstring(L, "__mode");
	lua_pushstring(L, "v");
	lua_rawset(L, -3);
	lua_setmetatable(L, -2);
	lua_pushstring(L, INSTANCES);
	lua_pushvalue(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace

void ToluaBase::push_instance(lua_State *L) const {
	if (lua_instance != LUA_NOREF) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, lua_instance);
		return;
	}
	push_instances(L);
	lua_pushlightuserdata(L, (void *)this);
	lua_rawget(L, -2);
	lua_remove(L, -2);
}

void ToluaBase::set_instance_slot(lua_State *L, int p_index) {
	push_instances(L);
	lua_pushlightuserdata(L, (void *)this);
	if (p_index) {
		lua_pushvalue(L, p_index);
	} else {
		lua_pushnil(L);
	}
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

bool ToluaBase::push_method(const char *p_name, lua_CFunction p_base) const {
	(void)p_base;
	if (!lua_state) {
		return false;
	}
	lua_State *L = lua_state;
	push_instance(L);
	if (lua_isnil(L, -1)) {
		lua_pop(L, 1);
		return false;
	}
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
	int index = (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(p_state) + p_index + 1;
	// A second attachment replaces the first without running its
	// finalizers: the object lives on.
	if (lua_state) {
		if (lua_instance != LUA_NOREF) {
			luaL_unref(lua_state, LUA_REGISTRYINDEX, lua_instance);
		}
		set_instance_slot(lua_state, 0);
	}
	lua_instance = LUA_NOREF;
	// The main state: an object made inside a coroutine outlives it.
	lua_state = corvane_main_state(p_state);
	set_instance_slot(p_state, index);
	if (weak_object) {
		weak_object->set_ref_watched(false);
	}
	IObj *obj = dynamic_cast<IObj *>(this);
	weak_object = nullptr;
	if (obj && lua_type(p_state, index) == LUA_TUSERDATA) {
		void **data = static_cast<void **>(lua_touserdata(p_state, index));
		if (data && *data == dynamic_cast<void *>(this)) {
			weak_object = obj;
		}
	}
	if (weak_object) {
		IObj::ref_watch_hook = watch_hook;
		weak_object->set_ref_watched(true);
		update_instance_hold(weak_object->get_strong_count());
	} else {
		update_instance_hold(0);
	}
}

void ToluaBase::hold_collected_instance(lua_State *p_state, int p_index) {
	if (lua_state != corvane_main_state(p_state) || !weak_object || lua_instance != LUA_NOREF) {
		return;
	}
	void **data = static_cast<void **>(lua_touserdata(p_state, p_index));
	if (!data || *data != dynamic_cast<void *>(this)) {
		return;
	}
	lua_pushvalue(p_state, p_index);
	lua_instance = luaL_ref(p_state, LUA_REGISTRYINDEX);
}

void ToluaBase::set_lua_boxed(bool p_boxed) {
	lua_boxed = p_boxed;
}

void ToluaBase::update_instance_hold(int p_count) {
	if (!lua_state) {
		return;
	}
	bool strong = !weak_object || p_count > (lua_boxed ? 1 : 0);
	lua_State *L = lua_state;
	if (strong && lua_instance == LUA_NOREF) {
		push_instance(L);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			return;
		}
		lua_instance = luaL_ref(L, LUA_REGISTRYINDEX);
	} else if (!strong && lua_instance != LUA_NOREF) {
		int ref = lua_instance;
		lua_instance = LUA_NOREF;
		luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
}

void ToluaBase::detach_instance() {
	if (!lua_state) {
		return;
	}
	if (weak_object) {
		weak_object->set_ref_watched(false);
		weak_object = nullptr;
	}
	// Detached before the finalizers run, so they run once whatever they
	// call on the object.
	lua_State *L = lua_state;
	int ref = lua_instance;
	// The finalizers run from the object's own code (its destructor): a
	// delete of it there waits for a safe point, and their error, printed,
	// unwinds nothing of the engine's.
	ToluaEngineCall(this, L).run(
			[this](lua_State *S) {
				push_instance(S);
				lua_state = nullptr;
				lua_instance = LUA_NOREF;
				if (lua_isnil(S, -1)) {
					// Collected together with its object: nothing left to finalize.
					return false;
				}
				LuaManager::finalize(S, -1);
				return true;
			},
			TOLUA_ERROR_PRINT);
	lua_state = nullptr;
	lua_instance = LUA_NOREF;
	set_instance_slot(L, 0);
	if (ref != LUA_NOREF) {
		luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
}

void ToluaBase::report_pure_without_state(const char *p_method) {
	std::string text = std::string("pure-virtual method ") + p_method + " called with no lua_state. Aborting";
	ERR_PRINT(text.c_str());
}

void ToluaBase::raise_pure_missing(lua_State *p_state, const char *p_method) {
	std::string text = std::string("pure-virtual method ") + p_method + " not implemented.";
	tolua_error(p_state, text.c_str(), nullptr);
}
