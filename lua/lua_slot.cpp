/*
 * Keeps a Lua value alive through one registry reference and a heap counter that copies share.
 * Constructors start empty, then take or share a hold; unreference gives it up, and assignment
 * combines both.
 */
#include "lua/lua_slot.h"

#include "lua/lua_value.h"

#include "os/memory.h"
#include "types/error_macros.h"

void LuaSlot::_hold(lua_State *p_state, int p_index) {
	if (!p_state) {
		return;
	}
	// Allocated before the reference is taken, so a failure leaves the slot empty.
	int *count = memnew(int(1));
	ERR_FAIL_COND(!count, "!count");
	lua_pushvalue(p_state, p_index);
	ref = luaL_ref(p_state, LUA_REGISTRYINDEX);
	// The main state: a slot made inside a coroutine outlives it.
	state = corvane_main_state(p_state);
	refcount = count;
}

void LuaSlot::_share(const LuaSlot &p_other) {
	if (!p_other.state) {
		return;
	}
	ref = p_other.ref;
	state = p_other.state;
	refcount = p_other.refcount;
	(*refcount)++;
}

void LuaSlot::unreference() {
	if (!state) {
		return;
	}
	// Copied out and cleared first, so the slot is already empty when the last hold is released.
	lua_State *s = state;
	int *count = refcount;
	int r = ref;
	state = nullptr;
	refcount = nullptr;
	ref = LUA_NOREF;
	if (--(*count) == 0) {
		luaL_unref(s, LUA_REGISTRYINDEX, r);
		memdelete(count);
	}
}

void LuaSlot::init(lua_State *p_state, int p_index) {
	// The value may be reachable only through this slot: take the new
	// reference first.
	if (p_state && p_index < 0 && p_index > LUA_REGISTRYINDEX) {
		// With five values on the stack, -2 becomes 5 - 2 + 1 = 4.
		p_index = lua_gettop(p_state) + p_index + 1;
	}
	// The count goes from 1 to 2 on assignment, then back to 1 when fresh is destroyed.
	LuaSlot fresh(p_state, p_index);
	*this = fresh;
}

void LuaSlot::reference(const LuaSlot &p_other) {
	*this = p_other;
}

LuaSlot &LuaSlot::operator=(const LuaSlot &p_other) {
	if (this == &p_other) {
		return *this;
	}
	if (p_other.state && p_other.refcount == refcount) {
		return *this;
	}
	// An empty source leaves this slot empty, as _share then does nothing.
	unreference();
	_share(p_other);
	return *this;
}

void LuaSlot::push_call() const {
	ERR_FAIL_COND(!state, "!state");
	lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
}

LuaSlot::LuaSlot() :
		ref(LUA_NOREF), state(nullptr), refcount(nullptr) {}

LuaSlot::LuaSlot(lua_State *p_state, int p_index) :
		ref(LUA_NOREF), state(nullptr), refcount(nullptr) {
	_hold(p_state, p_index);
}

LuaSlot::LuaSlot(const LuaSlot &p_other) :
		ref(LUA_NOREF), state(nullptr), refcount(nullptr) {
	_share(p_other);
}

LuaSlot::~LuaSlot() {
	unreference();
}
