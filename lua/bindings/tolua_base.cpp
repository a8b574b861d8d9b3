#include "lua/bindings/tolua_base.h"

#include <string>
#include <unordered_map>

#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane_instances.h"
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
// Finding it runs no collector step (a finalizer that failed at Lua's
// C-call limit is queued from where such a step could not run).
void push_instances(lua_State *L) {
	lua_getfield(L, LUA_REGISTRYINDEX, INSTANCES);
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

// The override objects with an attached instance, by the address scripts
// name them by (their most derived object's).
std::unordered_map<const void *, ToluaBase *> &attached() {
	static std::unordered_map<const void *, ToluaBase *> map;
	return map;
}

char instance_anchor;

const void *address_of(const ToluaBase *p_base) {
	return dynamic_cast<const void *>(p_base);
}

bool names_object(lua_State *L, int p_index, const void *p_object) {
	return lua_type(L, p_index) == LUA_TUSERDATA && *static_cast<void **>(lua_touserdata(L, p_index)) == p_object;
}

// Anchors the value at p_value in the peer table of the handle at p_handle
// (absolute positions), making the peer when the handle has none.
void anchor_in_peer(lua_State *L, int p_handle, int p_value) {
	lua_getfenv(L, p_handle);
	if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX) || lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
		// No peer yet (tolua's "no peer" is the registry).
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushvalue(L, -1);
		lua_setfenv(L, p_handle);
	}
	lua_pushlightuserdata(L, &instance_anchor);
	lua_pushvalue(L, p_value);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// The hold of a plain object's instance (see corvane_instances.h): strong
// unless Lua alone owns the object and the instance lives through its
// handle (p_handle, an absolute position on p_state's stack, or 0).
// p_state is the thread the call runs on (a coroutine, maybe); the object
// keeps its main state.
void hold_plain_instance(ToluaBase *p_base, lua_State *p_state, int p_handle) {
	lua_State *L = p_state;
	if (!L || !p_base->lua_state || dynamic_cast<const IObj *>(p_base) || !lua_checkstack(L, 4)) {
		return;
	}
	int top = lua_gettop(L);
	const void *object = address_of(p_base);
	bool lua_alone = corvane_lua_owns(L, object) && !corvane_engine_owns(p_base);
	if (p_base->lua_instance != LUA_NOREF) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, p_base->lua_instance);
	} else {
		push_instances(L);
		lua_pushlightuserdata(L, (void *)p_base);
		lua_rawget(L, -2);
		lua_remove(L, -2);
	}
	int instance = lua_gettop(L);
	bool weak = false;
	if (lua_alone && !lua_isnil(L, instance)) {
		if (names_object(L, instance, object)) {
			// The instance is the handle itself.
			weak = true;
		} else if (p_handle && names_object(L, p_handle, object)) {
			anchor_in_peer(L, p_handle, instance);
			weak = true;
		}
	}
	if (!weak && p_base->lua_instance == LUA_NOREF && !lua_isnil(L, instance)) {
		lua_pushvalue(L, instance);
		p_base->lua_instance = luaL_ref(L, LUA_REGISTRYINDEX);
	} else if (weak && p_base->lua_instance != LUA_NOREF) {
		int ref = p_base->lua_instance;
		p_base->lua_instance = LUA_NOREF;
		luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
	lua_settop(L, top);
}

// Lua refuses a call nested deeper than its C-call limit, and a collection
// can run a finalizer anywhere, deep in nested calls too: finalizers run
// only where this many nested calls are left (their call, the class
// system's, and what a finalizer calls in turn), else at the next safe
// point.
const int FINALIZER_CALL_LEVELS = 8;

struct Probe {
	int left;
};

int probe_level(lua_State *L) {
	Probe *probe = static_cast<Probe *>(lua_touserdata(L, 1));
	if (--probe->left > 0) {
		lua_cpcall(L, probe_level, probe);
	}
	return 0;
}

// Whether p_levels nested calls can begin here (each a protected call that
// runs no collector step).
bool calls_left(lua_State *L, int p_levels) {
	Probe probe{ p_levels };
	int top = lua_gettop(L);
	lua_cpcall(L, probe_level, &probe);
	lua_settop(L, top);
	return probe.left == 0;
}

} // namespace

ToluaBase *corvane_instance_at(const void *p_object) {
	auto it = attached().find(p_object);
	return it == attached().end() ? nullptr : it->second;
}

void corvane_instance_owner_changed(lua_State *L, const void *p_object, int p_handle) {
	ToluaBase *base = corvane_instance_at(p_object);
	if (!base || base->lua_state != corvane_main_state(L)) {
		return;
	}
	int handle = p_handle ? ((p_handle > 0 || p_handle <= LUA_REGISTRYINDEX) ? p_handle : lua_gettop(L) + p_handle + 1) : 0;
	hold_plain_instance(base, L, handle);
}

void corvane_instance_collected(lua_State *L, int p_index, const void *p_object) {
	ToluaBase *base = corvane_instance_at(p_object);
	if (base) {
		base->hold_collected_instance(L, p_index);
	}
}

const void *corvane_instance_anchor_key() {
	return &instance_anchor;
}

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
	const void *object = address_of(this);
	attached()[object] = this;
	if (weak_object) {
		weak_object->set_ref_watched(false);
	}
	IObj *obj = dynamic_cast<IObj *>(this);
	weak_object = nullptr;
	// The handle the attachment was made through (the bound call's self,
	// at 1), which a table instance lives through.
	int handle = (index != 1 && names_object(p_state, 1, object)) ? 1 : 0;
	if (obj) {
		bool through_handle = names_object(p_state, index, object);
		if (!through_handle && handle && lua_istable(p_state, index)) {
			anchor_in_peer(p_state, handle, index);
			through_handle = true;
		}
		if (through_handle) {
			weak_object = obj;
		}
	}
	if (weak_object) {
		IObj::ref_watch_hook = watch_hook;
		weak_object->set_ref_watched(true);
		update_instance_hold(weak_object->get_strong_count());
	} else if (obj) {
		update_instance_hold(0);
	} else {
		hold_plain_instance(this, p_state, handle);
	}
}

void ToluaBase::hold_collected_instance(lua_State *p_state, int p_index) {
	if (lua_state != corvane_main_state(p_state) || lua_instance != LUA_NOREF || !names_object(p_state, p_index, address_of(this))) {
		return;
	}
	// A table instance is still in the weak table (the collected handle's
	// peer reaches it); the handle itself was dropped from it.
	push_instance(p_state);
	if (lua_isnil(p_state, -1)) {
		lua_pop(p_state, 1);
		lua_pushvalue(p_state, p_index);
	}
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
	// From a base's destructor the address is that of the part left: the
	// entry is looked for by its value then.
	auto it = attached().find(address_of(this));
	if (it == attached().end() || it->second != this) {
		for (it = attached().begin(); it != attached().end() && it->second != this; ++it) {
		}
	}
	if (it != attached().end()) {
		attached().erase(it);
	}
	if (weak_object) {
		weak_object->set_ref_watched(false);
		weak_object = nullptr;
	}
	// Detached before the finalizers run, so they run once whatever they
	// call on the object.
	lua_State *L = lua_state;
	int ref = lua_instance;
	bool started = false;
	bool now = calls_left(L, FINALIZER_CALL_LEVELS);
	// The finalizers run from the object's own code (its destructor): a
	// delete of it there waits for a safe point, and their error, printed,
	// unwinds nothing of the engine's.
	ToluaCallStatus status = !now ? TOLUA_CALL_FAILED : ToluaEngineCall(this, L).run(
			[this, &started](lua_State *S) {
				started = true;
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
	if (status == TOLUA_CALL_FAILED && !started) {
		// The call could not begin here (Lua's C-call limit, where a
		// collection deep in nested calls runs this): the finalizers run at
		// the next safe point, on the instance held until then.
		if (ref == LUA_NOREF && lua_checkstack(L, 2)) {
			push_instance(L);
			ref = lua_isnil(L, -1) ? (lua_pop(L, 1), LUA_NOREF) : luaL_ref(L, LUA_REGISTRYINDEX);
		}
		if (ref != LUA_NOREF) {
			int *key = new int(ref);
			// Waits while too few nested calls are left: a safe point deep in
			// nested calls (a free done at once there) leaves it for a later one.
			bool queued = tolua_defer_free(L, key, [key](lua_State *S) {
				int held = *key;
				delete key;
				if (!S) {
					return;
				}
				ToluaEngineCall(nullptr, S).run(
						[held](lua_State *T) {
							lua_rawgeti(T, LUA_REGISTRYINDEX, held);
							LuaManager::finalize(T, -1);
							lua_pop(T, 1);
							return true;
						},
						TOLUA_ERROR_PRINT);
				luaL_unref(S, LUA_REGISTRYINDEX, held);
			}, [](lua_State *S) { return !calls_left(S, FINALIZER_CALL_LEVELS); });
			if (queued) {
				ref = LUA_NOREF;
			} else {
				delete key;
			}
		}
	}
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
